// SPDX-License-Identifier: Apache-2.0
// The difference method as snrmap runs it: pairs of volumes of any size.
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/errors.h"
#include "common/messages.h"
#include "dicom_marker.h"
#include "difference_engine.h"
#include "diffmap_maps.h"
#include "figures.h"
#include "input/image_error.h"
#include "input/image_reader.h"
#include "input/nifti_reader.h"
#include "input_match.h"
#include "methods.h"
#include "volume_run.h"

namespace measure {

namespace {

constexpr std::array<std::string_view, 2> kInputNames{"IMAGE1", "IMAGE2"};
constexpr std::array<std::string_view, 2> kInputNamesPI{"IMAGE1_PI", "IMAGE2_PI"};
// The tables here have static storage, so they outlive the static Method that diffMapMethod builds
// from them.
constexpr auto kMaps = describeMaps(diffmap::kDiffMapMaps);

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// gives false here and is left to the later steps of the load to report.
bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One input of the difference method. A file that is neither NIfTI nor DICOM
// (by the marker scan or by "DICM" after its preamble) is refused as the
// window's pickers refuse it.
input::Volume loadPairImage(const std::string& path, const Request& request) {
  if (!isFolder(path) && !input::hasNiftiName(path) && !diffmap::isDicomFile(path) && !input::hasDicomPrefix(path)) {
    throw snr::Failure(path, snr::messages::notDicomImage(input::bareName(path)));
  }
  return input::loadVolume(path, request.series, request.frames);
}

// Whether two images hold the same values everywhere: a copy of one image,
// whose difference is no noise.
bool sameValues(const snr::Samples& a, const snr::Samples& b) {
  if (a.size() != b.size()) return false;
  if (a.compact() && b.compact()) return a.small() == b.small();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.at(i) != b.at(i)) return false;
  }
  return true;
}

std::vector<double> valuesOf(const snr::Samples& samples) {
  std::vector<double> values(samples.size());
  snr::copyValues(snr::viewOf(samples), values);
  return values;
}

// The maps of one pair, in the order of the window's table: image 1,
// image 2, signal, noise, SNR.
std::vector<std::vector<double>> measureOnePair(const input::Volume& first, const input::Volume& second) {
  const input::VolumeGeometry& g = first.geometry;
  const std::size_t cells = g.cells();
  std::vector<std::vector<double>> maps;
  maps.push_back(valuesOf(first.values));
  maps.push_back(valuesOf(second.values));
  // The zeros are the final values of every cell measurePair leaves alone: the three-cell border
  // of each slice and, in the SNR, cells whose noise is 0. In a 10 x 10 slice only rows and
  // columns 3 to 6 are computed, 16 cells of 100.
  for (int k = 0; k < 3; ++k) maps.emplace_back(cells, 0.0);
  // Working space that measurePair has to fill on its way to the noise; neither volume is
  // returned.
  std::vector<double> difference(cells, 0.0);
  std::vector<double> differenceMean(cells, 0.0);
  diffmap::measurePair(maps[0], maps[1], g.rows, g.columns, g.slices,
                       {maps[2], maps[3], maps[4], difference, differenceMean});
  return maps;
}

// The pair (and in g-factor mode the pair with PI), each of one shape.
Measurement measurePairs(const Request& request, const Progress& progress) {
  progress(0);
  std::vector<input::Volume> volumes;
  std::vector<std::string> paths = request.inputs;
  paths.insert(paths.end(), request.inputsPI.begin(), request.inputsPI.end());
  for (const std::string& path : paths) volumes.push_back(loadPairImage(path, request));
  progress(50);

  Measurement measurement;
  measurement.geometry = volumes[0].geometry;
  measurement.identity = volumes[0].identity;
  for (std::size_t k = 0; k < volumes.size(); ++k) {
    for (const snr::messages::Text& warning : volumes[k].warnings) measurement.warnings.push_back({paths[k], warning});
    if (k > 0) requireSameShape(volumes[0].geometry, paths[0], volumes[k].geometry, paths[k]);
  }
  measurement.dicom = input::joinedIdentity({&volumes[0].dicom, &volumes[1].dicom});
  if (request.gFactorMode()) {
    measurement.identityPI = volumes[2].identity;
    measurement.dicomPI = input::joinedIdentity({&volumes[2].dicom, &volumes[3].dicom});
  }
  checkRequest(request, measurement.geometry);
  const auto facts = [&](std::size_t k) {
    return InputFacts{paths[k], volumes[k].geometry, volumes[k].identity, &volumes[k].kind, &volumes[k].dicom};
  };
  // Two acquisitions of one kind in each pair, and the same kind in both
  // halves; no image used twice.
  for (std::size_t k = 1; k < volumes.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      const bool pair = (j == 0 && k == 1) || (j == 2 && k == 3);
      if (pair || (j == 0 && k == 2)) {
        checkTwoAcquisitionsOfOneKind(facts(j), facts(k));
      } else {
        checkTwoAcquisitionsOfOneKind({paths[j], volumes[j].geometry, volumes[j].identity, nullptr, &volumes[j].dicom},
                                      {paths[k], volumes[k].geometry, volumes[k].identity, nullptr, &volumes[k].dicom});
      }
      if (pair && sameValues(volumes[j].values, volumes[k].values)) {
        throw snr::Failure(paths[k], snr::messages::sameImagesAs(paths[j]));
      }
    }
  }
  checkInputsMatch(request, facts(0), facts(1), false, measurement);
  if (request.gFactorMode()) {
    checkInputsMatch(request, facts(2), facts(3), false, measurement);
    checkInputsMatch(request, facts(0), facts(2), true, measurement);
  }

  measureHalves(
      diffMapMethod(), request,
      [&](bool pi) { return pi ? measureOnePair(volumes[2], volumes[3]) : measureOnePair(volumes[0], volumes[1]); },
      measurement);
  progress(100);
  return measurement;
}

