// SPDX-License-Identifier: Apache-2.0
#include "common/roi_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace snr {
namespace {

// The hand-worked deviations divide by the count less one: for 1 2 3 4 the squares about 2.5 sum
// to 5, giving sqrt(5/3); for -1 7 3 they sum to 32 about 3, giving sqrt(32/2) = 4.
TEST(RoiStatisticsTest, RegionsAgainstHandWorkedValues) {
  snr::Map map = test_support::constantMap(0.5);
  map[10][20] = 1;  // a 2 x 2 region: 1 2 / 3 4
  map[10][21] = 2;
  map[11][20] = 3;
  map[11][21] = 4;
  map[50][7] = -1;  // a row of three: -1 7 3
  map[50][8] = 7;
  map[50][9] = 3;

  const struct {
    Roi roi;
    RoiStatistics expected;
  } cases[] = {
      {{10, 20, 11, 21}, {4, 2.5, std::sqrt(5.0 / 3.0), 1, 2.5, 4}},
      {{50, 7, 50, 9}, {3, 3, 4, -1, 3, 7}},
      {{0, 0, 5, 5}, {36, 0.5, 0, 0.5, 0.5, 0.5}},
      {{10, 21, 11, 22}, {4, 1.75, std::sqrt(2.75), 0.5, 1.25, 4}},  // 2, 0.5, 4, 0.5
  };
  // The map's rows are read as one run of 256 x 256 cells, so cell [10][20] is value 10 * 256 + 20
  // = 2580.
  const std::span<const double> values(map[0].data(), 65536);
  const Shape plane{256, 256, 1};
  // Mean and deviation may differ by a few units in the last place. The least, middle and most are
  // cells, or half the sum of two, and must match exactly.
  for (const auto& c : cases) {
    const RoiStatistics s = roiStatistics(values, plane, c.roi, 0);
    EXPECT_EQ(s.pixels, c.expected.pixels);
    EXPECT_DOUBLE_EQ(s.mean, c.expected.mean);
    EXPECT_DOUBLE_EQ(s.sd, c.expected.sd);
    EXPECT_EQ(s.min, c.expected.min);
    EXPECT_EQ(s.median, c.expected.median);
    EXPECT_EQ(s.max, c.expected.max);
  }

  // A default Roi covers the whole 256 x 256 plane, and slice -1 stands for all slices together.
  const RoiStatistics whole = roiStatistics(values, plane, Roi{}, -1);
  EXPECT_EQ(whole.pixels, 65536);
  EXPECT_EQ(whole.min, -1);
  EXPECT_EQ(whole.median, 0.5);
  EXPECT_EQ(whole.max, 7);

  // A single cell has no sample deviation.
  const RoiStatistics single = roiStatistics(values, plane, {50, 8, 50, 8}, 0);
  // The least region that has a mean: the deviation would divide by 1 - 1 = 0 and is reported as
  // NaN.
  EXPECT_EQ(single.pixels, 1);
  EXPECT_EQ(single.mean, 7);
  EXPECT_TRUE(std::isnan(single.sd));

  // Nor has a region without cells any figure.
  const RoiStatistics none = roiStatistics(values, plane, {5, 5, 4, 5}, 0);
  // The last row, 4, lies before the first, 5, so the region is empty. That is no error: the count
  // is 0 and the figures are NaN.
  EXPECT_EQ(none.pixels, 0);
  EXPECT_TRUE(std::isnan(none.mean) && std::isnan(none.median) && std::isnan(none.min));
}

TEST(RoiStatisticsTest, EachSliceAndAllSlicesOfAVolume) {
  // Three slices of 2 x 3 cells: slice s holds s * 10 + the cell's index.
  std::vector<double> volume;
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i < 6; ++i) volume.push_back(s * 10.0 + i);
  }
  // Shape is given as columns, rows, slices, while Roi is first row, first column, last row, last
  // column, all inclusive.
  const Shape shape{3, 2, 3};
  const Roi roi{0, 1, 1, 2};  // columns 1..2 of both rows: indexes 1, 2, 4, 5
  for (int s = 0; s < 3; ++s) {
    // The indexes 1, 2, 4, 5 average 3, so slice 2 has a mean of 23 and a least cell of 21.
    const RoiStatistics stats = roiStatistics(volume, shape, roi, s);
    EXPECT_EQ(stats.pixels, 4);
    EXPECT_EQ(stats.mean, s * 10.0 + 3);
    EXPECT_EQ(stats.median, s * 10.0 + 3);  // of 1, 2, 4, 5: (2 + 4) / 2
    EXPECT_EQ(stats.min, s * 10.0 + 1);
  }
  // The cells of all slices are pooled before the median is taken. Sorted they run 1, 2, 4, 5, 11,
  // 12, 14, 15, 21 and on, so the median is (12 + 14) / 2 = 13.
  const RoiStatistics all = roiStatistics(volume, shape, roi, -1);
  EXPECT_EQ(all.pixels, 12);
  EXPECT_EQ(all.mean, 13.0);
  EXPECT_EQ(all.median, 13.0);  // 12 values: the 6th and 7th, 5 and 21
  EXPECT_EQ(all.max, 25.0);
}

