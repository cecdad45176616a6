// SPDX-License-Identifier: Apache-2.0
#include "figure_statistics.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace measure {

namespace {

// The distributions are held as the masses of bins of one width on a log
// scale, bin j centred at (first + j) * step, so that the grids of the two
// halves of a g-factor line up and their difference is a plain convolution.
// Each step is a fraction of the narrower spread, and the ranges reach
// e^-36 of the densities' peaks: medians, quantiles and moments come out to
// some 1e-5.
constexpr int kBinsPerSpread = 16;
constexpr double kTail = 36.0;

// A pixel's estimate is modelled where its signal lies at least this many
// of its own standard errors above 0 (θ √n): below, a pixel's signal
// is often near 0 and its SNR is no longer a ratio with a distribution of
// this form.
constexpr double kLeastSignalScore = 3.0;

struct Grid {
  long first = 0;
  double step = 0.0;
  std::vector<double> mass;

  bool empty() const { return mass.empty(); }
  double centre(std::size_t j) const { return (static_cast<double>(first) + static_cast<double>(j)) * step; }
};

// Scales the masses to a sum of 1 and drops the bins of either tail below
// 1e-17 of it, which no figure can tell from none.
void normalise(Grid& grid) {
  long double sum = 0;
  for (const double m : grid.mass) sum += m;
  if (!(sum > 0)) {
    grid.mass.clear();
    return;
  }
  for (double& m : grid.mass) m = static_cast<double>(m / sum);
  constexpr double kNegligible = 1e-17;
  const auto first = std::find_if(grid.mass.begin(), grid.mass.end(), [](double m) { return m >= kNegligible; });
  const auto last =
      std::find_if(grid.mass.rbegin(), grid.mass.rend(), [](double m) { return m >= kNegligible; }).base();
  grid.first += first - grid.mass.begin();
  grid.mass = std::vector<double>(first, last);
}

// The x at which the cumulative mass reaches p, the mass of a bin spread
// evenly over it.
double quantile(const Grid& grid, double p) {
  long double cumulative = 0;
  for (std::size_t j = 0; j < grid.mass.size(); ++j) {
    const double m = grid.mass[j];
    if (cumulative + m >= p && m > 0) {
      return grid.centre(j) - grid.step / 2 + grid.step * static_cast<double>((p - cumulative) / m);
    }
    cumulative += m;
  }
  return grid.centre(grid.mass.size() - 1) + grid.step / 2;
}

// The density at x, linear between the bins' centres.
double density(const Grid& grid, double x) {
  const double position = x / grid.step - static_cast<double>(grid.first);
  const auto below = static_cast<long>(std::floor(position));
  const double t = position - static_cast<double>(below);
  const auto at = [&grid](long j) {
    return j < 0 || j >= static_cast<long>(grid.mass.size()) ? 0.0 : grid.mass[static_cast<std::size_t>(j)];
  };
  return ((1 - t) * at(below) + t * at(below + 1)) / grid.step;
}

// E[e^(k x)], the exponentials of the bins' centres by one factor from bin
// to bin.
double expectationOfExp(const Grid& grid, double k) {
  const double factor = std::exp(k * grid.step);
  double term = std::exp(k * grid.centre(0));
  double sum = 0;
  for (const double m : grid.mass) {
    sum += m * term;
    term *= factor;
  }
  return sum;
}

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }

// The spread of log(σ / s) for nu degrees of freedom: its standard
// deviation, sqrt(ψ'(nu / 2)) / 2.
double logInverseSdSpread(double nu) { return std::sqrt(trigamma(nu / 2)) / 2; }

// The x > 0 where f(x) = level for an f rising from f(0) = 0, by bisection.
template <typename F>
double levelCrossing(F f, double level) {
  double high = 1.0;
  while (f(high) < level) high *= 2;
  double low = 0.0;
  for (int i = 0; i < 200 && high - low > 1e-12 * high; ++i) {
    const double middle = (low + high) / 2;
    (f(middle) < level ? low : high) = middle;
  }
  return high;
}

