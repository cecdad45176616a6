// SPDX-License-Identifier: Apache-2.0
#include "figure_phantom.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "common/g_factor.h"
#include "common/roi_statistics.h"
#include "measure/consecutive_engine.h"
#include "measure/difference_engine.h"
#include "measure/figures.h"
#include "phantom.h"

namespace phantom {

namespace {

// The difference method's maps leave a border of the window's radius.
constexpr int kBorder = diffmap::kWindowRadius;

// Tells the methods apart by the estimator's window: more than one pixel means the difference
// method.
bool isDifference(const FigureCase& c) { return c.method->pixelEstimator(0).window > 1; }

// When ROIs are given, imageSide alone decides and roiSide is ignored. Otherwise the image is just
// large enough for the one square ROI, with the border added on both sides for the difference
// method.
int sideOf(const FigureCase& c) {
  if (!c.rois.empty()) return c.imageSide;
  return isDifference(c) ? c.roiSide + 2 * kBorder : c.roiSide;
}

// One image of the half: signal + noise of SD sigma, or the magnitude of the
// signal plus complex noise of SD sigma in each part.
std::vector<double> image(const FigureCase& c, double sigma, Gaussian& noise) {
  const int side = sideOf(c);
  std::vector<double> values(static_cast<std::size_t>(side) * side);
  for (double& v : values) {
    // The signal is c.snr itself because the noise without parallel imaging has SD 1, which makes
    // their ratio the wanted SNR.
    const double real = c.snr + sigma * noise.next();
    if (c.magnitude) {
      // Only magnitude images draw this second number, so the same seed gives different noise with
      // and without magnitude. The imaginary part carries no signal.
      const double imaginary = sigma * noise.next();
      v = std::hypot(real, imaginary);
    } else {
      v = real;
    }
  }
  return values;
}

// The maps of one half in the order of the method's table.
std::vector<std::vector<double>> half(const FigureCase& c, bool pi, Gaussian& noise) {
  // With g = 1.2 and R = 2 the noise is 1.2 * 1.414 = 1.70 times as strong.
  const double sigma = pi ? c.g * std::sqrt(c.R) : 1.0;
  const int side = sideOf(c);
  const std::size_t cells = static_cast<std::size_t>(side) * side;
  if (isDifference(c)) {
    // A braced list is evaluated from left to right, so the first image takes its noise before the
    // second.
    std::vector<std::vector<double>> maps{image(c, sigma, noise), image(c, sigma, noise)};
    for (int k = 0; k < 3; ++k) maps.emplace_back(cells, 0.0);
    // Working space that measurePair needs but that is no part of the returned maps.
    std::vector<double> difference(cells, 0.0);
    std::vector<double> differenceMean(cells, 0.0);
    diffmap::measurePair(maps[0], maps[1], side, side, 1, {maps[2], maps[3], maps[4], difference, differenceMean});
    return maps;
  }
  std::vector<snr::Samples> images;
  for (int r = 0; r < c.repetitions; ++r) images.emplace_back(image(c, sigma, noise));
  std::vector<consecutive::SeriesImage> series;
  // The series refers to the samples held in images, so it is formed once images has stopped
  // growing, and images must outlive the measurement.
  for (const snr::Samples& s : images) series.push_back({snr::viewOf(s), nullptr});
  std::vector<std::vector<double>> maps(4, std::vector<double>(cells, 0.0));
  std::int32_t count = 0;
  std::int32_t passes = 0;
  consecutive::measureSeries(series, {maps[0], maps[1], maps[2], maps[3], {}}, count, passes, false,
                             [](consecutive::Pass, int, int) {});
  return maps;
}

}  // namespace

// An SNR of 20 with g = 1.2 and R = 2 falls to 20 / 1.70 = 11.8. The same factor scales the noise
// in half(), and the two must stay in step.
double trueSnr(const FigureCase& c, bool pi) { return pi ? c.snr / (c.g * std::sqrt(c.R)) : c.snr; }

// Both halves draw from one generator, the one without parallel imaging first, so its noise is the
// same whether or not withPI is set.
std::vector<measure::RoiFigure> simulatedFigures(const FigureCase& c, std::uint64_t seed) {
  Gaussian noise(seed);
  std::vector<std::vector<double>> maps = half(c, false, noise);
  if (c.withPI) {
    std::vector<std::vector<double>> mapsPI = half(c, true, noise);
    // Relies on the method's table having an SNR entry. The index found serves both halves, as
    // half() returns their maps in the same order.
    std::size_t snrEntry = 0;
    while (c.method->maps[snrEntry].kind != snr::MapKind::Snr) ++snrEntry;
    std::vector<double> g(maps[snrEntry].size(), 0.0);
    snr::computeGFactorMap(maps[snrEntry], mapsPI[snrEntry], g, c.R);
    // Turns the map from its stored form back into plain g-factors, which the figures are formed
    // of.
    for (double& value : g) value = snr::gFactorFromStored(value);
    // The order must match the method's table, which is indexed by position below: the first half,
    // the second half, then g. That makes 5 + 5 + 1 maps for the difference method and 4 + 4 + 1
    // for the consecutive one.
    for (auto& map : mapsPI) maps.push_back(std::move(map));
    maps.push_back(std::move(g));
  }

  const int side = sideOf(c);
  const snr::Shape shape{side, side, 1};
  const int first = isDifference(c) ? kBorder : 0;
  std::vector<snr::NamedRoi> rois;
  for (const snr::Roi& roi : c.rois) rois.push_back({"roi" + std::to_string(rois.size() + 1), roi});
  // The corners are inclusive, hence the - 1: a side of 20 starting at 0 covers pixels 0 to 19.
  if (rois.empty()) rois.push_back({"roi", {first, first, first + c.roiSide - 1, first + c.roiSide - 1}});
  // The maps the figures are formed of: the SNR maps, the g-factor map and
  // the difference method's images (the others give only their own mean
  // and median).
  measure::RunResult run;
  run.method = c.method;
  run.geometry = {side, side, 1, std::nullopt};
  run.rois = rois;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const snr::MapKind kind = c.method->maps[i].kind;
    if (kind != snr::MapKind::Snr && kind != snr::MapKind::GFactor &&
        !(isDifference(c) && kind == snr::MapKind::Image)) {
      continue;
    }
    measure::MapResult map;
    map.description = &c.method->maps[i];
    // The map is moved, not copied, and values and stored share the one buffer; maps[i] must not
    // be read after this.
    map.values = map.stored = std::make_shared<const std::vector<double>>(std::move(maps[i]));
    // Adds one entry per ROI, in the order of run.rois.
    for (const snr::NamedRoi& named : rois) {
      const snr::SliceStatistics each = snr::roiStatisticsBySlice(*map.values, shape, named.roi);
      map.slices.push_back(each.slices);
      map.volume.push_back(each.volume);
    }
    run.maps.push_back(std::move(map));
  }
  const measure::NoiseModel model = c.magnitude ? measure::NoiseModel::Magnitude : measure::NoiseModel::Gaussian;
  run.noise = run.noisePI = {c.method->pixelEstimator(c.repetitions), model};
  std::vector<measure::RoiFigure> figures = measure::roiFigures(run);
  if (rois.size() > 1) {
    // Formed from the figures of the single ROIs, so it comes after them, and appended behind
    // them.
    const std::vector<measure::RoiFigure> overall = measure::overallFigures(run, figures);
    figures.insert(figures.end(), overall.begin(), overall.end());
  }
  return figures;
}

// The base key makes a derived figure share the truth of the figure it belongs to; a key without a
// base is looked up as it is. With g = 1.2 the inverse figures get 1 / 1.2 = 0.833.
double truthOf(const FigureCase& c, const measure::RoiFigure& figure) {
  const std::string_view base = measure::baseKeyOf(figure.key);
  const std::string key(base.empty() ? std::string_view(figure.key) : base);
  if (key == measure::kNemaSnr || key == measure::kSnrMean || key == measure::kSnrMedian) return trueSnr(c, figure.pi);
  if (key == "g_mean" || key == "g_median") return c.g;
  if (key == "inv_g_mean" || key == "inv_g_median") return 1 / c.g;
  // NaN compares unequal even to itself, so a caller has to test for it with std::isnan.
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace phantom
