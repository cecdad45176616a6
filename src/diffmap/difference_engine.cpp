// SPDX-License-Identifier: Apache-2.0
#include "difference_engine.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/file_io.h"
#include "common/g_factor.h"
#include "common/numbers.h"
#include "common/scale_bar.h"

namespace diffmap {

namespace {

using snr::Map;

constexpr int kWindowSide = 2 * kWindowRadius + 1;
constexpr long double kWindowCells = kWindowSide * kWindowSide;

// The noise of the difference method. noiseMap holds the sample standard
// deviation of the difference image 1 - image 2 over the window: the squared
// deviations from the window mean summed and divided by 49 - 1 = 48. The
// difference carries the noise of both images, sqrt 2 times that of one, so
// the SNR is signal / (noiseMap / sqrt 2).
constexpr long double kVarianceDivisor = kWindowCells - 1;
long double noiseOfOneImage(double differenceDeviation) {
  return static_cast<long double>(differenceDeviation) / std::sqrt(2.0L);
}

// Reads the trailing block of the file at path and converts every sample
// exactly into image (and into display when given). The block is read whole
// before either Map is written, so a failed read leaves both untouched.
void loadImage(const std::string& path, snr::PixelBlock& rawBlock, Map& image, Map* display) {
  snr::readPixelBlock(path, rawBlock);
  for (int r = 0; r < snr::kMapSize; ++r) {
    const std::int16_t* samples = rawBlock.data() + static_cast<std::size_t>(r) * snr::kMapSize;
    for (int c = 0; c < snr::kMapSize; ++c) image[r][c] = samples[c];
    if (display != nullptr) (*display)[r] = image[r];
  }
}

// Both images hold 16-bit samples, so every difference is exact.
void difference(const Map& first, const Map& second, Map& target) {
  for (int r = 0; r < snr::kMapSize; ++r) {
    for (int c = 0; c < snr::kMapSize; ++c) target[r][c] = first[r][c] - second[r][c];
  }
}

// The SNR where the noise is not zero; a cell without noise keeps whatever
// it held.
void snrStep(const Map& signalMap, const Map& noiseMap, Map& snrMap) {
  for (int r = kInnerFirst; r <= kInnerLast; ++r) {
    for (int c = kInnerFirst; c <= kInnerLast; ++c) {
      const double noise = noiseMap[r][c];
      if (noise == 0.0) continue;
      snrMap[r][c] = snr::storeDouble(static_cast<long double>(signalMap[r][c]) / noiseOfOneImage(noise));
    }
  }
}

struct PairMaps {
  Map& image1;
  Map& image2;
  Map& signalMap;
  Map& noiseMap;
  Map& snrMap;
};

void runPair(DiffMapState& state, const std::string& path1, const std::string& path2, const PairMaps& maps,
             Map* display, const DifferenceInputs& inputs) {
  loadImage(path1, state.rawBlock, maps.image1, display);
  loadImage(path2, state.rawBlock, maps.image2, nullptr);
  difference(maps.image1, maps.image2, state.diffMap);
  windowMean(state.diffMap, state.diffMeanMap);
  windowMean(maps.image1, maps.signalMap);
  windowDeviation(state.diffMap, state.diffMeanMap, maps.noiseMap);
  snrStep(maps.signalMap, maps.noiseMap, maps.snrMap);
  if (inputs.burnScaleBars) snr::burnScaleBar(maps.snrMap, inputs.scaleMin, inputs.scaleStep, true);
}

// Whole numbers of at most 2^32 in magnitude, as every image and difference
// of 16-bit samples holds: each partial sum of 49 of them is a whole number
// below 2^38, exact in a double whatever the precision or order of the
// additions. For such a source the window sums can be formed in plain double
// arithmetic and are bit for bit those of the extended-precision steps.
bool holdsSmallWholeNumbers(const Map& map) {
  constexpr double kLimit = 4294967296.0;  // 2^32
  for (const auto& row : map) {
    for (const double value : row) {
      // A NaN fails the first test.
      if (!(std::fabs(value) <= kLimit) || value != static_cast<double>(static_cast<std::int64_t>(value))) {
        return false;
      }
    }
  }
  return true;
}

// Window means of a source of small whole numbers: the sums of a whole row of
// cells are built side by side, term by term in window order.
void windowMeanOfWholeNumbers(const Map& source, Map& target) {
  for (int r = kInnerFirst; r <= kInnerLast; ++r) {
    std::array<double, snr::kMapSize> sums{};
    for (int i = r - kWindowRadius; i <= r + kWindowRadius; ++i) {
      const double* row = source[i].data();
      for (int j = -kWindowRadius; j <= kWindowRadius; ++j) {
        for (int c = kInnerFirst; c <= kInnerLast; ++c) sums[c] += row[c + j];
      }
    }
    for (int c = kInnerFirst; c <= kInnerLast; ++c) {
      target[r][c] = snr::storeDouble(static_cast<long double>(sums[c]) / kWindowCells);
    }
  }
}

// Any other source: each term added in extended precision to a sum rounded
// to double after every addition.
void windowMeanInExtendedSteps(const Map& source, Map& target) {
  for (int r = kInnerFirst; r <= kInnerLast; ++r) {
    for (int c = kInnerFirst; c <= kInnerLast; ++c) {
      double sum = 0.0;
      for (int i = r - kWindowRadius; i <= r + kWindowRadius; ++i) {
        for (int j = c - kWindowRadius; j <= c + kWindowRadius; ++j) {
          sum = static_cast<double>(static_cast<long double>(sum) + static_cast<long double>(source[i][j]));
        }
      }
      target[r][c] = snr::storeDouble(static_cast<long double>(sum) / kWindowCells);
    }
  }
}

// The window deviations of kLanes neighbouring cells of row r from column c
// on. Each cell's sum is a chain of extended additions, each rounded to
// double before the next; running several cells' chains side by side keeps
// the floating-point unit busy while each waits for its rounding. Every cell
// still adds its own 49 terms in window order.
template <int kLanes>
void deviationOfCells(const Map& source, const Map& mean, Map& target, int r, int c) {
  // The means are doubles; kept as such they load faster than 80-bit values.
  std::array<double, kLanes> centre;
  std::array<double, kLanes> sum{};
  for (int k = 0; k < kLanes; ++k) centre[k] = mean[r][c + k];
  for (int i = r - kWindowRadius; i <= r + kWindowRadius; ++i) {
    const double* row = source[i].data() + (c - kWindowRadius);
    // The x87 registers are few: unrolled over the window, the chains would
    // be spilled as 80-bit values, which costs more than the loop.
#pragma GCC unroll 1
    for (int j = 0; j < kWindowSide; ++j) {
      for (int k = 0; k < kLanes; ++k) {
        const long double deviation = static_cast<long double>(centre[k]) - static_cast<long double>(row[j + k]);
        sum[k] = static_cast<double>(static_cast<long double>(sum[k]) + deviation * deviation);
      }
    }
  }
  for (int k = 0; k < kLanes; ++k) {
    target[r][c + k] = snr::storeDouble(snr::checkedSqrt(static_cast<long double>(sum[k]) / kVarianceDivisor));
  }
}

}  // namespace

void windowMean(const Map& source, Map& target) {
  if (holdsSmallWholeNumbers(source)) {
    windowMeanOfWholeNumbers(source, target);
  } else {
    windowMeanInExtendedSteps(source, target);
  }
}

void windowDeviation(const Map& source, const Map& mean, Map& target) {
  constexpr int kLanes = 8;
  for (int r = kInnerFirst; r <= kInnerLast; ++r) {
    int c = kInnerFirst;
    for (; c + kLanes - 1 <= kInnerLast; c += kLanes) deviationOfCells<kLanes>(source, mean, target, r, c);
    for (; c <= kInnerLast; ++c) deviationOfCells<1>(source, mean, target, r, c);
  }
}

void runDifferenceEngine(DiffMapState& state, const DifferenceInputs& inputs) {
  runPair(state, inputs.image1Path, inputs.image2Path,
          {state.image1, state.image2, state.signalMap, state.noiseMap, state.snrMap}, &state.displayMap, inputs);
  if (!inputs.gFactorMode) return;

  runPair(state, inputs.image1PIPath, inputs.image2PIPath,
          {state.image1PI, state.image2PI, state.signalMapPI, state.noiseMapPI, state.snrMapPI}, nullptr, inputs);
  snr::computeGFactorMap(state.snrMap, state.snrMapPI, state.gFactorMap, inputs.R,
                         snr::CellRange{kInnerFirst, kInnerLast});
  if (inputs.burnScaleBars) {
    snr::burnScaleBar(state.gFactorMap, snr::gFactorToStored(inputs.scaleMin), snr::gFactorToStored(inputs.scaleStep),
                      true);
  }
}

}  // namespace diffmap