// The cells of the ROI in slice (or every slice, -1), in the order the sums
// run: slice after slice, row after row.
std::vector<double> cellsOf(std::span<const double> values, const Shape& shape, const Roi& roi, int slice) {
  std::vector<double> cells;
  // A negative slice widens the range to the whole volume; otherwise first and last are the same
  // slice.
  const int first = slice < 0 ? 0 : slice;
  const int last = slice < 0 ? shape.slices - 1 : slice;
  for (int s = first; s <= last; ++s) {
    // Both ends of the ROI are included. The order of these loops matters to the callers: rounding
    // in the sums and the choice among equal cells both depend on it.
    for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
      for (int c = roi.firstColumn; c <= roi.lastColumn; ++c)
        cells.push_back(values[(static_cast<std::size_t>(s) * shape.rows + r) * shape.columns + c]);
    }
  }
  return cells;
}

// The count, mean and deviation: sums in long double, cell after cell.
RoiStatistics sumsOf(const std::vector<double>& cells) {
  RoiStatistics stats;
  stats.pixels = static_cast<std::int64_t>(cells.size());
  const auto n = static_cast<long double>(cells.size());
  long double sum = 0.0L;
  for (const double value : cells) sum += value;
  // The mean stays in long double for the second pass. Rounding it to double first would shift
  // each difference and could change the last bits of the deviation.
  const long double mean = sum / n;
  long double squares = 0.0L;
  for (const double value : cells) {
    const long double d = value - mean;
    squares += d * d;
  }
  stats.mean = static_cast<double>(mean);
  // One cell has no sample deviation, so NaN is set outright instead of dividing by n - 1 = 0.
  stats.sd =
      cells.size() > 1 ? static_cast<double>(std::sqrt(squares / (n - 1))) : std::numeric_limits<double>::quiet_NaN();
  return stats;
}

// Adds in long double, so that two cells near 1e308 do not overflow before the halving, and rounds
// to double once at the end.
double middleOf(double lower, double upper) {
  return static_cast<double>((static_cast<long double>(lower) + upper) / 2);
}

// The statistics by their definition: the first least and the last most
// cell, the median from a full sort.
RoiStatistics definedStatistics(std::vector<double> cells) {
  // The sums come before the sort below, since adding the same cells in another order can round
  // differently. The copy passed by value leaves the caller's cells in order. At least one cell is
  // required, for front().
  RoiStatistics stats = sumsOf(cells);
  stats.min = stats.max = cells.front();
  for (const double value : cells) {
    // Strictly less keeps the first of equal least cells, while <= below keeps the last of equal
    // most cells. This is also how std::minmax_element chooses.
    if (value < stats.min) stats.min = value;
    if (stats.max <= value) stats.max = value;
  }
  std::sort(cells.begin(), cells.end());
  // For 4 cells middle is 2, and the median is taken from sorted cells 1 and 2; for 5 it is cell 2
  // alone.
  const std::size_t middle = cells.size() / 2;
  stats.median = cells.size() % 2 == 1 ? cells[middle] : middleOf(cells[middle - 1], cells[middle]);
  return stats;
}

// The statistics as the cells' own order under std::nth_element gives them:
// where equal cells differ (+0 and -0) or do not order (NaN), the answer the
// program has always given.
RoiStatistics selectedStatistics(std::vector<double> cells) {
  // The sums and extremes are read before std::nth_element rearranges the cells.
  RoiStatistics stats = sumsOf(cells);
  const auto [least, most] = std::minmax_element(cells.begin(), cells.end());
  stats.min = *least;
  stats.max = *most;
  const auto middle = cells.begin() + static_cast<std::ptrdiff_t>(cells.size() / 2);
  std::nth_element(cells.begin(), middle, cells.end());
  // After the selection no ordered cell before middle exceeds it, so the lower of the two middle
  // cells is the greatest of that front part.
  stats.median = cells.size() % 2 == 1 ? *middle : middleOf(*std::max_element(cells.begin(), middle), *middle);
  return stats;
}

