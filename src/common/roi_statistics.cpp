// SPDX-License-Identifier: Apache-2.0
#include "roi_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace snr {

// Measures a ROI in volumes stored slice after slice and row after row: roiStatistics describes
// one map, nemaTwoImageSnr derives a signal-to-noise ratio from two images of the same shape. Both
// take a negative slice to mean every slice, and accumulate in long double. roiStatistics works on
// a copy because selecting the median reorders the cells, while nemaTwoImageSnr walks its inputs
// in place, twice. The ROI must lie inside the shape and, for roiStatistics, hold at least one
// cell.
RoiStatistics roiStatistics(std::span<const double> values, const Shape& shape, const Roi& roi, int slice) {
  const int firstSlice = slice < 0 ? 0 : slice;
  const int lastSlice = slice < 0 ? shape.slices - 1 : slice;
  const auto planeCells = static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.columns);
  // The cells are gathered into memory each thread keeps from call to call:
  // a volume's maps are summed slice after slice, and fresh memory for each
  // would be touched anew each time.
  thread_local std::vector<double> cells;
  // Clearing keeps the capacity, so a later call with no more cells allocates nothing.
  cells.clear();
  cells.reserve(static_cast<std::size_t>(lastSlice - firstSlice + 1) *
                static_cast<std::size_t>(roi.lastRow - roi.firstRow + 1) *
                static_cast<std::size_t>(roi.lastColumn - roi.firstColumn + 1));
  for (int s = firstSlice; s <= lastSlice; ++s) {
    for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
      const double* row = values.data() + static_cast<std::size_t>(s) * planeCells +
                          static_cast<std::size_t>(r) * static_cast<std::size_t>(shape.columns);
      cells.insert(cells.end(), row + roi.firstColumn, row + roi.lastColumn + 1);
    }
  }

  RoiStatistics stats;
  stats.pixels = static_cast<std::int64_t>(cells.size());
  const auto n = static_cast<long double>(cells.size());
  long double sum = 0.0L;
  for (const double value : cells) sum += value;
  const long double mean = sum / n;
  long double squares = 0.0L;
  // A second pass around the finished mean avoids the cancellation of subtracting two large sums.
  for (const double value : cells) squares += (value - mean) * (value - mean);
  stats.mean = static_cast<double>(mean);
  stats.sd =
      cells.size() > 1 ? static_cast<double>(std::sqrt(squares / (n - 1))) : std::numeric_limits<double>::quiet_NaN();

  // The median by selection, not a full sort: the upper middle value, then
  // for an even count the largest of the values below it.
  const auto [least, most] = std::minmax_element(cells.begin(), cells.end());
  // Read the extremes now: nth_element moves the cells these iterators point to.
  stats.min = *least;
  stats.max = *most;
  const std::size_t middle = cells.size() / 2;
  std::nth_element(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(middle), cells.end());
  const double upper = cells[middle];
  if (cells.size() % 2 == 1) {
    stats.median = upper;
  } else {
    // Selection left nothing above upper before middle, so the largest there is its lower
    // neighbour: 4, 1, 3, 2 gives upper 3, lower 2 and median 2.5.
    const double lower = *std::max_element(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(middle));
    stats.median = static_cast<double>((static_cast<long double>(lower) + upper) / 2);
  }
  return stats;
}

double nemaTwoImageSnr(std::span<const double> first, std::span<const double> second, const Shape& g, const Roi& roi,
                       int slice) {
  const auto planeCells = static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.columns);
  const int firstSlice = slice < 0 ? 0 : slice;
  const int lastSlice = slice < 0 ? g.slices - 1 : slice;
  const auto each = [&](auto&& visit) {
    for (int s = firstSlice; s <= lastSlice; ++s) {
      for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
        for (int c = roi.firstColumn; c <= roi.lastColumn; ++c) {
          const std::size_t i = static_cast<std::size_t>(s) * planeCells +
                                static_cast<std::size_t>(r) * static_cast<std::size_t>(g.columns) +
                                static_cast<std::size_t>(c);
          visit(first[i], second[i]);
        }
      }
    }
  };
  long double sum = 0, difference = 0;
  long n = 0;
  each([&](double a, double b) {
    sum += a;
    difference += static_cast<long double>(a) - b;
    ++n;
  });
  const long double meanDifference = difference / n;
  long double squares = 0;
  each([&](double a, double b) {
    // Taking off the mean difference keeps a constant offset between the images from counting as
    // noise.
    const long double d = static_cast<long double>(a) - b - meanDifference;
    squares += d * d;
  });
  // Images that are identical, or differ by a constant, show no noise to divide by, and one cell
  // has no deviation.
  if (n < 2 || squares == 0) return std::numeric_limits<double>::quiet_NaN();
  const long double sd = std::sqrt(squares / (n - 1));
  // Subtracting two images with equal, independent noise raises its SD by the square root of 2,
  // which is divided out here. The signal is the first image's mean alone: 10, 12 against 11, 11
  // gives differences -1 and 1, noise 1 and a ratio of 11.
  return static_cast<double>((sum / n) / (sd / std::sqrt(2.0L)));
}

}  // namespace snr
