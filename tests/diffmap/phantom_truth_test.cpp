// SPDX-License-Identifier: Apache-2.0
// The measurement against the truth: two pairs of phantom images with known
// signal, known Gaussian noise and, with parallel imaging, a known g-factor.
//
// The statistics of neighbouring cells share most of their 7 x 7 window, so
// their errors are strongly correlated and a standard error taken over all
// cells of a region would be far too small. The checks therefore use cells
// seven apart in both directions, whose windows are disjoint: with independent
// noise per pixel their values are independent, and the spread of those
// values gives an honest standard error. The expectations are the exact
// expected values of the estimators, since the noise of a cell is a sample
// standard deviation of 49 differences (48 degrees of freedom), which is
// biased, and the SNR divides by it (E[1/s] > 1/sigma).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "measure/difference_engine.h"
#include "phantom.h"
#include "support/test_files.h"

namespace diffmap {
namespace {

constexpr double kSignal = 1000.0;
constexpr double kSigma = 20.0;
constexpr double kG = 1.3;
constexpr double kR = 2.0;
constexpr int kWindowValues = 49;
// The disk (radius 110 around row 128, column 120) holds a 21 x 21 grid of
// cells seven apart whose windows lie wholly inside it.
constexpr double kDiskRadius = 110;
constexpr int kCentreRow = 128;
constexpr int kCentreColumn = 120;
constexpr int kGridHalf = 10;
constexpr int kSpacing = 7;

// E[sigma / s] and E[s / sigma] for the sample standard deviation s of n
// Gaussian values.
double expectedInverseDeviation(int n) {
  return std::sqrt((n - 1) / 2.0) * std::exp(std::lgamma((n - 2) / 2.0) - std::lgamma((n - 1) / 2.0));
}
double expectedDeviation(int n) {
  return std::sqrt(2.0 / (n - 1)) * std::exp(std::lgamma(n / 2.0) - std::lgamma((n - 1) / 2.0));
}

struct GridStats {
  double mean;
  double standardError;
};

GridStats gridStats(const snr::Map& map) {
  double sum = 0;
  double squares = 0;
  int n = 0;
  for (int k = -kGridHalf; k <= kGridHalf; ++k) {
    for (int m = -kGridHalf; m <= kGridHalf; ++m) {
      const double value = map[kCentreRow + kSpacing * k][kCentreColumn + kSpacing * m];
      sum += value;
      squares += value * value;
      ++n;
    }
  }
  const double mean = sum / n;
  const double variance = (squares - n * mean * mean) / (n - 1);
  return {mean, std::sqrt(variance / n)};
}

TEST(DifferencePhantomTruthTest, SignalNoiseSnrAndGFactorAgreeWithTheKnownValues) {
  test_support::TempDir dir;
  const snr::Map truth = phantom::uniformDisk(kSignal, kDiskRadius);
  const snr::Map sigma = test_support::constantMap(kSigma);
  const double sigmaPI = kSigma * kG * std::sqrt(kR);
  const snr::Map sigmaMapPI = test_support::constantMap(sigmaPI);
  phantom::Gaussian noise(1);
  const std::string names[] = {"a.dcm", "b.dcm", "c.dcm", "d.dcm"};
  for (int i = 0; i < 4; ++i) {
    phantom::writeImageFile(dir.file(names[i]), phantom::noisyImage(truth, i < 2 ? sigma : sigmaMapPI, false, noise));
  }

  auto state = std::make_unique<DiffMapState>();
  runDifferenceEngine(*state,
                      {dir.file("a.dcm"), dir.file("b.dcm"), dir.file("c.dcm"), dir.file("d.dcm"), true, kR, 60, 20});

  // Rounding to integer samples adds uniform noise of variance 1/12 to each
  // image; the difference of a pair has twice the variance of one image.
  const double sigmaEffective = std::sqrt(kSigma * kSigma + 1.0 / 12);
  const double sigmaEffectivePI = std::sqrt(sigmaPI * sigmaPI + 1.0 / 12);
  const double c = expectedInverseDeviation(kWindowValues);
  const double d = expectedDeviation(kWindowValues);

  const GridStats signal = gridStats(state->signalMap);
  EXPECT_NEAR(signal.mean, kSignal, 5 * signal.standardError);

  const GridStats noiseStats = gridStats(state->noiseMap);
  EXPECT_NEAR(noiseStats.mean, std::sqrt(2.0) * sigmaEffective * d, 5 * noiseStats.standardError);

  // SNR = mean / (s / sqrt 2). The window mean of image 1 is independent of
  // the deviation of the difference (for Gaussian noise of equal variance the
  // sum and the difference of the images are independent, and a sample mean
  // is independent of the sample deviation), so E[SNR] = signal c / sigma.
  const GridStats snr = gridStats(state->snrMap);
  EXPECT_NEAR(snr.mean, kSignal / sigmaEffective * c, 5 * snr.standardError);
  EXPECT_NEAR(snr.mean, kSignal / kSigma, 0.05 * kSignal / kSigma);  // and plainly close to 50

  // g = SNR / (SNR_PI sqrt R) from independent pairs: E = c d sigmaPI / (sigma
  // sqrt R), up to E[1 / mean_PI] = (1 + sigmaPI^2 / (49 signal^2)) / signal.
  const double meanInverseSignalPI = 1 + sigmaEffectivePI * sigmaEffectivePI / (kWindowValues * kSignal * kSignal);
  const double expectedG = c * d * sigmaEffectivePI / (sigmaEffective * std::sqrt(kR)) * meanInverseSignalPI;
  const GridStats g = gridStats(state->gFactorMap);
  EXPECT_NEAR(g.mean / 100, expectedG, 5 * g.standardError / 100);
  EXPECT_NEAR(g.mean / 100, kG, 0.05 * kG);
}

}  // namespace
}  // namespace diffmap
