// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>

#include "map.h"

namespace snr {

// The scale band: rows 53..202, columns 235..250, in steps of 15 rows
// counted from the frame's top row 52. Row r belongs to step
// b = floor((r - 52) / 15) and holds (9 - b) * step + minimum: the top step
// (14 rows) holds the largest value, the ten steps b = 0..9 are those the
// legend names, and row 202 alone (b = 10) holds minimum - step.
inline constexpr int kBandStepRows = 15;
inline constexpr int kBandSteps = 10;
inline constexpr int kBandFirstRow = 53;
inline constexpr int kBandLastRow = 202;
inline constexpr int kBandFirstColumn = 235;
inline constexpr int kBandLastColumn = 250;
// The frame of 300.0 on the outline of rows 52..203, columns 234..251.
inline constexpr int kFrameFirstRow = 52;
inline constexpr int kFrameLastRow = 203;
inline constexpr int kFrameFirstColumn = 234;
inline constexpr int kFrameLastColumn = 251;
inline constexpr double kFrameValue = 300.0;

// Writes the band with the given minimum and step into map and, when
// withFrame, then the frame. Each band value is formed in extended precision
// and stored as a double. All values are checked before the first cell is
// written, so a setting whose band overflows a double raises
// FloatError::Overflow and leaves the map untouched.
// The cells are those of one 256 x 256 plane, row after row.
void burnScaleBar(std::span<double, kMapCells> cells, double minimum, double step, bool withFrame);
inline void burnScaleBar(Map& map, double minimum, double step, bool withFrame) {
  burnScaleBar(std::span<double, kMapCells>(map[0].data(), kMapCells), minimum, step, withFrame);
}

}  // namespace snr
