// SPDX-License-Identifier: Apache-2.0
#include "scale_bar.h"

#include <array>

#include "numbers.h"

namespace snr {

namespace {

// The ten steps and row 202 below them.
constexpr int kBandValues = kBandSteps + 1;

int bandStepOfRow(int row) {
  // row - kFrameFirstRow is positive in the band, so integer division is the floor.
  return (row - kFrameFirstRow) / kBandStepRows;
}

}  // namespace

void burnScaleBar(std::span<double, kMapCells> cells, double minimum, double step, bool withFrame) {
  const auto at = [&cells](int r, int c) -> double& { return cells[static_cast<std::size_t>(r * kMapSize + c)]; };
  std::array<double, kBandValues> values{};
  for (int b = 0; b < kBandValues; ++b) {
    values[b] = storeDouble(static_cast<long double>(kBandSteps - 1 - b) * static_cast<long double>(step) +
                            static_cast<long double>(minimum));
  }
  for (int r = kBandFirstRow; r <= kBandLastRow; ++r) {
    const double value = values[bandStepOfRow(r)];
    for (int c = kBandFirstColumn; c <= kBandLastColumn; ++c) at(r, c) = value;
  }
  if (!withFrame) return;
  for (int r = kFrameFirstRow; r <= kFrameLastRow; ++r) {
    at(r, kFrameFirstColumn) = kFrameValue;
    at(r, kFrameLastColumn) = kFrameValue;
  }
  for (int c = kFrameFirstColumn; c <= kFrameLastColumn; ++c) {
    at(kFrameFirstRow, c) = kFrameValue;
    at(kFrameLastRow, c) = kFrameValue;
  }
}

}  // namespace snr
