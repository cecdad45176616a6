// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "common/map.h"

namespace diffmap {

// Everything the difference-map method keeps for the life of the process: the
// block of the file just read and the fourteen Maps, all 0.0 at start. No run
// clears them; each writes only the cells its stages compute.
struct DiffMapState {
  snr::PixelBlock rawBlock{};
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
// exist for the inner region only, rows and columns 3..252; the other cells of
// a target are never written.
inline constexpr int kWindowRadius = 3;
inline constexpr int kInnerFirst = kWindowRadius;
inline constexpr int kInnerLast = snr::kMapSize - 1 - kWindowRadius;

// target[r][c] := the mean of source over the window of (r, c), for every
// inner cell. The sum is held in a double: each term is added in extended
// precision and the sum rounded to double after every addition. The division
// is done in extended precision and rounded when stored.
//
// Both window functions raise snr::FloatError for a result that is not a
// finite double, which only a source holding NaN or values near the limits
// of a double can give; the cells before it are then written.
void windowMean(const snr::Map& source, snr::Map& target);

// target[r][c] := sqrt(sum of (mean[r][c] - source[i][j])^2 over the window
// / 48), the sample standard deviation of the window (divisor 49 - 1) when
// mean holds its window means, for every inner cell. Deviations and squares are formed in
// extended precision and each added to a sum held in a double; the division
// and the root are done in extended precision and rounded when stored.
void windowDeviation(const snr::Map& source, const snr::Map& mean, snr::Map& target);

// One start command of the difference-map method: the images of the pair
// without parallel imaging, their difference, its window mean, then
// signalMap, noiseMap and, where the noise is not zero, snrMap as
// DiffMapState describes them, then the scale bar; in g-factor mode the same for the pair with parallel imaging,
// the g-factor map and its scale bar. The scale bars are burnt only when
// burnScaleBars. displayMap receives image 1.
//
// Raises snr::IoError for a file that cannot be read and snr::FloatError for
// an R of zero or below (at the g-factor map, which then keeps every cell).
// The run ends there: the Maps the stages before the failure wrote keep their
// new values, all others their old ones. A failed read changes no Map.
void runDifferenceEngine(DiffMapState& state, const DifferenceInputs& inputs);

}  // namespace diffmap
