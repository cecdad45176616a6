// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>

#include "roi.h"

// Statistics over a region of interest of a map, and the standard figure
// formed from two of them.
namespace snr {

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

// NEMA MS 1's two-image SNR over the ROI of a slice (or of all, -1) of two
// volumes of one shape: the mean of the first image over the SD of the
// difference divided by the square root of 2; NaN where the difference does
// not vary.
double nemaTwoImageSnr(std::span<const double> first, std::span<const double> second, const Shape& shape,
                       const Roi& roi, int slice);

}  // namespace snr
