#include "scale_bar.h"

#include <array>
#include <optional>

#include "numbers.h"

namespace snr {

namespace {

constexpr int kBandSteps = 11;  // ten steps of 15 rows (the first 14) and row 202

int bandStepOfRow(int row) {
  // row - 52 is positive in the band, so integer division is the floor.
  return (row - 52) / 15;
}

}  // namespace

void burnScaleBar(Map& map, double minimum, double step, bool withFrame) {
  std::array<double, kBandSteps> values{};
  for (int b = 0; b < kBandSteps; ++b) {
    values[b] = storeDouble(static_cast<long double>(9 - b) * static_cast<long double>(step) +
                            static_cast<long double>(minimum));
  }
  for (int r = kBandFirstRow; r <= kBandLastRow; ++r) {
    const double value = values[bandStepOfRow(r)];
    for (int c = kBandFirstColumn; c <= kBandLastColumn; ++c) map[r][c] = value;
  }
  if (!withFrame) return;
  for (int r = kFrameFirstRow; r <= kFrameLastRow; ++r) {
    map[r][kFrameFirstColumn] = kFrameValue;
    map[r][kFrameLastColumn] = kFrameValue;
  }
  for (int c = kFrameFirstColumn; c <= kFrameLastColumn; ++c) {
    map[kFrameFirstRow][c] = kFrameValue;
    map[kFrameLastRow][c] = kFrameValue;
  }
}

void computeGFactorMap(const Map& snrMap, const Map& snrMapPI, Map& gFactorMap, double R, CellRange range) {
  // The root is taken where the first cell needs it, so that an R below zero
  // fails there, as the formula does, and not when no cell is computed.
  std::optional<long double> rootR;
  for (int i = range.first; i <= range.last; ++i) {
    for (int j = range.first; j <= range.last; ++j) {
      const double snrPI = snrMapPI[i][j];
      if (snrPI == 0.0) continue;
      if (!rootR) rootR = checkedSqrt(static_cast<long double>(R));
      const long double numerator = 100.0L * static_cast<long double>(snrMap[i][j]);
      const long double denominator = *rootR * static_cast<long double>(snrPI);
      gFactorMap[i][j] = storeDouble(checkedDiv(numerator, denominator));
    }
  }
}

}  // namespace snr
