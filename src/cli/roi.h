// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace cli {

// The cells the statistics are taken over in every slice: rows
// firstRow..lastRow and columns firstColumn..lastColumn, all inclusive.
struct Roi {
  int firstRow = 0;
  int firstColumn = 0;
  int lastRow = 255;
  int lastColumn = 255;
  bool operator==(const Roi&) const = default;
};

// The whole of a plane of rows x columns.
inline Roi wholePlane(int rows, int columns) { return {0, 0, rows - 1, columns - 1}; }

}  // namespace cli
