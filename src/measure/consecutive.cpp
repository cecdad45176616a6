// SPDX-License-Identifier: Apache-2.0
// The consecutive-acquisition method as snrmap runs it: series of
// repetitions of volumes of any size.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "consecutive_engine.h"
#include "consecutive_maps.h"
#include "figure_statistics.h"
#include "figures.h"
#include "input/file_identity.h"
#include "input/series.h"
#include "input_match.h"
#include "methods.h"
#include "volume_run.h"

namespace measure {

namespace {

// Measures a series of repeated volumes cell by cell and offers this as one method table for the
// code that runs methods. The table's measure entry loads the series, checks them against the
// request and each other, and hands measureHalves a callback that runs the two-pass engine on one
// series. The figure and signal variation entries work later on finished maps and ROI statistics.
constexpr std::array<std::string_view, 1> kInputNames{"SERIES"};
constexpr std::array<std::string_view, 1> kInputNamesPI{"SERIES_PI"};
constexpr auto kMaps = describeMaps(consecutive::kConsecutiveMaps);

void warnAboutFewRepetitions(Measurement& measurement, const std::string& path, int count) {
  if (count >= 10) return;
  // The sample standard deviation of n values has a relative standard error
  // of about 1 / sqrt(2 (n - 1)); the bias and the range of a pixel's SNR are
  // those of sigma / s over n - 1 degrees of freedom.
  const RepetitionsEffect effect = repetitionsEffect(count);
  char percent[16];
  std::snprintf(percent, sizeof percent, "%.0f", 100.0 / std::sqrt(2.0 * (count - 1)));
  char bias[16] = "";
  if (std::isfinite(effect.meanBias)) std::snprintf(bias, sizeof bias, "%.0f", 100.0 * effect.meanBias);
  char low[16];
  char high[16];
  std::snprintf(low, sizeof low, "%.2g", effect.low);
  std::snprintf(high, sizeof high, "%.2g", effect.high);
  measurement.warnings.push_back({path, snr::messages::fewRepetitions(count, percent, bias, low, high), "repetitions"});
}

input::RepeatedSeries loadSeries(const std::string& path, const Request& request, unsigned headerThreads = 0) {
  input::RepeatedSeries series = input::loadRepeatedSeries(path, request.series, request.frames, headerThreads);
  if (series.count() < 2) throw snr::Failure(path, snr::messages::tooFewRepetitions(series.count()));
  return series;
}

// The maps of one consecutive series, in the order of the window's table:
// representative image, signal, noise, SNR, from exact sums where the
// values are 16-bit whole numbers (consecutive::measureSeriesExactly). A
// series of files is read repetition by repetition, so that no more than a
// few repetitions are in memory at a time: once each, or twice where its
// values need two passes. A file that is not, once read, the one the header
// pass saw (or the one an earlier pass read) ends the run, naming it.
std::vector<std::vector<double>> measureOneSeries(const input::RepeatedSeries& series) {
  const std::size_t cells = series.geometry.cells();
  std::vector<std::vector<double>> maps(4, std::vector<double>(cells, 0.0));
  const consecutive::SeriesMaps out{maps[0], maps[1], maps[2], maps[3], {}};
  std::int32_t count = 0;
  std::int32_t passCount = 0;
  if (!series.readOnDemand()) {
    std::vector<consecutive::SeriesImage> images;
    for (const snr::Samples& repetition : series.repetitions) images.push_back({snr::viewOf(repetition), nullptr});
    consecutive::measureSeriesExactly(images, out, count, passCount);
    return maps;
  }
  std::vector<std::vector<std::optional<input::FileStamp>>> stamps(series.files.size());
  const consecutive::ImageSource source = [&](int r) {
    const auto repetition = static_cast<std::size_t>(r);
    if (series.files.empty()) return input::readRepetition(series, r);
    const std::vector<std::string>& files = series.files[repetition];
    std::vector<std::optional<input::FileStamp>>& seen = stamps[repetition];
    if (seen.empty()) {
      seen = repetition < series.stamps.size() ? series.stamps[repetition]
                                               : std::vector<std::optional<input::FileStamp>>();
      seen.resize(files.size());
    }
    snr::Samples values = input::readRepetition(series, r);
    for (std::size_t k = 0; k < files.size(); ++k) input::checkUnchanged(files[k], seen[k]);
    return values;
  };
  consecutive::measureSeriesExactly(series.count(), source, out, count, passCount);
  return maps;
}

// The series (and in g-factor mode the series with PI, which must have the
// same shape), each repetition a volume.
Measurement measureSeriesPair(const Request& request, const Progress& progress) {
  const bool gFactorMode = request.gFactorMode();
  progress(0);
  // In g-factor mode the headers of both series are read side by side, each
  // on half the processors: the DICOM library serialises its readers on
  // locks it takes for every element, so that one series' headers on all of
  // them would go little faster, and both series are then measured side by
  // side (measureHalves). Failures are raised in the order of the steps one
  // after the other: the loading of the series, of the series with PI, the
  // checks, the measurements.
  input::RepeatedSeries series;
  input::RepeatedSeries seriesPI;
  if (gFactorMode) {
    const unsigned half = std::max(1u, snr::availableProcessors() / 2);
    sideBySide([&] { series = loadSeries(request.inputs[0], request, half); },
               [&] { seriesPI = loadSeries(request.inputsPI[0], request, half); });
  } else {
    series = loadSeries(request.inputs[0], request);
  }
  progress(50);

  Measurement measurement;
  measurement.geometry = series.geometry;
  measurement.identity = series.identity;
  measurement.dicom = series.dicom;
  measurement.repetitions = series.count();
  for (const snr::messages::Text& warning : series.warnings)
    measurement.warnings.push_back({request.inputs[0], warning});
  warnAboutFewRepetitions(measurement, request.inputs[0], measurement.repetitions);
  if (gFactorMode) {
    requireSameShape(series.geometry, request.inputs[0], seriesPI.geometry, request.inputsPI[0]);
    measurement.identityPI = seriesPI.identity;
    measurement.dicomPI = seriesPI.dicom;
    measurement.repetitionsPI = seriesPI.count();
    for (const snr::messages::Text& warning : seriesPI.warnings) {
      measurement.warnings.push_back({request.inputsPI[0], warning});
    }
    warnAboutFewRepetitions(measurement, request.inputsPI[0], measurement.repetitionsPI);
  }
  checkRequest(request, series.geometry);
  if (gFactorMode) {
    const InputFacts facts{request.inputs[0], series.geometry, series.identity, &series.kind, &series.dicom};
    const InputFacts factsPI{request.inputsPI[0], seriesPI.geometry, seriesPI.identity, &seriesPI.kind,
                             &seriesPI.dicom};
    checkTwoAcquisitionsOfOneKind(facts, factsPI);
    checkInputsMatch(request, facts, factsPI, true, measurement);
  }

  measureHalves(
      consecutiveMethod(), request, [&](bool pi) { return measureOneSeries(pi ? seriesPI : series); }, measurement);
  progress(100);
  return measurement;
}

// The value comes straight from the SNR statistics already taken over the ROI, so the maps, shape
// and ROI go unused.
RoiFigure meanOfSnrMap(const MapValues&, const Shape&, const Roi&, bool pi, int slice, const RoiStatistics& snrStats) {
  RoiFigure figure;
  figure.name = "mean of the SNR map";
  figure.description = "the mean of the per-pixel SNR over the ROI";
  figure.pi = pi;
  figure.slice = slice;
  figure.value = snrStats.mean;
  figure.key = kSnrMean;
  return figure;
}

// The signal map's variance over the ROI less the part its noise gives: the
// mean of the per-pixel noise variance over the number of repetitions.
double seriesSignalVariation(const MapValues& maps, const Shape& shape, const Roi& roi, int slice, int repetitions) {
  const std::span<const double> signal = maps("signalMap");
  const std::span<const double> noise = maps("noiseMap");
  // A missing map arrives as an empty span; NaN then stands for no result, as it does for the
  // other cases below that cannot be computed.
  if (signal.empty() || noise.empty() || repetitions < 1) return std::numeric_limits<double>::quiet_NaN();
  const auto plane = static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.columns);
  long double sum = 0, sumSquares = 0, noiseSquares = 0;
  long n = 0;
  // Both ends of the ROI are inclusive, and it must lie inside the plane, as the index is not
  // checked.
  for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
    for (int c = roi.firstColumn; c <= roi.lastColumn; ++c) {
      // With 3 rows of 4 columns, slice 1, row 2, column 3 is cell 12 + 8 + 3 = 23.
      const std::size_t i = static_cast<std::size_t>(slice) * plane +
                            static_cast<std::size_t>(r) * static_cast<std::size_t>(shape.columns) +
                            static_cast<std::size_t>(c);
      const long double value = signal[i];
      sum += value;
      sumSquares += value * value;
      noiseSquares += static_cast<long double>(noise[i]) * noise[i];
      ++n;
    }
  }
  if (n < 2) return std::numeric_limits<double>::quiet_NaN();
  const long double mean = sum / n;
  // Signals 8, 10 and 12 give a sum of 30, squares of 308 and a mean of 10, so the variance is
  // (308 - 300) / 2 = 4.
  const long double variance = (sumSquares - sum * mean) / (n - 1);
  // The signal is a mean over the repetitions, so its noise variance is the per-pixel one divided
  // by their number. Noise of 2 in each cell and 4 repetitions give 4 / 4 = 1.
  const long double noiseVariance = noiseSquares / n / repetitions;
  // Written as a negation so that a NaN mean is caught along with zero and negative ones.
  if (!(mean > 0)) return std::numeric_limits<double>::quiet_NaN();
  // The result is relative to the mean: sqrt(4 - 1) / 10 is about 0.17. Both variances are
  // estimates, so their difference can fall below zero; it is then taken as 0 to keep the root
  // real.
  return static_cast<double>(std::sqrt(std::max(0.0L, variance - noiseVariance)) / mean);
}

// The mean and the sample SD of a pixel's own N values.
PixelEstimator seriesEstimator(int repetitions) { return {repetitions - 1, repetitions, 1}; }

}  // namespace

const Method& consecutiveMethod() {
  static const Method method{
      .name = "consecutive",
      .texts = snr::messages::consecutiveTexts(),
      .inputNames = kInputNames,
      .inputNamesPI = kInputNamesPI,
      .inputsAre = "series",
      .inputsPINeeded = "a folder",
      .scaleBeforeR = true,
      .maps = kMaps,
      .measure = measureSeriesPair,
      .figure = meanOfSnrMap,
      .objectMap = "signalMap",
      .signalVariation = seriesSignalVariation,
      .pixelEstimator = seriesEstimator,
  };
  return method;
}

}  // namespace measure