// Works from the two source images of the chosen half, not from the per-pixel maps, and so ignores
// the ROI statistics handed to it.
RoiFigure nemaFigure(const MapValues& maps, const Shape& shape, const Roi& roi, bool pi, int slice,
                     const RoiStatistics&) {
  RoiFigure figure;
  figure.name = "SNR (NEMA two-image)";
  figure.description = "the mean of image 1 over the ROI divided by the SD of image 1 − image 2 over the ROI over √2";
  figure.pi = pi;
  figure.slice = slice;
  figure.value = nemaTwoImageSnr(maps(pi ? "image1PI" : "image1"), maps(pi ? "image2PI" : "image2"), shape, roi, slice);
  figure.key = kNemaSnr;
  return figure;
}

// Image 1's variance over the ROI less half that of the difference, which
// holds the noise of both images.
double pairSignalVariation(const MapValues& maps, const Shape& shape, const Roi& roi, int slice, int) {
  // Only the images without PI are used, in g-factor mode too. An empty span gives NaN instead of
  // being indexed.
  const std::span<const double> first = maps("image1");
  const std::span<const double> second = maps("image2");
  if (first.empty() || second.empty()) return std::numeric_limits<double>::quiet_NaN();
  const auto plane = static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.columns);
  long double sum = 0, sumSquares = 0, difference = 0, differenceSquares = 0;
  long n = 0;
  for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
    for (int c = roi.firstColumn; c <= roi.lastColumn; ++c) {
      // Slices lie one after another, each row by row: in 10 x 10 slices, slice 1, row 2, column 3
      // is cell 123. Widening before multiplying keeps large volumes from overflowing int.
      const std::size_t i = static_cast<std::size_t>(slice) * plane +
                            static_cast<std::size_t>(r) * static_cast<std::size_t>(shape.columns) +
                            static_cast<std::size_t>(c);
      const long double a = first[i];
      const long double d = a - second[i];
      sum += a;
      sumSquares += a * a;
      difference += d;
      differenceSquares += d * d;
      ++n;
    }
  }
  // The sample variances divide by n - 1, so an ROI of one cell or none has no result.
  if (n < 2) return std::numeric_limits<double>::quiet_NaN();
  const long double mean = sum / n;
  const long double variance = (sumSquares - sum * mean) / (n - 1);
  // The difference has twice the noise variance of one image, hence the final halving. Image 1
  // holding 10 and 14 has variance (296 - 288) / 1 = 8; with 11 and 13 in image 2 the differences
  // are -1 and 1, so the noise is 2 / 1 / 2 = 1 and the result sqrt(7) / 12, about 0.22.
  const long double noise = (differenceSquares - difference * difference / n) / (n - 1) / 2;
  // Written as a negation so that a NaN mean is caught along with zero and negative ones.
  if (!(mean > 0)) return std::numeric_limits<double>::quiet_NaN();
  // By chance the noise estimate can exceed the variance of image 1; the clamp then gives 0 where
  // the root would be NaN.
  return static_cast<double>(std::sqrt(std::max(0.0L, variance - noise)) / mean);
}

// The mean of image 1 and the sample SD of the difference over the window
// around the pixel.
PixelEstimator pairEstimator(int) {
  constexpr int kWindow = 2 * diffmap::kWindowRadius + 1;
  return {kWindow * kWindow - 1, kWindow * kWindow, kWindow};
}

}  // namespace

const Method& diffMapMethod() {
  static const Method method{
      .name = "diffmap",
      .texts = snr::messages::differenceTexts(),
      .inputNames = kInputNames,
      .inputNamesPI = kInputNamesPI,
      .inputsAre = "images",
      .inputsPINeeded = "two images",
      .scaleBeforeR = false,
      .maps = kMaps,
      .measure = measurePairs,
      .figure = nemaFigure,
      .objectMap = "image1",
      .signalVariation = pairSignalVariation,
      .pixelEstimator = pairEstimator,
  };
  return method;
}

}  // namespace measure
