// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/map.h"
#include "input/window_series.h"

namespace diffmap {

// Everything the difference-map method keeps for the life of the process: the
// fourteen Maps, all 0.0 at start. No run clears them; each writes only the
// cells its stages compute.
struct DiffMapState {
  snr::Map displayMap{};
  snr::Map image1{};
  snr::Map image2{};
  // Over the 7 x 7 window of each inner cell: the mean of image 1, the sample
  // standard deviation of the difference image 1 - image 2 (as it stands,
  // sqrt 2 times the noise of one image), and signalMap / (noiseMap / sqrt 2).
  snr::Map signalMap{};
  snr::Map noiseMap{};
  snr::Map snrMap{};
  // The same for the pair with parallel imaging.
  snr::Map image1PI{};
  snr::Map image2PI{};
  snr::Map signalMapPI{};
  snr::Map noiseMapPI{};
  snr::Map snrMapPI{};
  snr::Map gFactorMap{};
  snr::Map diffMap{};      // image 1 - image 2 of the pair read last
  snr::Map diffMeanMap{};  // its window means
};

struct DifferenceInputs {
  std::string image1Path;  // the pair without parallel imaging
  std::string image2Path;
  std::string image1PIPath;  // the pair with parallel imaging (g-factor mode only)
  std::string image2PIPath;
  bool gFactorMode = true;
  double R = 2.0;  // reduction factor, used in g-factor mode only
  double scaleMin = 60.0;
  double scaleStep = 20.0;
  // The window always burns the scale band and frame into the SNR and
  // g-factor maps; without them those cells keep their measured values.
  bool burnScaleBars = true;
};

// The statistics are taken over the 7 x 7 window centred on a cell, so they
// exist for the inner region only, rows and columns 3 .. size - 4; the other
// cells of a target are never written.
inline constexpr int kWindowRadius = 3;
inline constexpr int kInnerFirst = kWindowRadius;
inline constexpr int kInnerLast = snr::kMapSize - 1 - kWindowRadius;

// A plane of rows x columns values, row after row.
struct ConstPlane {
  const double* values;
  int rows;
  int columns;
};
struct Plane {
  double* values;
  int rows;
  int columns;
  operator ConstPlane() const { return {values, rows, columns}; }
};
inline Plane planeOf(snr::Map& map) { return {map[0].data(), snr::kMapSize, snr::kMapSize}; }
inline ConstPlane planeOf(const snr::Map& map) { return {map[0].data(), snr::kMapSize, snr::kMapSize}; }

// target[r][c] := the mean of source over the window of (r, c), for every
// inner cell. The sum is held in a double: each term is added in extended
// precision and the sum rounded to double after every addition. The division
// is done in extended precision and rounded when stored.
//
// Both window functions raise snr::FloatError for a result that is not a
// finite double, which only a source holding NaN or values near the limits
// of a double can give; the cells before it are then written.
void windowMean(ConstPlane source, Plane target);
inline void windowMean(const snr::Map& source, snr::Map& target) { windowMean(planeOf(source), planeOf(target)); }

// target[r][c] := sqrt(sum of (mean[r][c] - source[i][j])^2 over the window
// / 48), the sample standard deviation of the window (divisor 49 - 1) when
// mean holds its window means, for every inner cell. Deviations and squares
// are formed in extended precision and each added to a sum held in a double;
// the division and the root are done in extended precision and rounded when
// stored.
void windowDeviation(ConstPlane source, ConstPlane mean, Plane target);
inline void windowDeviation(const snr::Map& source, const snr::Map& mean, snr::Map& target) {
  windowDeviation(planeOf(source), planeOf(mean), planeOf(target));
}

// Where the results of one pair go, each a volume of the pair's shape.
struct PairMaps {
  std::span<double> signal;          // window mean of image 1
  std::span<double> noise;           // window deviation of the difference
  std::span<double> snr;             // signal / (noise / sqrt 2) where the noise is not 0.0
  std::span<double> difference;      // image 1 - image 2
  std::span<double> differenceMean;  // window mean of the difference
};

// The difference method on one pair of volumes of slices of rows x columns,
// slice by slice: the difference, its window mean, the signal, the noise and
// the SNR, each for every slice before the next step. Cells outside the inner
// region of each slice, and cells without noise, are left as they are.
void measurePair(std::span<const double> image1, std::span<const double> image2, int rows, int columns, int slices,
                 const PairMaps& maps);

// One start command of the difference-map method: the images of the pair
// without parallel imaging, their difference, its window mean, then
// signalMap, noiseMap and, where the noise is not zero, snrMap as
// DiffMapState describes them, then the scale bar; in g-factor mode the same
// for the pair with parallel imaging, the g-factor map and its scale bar.
// The scale bars are burnt only when burnScaleBars. displayMap receives
// image 1.
//
// Every image is read first: one the window cannot show raises
// input::ImageError and no Map changes. A file that cannot be read raises
// snr::IoError at the step that takes it in, as snr::FloatError does for an
// R of zero or below (at the g-factor map, which then keeps every cell). The
// run ends there: the Maps the stages before the failure wrote keep their new
// values, all others their old ones.
void runDifferenceEngine(DiffMapState& state, const DifferenceInputs& inputs);

// The same in two steps: every image read (image 1, image 2 and in g-factor
// mode the pair with PI; input::ImageError raised for one the window cannot
// show), then the run on them.
std::vector<input::WindowFile> loadWindowImages(const DifferenceInputs& inputs);
void runDifferenceEngine(DiffMapState& state, const DifferenceInputs& inputs,
                         const std::vector<input::WindowFile>& images);

}  // namespace diffmap
