// SPDX-License-Identifier: Apache-2.0
#include "common/scale_bar.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "support/test_files.h"

namespace snr {
namespace {

using test_support::constantMap;

TEST(BurnScaleBarTest, BandRowsAndValuesWithFrame) {
  Map map = constantMap(-7.0);
  burnScaleBar(map, 60.0, 20.0, true);
  // row ranges of the steps and their values with minimum 60 and step 20
  const struct {
    // Values run from minimum + 9 * step at the top, 60 + 9 * 20 = 240, down to minimum - step =
    // 40. The heights are uneven: 14 rows for the first step, 15 for each of the next nine and a
    // single row, 202, for the last.
    int firstRow;
    int lastRow;
    double value;
  } steps[] = {{53, 66, 240},   {67, 81, 220},   {82, 96, 200},  {97, 111, 180}, {112, 126, 160}, {127, 141, 140},
               {142, 156, 120}, {157, 171, 100}, {172, 186, 80}, {187, 201, 60}, {202, 202, 40}};
  for (const auto& step : steps) {
    for (int r = step.firstRow; r <= step.lastRow; ++r) {
      for (int c = 235; c <= 250; ++c) ASSERT_EQ(map[r][c], step.value) << r << "," << c;
    }
  }
  // The frame is one cell wide and lies just outside the band's rows 53 to 202 and columns 235 to
  // 250.
  for (int r = 52; r <= 203; ++r) {
    EXPECT_EQ(map[r][234], 300.0) << r;
    EXPECT_EQ(map[r][251], 300.0) << r;
    EXPECT_EQ(map[r][233], -7.0) << r;
    EXPECT_EQ(map[r][252], -7.0) << r;
  }
  for (int c = 234; c <= 251; ++c) {
    EXPECT_EQ(map[52][c], 300.0) << c;
    EXPECT_EQ(map[203][c], 300.0) << c;
    EXPECT_EQ(map[51][c], -7.0) << c;
    EXPECT_EQ(map[204][c], -7.0) << c;
  }
  // Nothing else was touched.
  int touched = 0;
  for (int r = 0; r < kMapSize; ++r) {
    for (int c = 0; c < kMapSize; ++c) touched += map[r][c] != -7.0;
  }
  // The framed bar is 152 rows by 18 columns. No band or frame value equals the background -7, so
  // each written cell is counted.
  EXPECT_EQ(touched, 152 * 18);
}

TEST(BurnScaleBarTest, BandOnlyKeepsTheFrameAndOtherSettings) {
  Map map = constantMap(0.0);
  burnScaleBar(map, 60.0, 20.0, true);
  map[52][234] = 1.0;                     // a frame cell that a band-only call must leave alone
  // Settings are in hundredths of g, so the top is 100 + 9 * 10 = 190 and the bottom 100 - 10 =
  // 90.
  burnScaleBar(map, 100.0, 10.0, false);  // the g-factor band for 1.0 / 0.1
  EXPECT_EQ(map[53][235], 190.0);
  EXPECT_EQ(map[202][250], 90.0);
  EXPECT_EQ(map[52][234], 1.0);
  EXPECT_EQ(map[203][251], 300.0);
}

TEST(BurnScaleBarTest, ValuesAreFormedInExtendedPrecision) {
  Map map{};
  burnScaleBar(map, 0.1, 0.2, false);
  // 9 * 0.2 + 0.1 rounded once from extended precision, not twice in double.
  const double expected = static_cast<double>(9.0L * static_cast<long double>(0.2) + static_cast<long double>(0.1));
  // The settings arrive as doubles and are widened as they are: 0.2L in the expected value would
  // be a different number.
  EXPECT_EQ(map[53][240], expected);
  EXPECT_EQ(map[202][240], static_cast<double>(-1.0L * static_cast<long double>(0.2) + static_cast<long double>(0.1)));
}

TEST(BurnScaleBarTest, AnOverflowingBandLeavesTheMapUntouched) {
  Map map = constantMap(3.0);
  // The top value, 9 * 1e308 + 1e308, is too large for a double, while the lowest ones, 0 and
  // 1e308, would fit. The values therefore have to be checked before the first cell is written.
  EXPECT_THROW(burnScaleBar(map, 1e308, 1e308, true), FloatError);
  // The call asked for the frame as well, so this also shows that no frame was drawn ahead of the
  // fault.
  EXPECT_EQ(map, constantMap(3.0));
}

}  // namespace
}  // namespace snr
