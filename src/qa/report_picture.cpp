// SPDX-License-Identifier: Apache-2.0
#include "report_picture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "colour_map.h"
#include "common/messages.h"
#include "output/png_file.h"

namespace qa {

namespace {

// Every g-factor map gets this one fixed scale, so the same colour means the same value in each of
// them, whatever the map holds.
constexpr double kGFactorLow = 0.8;
constexpr double kGFactorHigh = 2.0;
// Ends the scale below the top hundredth of the values, so a few extreme cells do not push the
// rest into the darkest colours.
constexpr double kUpperPercentile = 0.99;
constexpr Rgb kGap{40, 40, 40};

// The ROI's rows and columns inside a slice; empty (first > last) when it
// lies outside.
struct Cells {
  // Both ends are inclusive: equal first and last is one row or column.
  int firstRow, lastRow, firstColumn, lastColumn;
  bool empty() const { return firstRow > lastRow || firstColumn > lastColumn; }
};

// Limits the ROI to the slice without reordering its ends. With 8 rows, an ROI of rows -2 to 3
// becomes 0 to 3, while rows 10 to 12 become 10 to 7, which empty() reports.
Cells clip(const Roi& roi, const input::VolumeGeometry& geometry) {
  return {std::max(roi.firstRow, 0), std::min(roi.lastRow, geometry.rows - 1), std::max(roi.firstColumn, 0),
          std::min(roi.lastColumn, geometry.columns - 1)};
}

// The map's values, which must fill the geometry.
std::span<const double> filledValues(const MapResult& map, const input::VolumeGeometry& geometry) {
  // A map without values counts as an empty one, so it fails the size check below unless the
  // geometry has no cells either. The span points into the map, which must outlive it.
  const std::span<const double> values = map.values ? std::span<const double>(*map.values) : std::span<const double>();
  if (values.size() != geometry.cells()) {
    throw std::invalid_argument(snr::messages::mapDoesNotFill(map.id()).english);
  }
  return values;
}

}  // namespace

// A negative slice takes all slices; one past the last gives no values. Non-finite cells are left
// out, so the result can be shorter than the ROI and positions in it do not map back to cells.
std::vector<double> roiValues(const MapResult& map, const input::VolumeGeometry& geometry, const Roi& roi, int slice) {
  const std::span<const double> cellsOf = filledValues(map, geometry);
  const Cells cells = clip(roi, geometry);
  std::vector<double> values;
  if (cells.empty()) return values;
  const std::size_t plane = static_cast<std::size_t>(geometry.rows) * geometry.columns;
  const int first = slice < 0 ? 0 : slice;
  const int last = slice < 0 ? geometry.slices - 1 : std::min(slice, geometry.slices - 1);
  for (int s = first; s <= last; ++s) {
    for (int i = cells.firstRow; i <= cells.lastRow; ++i) {
      // Cells are stored slice by slice, then row by row. With 4 rows and 5 columns, row 2 of
      // slice 1 starts at 20 + 10 = 30.
      const std::size_t line = s * plane + static_cast<std::size_t>(i) * geometry.columns;
      for (int j = cells.firstColumn; j <= cells.lastColumn; ++j) {
        const double value = cellsOf[line + j];
        if (std::isfinite(value)) values.push_back(value);
      }
    }
  }
  return values;
}

// A cell that lies in two overlapping ROIs is counted twice.
std::vector<double> roiValues(const MapResult& map, const input::VolumeGeometry& geometry, std::span<const Roi> rois) {
  std::vector<double> values;
  for (const Roi& roi : rois) {
    const std::vector<double> some = roiValues(map, geometry, roi);
    values.insert(values.end(), some.begin(), some.end());
  }
  return values;
}

// Sorts the caller's vector in place and interpolates between neighbours; q must lie in 0 to 1 and
// the values must not be NaN, which would break the sort. For 1, 2, 3, 4 and q = 0.99 the position
// is 2.97, giving 3 + 0.97 = 3.97.
double quantile(std::vector<double>& values, double q) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(position));
  // At q = 1 the position is the last element, which has no neighbour above.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * fraction;
}

DisplayRange displayRange(const MapResult& map, const input::VolumeGeometry& geometry, std::span<const Roi> rois) {
  if (map.gFactor()) {
    return {kGFactorLow, kGFactorHigh, snr::messages::gFactorRange()};
  }
  std::vector<double> values = roiValues(map, geometry, rois);
  // Without a finite value in the ROIs, the scale comes from the whole slice area instead.
  if (values.empty()) values = roiValues(map, geometry, Roi{0, 0, geometry.rows - 1, geometry.columns - 1});
  const double lowest = values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
  // The scale starts at zero unless there are negative values, so a map of 50 to 60 is not
  // stretched over all colours.
  const double low = std::min(0.0, lowest);
  double high = values.empty() ? 1.0 : quantile(values, kUpperPercentile);
  // A constant map, or one whose ROI is all at or below zero.
  if (!(high > low)) high = low + std::max(1.0, std::fabs(low));
  // High is above low by now, which renderMap needs because it divides by the difference. Values
  // all -5 give -5 to 0, values all 0 give 0 to 1.
  return {low, high, snr::messages::percentileRange()};
}

