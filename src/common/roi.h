// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace snr {

// The cells the statistics are taken over in every slice: rows
// firstRow..lastRow and columns firstColumn..lastColumn, all inclusive.
struct Roi {
  int firstRow = 0;
  int firstColumn = 0;
  int lastRow = 255;
  int lastColumn = 255;
  bool operator==(const Roi&) const = default;
};

// A ROI with the name the outputs give it: "centre", "upper-left", ... for
// the ROIs placed on the phantom, the user's own name, "roi1", "roi2", ...
// for unnamed ones, "roi" for a run's single unnamed ROI.
struct NamedRoi {
  std::string name;
  Roi roi;
  bool operator==(const NamedRoi&) const = default;
};

// The name of a run's single unnamed ROI, and of the figures formed over
// every ROI of a run together.
inline constexpr char kSingleRoiName[] = "roi";
inline constexpr char kOverallName[] = "overall";

// The whole of a plane of rows x columns.
inline Roi wholePlane(int rows, int columns) { return {0, 0, rows - 1, columns - 1}; }

}  // namespace snr