// The distribution of w = log(σ / s), s² σ⁻² nu chi-square with nu degrees:
// u = s² / σ² = e^(-2w) has density ∝ u^(nu/2 - 1) e^(-nu u / 2), so w has
// density ∝ exp(-(nu / 2)(2w + e^(-2w) - 1)), at most 1 at w = 0.
Grid logInverseSd(double nu, double step) {
  const auto fall = [nu](double w) { return nu / 2 * (2 * w + std::expm1(-2 * w)); };
  const double high = levelCrossing(fall, kTail);
  const double low = -levelCrossing([&fall](double x) { return fall(-x); }, kTail);
  Grid grid;
  grid.step = step;
  grid.first = static_cast<long>(std::floor(low / step));
  const auto last = static_cast<long>(std::ceil(high / step));
  grid.mass.resize(static_cast<std::size_t>(last - grid.first + 1));
  for (std::size_t j = 0; j < grid.mass.size(); ++j) grid.mass[j] = std::exp(-fall(grid.centre(j)));
  normalise(grid);
  return grid;
}

// The distribution of the sum of a and an independent variable whose bins,
// from bin `offset` on, hold weights. The sweep runs on plain pointers: it
// is the inner loop of every figure, also in builds that do not inline.
Grid convolved(const Grid& a, long offset, const std::vector<double>& weights) {
  Grid grid;
  grid.step = a.step;
  grid.first = a.first + offset;
  grid.mass.assign(a.mass.size() + weights.size() - 1, 0.0);
  const double* w = weights.data();
  const std::size_t width = weights.size();
  for (std::size_t i = 0; i < a.mass.size(); ++i) {
    const double p = a.mass[i];
    if (p < 1e-300) continue;
    double* into = grid.mass.data() + i;
    for (std::size_t k = 0; k < width; ++k) into[k] += p * w[k];
  }
  normalise(grid);
  return grid;
}

// The distribution of log(T / θ) = log(X / θ) + w, X / θ normal with mean 1
// and SD δ = 1 / (θ √n): the masses of log(X / θ) over each bin, exact from
// the normal distribution, convolved with those of w. Values of X below
// 0.02 θ are left out (their share is below 0.2 % where θ √n >= 3). Empty
// where θ √n < 3.
Grid logPixelSnr(const Grid& inverseSd, const PixelEstimator& estimator, double snr) {
  const double score = snr * std::sqrt(static_cast<double>(estimator.signalCount));
  if (!(score >= kLeastSignalScore) || !std::isfinite(score)) return {};
  const double delta = 1 / score;
  const double h = inverseSd.step;
  const auto qLow = static_cast<long>(std::floor(std::log(std::max(1 - 10 * delta, 0.02)) / h));
  const auto qHigh = static_cast<long>(std::ceil(std::log(1 + 10 * delta) / h));
  std::vector<double> kernel(static_cast<std::size_t>(qHigh - qLow + 1));
  for (long q = qLow; q <= qHigh; ++q) {
    const double upper = normalCdf(std::expm1((static_cast<double>(q) + 0.5) * h) / delta);
    const double lower = normalCdf(std::expm1((static_cast<double>(q) - 0.5) * h) / delta);
    kernel[static_cast<std::size_t>(q - qLow)] = upper - lower;
  }
  return convolved(inverseSd, qLow, kernel);
}

// The distribution of a - b for independent a and b on grids of one step:
// bin i of a and bin k of b fall into bin i + (size of b - 1) - k.
Grid difference(const Grid& a, const Grid& b) {
  if (a.empty() || b.empty()) return {};
  return convolved(a, -(b.first + static_cast<long>(b.mass.size()) - 1),
                   std::vector<double>(b.mass.rbegin(), b.mass.rend()));
}

bool known(const PixelEstimator& estimator) {
  return estimator.degreesOfFreedom >= 1 && estimator.signalCount >= 1 && estimator.window >= 1;
}

double stepFor(double nu) { return logInverseSdSpread(nu) / kBinsPerSpread; }

// How many pixels of a lie at each offset from those of b along one axis.
long overlap(int a0, int a1, int b0, int b1, int offset) {
  return std::max(0, std::min(a1, b1 - offset) - std::max(a0, b0 - offset) + 1);
}