MosaicLayout mosaicLayout(const input::VolumeGeometry& geometry) {
  MosaicLayout layout;
  const int slices = std::max(geometry.slices, 1);
  // Near-square grid: 10 slices give 4 columns and (10 + 3) / 4 = 3 rows.
  layout.tileColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(slices))));
  layout.tileRows = (slices + layout.tileColumns - 1) / layout.tileColumns;
  const auto size = [](int count, int cells, int step) {
    return count * ((cells + step - 1) / step) + (count - 1) * kMosaicGap;
  };
  // One step serves both directions, so cells keep their proportions; it grows until width and
  // height both fit.
  while (size(layout.tileColumns, geometry.columns, layout.step) > kMosaicMaxPixels ||
         size(layout.tileRows, geometry.rows, layout.step) > kMosaicMaxPixels) {
    ++layout.step;
  }
  layout.tileWidth = (geometry.columns + layout.step - 1) / layout.step;
  layout.tileHeight = (geometry.rows + layout.step - 1) / layout.step;
  return layout;
}

Picture renderMap(const MapResult& map, const input::VolumeGeometry& geometry, std::span<const Roi> rois,
                  const DisplayRange& range) {
  const std::span<const double> values = filledValues(map, geometry);
  const MosaicLayout layout = mosaicLayout(geometry);
  Picture picture;
  picture.width = layout.tileColumns * layout.tileWidth + (layout.tileColumns - 1) * kMosaicGap;
  picture.height = layout.tileRows * layout.tileHeight + (layout.tileRows - 1) * kMosaicGap;
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  const auto put = [&picture](int x, int y, Rgb colour) {
    std::uint8_t* pixel = picture.rgb.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
    pixel[0] = colour.r;
    pixel[1] = colour.g;
    pixel[2] = colour.b;
  };
  // Gaps and the unused tiles after the last slice are never drawn again and keep this colour.
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) put(x, y, kGap);
  }

  std::vector<Cells> clipped;
  // Clipping first puts the outline on the slice's edge where an ROI reaches beyond it.
  for (const Roi& roi : rois) clipped.push_back(clip(roi, geometry));
  const double span = range.high - range.low;
  const std::size_t plane = static_cast<std::size_t>(geometry.rows) * geometry.columns;
  const int step = layout.step;
  // A pixel stands for the cells step x step from (row, column); it is on
  // the ROI's border when those take in a border cell of the ROI.
  const auto covers = [step](int first, int line) { return line >= first && line < first + step; };
  for (int s = 0; s < geometry.slices; ++s) {
    const int left = (s % layout.tileColumns) * (layout.tileWidth + kMosaicGap);
    const int top = (s / layout.tileColumns) * (layout.tileHeight + kMosaicGap);
    for (int y = 0; y < layout.tileHeight; ++y) {
      const int i = y * step;
      for (int x = 0; x < layout.tileWidth; ++x) {
        const int j = x * step;
        // The pixel shows the first cell of its block, not a mean. Tile sizes round up, but the
        // index stays inside: 10 columns at step 3 give 4 pixels, the last reading column 9.
        const double value = values[s * plane + static_cast<std::size_t>(i) * geometry.columns + j];
        bool border = false;
        for (const Cells& cells : clipped) {
          const bool rowsMeet = !cells.empty() && i + step - 1 >= cells.firstRow && i <= cells.lastRow;
          const bool columnsMeet = !cells.empty() && j + step - 1 >= cells.firstColumn && j <= cells.lastColumn;
          // The block must also meet the ROI in both directions; covers alone would run the border
          // lines across the whole tile.
          border = border || (rowsMeet && columnsMeet &&
                              (covers(i, cells.firstRow) || covers(i, cells.lastRow) || covers(j, cells.firstColumn) ||
                               covers(j, cells.lastColumn)));
        }
        Rgb colour = kNoValue;
        // The outline goes over any value, even a missing one.
        if (border) {
          colour = kRoiOutline;
        } else if (std::isfinite(value)) {
          colour = viridisAt((value - range.low) / span);
        }
        put(left + x, top + y, colour);
      }
    }
  }
  return picture;
}

std::vector<std::uint8_t> encodeRgbPng(const Picture& picture) {
  return output::encodeRgbPng(picture.rgb, picture.width, picture.height);
}

}  // namespace qa
