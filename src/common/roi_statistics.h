// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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
// double once; the sums run cell after cell, slice after slice, row after
// row. Min is the first least cell, max the last most one; the median is the
// middle cell ranked by <, of an even count the mean of the two middle ones.
// Where +0 and -0 are both at the middle, or a cell is NaN, < does not say
// which cell is there: std::nth_element's choice on the cells in that order
// is taken (min, max and median of a ROI holding a NaN are all that path's).
// The ROI must lie in the plane; one without cells gives a count of 0 and
// NaN for the rest.
RoiStatistics roiStatistics(std::span<const double> values, const Shape& shape, const Roi& roi, int slice);

// The statistics of the ROI in each slice and over every slice together.
struct SliceStatistics {
  std::vector<RoiStatistics> slices;
  RoiStatistics volume;  // of a single slice, the same as the slice's
};

// What roiStatistics gives for each slice and for slice -1, to the last bit,
// formed in shared passes over the cells: a volume's statistics cost little
// more than its slices'.
SliceStatistics roiStatisticsBySlice(std::span<const double> values, const Shape& shape, const Roi& roi);

// NEMA MS 1's two-image SNR over the ROI of a slice (or of all, -1) of two
// volumes of one shape: the mean of the first image over the SD of the
// difference divided by the square root of 2; NaN where the difference does
// not vary.
double nemaTwoImageSnr(std::span<const double> first, std::span<const double> second, const Shape& shape,
                       const Roi& roi, int slice);

}  // namespace snr