// The sum over the pairs of a pixel of a and one of b (in one slice) of
// correlation(shared), the correlation of the estimates of two pixels whose
// windows share `shared` values. Pixels farther apart than a window share
// none.
template <typename F>
double pairSum(const snr::Roi& a, const snr::Roi& b, int window, F correlation) {
  double sum = 0;
  for (int dr = 1 - window; dr < window; ++dr) {
    const long rows = overlap(a.firstRow, a.lastRow, b.firstRow, b.lastRow, dr);
    if (rows == 0) continue;
    for (int dc = 1 - window; dc < window; ++dc) {
      const long columns = overlap(a.firstColumn, a.lastColumn, b.firstColumn, b.lastColumn, dc);
      if (columns == 0) continue;
      const int shared = (window - std::abs(dr)) * (window - std::abs(dc));
      sum += static_cast<double>(rows * columns) * correlation(shared);
    }
  }
  return sum;
}

// The correlation of the window means of two windows of `cells` values
// sharing `shared` (shared / cells), and of their sample variances:
// 2σ⁴ tr(C_a C_b) / (cells − 1)² over 2σ⁴ / (cells − 1), with C the
// centring matrices, tr(C_a C_b) = m − 2m / cells + m² / cells².
double meanCorrelation(int shared, int cells) { return static_cast<double>(shared) / cells; }
double varianceCorrelation(int shared, int cells) {
  if (cells <= 1) return 1.0;
  const double m = shared;
  const double n = cells;
  return (m - 2 * m / n + m * m / (n * n)) / (n - 1);
}

// The parts of the variance of log T: that of the signal, δ², and that of
// log(σ / s), ψ'(ν / 2) / 4.
struct LogVariance {
  double signal;
  double noise;
  double total() const { return signal + noise; }
};
LogVariance logVarianceOf(const PixelEstimator& estimator, double snr) {
  return {1 / (static_cast<double>(estimator.signalCount) * snr * snr), trigamma(estimator.degreesOfFreedom / 2.0) / 4};
}

// The correlation of log T of two pixels sharing `shared` window values, to
// first order: each part correlates as its statistic does.
double snrCorrelation(int shared, const PixelEstimator& estimator, const LogVariance& parts) {
  const int cells = estimator.window * estimator.window;
  if (cells == 1) return 1.0;
  return (parts.signal * meanCorrelation(shared, cells) + parts.noise * varianceCorrelation(shared, cells)) /
         parts.total();
}

// Of the two pixels' sides of the median: for two normal variables of
// correlation ρ, P(both below their medians) = 1/4 + asin(ρ) / (2π), so
// the indicators correlate by (2 / π) asin(ρ).
double sideCorrelation(double rho) { return 2 / std::numbers::pi * std::asin(std::clamp(rho, -1.0, 1.0)); }

CorrectedFigure scaled(double value, double cv) {
  if (!std::isfinite(cv)) return {value, kNoFigure, kNoFigure};
  return {value, value * std::exp(-kInterval95 * cv), value * std::exp(kInterval95 * cv)};
}

// A figure of a magnitude image, corrected for the normal model, taken to
// the complex image's SNR.
CorrectedFigure ofMagnitude(const CorrectedFigure& shown) {
  const auto take = [](double x) { return std::isnan(x) ? x : snrOfMagnitude(x); };
  return {take(shown.value), take(shown.low), take(shown.high)};
}

// How much a magnitude half's SNR reads high: θ_shown / θ; 1 for others.
double magnitudeRatio(const Half& half) {
  if (half.noise != NoiseModel::Magnitude) return 1.0;
  const double snr = snrOfMagnitude(half.snr);
  return snr > 0 ? half.snr / snr : kNoFigure;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// e^(-z) I_k(z), for k = 0 or 1, z >= 0; Hankel's expansion where I_k(z)
// itself would not fit a double.
double scaledBesselI(int k, double z) {
  if (z < 600) return std::cyl_bessel_i(static_cast<double>(k), z) * std::exp(-z);
  const double mu = 4.0 * k * k;
  double term = 1.0;
  double sum = 1.0;
  for (int j = 1; j <= 8; ++j) {
    term *= -(mu - (2.0 * j - 1) * (2.0 * j - 1)) / (8.0 * j * z);
    sum += term;
  }
  return sum / std::sqrt(2 * std::numbers::pi * z);
}

}  // namespace

