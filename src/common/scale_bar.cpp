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

void burnScaleBar(Map& map, double minimum, double step, bool withFrame) {
  std::array<double, kBandValues> values{};
  for (int b = 0; b < kBandValues; ++b) {
    values[b] = storeDouble(static_cast<long double>(kBandSteps - 1 - b) * static_cast<long double>(step) +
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

}  // namespace snr
