// SPDX-License-Identifier: Apache-2.0
// The measurement against the truth: a phantom series with known signal,
// known Gaussian noise and, with parallel imaging, a known g-factor. The
// expectations are the exact expected values of the estimators (the sample
// standard deviation is biased for a finite series), with a tolerance of five
// standard errors of a mean over the region.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "measure/consecutive_engine.h"
#include "phantom.h"
#include "support/test_files.h"

namespace consecutive {
namespace {

constexpr double kSignal = 1000.0;
constexpr double kSigma = 20.0;
constexpr double kG = 1.3;
constexpr double kR = 2.0;
constexpr int kImages = 32;
// A 40 x 40 region well inside the disk.
constexpr int kFirstRow = 108;
constexpr int kFirstColumn = 100;
constexpr int kSide = 40;

// E[sigma / s] and E[s / sigma] for the sample standard deviation s of n
// Gaussian values.
double expectedInverseDeviation(int n) {
  return std::sqrt((n - 1) / 2.0) * std::exp(std::lgamma((n - 2) / 2.0) - std::lgamma((n - 1) / 2.0));
}
double expectedDeviation(int n) {
  return std::sqrt(2.0 / (n - 1)) * std::exp(std::lgamma(n / 2.0) - std::lgamma((n - 1) / 2.0));
}

struct RegionStats {
  double mean;
  double standardError;
};

RegionStats regionStats(const snr::Map& map) {
  double sum = 0;
  double squares = 0;
  const int n = kSide * kSide;
  for (int r = kFirstRow; r < kFirstRow + kSide; ++r) {
    for (int c = kFirstColumn; c < kFirstColumn + kSide; ++c) {
      sum += map[r][c];
      squares += map[r][c] * map[r][c];
    }
  }
  const double mean = sum / n;
  const double variance = (squares - n * mean * mean) / (n - 1);
  return {mean, std::sqrt(variance / n)};
}

TEST(PhantomTruthTest, SignalNoiseSnrAndGFactorAgreeWithTheKnownValues) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "nopi");
  std::filesystem::create_directories(dir.path() / "pi");
  const snr::Map truth = phantom::uniformDisk(kSignal, 80);
  const snr::Map sigma = test_support::constantMap(kSigma);
  const snr::Map sigmaPI = test_support::constantMap(kSigma * kG * std::sqrt(kR));
  phantom::writeSeries(dir.file("nopi"), "a", kImages, truth, sigma, false, 11);
  phantom::writeSeries(dir.file("pi"), "b", kImages, truth, sigmaPI, false, 22);

  auto state = std::make_unique<ConsecutiveState>();
  runConsecutiveEngine(*state, {dir.file("nopi"), dir.file("pi"), true, kR, 60, 20}, [](Pass, int, int) {});

  // Rounding to integer samples adds uniform noise of variance 1/12.
  const double sigmaEffective = std::sqrt(kSigma * kSigma + 1.0 / 12);
  const double c = expectedInverseDeviation(kImages);
  const double d = expectedDeviation(kImages);

  const RegionStats signal = regionStats(state->signalMap);
  EXPECT_NEAR(signal.mean, kSignal, 5 * signal.standardError);

  const RegionStats noise = regionStats(state->noiseMap);
  EXPECT_NEAR(noise.mean, sigmaEffective * d, 5 * noise.standardError);

  const RegionStats snr = regionStats(state->snrMap);
  EXPECT_NEAR(snr.mean, kSignal / sigmaEffective * c, 5 * snr.standardError);
  EXPECT_NEAR(snr.mean, kSignal / kSigma, 0.05 * kSignal / kSigma);  // and plainly close to 50

  // g = SNR / (SNR_PI sqrt R): E = g c d for independent series.
  const RegionStats g = regionStats(state->gFactorMap);
  EXPECT_NEAR(g.mean / 100, kG * c * d, 5 * g.standardError / 100);
  EXPECT_NEAR(g.mean / 100, kG, 0.03 * kG);
}

}  // namespace
}  // namespace consecutive