NoiseModel noiseModelOf(std::string_view imageType) {
  bool magnitude = false;
  bool normal = false;
  std::size_t index = 0;
  std::size_t start = 0;
  while (start <= imageType.size()) {
    const std::size_t end = std::min(imageType.find('\\', start), imageType.size());
    std::string value = upper(imageType.substr(start, end - start));
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    if (index >= 2) {
      const auto is = [&value](std::string_view name, std::string_view letter) {
        return value == name || value == letter || value.starts_with(std::string(letter) + "_");
      };
      if (is("MAGNITUDE", "M")) magnitude = true;
      if (is("PHASE", "P") || is("REAL", "R") || is("IMAGINARY", "I")) normal = true;
    }
    ++index;
    start = end + 1;
  }
  if (magnitude == normal) return NoiseModel::Unknown;
  return magnitude ? NoiseModel::Magnitude : NoiseModel::Gaussian;
}

double inverseSdFactor(double nu) {
  if (!(nu > 1)) return std::numeric_limits<double>::infinity();
  return std::sqrt(nu / 2) * std::exp(std::lgamma((nu - 1) / 2) - std::lgamma(nu / 2));
}

double sdFactor(double nu) { return std::sqrt(2 / nu) * std::exp(std::lgamma((nu + 1) / 2) - std::lgamma(nu / 2)); }

double trigamma(double x) {
  double sum = 0;
  while (x < 8) {
    sum += 1 / (x * x);
    x += 1;
  }
  const double r = 1 / x;
  const double r2 = r * r;
  return sum + r + r2 / 2 + r * r2 * (1.0 / 6 + r2 * (-1.0 / 30 + r2 * (1.0 / 42 + r2 * (-1.0 / 30))));
}

double chiSquareQuantile(double nu, double p) {
  // U / ν = e^(-2w): U below u where w lies above -log(u / ν) / 2.
  const Grid w = logInverseSd(nu, logInverseSdSpread(nu) / 256);
  return nu * std::exp(-2 * quantile(w, 1 - p));
}

double magnitudeSnr(double snr) {
  if (snr > 100) return snr + 0.75 / snr;  // the next term is below 1e-8 of it
  const double z = snr * snr / 4;
  const double mean =
      std::sqrt(std::numbers::pi / 2) * ((1 + 2 * z) * scaledBesselI(0, z) + 2 * z * scaledBesselI(1, z));
  const double variance = snr * snr + 2 - mean * mean;
  return mean / std::sqrt(variance);
}

double snrOfMagnitude(double shown) {
  if (!(shown > magnitudeSnr(0))) return 0.0;
  if (std::isinf(shown)) return shown;
  // Newton's steps from the root of θ + 3 / (4θ) = shown, kept inside the
  // bracket [low, high] that holds θ; a bisection where a step leaves it.
  double low = 0.0;
  double high = shown;  // magnitudeSnr(θ) > θ
  double snr = shown * shown > 3 ? (shown + std::sqrt(shown * shown - 3)) / 2 : shown / 2;
  if (snr > 100) return snr;
  for (int i = 0; i < 100; ++i) {
    const double value = magnitudeSnr(snr) - shown;
    (value < 0 ? low : high) = snr;
    const double h = 1e-6 * std::max(snr, 1.0);
    const double slope =
        (magnitudeSnr(snr + h) - magnitudeSnr(std::max(0.0, snr - h))) / (snr + h - std::max(0.0, snr - h));
    double next = snr - value / slope;
    if (!(next > low && next < high)) next = (low + high) / 2;
    if (std::abs(next - snr) <= 1e-13 * shown || high - low <= 1e-13 * shown) return next;
    snr = next;
  }
  return snr;
}

double magnitudeBiasThreshold() {
  static const double threshold = [] {
    double low = 2.0;
    double high = 100.0;
    for (int i = 0; i < 100; ++i) {
      const double middle = (low + high) / 2;
      (magnitudeSnr(middle) / middle > 1.01 ? low : high) = middle;
    }
    return (low + high) / 2;
  }();
  return threshold;
}

