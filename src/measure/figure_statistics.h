// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "common/roi.h"

// The statistics of the ROI figures of SNR and g: what each estimator reads
// on average (its bias), the figure with that bias removed and a 95 %
// interval of it, from the distribution of the per-pixel estimator and the
// correlation of neighbouring pixels. Plain functions, no I/O.
//
// The model of one pixel of one half: its SNR estimate is T = X / (s / σ)
// in units of σ, where X, the signal, is the mean of n values, normal with
// mean θ (the true SNR) and variance 1 / n, and s the sample standard
// deviation of values independent of X, (ν s² / σ²) chi-square with ν
// degrees of freedom. The consecutive method has n = N, ν = N − 1; the
// difference method n = 49, ν = 48 over the 7 × 7 window (the mean of
// image 1 and the deviation of image 1 − image 2 in a window are
// independent: the deviations of the difference are uncorrelated with the
// mean of image 1, and both are normal). Magnitude images see θ through the
// Rice distribution (magnitudeSnr). docs/guide.md, "The statistics of the
// figures", gives the formulas and their references.
namespace measure {

inline constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

// How a method estimates the SNR of one pixel: the signal the mean of
// signalCount values, the noise the sample standard deviation with
// degreesOfFreedom, both over the window x window pixels around it (1: the
// pixel's own values, over repetitions). Pixels whose windows overlap share
// values, and so their estimates are correlated.
struct PixelEstimator {
  int degreesOfFreedom = 0;  // 0: not known; no statistics are formed
  int signalCount = 0;
  int window = 1;
  bool operator==(const PixelEstimator&) const = default;
};

// What the noise of an image is: normal (real, imaginary or phase images),
// that of a magnitude image (Rician), or not said.
enum class NoiseModel { Unknown, Gaussian, Magnitude };

// The noise model a DICOM Image Type (or Frame Type) says, its values
// separated by "\": from the third value on, M, MAGNITUDE or M_... say
// magnitude; P, R, I, PHASE, REAL, IMAGINARY or their ..._ forms say
// normal. Both, neither, or an empty type: Unknown.
NoiseModel noiseModelOf(std::string_view imageType);

// The quantile of the standard normal distribution at 97.5 %: a 95 %
// interval is ± this many standard errors.
inline constexpr double kInterval95 = 1.959963984540054;

// A figure with its bias removed and its 95 % interval; NaN where the
// estimator's distribution does not give one (see each function).
struct CorrectedFigure {
  double value = kNoFigure;
  double low = kNoFigure;
  double high = kNoFigure;
};

// E[σ / s] for a sample standard deviation s of nu degrees of freedom:
// sqrt(nu / 2) Γ((nu − 1) / 2) / Γ(nu / 2); infinity for nu <= 1.
double inverseSdFactor(double nu);
// E[s / σ]: sqrt(2 / nu) Γ((nu + 1) / 2) / Γ(nu / 2).
double sdFactor(double nu);
// The trigamma function ψ'(x), x > 0.
double trigamma(double x);

// The quantile of the chi-square distribution of nu degrees of freedom at
// probability p, 0 < p < 1, to about 1e-6 relative.
double chiSquareQuantile(double nu, double p);

// The SNR a magnitude image shows where the complex image has SNR snr:
// the mean of the Rice distribution over its standard deviation. It is
// 1.913 at snr = 0 (the Rayleigh distribution of the background) and
// snr + 3 / (4 snr) + ... above a few.
double magnitudeSnr(double snr);
// Its inverse; 0 for an SNR shown below magnitudeSnr(0).
double snrOfMagnitude(double shown);
// The SNR of a half below which a magnitude image's SNR reads more than
// 1 % high (magnitudeSnr(snr) / snr > 1.01): some 8.7.
double magnitudeBiasThreshold();

// The SNR θ of the normal model whose per-pixel estimate has the median
// given (an SNR map's median over an ROI): the same for θ's of any size,
// the median of T is θ times a factor near sqrt(ν / median of chi-square),
// which depends on θ only through 1 / (n θ²). NaN where no θ with
// θ sqrt(n) >= 3 gives it.
double apparentSnr(double median, const PixelEstimator& estimator);

// One half of a run over an ROI as the median and g figures see it: its
// estimator, its noise and the SNR of its pixels as the normal model sees
// it (for a magnitude image the shown one), from the median of its SNR map.
struct Half {
  PixelEstimator estimator;
  NoiseModel noise = NoiseModel::Unknown;
  double snr = kNoFigure;
};
Half halfOf(double snrMedian, const PixelEstimator& estimator, NoiseModel noise);

// The ROI a figure is formed over: its rectangle in each of `slices`
// slices (an ROI's figure over a volume takes every slice).
struct RoiExtent {
  snr::Roi roi;
  int slices = 1;
  std::int64_t pixels() const;
};

// The figure of the mean of an SNR map over an ROI: E[mean] = θ c(ν), so
// the corrected figure is mean / c(ν), exactly; NaN for ν <= 1. The
// interval from Var(T) = (θ² + 1 / n) ν / (ν − 2) − θ² c(ν)² and the
// pixels' correlation; NaN for ν <= 2, whose T has no
// variance. For a magnitude image θ is then taken through snrOfMagnitude.
CorrectedFigure snrMeanFigure(double mean, const PixelEstimator& estimator, NoiseModel noise, const RoiExtent& extent);

// The median of an SNR map over an ROI, given as the half halfOf found
// from it: θ is the half's SNR, the interval from the density of T at its
// median, 1 / (4 M f²) for M independent pixels and the correlation of the
// pixels' sides of the median otherwise.
CorrectedFigure snrMedianFigure(const Half& half, const RoiExtent& extent);

// NEMA's two-image SNR over `pixels` pixels: the mean of image 1 over the
// SD of the difference over √2 is T with n = pixels, ν = pixels − 1. The
// corrected figure is nema / c(ν); the interval is that of log(T / θ), a
// pivot, from its quantiles.
CorrectedFigure nemaFigure(double nema, NoiseModel noise, std::int64_t pixels);

// The mean and the median of g = T / (T' √R) over an ROI, and of 1 / g,
// the halves independent: the bias of the ratio from the distributions of
// T / θ and T' / θ' (their log-densities convolved), the interval from its
// variance (mean) or its density at the median, with the pixels'
// correlation. For magnitude halves g is taken by the ratio of each half's
// θ to its shown SNR, and each half's share of the variance stretched as
// its true SNR moves with the shown one. NaN where a half has no SNR, or
// the mean of the ratio or its variance does not exist (ν <= 1 or <= 2 of
// the half in the numerator).
struct GValues {
  double mean = kNoFigure;
  double median = kNoFigure;
  double inverseMean = kNoFigure;
  double inverseMedian = kNoFigure;
};
struct GFigures {
  CorrectedFigure mean;
  CorrectedFigure median;
  CorrectedFigure inverseMean;
  CorrectedFigure inverseMedian;
};
GFigures gFigures(const GValues& values, const Half& half, const Half& halfPI, const RoiExtent& extent);

// What a figure is over its pixels, for how their estimates correlate.
enum class FigureForm { Mean, Median };

// The correlation of the figures of the same form over the ROIs a and b
// (of the same slices) of an estimator's pixels, at high SNR: one for the
// same ROI, 0 for ROIs whose windows share no pixel.
double roiCorrelation(const snr::Roi& a, const snr::Roi& b, const PixelEstimator& estimator, FigureForm form);

// The mean of figures over several ROIs with its interval: the mean of
// their corrected values, the variance from each one's interval (its
// standard error, log(high / low) / (2 × 1.96) of its value) and their
// correlation(i, j). NaN where any of them is NaN.
CorrectedFigure meanOfFigures(std::span<const CorrectedFigure> figures,
                              const std::function<double(std::size_t, std::size_t)>& correlation);

// The bias of a pixel's SNR estimate at N repetitions, and the range of
// its 95 % interval, for the warning about few repetitions: the mean
// over an ROI reads meanBias high (c(N − 1) − 1), and the SNR of one
// pixel lies between low and high times its true value in 95 % of pixels
// (from the chi-square quantiles of N − 1 degrees of freedom).
struct RepetitionsEffect {
  double meanBias = kNoFigure;
  double low = kNoFigure;
  double high = kNoFigure;
};
RepetitionsEffect repetitionsEffect(int repetitions);

}  // namespace measure
