// SPDX-License-Identifier: Apache-2.0
#include "difference_engine.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "common/numbers.h"
#include "g_factor_step.h"
#include "input/window_series.h"

namespace diffmap {

using snr::cellsOf;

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

// Copies the values of an image read for the window into image and, when
// given, display.
void loadImage(const input::WindowFile& file, Map& image, Map* display) {
  if (file.failure) std::rethrow_exception(file.failure);
  snr::copyValues(snr::viewOf(file.image->values), cellsOf(image));
  if (display != nullptr) *display = image;
}

// Row r of a plane.
const double* rowOf(ConstPlane plane, int r) { return plane.values + static_cast<std::ptrdiff_t>(r) * plane.columns; }
double* rowOf(Plane plane, int r) { return plane.values + static_cast<std::ptrdiff_t>(r) * plane.columns; }

// The SNR where the noise is not zero; a cell without noise keeps whatever
// it held.
void snrStep(ConstPlane signal, ConstPlane noise, Plane snr) {
  for (int r = kInnerFirst; r < noise.rows - kWindowRadius; ++r) {
    for (int c = kInnerFirst; c < noise.columns - kWindowRadius; ++c) {
      const double deviation = rowOf(noise, r)[c];
      if (deviation == 0.0) continue;
      rowOf(snr, r)[c] = snr::storeDouble(static_cast<long double>(rowOf(signal, r)[c]) / noiseOfOneImage(deviation));
    }
  }
}

// Whole numbers of at most 2^32 in magnitude, as every image and difference
// of 16-bit samples holds: each partial sum of 49 of them is a whole number
// below 2^38, exact in a double whatever the precision or order of the
// additions. For such a source the window sums can be formed in plain double
// arithmetic and are bit for bit those of the extended-precision steps.
bool holdsSmallWholeNumbers(ConstPlane plane) {
  constexpr double kLimit = 4294967296.0;  // 2^32
  const std::size_t cells = static_cast<std::size_t>(plane.rows) * static_cast<std::size_t>(plane.columns);
  for (std::size_t i = 0; i < cells; ++i) {
    const double value = plane.values[i];
    // A NaN fails the first test.
    if (!(std::fabs(value) <= kLimit) || value != static_cast<double>(static_cast<std::int64_t>(value))) return false;
  }
  return true;
}

// Window means of a source of small whole numbers: the sums of a whole row of
// cells are built side by side, term by term in window order.
void windowMeanOfWholeNumbers(ConstPlane source, Plane target) {
  const int lastColumn = source.columns - 1 - kWindowRadius;
  std::vector<double> sums(static_cast<std::size_t>(source.columns));
  for (int r = kInnerFirst; r < source.rows - kWindowRadius; ++r) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int i = r - kWindowRadius; i <= r + kWindowRadius; ++i) {
      const double* row = rowOf(source, i);
      for (int j = -kWindowRadius; j <= kWindowRadius; ++j) {
        for (int c = kInnerFirst; c <= lastColumn; ++c) sums[static_cast<std::size_t>(c)] += row[c + j];
      }
    }
    for (int c = kInnerFirst; c <= lastColumn; ++c) {
      rowOf(target, r)[c] =
          snr::storeDouble(static_cast<long double>(sums[static_cast<std::size_t>(c)]) / kWindowCells);
    }
  }
}

// The window means of kLanes neighbouring cells of row r from column c on,
// for any source: each term added in extended precision to a sum rounded to
// double after every addition. Each cell's sum is such a chain, and one
// chain waits for its rounding at every term; several cells' chains side by
// side keep the floating-point unit busy. Every cell still adds its own 49
// terms in window order.
template <int kLanes>
void meanOfCells(ConstPlane source, Plane target, int r, int c) {
  std::array<double, kLanes> sum{};
  for (int i = r - kWindowRadius; i <= r + kWindowRadius; ++i) {
    const double* row = rowOf(source, i) + (c - kWindowRadius);
    // As in deviationOfCells: the chains stay in the few x87 registers.
#pragma GCC unroll 1
    for (int j = 0; j < kWindowSide; ++j) {
      for (int k = 0; k < kLanes; ++k) {
        sum[k] = static_cast<double>(static_cast<long double>(sum[k]) + static_cast<long double>(row[j + k]));
      }
    }
  }
  for (int k = 0; k < kLanes; ++k) {
    rowOf(target, r)[c + k] = snr::storeDouble(static_cast<long double>(sum[k]) / kWindowCells);
  }
}