double apparentSnr(double median, const PixelEstimator& estimator) {
  if (!known(estimator) || !(median > 0) || !std::isfinite(median)) return kNoFigure;
  const Grid w = logInverseSd(estimator.degreesOfFreedom, stepFor(estimator.degreesOfFreedom));
  double snr = median / std::exp(quantile(w, 0.5));
  for (int i = 0; i < 3; ++i) {
    const Grid l = logPixelSnr(w, estimator, snr);
    if (l.empty()) return kNoFigure;
    snr = median / std::exp(quantile(l, 0.5));
  }
  return snr * std::sqrt(static_cast<double>(estimator.signalCount)) >= kLeastSignalScore ? snr : kNoFigure;
}

std::int64_t RoiExtent::pixels() const {
  return static_cast<std::int64_t>(roi.lastRow - roi.firstRow + 1) * (roi.lastColumn - roi.firstColumn + 1) * slices;
}

CorrectedFigure snrMeanFigure(double mean, const PixelEstimator& estimator, NoiseModel noise, const RoiExtent& extent) {
  if (!known(estimator) || !(mean > 0) || !std::isfinite(mean) || estimator.degreesOfFreedom <= 1) return {};
  const double nu = estimator.degreesOfFreedom;
  const double c = inverseSdFactor(nu);
  const double snr = mean / c;
  double cv = kNoFigure;
  if (nu > 2) {
    const LogVariance parts = logVarianceOf(estimator, snr);
    const double relativeVariance = (1 + parts.signal) * nu / (nu - 2) - c * c;  // Var(T) / θ²
    const double pairs = extent.slices * pairSum(extent.roi, extent.roi, estimator.window,
                                                 [&](int shared) { return snrCorrelation(shared, estimator, parts); });
    cv = std::sqrt(relativeVariance * pairs) / (static_cast<double>(extent.pixels()) * c);
  }
  const CorrectedFigure figure = scaled(snr, cv);
  return noise == NoiseModel::Magnitude ? ofMagnitude(figure) : figure;
}

Half halfOf(double snrMedian, const PixelEstimator& estimator, NoiseModel noise) {
  return {estimator, noise, apparentSnr(snrMedian, estimator)};
}

CorrectedFigure snrMedianFigure(const Half& half, const RoiExtent& extent) {
  const PixelEstimator& estimator = half.estimator;
  if (!known(estimator) || !(half.snr > 0)) return {};
  const Grid w = logInverseSd(estimator.degreesOfFreedom, stepFor(estimator.degreesOfFreedom));
  const Grid l = logPixelSnr(w, estimator, half.snr);
  if (l.empty()) return {};
  const double f = density(l, quantile(l, 0.5));
  const LogVariance parts = logVarianceOf(estimator, half.snr);
  const double pairs = extent.slices * pairSum(extent.roi, extent.roi, estimator.window, [&](int shared) {
                         return sideCorrelation(snrCorrelation(shared, estimator, parts));
                       });
  const CorrectedFigure figure = scaled(half.snr, std::sqrt(pairs) / (2 * static_cast<double>(extent.pixels()) * f));
  return half.noise == NoiseModel::Magnitude ? ofMagnitude(figure) : figure;
}

CorrectedFigure nemaFigure(double nema, NoiseModel noise, std::int64_t pixels) {
  if (!(nema > 0) || !std::isfinite(nema) || pixels < 3) return {};
  const double nu = static_cast<double>(pixels - 1);
  const PixelEstimator estimator{static_cast<int>(std::min<std::int64_t>(pixels - 1, 1 << 30)),
                                 static_cast<int>(std::min<std::int64_t>(pixels, 1 << 30)), 1};
  const double snr = nema / inverseSdFactor(nu);
  const Grid l = logPixelSnr(logInverseSd(nu, stepFor(nu)), estimator, snr);
  if (l.empty()) return {};
  CorrectedFigure figure{snr, nema * std::exp(-quantile(l, 0.975)), nema * std::exp(-quantile(l, 0.025))};
  return noise == NoiseModel::Magnitude ? ofMagnitude(figure) : figure;
}

