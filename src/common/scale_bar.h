#pragma once

#include "map.h"

namespace snr {

// The scale band: rows 53..202, columns 235..250. Row r belongs to step
// b = floor((r - 52) / 15) and holds (9 - b) * step + minimum, so the top step
// (14 rows) holds the largest value and row 202 alone holds minimum - step.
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
void burnScaleBar(Map& map, double minimum, double step, bool withFrame);

// The cells a program's g-factor map covers: rows and columns first..last.
struct CellRange {
  int first;
  int last;
};
inline constexpr CellRange kWholeMap{0, kMapSize - 1};

// gFactorMap[i][j] := (100 * snrMap[i][j]) / (sqrt(R) * snrMapPI[i][j]) over
// the range, in extended precision, stored as a double: the g-factor times
// 100. Cells where snrMapPI is exactly 0.0 keep their value. An R of zero or
// below raises the FloatError of the division or the root at the first cell
// that is computed, before any cell is written.
void computeGFactorMap(const Map& snrMap, const Map& snrMapPI, Map& gFactorMap, double R, CellRange range);

}  // namespace snr
