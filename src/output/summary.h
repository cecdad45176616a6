// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/roi.h"
#include "common/roi_statistics.h"

namespace output {

using snr::Roi;
using snr::RoiStatistics;

// What was measured, as the summary records it on every line.
struct RunInfo {
  std::string method;  // "consecutive" or "diffmap"
  std::vector<std::string> inputs;
  std::vector<std::string> inputsPI;
  std::optional<double> r;  // in g-factor mode
  std::string version;
  std::string time;  // ISO 8601 with the offset from UTC
};

// One line of the summary: a map over the ROI of one slice or of all.
struct MapSummary {
  std::string name;
  int slice = -1;  // the index from 0; -1: every slice together ("all")
  Roi roi;
  RoiStatistics stats;
};

// The summary as CSV: the header line
//   map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time
// then one line per map and slice, slices numbered from 1. Numbers are the shortest decimal texts
// that read back as the same double; a deviation that does not exist is
// "nan". Several inputs are joined by " | "; a field with a comma, a quote
// or a line break is quoted as CSV quotes it. Paths are written byte for
// byte, as the file system names them.
std::string summaryCsv(const std::vector<MapSummary>& rows, const RunInfo& run);

// The same as JSON: {"run": {...}, "maps": [{"map": ..., "slice": ..., ...}]},
// one map per line, the keys those of the CSV header; slice "all" or its
// number from 1, a missing deviation null. Valid JSON (RFC 8259) whatever
// the paths hold: a byte of a path that is not part of well-formed UTF-8 is
// written as U+FFFD, and control characters (C0, DEL, C1) as \u escapes.
std::string summaryJson(const std::vector<MapSummary>& rows, const RunInfo& run);

}  // namespace output