namespace {

// The distributions of log(T / θ) of the two halves on grids of one step.
struct HalvesParts {
  const Half* half;
  const Half* halfPI;
  Grid snr;
  Grid snrPI;
  LogVariance parts{};
  LogVariance partsPI{};
};

std::optional<HalvesParts> halvesParts(const Half& half, const Half& halfPI) {
  if (!known(half.estimator) || !known(halfPI.estimator) || !(half.snr > 0) || !(halfPI.snr > 0)) return std::nullopt;
  const double nu = half.estimator.degreesOfFreedom;
  const double nuPI = halfPI.estimator.degreesOfFreedom;
  const double step = std::min(logInverseSdSpread(nu), logInverseSdSpread(nuPI)) / kBinsPerSpread;
  HalvesParts parts{&half,
                    &halfPI,
                    logPixelSnr(logInverseSd(nu, step), half.estimator, half.snr),
                    logPixelSnr(logInverseSd(nuPI, step), halfPI.estimator, halfPI.snr),
                    logVarianceOf(half.estimator, half.snr),
                    logVarianceOf(halfPI.estimator, halfPI.snr)};
  if (parts.snr.empty() || parts.snrPI.empty()) return std::nullopt;
  return parts;
}

// One side of the ratio: g (the half without PI on top) or 1 / g.
struct RatioSide {
  const Half* top;
  const Half* bottom;
  const Grid* topSnr;
  const Grid* bottomSnr;
  LogVariance topParts;
  LogVariance bottomParts;
};

RatioSide sideOf(const HalvesParts& parts, bool inverse) {
  if (inverse) return {parts.halfPI, parts.half, &parts.snrPI, &parts.snr, parts.partsPI, parts.parts};
  return {parts.half, parts.halfPI, &parts.snr, &parts.snrPI, parts.parts, parts.partsPI};
}

// The correlation of log g of two pixels: the halves are independent, and
// each contributes its share of the variance with its own correlation.
double ratioCorrelation(int shared, const RatioSide& side) {
  const double top = side.topParts.total();
  const double bottom = side.bottomParts.total();
  return (top * snrCorrelation(shared, side.top->estimator, side.topParts) +
          bottom * snrCorrelation(shared, side.bottom->estimator, side.bottomParts)) /
         (top + bottom);
}

// How much a relative change of a magnitude half's shown SNR changes its
// true one: d log θ / d log θ_shown = (θ_shown / θ) / a'(θ), above 1 at low
// SNR; 1 for other halves.
double magnitudeStretch(const Half& half) {
  if (half.noise != NoiseModel::Magnitude) return 1.0;
  const double snr = snrOfMagnitude(half.snr);
  if (!(snr > 0)) return kNoFigure;
  const double h = 1e-4 * std::max(snr, 1.0);
  const double below = std::max(0.0, snr - h);
  return half.snr / snr / ((magnitudeSnr(snr + h) - magnitudeSnr(below)) / (snr + h - below));
}

// The ratio's figure, corrected for the normal model with relative
// standard error cv, taken to the true SNRs of magnitude halves: the value
// by the ratio of each half's true SNR to its shown one, and each half's
// share of the variance by its stretch squared, since the same pixels that
// move the figure move the SNR the ratio is taken by.
CorrectedFigure ofMagnitudeRatio(double value, double cv, const RatioSide& side) {
  const double factor = magnitudeRatio(*side.bottom) / magnitudeRatio(*side.top);
  const double top = side.topParts.total();
  const double bottom = side.bottomParts.total();
  const double stretchTop = magnitudeStretch(*side.top);
  const double stretchBottom = magnitudeStretch(*side.bottom);
  const double stretch =
      std::sqrt((stretchTop * stretchTop * top + stretchBottom * stretchBottom * bottom) / (top + bottom));
  return scaled(value * factor, cv * stretch);
}

// The mean of the ratio over the ROI: E[g / g_true] = E[T / θ] E[θ' / T'].
CorrectedFigure ratioMean(double mean, const RatioSide& side, const RoiExtent& extent) {
  if (!(mean > 0) || !std::isfinite(mean) || side.top->estimator.degreesOfFreedom <= 1) return {};
  const double bias = expectationOfExp(*side.topSnr, 1) * expectationOfExp(*side.bottomSnr, -1);
  double cv = kNoFigure;
  if (side.top->estimator.degreesOfFreedom > 2) {
    const double second = expectationOfExp(*side.topSnr, 2) * expectationOfExp(*side.bottomSnr, -2);
    const int window = std::max(side.top->estimator.window, side.bottom->estimator.window);
    const double pairs = extent.slices * pairSum(extent.roi, extent.roi, window,
                                                 [&](int shared) { return ratioCorrelation(shared, side); });
    cv = std::sqrt((second - bias * bias) * pairs) / (static_cast<double>(extent.pixels()) * bias);
  }
  return ofMagnitudeRatio(mean / bias, cv, side);
}

// The median over the ROI: that of log(g / g_true), the difference of the
// halves' log(T / θ), at `middle` with density f there.
CorrectedFigure ratioMedian(double median, double middle, double f, const RatioSide& side, const RoiExtent& extent) {
  if (!(median > 0) || !std::isfinite(median)) return {};
  const int window = std::max(side.top->estimator.window, side.bottom->estimator.window);
  const double pairs = extent.slices * pairSum(extent.roi, extent.roi, window, [&](int shared) {
                         return sideCorrelation(ratioCorrelation(shared, side));
                       });
  const double cv = std::sqrt(pairs) / (2 * static_cast<double>(extent.pixels()) * f);
  return ofMagnitudeRatio(median / std::exp(middle), cv, side);
}

}  // namespace