// Comparing bits separates +0 from -0, which are equal as doubles, and lets a NaN match itself.
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// The bits are compared but the doubles are printed, so a failure can be read.
void expectSameBits(const RoiStatistics& got, const RoiStatistics& expected) {
  EXPECT_EQ(got.pixels, expected.pixels);
  EXPECT_EQ(bitsOf(got.mean), bitsOf(expected.mean)) << got.mean << " against " << expected.mean;
  EXPECT_EQ(bitsOf(got.sd), bitsOf(expected.sd)) << got.sd << " against " << expected.sd;
  EXPECT_EQ(bitsOf(got.min), bitsOf(expected.min)) << got.min << " against " << expected.min;
  EXPECT_EQ(bitsOf(got.median), bitsOf(expected.median)) << got.median << " against " << expected.median;
  EXPECT_EQ(bitsOf(got.max), bitsOf(expected.max)) << got.max << " against " << expected.max;
}

using Draw = std::function<double(std::mt19937_64&, std::size_t)>;

// draw gets the generator and the cell's index, so a distribution can be random, follow the
// position, or both.
struct Distribution {
  const char* name;
  Draw draw;
};

// The generator starts from the same seed at each call, so a failing volume can be built again.
std::vector<double> volumeOf(const Shape& shape, const Draw& draw) {
  std::mt19937_64 random(17);
  std::vector<double> values(static_cast<std::size_t>(shape.columns) * shape.rows * shape.slices);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = draw(random, i);
  return values;
}

double uniform(std::mt19937_64& random) { return std::uniform_real_distribution<double>(0, 1)(random); }

// Together these strain selection and sums: many equal cells, neighbours one unit in the last
// place apart, wide ranges and infinities. None deliberately mixes +0 with -0 or holds a NaN,
// because the reference by full sort fits only where equal cells have equal bits.
const Distribution kDistributions[] = {
    {"noise", [](auto& r, auto) { return std::normal_distribution<double>(100, 10)(r); }},
    {"few values", [](auto& r, auto) { return static_cast<double>(r() % 21); }},
    {"two values in turn", [](auto&, auto i) { return 1.0 + static_cast<double>(i % 2); }},
    {"one value", [](auto&, auto) { return 3.25; }},
    {"zeros and a few huge",
     [](auto& r, auto) {
       // About 90% zeros, 5% up to 1e308 and 5% at -1e300. Over 65,536 cells the sum can pass the
       // largest double, so it must be carried in long double.
       const double u = uniform(r);
       return u < 0.9 ? 0.0 : u < 0.95 ? 1e308 * uniform(r) : -1e300;
     }},
    {"negative over many binades", [](auto& r, auto) { return -std::exp(std::normal_distribution<double>(0, 20)(r)); }},
    {"subnormal",
     [](auto& r, auto) {
       // The negative branch uses k + 1 because -k would give -0 for k = 0, a second kind of zero
       // beside +0.
       const auto k = static_cast<double>(r() % 2000);
       return (r() % 3 == 0 ? -(k + 1) : k) * std::numeric_limits<double>::denorm_min();
     }},
    {"close to one", [](auto& r, auto) { return 1.0 + static_cast<double>(r() % 50) * 0x1p-52; }},
    {"infinities",
     [](auto& r, auto) {
       // About 5% each of both infinities. A region holding both has a NaN mean, while its median
       // can still be finite.
       const double u = uniform(r);
       return u < 0.05  ? std::numeric_limits<double>::infinity()
              : u < 0.1 ? -std::numeric_limits<double>::infinity()
                        : u;
     }},
    {"negative zeros and positive values", [](auto& r, auto) { return r() % 5 < 3 ? -0.0 : uniform(r); }},
    {"any finite double",
     [](auto& r, auto) {
       // Random bit patterns are drawn until one is finite, which spreads the values over nearly
       // the whole range of exponents and both signs.
       double value;
       do value = std::bit_cast<double>(r());
       while (!std::isfinite(value));
       return value;
     }},
};

// Shapes and ROIs, each giving odd and even counts in its slices or volume.
const struct {
  // The shape's columns come first but the ROI's rows do: in a 7 x 5 plane, rows 0..4 and columns
  // 0..6 are everything.
  Shape shape;
  Roi roi;
} kRegions[] = {
    {{256, 256, 3}, {0, 0, 255, 255}},  // 65,536 cells a slice
    {{256, 256, 3}, {1, 0, 255, 254}},  // 65,025 a slice, an odd count
    {{7, 5, 4}, {0, 0, 4, 6}},          // 35 a slice, 140 together
    {{7, 5, 4}, {1, 2, 3, 5}},          // a part: 12
    {{7, 5, 4}, {2, 0, 2, 6}},          // a row: 7
    {{7, 5, 4}, {0, 5, 0, 6}},          // two cells
    {{7, 5, 3}, {4, 3, 4, 3}},          // one cell, three together
    {{301, 1, 1}, {0, 0, 0, 300}},      // a single row and slice
};

