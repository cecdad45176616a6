// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "common/map.h"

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

// Mean, deviation and median are formed in extended precision and rounded
// to double once.
RoiStatistics roiStatistics(const snr::Map& values, const Roi& roi);

// One line of the summary.
struct MapSummary {
  std::string name;
  Roi roi;
  RoiStatistics stats;
};

// The summary as CSV: the header line
//   map,r0,c0,r1,c1,pixels,mean,sd,min,median,max
// then one line per map. Numbers are the shortest decimal texts that read
// back as the same double; a deviation that does not exist is "nan".
std::string summaryCsv(const std::vector<MapSummary>& rows);

// The same as JSON: {"maps": [{"map": ..., "r0": ..., ...}, ...]}, one map
// per line, the keys those of the CSV header; a missing deviation is null.
std::string summaryJson(const std::vector<MapSummary>& rows);

}  // namespace cli