GFigures gFigures(const GValues& values, const Half& half, const Half& halfPI, const RoiExtent& extent) {
  const std::optional<HalvesParts> parts = halvesParts(half, halfPI);
  if (!parts) return {};
  // log(g / g_true) = log(T / θ) − log(T' / θ'); that of 1 / g its negative.
  const Grid ratio = difference(parts->snr, parts->snrPI);
  const double middle = quantile(ratio, 0.5);
  const double f = density(ratio, middle);
  const RatioSide g = sideOf(*parts, false);
  const RatioSide inverse = sideOf(*parts, true);
  return {ratioMean(values.mean, g, extent), ratioMedian(values.median, middle, f, g, extent),
          ratioMean(values.inverseMean, inverse, extent),
          ratioMedian(values.inverseMedian, -middle, f, inverse, extent)};
}

double roiCorrelation(const snr::Roi& a, const snr::Roi& b, const PixelEstimator& estimator, FigureForm form) {
  const int cells = estimator.window * estimator.window;
  const auto correlation = [cells, form](int shared) {
    const double rho = cells == 1 ? 1.0 : varianceCorrelation(shared, cells);
    return form == FigureForm::Median ? sideCorrelation(rho) : rho;
  };
  const double ab = pairSum(a, b, estimator.window, correlation);
  if (ab == 0) return 0.0;
  return ab / std::sqrt(pairSum(a, a, estimator.window, correlation) * pairSum(b, b, estimator.window, correlation));
}

CorrectedFigure meanOfFigures(std::span<const CorrectedFigure> figures,
                              const std::function<double(std::size_t, std::size_t)>& correlation) {
  if (figures.empty()) return {};
  const auto count = static_cast<double>(figures.size());
  double sum = 0;
  std::vector<double> errors;
  for (const CorrectedFigure& f : figures) {
    sum += f.value;
    errors.push_back(f.value * std::log(f.high / f.low) / (2 * kInterval95));
  }
  const double mean = sum / count;
  double variance = 0;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    for (std::size_t j = 0; j < figures.size(); ++j) {
      variance += (i == j ? 1.0 : correlation(i, j)) * errors[i] * errors[j];
    }
  }
  if (std::isnan(mean)) return {};
  return scaled(mean, std::sqrt(variance) / count / mean);
}

RepetitionsEffect repetitionsEffect(int repetitions) {
  const double nu = repetitions - 1;
  if (!(nu >= 1)) return {};
  // T / θ ≈ sqrt(ν / U): the upper quantile of U gives the lower bound.
  return {inverseSdFactor(nu) - 1, std::sqrt(nu / chiSquareQuantile(nu, 0.975)),
          std::sqrt(nu / chiSquareQuantile(nu, 0.025))};
}

}  // namespace measure