// Each figure is checked by two routes, roiStatisticsBySlice for all slices at once and
// roiStatistics for one, against the same reference, so the two also agree with each other.
TEST(RoiStatisticsTest, EverySliceAndTheVolumeAsDefinedToTheLastBit) {
  for (const Distribution& distribution : kDistributions) {
    for (const auto& region : kRegions) {
      SCOPED_TRACE(std::string(distribution.name) + ", " + std::to_string(region.shape.columns) + " x " +
                   std::to_string(region.shape.rows) + " x " + std::to_string(region.shape.slices) + ", ROI rows " +
                   std::to_string(region.roi.firstRow) + ".." + std::to_string(region.roi.lastRow) + " columns " +
                   std::to_string(region.roi.firstColumn) + ".." + std::to_string(region.roi.lastColumn));
      const std::vector<double> values = volumeOf(region.shape, distribution.draw);
      const SliceStatistics each = roiStatisticsBySlice(values, region.shape, region.roi);
      // Stops the test on a wrong count, before the loop indexes the slices.
      ASSERT_EQ(each.slices.size(), static_cast<std::size_t>(region.shape.slices));
      for (int s = 0; s < region.shape.slices; ++s) {
        SCOPED_TRACE("slice " + std::to_string(s));
        const RoiStatistics expected = definedStatistics(cellsOf(values, region.shape, region.roi, s));
        expectSameBits(each.slices[static_cast<std::size_t>(s)], expected);
        expectSameBits(roiStatistics(values, region.shape, region.roi, s), expected);
      }
      SCOPED_TRACE("every slice");
      // The volume's median cannot be had from the slices' medians, so the reference pools the
      // cells of all slices.
      const RoiStatistics expected = definedStatistics(cellsOf(values, region.shape, region.roi, -1));
      expectSameBits(each.volume, expected);
      expectSameBits(roiStatistics(values, region.shape, region.roi, -1), expected);
    }
  }
}

// +0 and -0 are equal to the median's ordering, NaN is not ordered at all:
// where they decide, the answer is still the one the cells' order under
// std::nth_element gives.
TEST(RoiStatisticsTest, ZerosOfBothSignsAndNanAsBefore) {
  // In the first case about three quarters of the cells are zeros, so the middle falls among them.
  // In the second, zeros fill the even columns: an even count has a zero just below the middle and
  // a 1 at it, while the odd count has 2016 zeros among 3969 cells and the median itself is a
  // zero. The NaN at index 3000 is row 46, column 56 of slice 0, inside both ROIs; the other two
  // slices have none.
  const Distribution cases[] = {
      {"both zeros at the middle", [](auto& r, auto) { return r() % 4 == 0 ? 1.0
                                                              : r() % 2    ? 0.0
                                                                           : -0.0; }},
      {"both zeros just below the middle", [](auto&, auto i) { return i % 2   ? 1.0
                                                                      : i % 4 ? 0.0
                                                                              : -0.0; }},
      {"both zeros least", [](auto& r, auto i) { return i % 7 == 0 ? (i / 7 % 2 ? 0.0 : -0.0) : 5.0 + uniform(r); }},
      {"both zeros most", [](auto& r, auto i) { return i % 7 == 0 ? (i / 7 % 2 ? 0.0 : -0.0) : -5.0 - uniform(r); }},
      {"nothing but zeros", [](auto& r, auto) { return r() % 2 ? 0.0 : -0.0; }},
      {"a NaN among noise",
       [](auto& r, auto i) { return i == 3000 ? std::numeric_limits<double>::quiet_NaN() : uniform(r); }},
  };
  const Shape shape{64, 64, 3};
  for (const Distribution& c : cases) {
    // 64 x 64 gives 4096 cells a slice, an even count; 63 x 63 gives 3969, and three such slices
    // 11,907, both odd.
    for (const Roi& roi : {Roi{0, 0, 63, 63}, Roi{0, 0, 62, 62}}) {
      SCOPED_TRACE(std::string(c.name) + (roi.lastRow == 63 ? ", even counts" : ", odd counts"));
      const std::vector<double> values = volumeOf(shape, c.draw);
      const SliceStatistics each = roiStatisticsBySlice(values, shape, roi);
      for (int s = 0; s < shape.slices; ++s) {
        // The reference must receive the cells in slice and row order, since which of two equal
        // zeros ends at the middle depends on where they started.
        const RoiStatistics expected = selectedStatistics(cellsOf(values, shape, roi, s));
        expectSameBits(each.slices[static_cast<std::size_t>(s)], expected);
        expectSameBits(roiStatistics(values, shape, roi, s), expected);
      }
      const RoiStatistics expected = selectedStatistics(cellsOf(values, shape, roi, -1));
      expectSameBits(each.volume, expected);
      expectSameBits(roiStatistics(values, shape, roi, -1), expected);
    }
  }
}

}  // namespace
}  // namespace snr
