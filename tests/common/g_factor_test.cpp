// SPDX-License-Identifier: Apache-2.0
#include "common/g_factor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.h"
#include "support/test_files.h"

namespace snr {
namespace {

using test_support::constantMap;

// Maps of any size are formed cell by cell; those of the windows are views of
// their 256 x 256 Maps.
void computeGFactorMap(const Map& snr, const Map& snrPI, Map& g, double R) {
  snr::computeGFactorMap(cellsOf(snr), cellsOf(snrPI), cellsOf(g), R);
}

TEST(GFactorUnitTest, StoredUnitsAreHundredthsOfG) {
  EXPECT_EQ(gFactorToStored(1.23L), static_cast<double>(100.0L * 1.23L));
  // A scale setting typed as a double is multiplied in extended precision
  // and rounded once.
  EXPECT_EQ(gFactorToStored(0.6), static_cast<double>(100.0L * static_cast<long double>(0.6)));
  EXPECT_THROW(gFactorToStored(1e307), FloatError);
  // Back to g in the precision asked for: extended for the readout, double
  // for the files.
  EXPECT_EQ(gFactorFromStored(123.456L), 123.456L / 100);
  EXPECT_EQ(gFactorFromStored(123.456), 123.456 / 100.0);
  EXPECT_EQ(gFactorFromStored(gFactorToStored(2.0)), 2.0);
}

TEST(ComputeGFactorMapTest, FormsHundredTimesG) {
  Map snr = constantMap(10.0);
  Map snrPI = constantMap(5.0);
  Map g{};
  computeGFactorMap(snr, snrPI, g, 4.0);
  EXPECT_EQ(g[0][0], 100.0);
  EXPECT_EQ(g[255][255], 100.0);

  computeGFactorMap(snrPI, snrPI, g, 2.0);
  EXPECT_NEAR(g[17][17], 70.7107, 5e-5);
  EXPECT_EQ(g[17][17], static_cast<double>(500.0L / (std::sqrt(2.0L) * 5.0L)));

  Map negative = constantMap(-5.0);
  computeGFactorMap(snr, negative, g, 4.0);
  EXPECT_EQ(g[1][1], -100.0);
}

TEST(ComputeGFactorMapTest, SkipsZeroCellsAndStaysInItsRange) {
  // The difference method writes its SNR maps in the inner region only:
  // the cells outside it hold 0.0 and g is formed inside alone.
  Map snr = constantMap(10.0);
  Map snrPI = constantMap(0.0);
  for (int i = 3; i <= 252; ++i) {
    for (int j = 3; j <= 252; ++j) snrPI[i][j] = 5.0;
  }
  snrPI[10][20] = 0.0;
  snrPI[11][20] = -0.0;
  Map g = constantMap(42.0);
  computeGFactorMap(snr, snrPI, g, 4.0);
  EXPECT_EQ(g[10][20], 42.0);
  EXPECT_EQ(g[11][20], 42.0);
  EXPECT_EQ(g[3][3], 100.0);
  EXPECT_EQ(g[252][252], 100.0);
  for (int i = 0; i < kMapSize; ++i) {
    for (const int edge : {0, 2, 253, 255}) {
      EXPECT_EQ(g[i][edge], 42.0);
      EXPECT_EQ(g[edge][i], 42.0);
    }
  }
}

TEST(ComputeGFactorMapTest, AnRThatBreaksTheFormulaFailsBeforeWritingAnything) {
  Map snr = constantMap(10.0);
  Map snrPI = constantMap(5.0);
  const struct {
    double R;
    double firstSnr;
    FloatError::Kind kind;
  } cases[] = {
      {0.0, 10.0, FloatError::Kind::DivideByZero},
      {-0.0, 10.0, FloatError::Kind::DivideByZero},
      {0.0, 0.0, FloatError::Kind::InvalidOperation},  // 0 / 0 at the first cell
      {-1.0, 10.0, FloatError::Kind::InvalidOperation},
  };
  for (const auto& c : cases) {
    snr[0][0] = c.firstSnr;
    Map g = constantMap(1.0);
    try {
      computeGFactorMap(snr, snrPI, g, c.R);
      ADD_FAILURE() << c.R;
    } catch (const FloatError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.R;
    }
    EXPECT_EQ(g, constantMap(1.0));
  }
}

TEST(ComputeGFactorMapTest, NoComputedCellMeansNoFault) {
  Map g = constantMap(1.0);
  computeGFactorMap(constantMap(3.0), constantMap(0.0), g, -1.0);
  EXPECT_EQ(g, constantMap(1.0));
}

}  // namespace
}  // namespace snr