void windowMeanInExtendedSteps(ConstPlane source, Plane target) {
  constexpr int kLanes = 8;
  const int lastColumn = source.columns - 1 - kWindowRadius;
  for (int r = kInnerFirst; r < source.rows - kWindowRadius; ++r) {
    int c = kInnerFirst;
    for (; c + kLanes - 1 <= lastColumn; c += kLanes) meanOfCells<kLanes>(source, target, r, c);
    for (; c <= lastColumn; ++c) meanOfCells<1>(source, target, r, c);
  }
}

// The window deviations of kLanes neighbouring cells of row r from column c
// on. Each cell's sum is a chain of extended additions, each rounded to
// double before the next; running several cells' chains side by side keeps
// the floating-point unit busy while each waits for its rounding. Every cell
// still adds its own 49 terms in window order.
template <int kLanes>
void deviationOfCells(ConstPlane source, ConstPlane mean, Plane target, int r, int c) {
  // The means are doubles; kept as such they load faster than 80-bit values.
  std::array<double, kLanes> centre;
  std::array<double, kLanes> sum{};
  for (int k = 0; k < kLanes; ++k) centre[k] = rowOf(mean, r)[c + k];
  for (int i = r - kWindowRadius; i <= r + kWindowRadius; ++i) {
    const double* row = rowOf(source, i) + (c - kWindowRadius);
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
    rowOf(target, r)[c + k] = snr::storeDouble(snr::checkedSqrt(static_cast<long double>(sum[k]) / kVarianceDivisor));
  }
}

// A window of 49 equal values has no deviation; fractional values summed
// with a rounding after every term need not give back their own value as the
// mean, and so leave a deviation of a few units in the last place, whose SNR
// is huge. The noise of every window whose values are all equal is set to
// exactly 0, found through counts over the plane of the neighbours that
// differ (a window is one value when no two neighbours in it differ).
void zeroConstantWindows(ConstPlane source, Plane noise) {
  const auto rows = static_cast<std::size_t>(source.rows);
  const auto columns = static_cast<std::size_t>(source.columns);
  // across[r][c]: the cells (r', c') with r' < r, c' < c whose right-hand
  // neighbour differs; down likewise for the neighbour below.
  std::vector<std::int32_t> across((rows + 1) * (columns + 1), 0);
  std::vector<std::int32_t> down((rows + 1) * (columns + 1), 0);
  const auto at = [columns](std::size_t r, std::size_t c) { return r * (columns + 1) + c; };
  for (std::size_t r = 0; r < rows; ++r) {
    const double* row = source.values + r * columns;
    const double* below = r + 1 < rows ? row + columns : nullptr;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::int32_t right = c + 1 < columns && row[c] != row[c + 1] ? 1 : 0;
      const std::int32_t under = below != nullptr && row[c] != below[c] ? 1 : 0;
      across[at(r + 1, c + 1)] = right + across[at(r, c + 1)] + across[at(r + 1, c)] - across[at(r, c)];
      down[at(r + 1, c + 1)] = under + down[at(r, c + 1)] + down[at(r + 1, c)] - down[at(r, c)];
    }
  }
  // The count over rows r0..r1 and columns c0..c1, inclusive.
  const auto count = [&](const std::vector<std::int32_t>& sums, std::size_t r0, std::size_t c0, std::size_t r1,
                         std::size_t c1) {
    return sums[at(r1 + 1, c1 + 1)] - sums[at(r0, c1 + 1)] - sums[at(r1 + 1, c0)] + sums[at(r0, c0)];
  };
  const auto radius = static_cast<std::size_t>(kWindowRadius);
  for (std::size_t r = radius; r + radius < rows; ++r) {
    for (std::size_t c = radius; c + radius < columns; ++c) {
      // Neighbours across within columns c - 3 .. c + 2 (each with the one
      // to its right), down within rows r - 3 .. r + 2.
      if (count(across, r - radius, c - radius, r + radius, c + radius - 1) == 0 &&
          count(down, r - radius, c - radius, r + radius - 1, c + radius) == 0) {
        rowOf(noise, static_cast<int>(r))[c] = 0.0;
      }
    }
  }
}

// The planes of slice s of volumes of planes of rows x columns.
struct SlicePlanes {
  int rows;
  int columns;
  std::size_t planeCells() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns); }
  ConstPlane of(std::span<const double> volume, int s) const {
    return {volume.data() + static_cast<std::size_t>(s) * planeCells(), rows, columns};
  }
  Plane of(std::span<double> volume, int s) const {
    return {volume.data() + static_cast<std::size_t>(s) * planeCells(), rows, columns};
  }
};

}  // namespace

