// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "roi.h"

namespace cli {

// The statistics of the cells of a region of a map.
struct RoiStatistics {
  std::int64_t pixels = 0;
  double mean = 0.0;
  double sd = 0.0;  // sample standard deviation (divisor n - 1); NaN for a single cell
  double min = 0.0;
  double median = 0.0;  // of an even count, the mean of the two middle values
  double max = 0.0;
};

// The shape of the volumes the statistics are taken of: slices of rows x
// columns, slice after slice, row after row.
struct Shape {
  int columns = 0;
  int rows = 0;
  int slices = 0;
};

// Over the ROI of one slice, or of every slice together (slice -1). Mean,
// deviation and median are formed in extended precision and rounded to
// double once. The ROI must lie in the plane.
RoiStatistics roiStatistics(std::span<const double> values, const Shape& shape, const Roi& roi, int slice);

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
  int slice = -1;  // -1: every slice together ("all")
  Roi roi;
  RoiStatistics stats;
};

// The summary as CSV: the header line
//   map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time
// then one line per map and slice. Numbers are the shortest decimal texts
// that read back as the same double; a deviation that does not exist is
// "nan". Several inputs are joined by " | "; a field with a comma, a quote
// or a line break is quoted as CSV quotes it.
std::string summaryCsv(const std::vector<MapSummary>& rows, const RunInfo& run);

// The same as JSON: {"run": {...}, "maps": [{"map": ..., "slice": ..., ...}]},
// one map per line, the keys those of the CSV header; slice "all" or a
// number, a missing deviation null.
std::string summaryJson(const std::vector<MapSummary>& rows, const RunInfo& run);

}  // namespace cli
