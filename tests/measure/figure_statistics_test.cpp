// SPDX-License-Identifier: Apache-2.0
// The statistics of the ROI figures against the truth: published tables of
// the distributions they rest on, and repeated runs of both methods on
// phantoms of known SNR and g-factor, with normal and magnitude noise.
#include "measure/figure_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "figure_phantom.h"
#include "measure/figures.h"
#include "measure/methods.h"
#include "phantom.h"

namespace measure {
namespace {

TEST(FigureStatisticsTest, TheDistributionsAgreeWithPublishedTables) {
  // Chi-square quantiles (e.g. NIST/SEMATECH e-Handbook, table 1.3.6.7.4).
  struct Quantile {
    double nu, p, value;
  };
  for (const Quantile& q : std::vector<Quantile>{{1, 0.5, 0.454937},
                                                 {2, 0.025, 0.050636},
                                                 {3, 0.025, 0.215795},
                                                 {3, 0.5, 2.365974},
                                                 {3, 0.975, 9.348404},
                                                 {7, 0.5, 6.345811},
                                                 {48, 0.025, 30.754505},
                                                 {48, 0.975, 69.022586}}) {
    EXPECT_NEAR(chiSquareQuantile(q.nu, q.p), q.value, 1e-4 * q.value) << q.nu << " " << q.p;
  }
  // E[s] / σ of n values, the control-chart constant c4(n): 0.7979 at 2,
  // 0.9213 at 4, 0.9727 at 10, 0.9896 at 25.
  EXPECT_NEAR(sdFactor(1), 0.7979, 1e-4);
  EXPECT_NEAR(sdFactor(3), 0.9213, 1e-4);
  EXPECT_NEAR(sdFactor(9), 0.9727, 1e-4);
  EXPECT_NEAR(sdFactor(24), 0.9896, 1e-4);
  EXPECT_TRUE(std::isinf(inverseSdFactor(1)));  // E[1 / s] does not exist for one degree of freedom

  // The per-pixel figures at few repetitions: +38 % at 4; a pixel's
  // SNR within 0.57 and 3.7 times its truth.
  const RepetitionsEffect four = repetitionsEffect(4);
  EXPECT_NEAR(four.meanBias, 0.382, 0.001);
  EXPECT_NEAR(four.low, std::sqrt(3 / 9.348404), 1e-4);
  EXPECT_NEAR(four.high, std::sqrt(3 / 0.215795), 1e-3);
  EXPECT_TRUE(std::isinf(repetitionsEffect(2).meanBias));
}

TEST(FigureStatisticsTest, TheSnrOfMagnitudeImagesIsTheRiceDistributions) {
  // The Rayleigh distribution of the background: mean over SD is
  // sqrt(π / (4 − π)).
  EXPECT_NEAR(magnitudeSnr(0), std::sqrt(std::numbers::pi / (4 - std::numbers::pi)), 1e-9);
  EXPECT_EQ(snrOfMagnitude(1.5), 0.0);
  // Against samples of |θ + complex normal noise|.
  phantom::Gaussian noise(7);
  for (const double snr : {1.0, 2.9, 5.0, 10.0}) {
    long double sum = 0, squares = 0;
    const int count = 400000;
    for (int i = 0; i < count; ++i) {
      const double real = snr + noise.next();
      const double m = std::hypot(real, noise.next());
      sum += m;
      squares += static_cast<long double>(m) * m;
    }
    const double mean = static_cast<double>(sum / count);
    const double sd = std::sqrt(static_cast<double>(squares / count) - mean * mean);
    EXPECT_NEAR(magnitudeSnr(snr), mean / sd, 0.005 * mean / sd) << snr;
    EXPECT_NEAR(snrOfMagnitude(magnitudeSnr(snr)), snr, 1e-9 * snr);
  }
  // Continuous where the formula changes (Hankel's expansion above an
  // argument of 600, the series above 100).
  for (const double at : {std::sqrt(2400.0), 100.0}) {
    EXPECT_NEAR(magnitudeSnr(at * (1 - 1e-9)), magnitudeSnr(at * (1 + 1e-9)), 1e-7 * at) << at;
  }
  // A magnitude image's SNR reads 1 % high at some 8.7.
  EXPECT_NEAR(magnitudeBiasThreshold(), 8.7, 0.1);
}

TEST(FigureStatisticsTest, TheImageTypeSaysWhatTheNoiseIs) {
  const std::vector<std::pair<const char*, NoiseModel>> cases{
      {"ORIGINAL\\PRIMARY\\M\\ND", NoiseModel::Magnitude},
      {"ORIGINAL\\PRIMARY\\M_FFE\\M\\FFE", NoiseModel::Magnitude},
      {"DERIVED\\PRIMARY\\MAGNITUDE", NoiseModel::Magnitude},
      {"original\\primary\\m\\nd", NoiseModel::Magnitude},
      {"ORIGINAL\\PRIMARY\\P\\ND", NoiseModel::Gaussian},
      {"ORIGINAL\\PRIMARY\\REAL", NoiseModel::Gaussian},
      {"ORIGINAL\\PRIMARY\\OTHER", NoiseModel::Unknown},
      {"M\\M", NoiseModel::Unknown},  // the first two values say nothing of it
      {"ORIGINAL\\PRIMARY\\M\\P", NoiseModel::Unknown},
      {"", NoiseModel::Unknown},
  };
  for (const auto& [type, model] : cases) EXPECT_EQ(noiseModelOf(type), model) << type;
}

// The mean over runs of each figure over its truth, before and after its
// correction, and the share of runs whose interval holds the truth, by key
// and half.
struct Tally {
  double before = 0;
  double after = 0;
  int covered = 0;
  int runs = 0;
};
using Tallies = std::map<std::pair<std::string, bool>, Tally>;

void tally(const phantom::FigureCase& c, int runs, const std::string& roi, Tallies& tallies) {
  for (int run = 0; run < runs; ++run) {
    const std::vector<RoiFigure> figures = phantom::simulatedFigures(c, 7919ULL * (run + 1));
    for (const RoiFigure& f : figures) {
      const double truth = phantom::truthOf(c, f);
      if (f.roi != roi || std::isnan(truth) || !baseKeyOf(f.key).empty()) continue;
      const std::optional<CorrectedFigure> corrected = correctedOf(figures, f);
      ASSERT_TRUE(corrected) << f.key;
      Tally& t = tallies[{f.key, f.pi}];
      t.before += f.value / truth / runs;
      t.after += corrected->value / truth / runs;
      if (corrected->low <= truth && truth <= corrected->high) ++t.covered;
      ++t.runs;
    }
  }
}

void expectCorrectedAndCovered(const phantom::FigureCase& c, int runs, const std::string& roi, std::size_t figures) {
  Tallies tallies;
  tally(c, runs, roi, tallies);
  EXPECT_EQ(tallies.size(), figures);
  for (const auto& [id, t] : tallies) {
    SCOPED_TRACE(id.first + (id.second ? " (PI)" : ""));
    EXPECT_EQ(t.runs, runs);
    EXPECT_NEAR(t.after, 1, 0.02) << "before: " << t.before;
    EXPECT_NEAR(100.0 * t.covered / t.runs, 95, 3);
  }
}

// A 20 x 20 ROI of a uniform phantom, g = 1.2 at R = 2: the half with PI has
// an SNR 1.7 times lower. Magnitude images at SNR 5 (2.9 with PI) read their
// SNR 3 and 10 % high and g 5 % low at any N; 4 repetitions read the mean of
// the SNR map 38 % high. Each case has 8 figures with a truth (the SNR
// map's mean and median of each half, g and 1/g mean and median), the
// difference method also NEMA's of each half.
struct PhantomCase {
  phantom::FigureCase phantom;
  std::size_t figures;
};

void expectEveryCase(const std::vector<PhantomCase>& cases) {
  for (const PhantomCase& c : cases) {
    SCOPED_TRACE(std::string(c.phantom.method->name) + " N " + std::to_string(c.phantom.repetitions) + " SNR " +
                 std::to_string(c.phantom.snr) + (c.phantom.magnitude ? " magnitude" : " normal"));
    expectCorrectedAndCovered(c.phantom, 500, "roi", c.figures);
  }
}

TEST(FigureStatisticsTest, CorrectedConsecutiveFiguresHitThePhantomsTruthAndTheirIntervalsHoldIt) {
  const Method* consecutive = &consecutiveMethod();
  expectEveryCase({{{consecutive, 8, 20, 1.2, 2, false}, 8},
                   {{consecutive, 16, 10, 1.2, 2, true}, 8},
                   {{consecutive, 4, 50, 1.2, 2, false}, 8}});
}

TEST(FigureStatisticsTest, CorrectedDifferenceFiguresHitThePhantomsTruthAndTheirIntervalsHoldIt) {
  const Method* difference = &diffMapMethod();
  expectEveryCase({{{difference, 2, 20, 1.2, 2, false}, 10}, {{difference, 2, 5, 1.2, 2, true}, 10}});
}

// Two ROIs of the difference method that share half their columns and the
// windows of more: their mean's interval takes their correlation (the half
// without PI: its NEMA figure and its SNR map's mean and median).
TEST(FigureStatisticsTest, TheOverallIntervalTakesTheRoisCorrelation) {
  const std::vector<snr::Roi> rois{{3, 3, 22, 22}, {3, 13, 22, 32}};
  phantom::FigureCase c{&diffMapMethod(), 2, 20, 1.2, 2, false};
  c.rois = rois;
  c.imageSide = 36;
  c.withPI = false;
  expectCorrectedAndCovered(c, 1000, snr::kOverallName, 3);

  // Pixels of their own: the estimates of two ROIs correlate by the share
  // of pixels they have in common; through the windows, also apart until
  // the windows no longer meet.
  const PixelEstimator own{7, 8, 1};
  const PixelEstimator window{48, 49, 7};
  EXPECT_NEAR(roiCorrelation(rois[0], rois[1], own, FigureForm::Mean), 0.5, 1e-12);
  EXPECT_EQ(roiCorrelation({3, 3, 22, 22}, {3, 23, 22, 42}, own, FigureForm::Mean), 0.0);
  EXPECT_GT(roiCorrelation({3, 3, 22, 22}, {3, 28, 22, 47}, window, FigureForm::Mean), 0.0);
  EXPECT_EQ(roiCorrelation({3, 3, 22, 22}, {3, 29, 22, 48}, window, FigureForm::Mean), 0.0);
  EXPECT_NEAR(roiCorrelation(rois[0], rois[0], window, FigureForm::Median), 1.0, 1e-12);
}

TEST(FigureStatisticsTest, EstimatorsWithoutAMeanOrVarianceGiveNoFigure) {
  const RoiExtent roi{{0, 0, 19, 19}, 1};
  // Two repetitions: the mean of 1 / s does not exist; the median does.
  EXPECT_TRUE(std::isnan(snrMeanFigure(40, {1, 2, 1}, NoiseModel::Gaussian, roi).value));
  const CorrectedFigure median = snrMedianFigure(halfOf(40, {1, 2, 1}, NoiseModel::Gaussian), roi);
  EXPECT_NEAR(median.value, 40 / std::sqrt(1 / chiSquareQuantile(1, 0.5)), 0.5);
  EXPECT_LT(median.low, median.value);
  // Three: the mean exists, its variance does not.
  const CorrectedFigure three = snrMeanFigure(40, {2, 3, 1}, NoiseModel::Gaussian, roi);
  EXPECT_NEAR(three.value, 40 / inverseSdFactor(2), 1e-9);
  EXPECT_TRUE(std::isnan(three.low) && std::isnan(three.high));
  // No estimator known, no figure, or no signal to speak of.
  EXPECT_TRUE(std::isnan(snrMeanFigure(40, {}, NoiseModel::Gaussian, roi).value));
  EXPECT_TRUE(std::isnan(snrMedianFigure(halfOf(std::nan(""), {7, 8, 1}, NoiseModel::Gaussian), roi).value));
  EXPECT_TRUE(std::isnan(snrMedianFigure(halfOf(0.5, {7, 8, 1}, NoiseModel::Gaussian), roi).value));
  EXPECT_TRUE(std::isnan(nemaFigure(30, NoiseModel::Gaussian, 2).value));
  EXPECT_TRUE(std::isnan(gFigures({1.2, 1.2, 0.8, 0.8}, {}, {}, roi).median.value));
}

TEST(FigureStatisticsTest, LowSnrOfAnUnknownImageTypeIsWarnedAbout) {
  const std::vector<snr::NamedRoi> rois{{"centre", {0, 0, 19, 19}}, {"edge", {20, 0, 39, 19}}};
  const auto snrFigure = [](const char* roi, bool pi, double value) {
    RoiFigure f;
    f.roi = roi;
    f.pi = pi;
    f.key = std::string(kSnrMedian) + kCorrectedSuffix;
    f.value = value;
    return f;
  };
  const std::vector<RoiFigure> figures{snrFigure("centre", false, 30), snrFigure("edge", false, 5),
                                       snrFigure("centre", true, 20), snrFigure("edge", true, 2.9)};
  RunResult run;
  run.rois = rois;
  run.noise = {{48, 49, 7}, NoiseModel::Unknown};
  run.noisePI = {{48, 49, 7}, NoiseModel::Unknown};
  const std::vector<Warning> warnings = noiseWarnings(run, figures, "a.dcm", "pi.dcm");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].path, "a.dcm");
  EXPECT_EQ(warnings[0].kind, "noise");
  // SNR 5 shown is 4.85 true: 3 % high.
  EXPECT_NE(warnings[0].reason.english.find("ROI edge (5.0, below 8.7): its SNR figures read about 3"),
            std::string::npos)
      << warnings[0].reason.english;
  EXPECT_EQ(warnings[1].path, "pi.dcm");
  // Without g figures, none is named.
  EXPECT_EQ(warnings[1].reason.english.find(", and g"), std::string::npos);

  // Magnitude or normal images are corrected or need none.
  run.noise.model = NoiseModel::Magnitude;
  run.noisePI.model = NoiseModel::Gaussian;
  EXPECT_TRUE(noiseWarnings(run, figures, "a.dcm", "pi.dcm").empty());
}

}  // namespace
}  // namespace measure