void windowMean(ConstPlane source, Plane target) {
  if (holdsSmallWholeNumbers(source)) {
    windowMeanOfWholeNumbers(source, target);
  } else {
    windowMeanInExtendedSteps(source, target);
  }
}

void windowDeviation(ConstPlane source, ConstPlane mean, Plane target) {
  constexpr int kLanes = 8;
  const int lastColumn = source.columns - 1 - kWindowRadius;
  for (int r = kInnerFirst; r < source.rows - kWindowRadius; ++r) {
    int c = kInnerFirst;
    for (; c + kLanes - 1 <= lastColumn; c += kLanes) deviationOfCells<kLanes>(source, mean, target, r, c);
    for (; c <= lastColumn; ++c) deviationOfCells<1>(source, mean, target, r, c);
  }
}

void measurePair(std::span<const double> image1, std::span<const double> image2, int rows, int columns, int slices,
                 const PairMaps& maps) {
  const SlicePlanes planes{rows, columns};
  for (std::size_t i = 0; i < image1.size(); ++i) maps.difference[i] = image1[i] - image2[i];
  for (int s = 0; s < slices; ++s) windowMean(planes.of(maps.difference, s), planes.of(maps.differenceMean, s));
  for (int s = 0; s < slices; ++s) windowMean(planes.of(image1, s), planes.of(maps.signal, s));
  for (int s = 0; s < slices; ++s) {
    windowDeviation(planes.of(maps.difference, s), planes.of(maps.differenceMean, s), planes.of(maps.noise, s));
    // Whole numbers give an exact mean, and so an exact 0, already.
    if (!holdsSmallWholeNumbers(planes.of(maps.difference, s))) {
      zeroConstantWindows(planes.of(maps.difference, s), planes.of(maps.noise, s));
    }
  }
  for (int s = 0; s < slices; ++s) snrStep(planes.of(maps.signal, s), planes.of(maps.noise, s), planes.of(maps.snr, s));
}

namespace {

std::optional<measure::ScaleBars> barsOf(const DifferenceInputs& inputs) {
  if (!inputs.burnScaleBars) return std::nullopt;
  return measure::ScaleBars{inputs.scaleMin, inputs.scaleStep};
}

struct WindowPair {
  Map& image1;
  Map& image2;
  Map& signalMap;
  Map& noiseMap;
  Map& snrMap;
};

void runPair(DiffMapState& state, const input::WindowFile& file1, const input::WindowFile& file2,
             const WindowPair& maps, Map* display, const DifferenceInputs& inputs) {
  loadImage(file1, maps.image1, display);
  loadImage(file2, maps.image2, nullptr);
  measurePair(cellsOf(maps.image1), cellsOf(maps.image2), snr::kMapSize, snr::kMapSize, 1,
              {cellsOf(maps.signalMap), cellsOf(maps.noiseMap), cellsOf(maps.snrMap), cellsOf(state.diffMap),
               cellsOf(state.diffMeanMap)});
  measure::finishHalf(cellsOf(maps.snrMap), barsOf(inputs));
}

}  // namespace

std::vector<input::WindowFile> loadWindowImages(const DifferenceInputs& inputs) {
  std::vector<input::WindowFile> files;
  files.push_back(input::loadWindowFile(inputs.image1Path));
  files.push_back(input::loadWindowFile(inputs.image2Path));
  if (inputs.gFactorMode) {
    files.push_back(input::loadWindowFile(inputs.image1PIPath));
    files.push_back(input::loadWindowFile(inputs.image2PIPath));
  }
  return files;
}

void runDifferenceEngine(DiffMapState& state, const DifferenceInputs& inputs) {
  // Every image is read before any Map changes, so that one the window
  // cannot show changes nothing.
  runDifferenceEngine(state, inputs, loadWindowImages(inputs));
}

void runDifferenceEngine(DiffMapState& state, const DifferenceInputs& inputs,
                         const std::vector<input::WindowFile>& files) {
  runPair(state, files[0], files[1], {state.image1, state.image2, state.signalMap, state.noiseMap, state.snrMap},
          &state.displayMap, inputs);
  if (!inputs.gFactorMode) return;

  runPair(state, files[2], files[3],
          {state.image1PI, state.image2PI, state.signalMapPI, state.noiseMapPI, state.snrMapPI}, nullptr, inputs);
  measure::joinHalves(cellsOf(state.snrMap), cellsOf(state.snrMapPI), cellsOf(state.gFactorMap), inputs.R,
                      barsOf(inputs));
}

}  // namespace diffmap
