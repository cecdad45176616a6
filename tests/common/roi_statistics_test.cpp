// SPDX-License-Identifier: Apache-2.0
#include "common/roi_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "support/test_files.h"

namespace snr {
namespace {

TEST(RoiStatisticsTest, RegionsAgainstHandWorkedValues) {
  snr::Map map = test_support::constantMap(0.5);
  map[10][20] = 1;  // a 2 x 2 region: 1 2 / 3 4
  map[10][21] = 2;
  map[11][20] = 3;
  map[11][21] = 4;
  map[50][7] = -1;  // a row of three: -1 7 3
  map[50][8] = 7;
  map[50][9] = 3;

  // A Roi is first row, first column, last row, last column, with both ends included. The
  // deviation divides by n - 1: for 1 2 3 4 the squares add up to 5, giving sqrt(5 / 3), and for
  // -1 7 3 they add up to 32, giving sqrt(16) = 4.
  const struct {
    Roi roi;
    RoiStatistics expected;
  } cases[] = {
      {{10, 20, 11, 21}, {4, 2.5, std::sqrt(5.0 / 3.0), 1, 2.5, 4}},
      {{50, 7, 50, 9}, {3, 3, 4, -1, 3, 7}},
      {{0, 0, 5, 5}, {36, 0.5, 0, 0.5, 0.5, 0.5}},
      {{10, 21, 11, 22}, {4, 1.75, std::sqrt(2.75), 0.5, 1.25, 4}},  // 2, 0.5, 4, 0.5
  };
  // Reads the map as one run of 256 * 256 cells, row after row, which relies on its rows lying
  // next to each other.
  const std::span<const double> values(map[0].data(), 65536);
  const Shape plane{256, 256, 1};
  for (const auto& c : cases) {
    const RoiStatistics s = roiStatistics(values, plane, c.roi, 0);
    EXPECT_EQ(s.pixels, c.expected.pixels);
    // Mean and deviation come out of rounded sums and may differ in the last places; the other
    // results are compared exactly.
    EXPECT_DOUBLE_EQ(s.mean, c.expected.mean);
    EXPECT_DOUBLE_EQ(s.sd, c.expected.sd);
    EXPECT_EQ(s.min, c.expected.min);
    EXPECT_EQ(s.median, c.expected.median);
    EXPECT_EQ(s.max, c.expected.max);
  }

  // A default Roi with slice -1 takes in the whole plane, not just the cell at 0, 0.
  const RoiStatistics whole = roiStatistics(values, plane, Roi{}, -1);
  EXPECT_EQ(whole.pixels, 65536);
  EXPECT_EQ(whole.min, -1);
  EXPECT_EQ(whole.median, 0.5);
  EXPECT_EQ(whole.max, 7);

  // A single cell has no sample deviation.
  const RoiStatistics single = roiStatistics(values, plane, {50, 8, 50, 8}, 0);
  EXPECT_EQ(single.pixels, 1);
  EXPECT_EQ(single.mean, 7);
  // NaN is unequal to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(single.sd));
}

TEST(RoiStatisticsTest, EachSliceAndAllSlicesOfAVolume) {
  // Three slices of 2 x 3 cells: slice s holds s * 10 + the cell's index.
  std::vector<double> volume;
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i < 6; ++i) volume.push_back(s * 10.0 + i);
  }
  // Columns, rows, slices: the column index runs fastest in the volume, then the row, then the
  // slice.
  const Shape shape{3, 2, 3};
  const Roi roi{0, 1, 1, 2};  // columns 1..2 of both rows: indexes 1, 2, 4, 5
  for (int s = 0; s < 3; ++s) {
    const RoiStatistics stats = roiStatistics(volume, shape, roi, s);
    EXPECT_EQ(stats.pixels, 4);
    EXPECT_EQ(stats.mean, s * 10.0 + 3);
    EXPECT_EQ(stats.median, s * 10.0 + 3);  // of 1, 2, 4, 5: (2 + 4) / 2
    EXPECT_EQ(stats.min, s * 10.0 + 1);
  }
  // Slice -1 pools the region's cells of all three slices into one sample of 3 * 4 values; the
  // results aren't averages of per-slice statistics.
  const RoiStatistics all = roiStatistics(volume, shape, roi, -1);
  EXPECT_EQ(all.pixels, 12);
  EXPECT_EQ(all.mean, 13.0);
  EXPECT_EQ(all.median, 13.0);  // 12 values: the 6th and 7th, 5 and 21
  EXPECT_EQ(all.max, 25.0);
}

}  // namespace
}  // namespace snr
