// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/roi.h"
#include "common/roi_statistics.h"
#include "measure/run_result.h"

// The summary of a run (summary.csv, figures.csv, the JSON), from its
// result.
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

// What was measured, from the run's result, by the snrmap of version, at
// time.
RunInfo runInfo(const measure::RunResult& result, const std::string& version, const std::string& time);

// The summary of a run as CSV: the header line
//   map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time
// then for each map, over each ROI, one line per slice, slices numbered from
// 1, and for several slices an "all" line over every slice together; a run
// of one ROI gives the lines it always gave (the CSV tells ROIs apart by
// their bounds). Numbers are the shortest decimal texts that read back as the
// same double; a deviation that does not exist is "nan". Several inputs are
// joined by " | "; a field with a comma, a quote or a line break is quoted as
// CSV quotes it. Paths are written byte for byte, as the file system names
// them.
std::string summaryCsv(const measure::RunResult& result, const RunInfo& run);

// The run's figures as CSV, one figure a line, so that the columns are the
// same whatever the method and mode: the header line
//   roi,slice,r0,c0,r1,c1,pi,key,value,method,r,inputs,inputs_pi,version,time
// pi 1 for a figure of the half with parallel imaging (the g-factor figures
// among them), else 0; the bounds of "overall" (the mean over several ROIs)
// empty; a figure that does not exist "nan"; the figures of a single slice
// as of slice 1. Numbers and the run's fields as in summaryCsv.
std::string figuresCsv(const measure::RunResult& result, const RunInfo& run);

// The name of a figure in the JSON: its key, with "_pi" after it for a
// figure of the half with parallel imaging whose key does not tell the
// half already (the g-factor figures and the maps' own do).
std::string figureJsonName(const measure::RoiFigure& figure);

// The same as JSON: {"run": {...}, "maps": [{"map": ..., "slice": ..., ...}],
// "figures": [...], "overall": {...}, "warnings": [...]}: one map per line,
// the keys those of the CSV header and "roi"; one entry of figures per ROI
// and slice ("roi", "slice", "r0", "c0", "r1", "c1" and each figure by
// figureJsonName), overall the figures of "overall" over all slices (those
// of the one ROI of a run of one). Slice "all" or its number from 1, a
// missing value null; the warnings in English. Valid JSON (RFC 8259)
// whatever the paths hold: a byte of a path that is not part of well-formed
// UTF-8 is written as U+FFFD, and control characters (C0, DEL, C1) as \u
// escapes.
std::string summaryJson(const measure::RunResult& result, const RunInfo& run);

}  // namespace output
