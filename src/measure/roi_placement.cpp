// SPDX-License-Identifier: Apache-2.0
#include "roi_placement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>

#include "common/errors.h"
#include "common/messages.h"

namespace measure {

namespace {

// Otsu's threshold of the finite values: the split of the sorted values that
// maximises the between-class variance, half-way between the two values it
// falls between. False when there are not two different values.
bool otsuThreshold(std::span<const double> plane, double& threshold) {
  std::vector<double> values;
  values.reserve(plane.size());
  for (const double value : plane) {
    // NaN has no place in a sort order and an infinity would spoil the sums below, so both are
    // dropped first.
    if (std::isfinite(value)) values.push_back(value);
  }
  std::sort(values.begin(), values.end());
  // The values are sorted, so equal ends mean that all are equal and there is no split to find.
  // threshold is then left as the caller set it.
  if (values.size() < 2 || values.front() == values.back()) return false;
  long double total = 0;
  for (const double value : values) total += value;
  const auto n = static_cast<long double>(values.size());
  long double below = 0;
  // The between-class variance is zero or more, so the first real split beats -1 and threshold is
  // set whenever true is returned.
  long double best = -1;
  for (std::size_t k = 1; k < values.size(); ++k) {
    below += values[k - 1];
    // A split between equal values would put the same value in both classes. below has already
    // taken the value in, so the skip comes after the addition.
    if (values[k - 1] == values[k]) continue;
    const auto lower = static_cast<long double>(k);
    const long double upper = n - lower;
    const long double difference = below / lower - (total - below) / upper;
    // For 1, 1, 5, 9: the split after the second value has means 1 and 7, so 2 * 2 * 36 = 144; the
    // split after the third has 7/3 and 9, so about 133. The first wins and the threshold is (1 +
    // 5) / 2 = 3.
    const long double between = lower * upper * difference * difference;
    // Strictly greater, so the lowest of equally good splits is kept.
    if (between > best) {
      best = between;
      threshold = static_cast<double>((static_cast<long double>(values[k - 1]) + values[k]) / 2);
    }
  }
  return true;
}

// Labels the 4-connected region of the cells where inside holds, from start;
// returns its cells.
std::vector<std::size_t> regionFrom(std::size_t start, const std::vector<std::uint8_t>& inside,
                                    std::vector<std::uint8_t>& seen, int rows, int columns) {
  std::vector<std::size_t> region;
  std::deque<std::size_t> queue{start};
  // Cells are marked when they are queued, not when they are taken out, so that a cell with
  // several neighbours in the region enters the queue once. The start itself is not tested against
  // inside or seen: both callers do that first.
  seen[start] = 1;
  while (!queue.empty()) {
    const std::size_t cell = queue.front();
    queue.pop_front();
    region.push_back(cell);
    // Cells are numbered row by row: with 5 columns, cell 13 is row 2, column 3.
    const int r = static_cast<int>(cell / static_cast<std::size_t>(columns));
    const int c = static_cast<int>(cell % static_cast<std::size_t>(columns));
    const auto visit = [&](int rr, int cc) {
      // Must come before the index is formed: column -1 or column columns would otherwise turn
      // into a cell of the neighbouring row, and the region would wrap round the edge of the
      // plane.
      if (rr < 0 || cc < 0 || rr >= rows || cc >= columns) return;
      const std::size_t next =
          static_cast<std::size_t>(rr) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(cc);
      if (seen[next] || !inside[next]) return;
      seen[next] = 1;
      queue.push_back(next);
    };
    visit(r - 1, c);
    visit(r + 1, c);
    visit(r, c - 1);
    visit(r, c + 1);
  }
  return region;
}

std::string roiText(const snr::Roi& roi) {
  return std::to_string(roi.firstRow) + "," + std::to_string(roi.firstColumn) + "," + std::to_string(roi.lastRow) +
         "," + std::to_string(roi.lastColumn);
}

}  // namespace

// Works on flat masks of one byte a cell in row order, so plane must hold rows * columns values.
// regionFrom serves twice: over the bright cells to find the object, then over everything else to
// find what lies outside it.
std::vector<std::uint8_t> objectOfPlane(std::span<const double> plane, int rows, int columns) {
  double threshold = 0;
  if (!otsuThreshold(plane, threshold)) return {};
  const std::size_t cells = plane.size();
  std::vector<std::uint8_t> above(cells, 0);
  // The finite test matters for positive infinity, which would pass the comparison; a cell that is
  // not finite can enter the object only as a filled hole.
  for (std::size_t k = 0; k < cells; ++k) above[k] = std::isfinite(plane[k]) && plane[k] > threshold ? 1 : 0;

  // The largest region of the cells above the threshold. 4-connected, so
  // that noise cells touching the object at a corner do not join it.
  std::vector<std::uint8_t> seen(cells, 0);
  std::vector<std::size_t> largest;
  for (std::size_t k = 0; k < cells; ++k) {
    if (!above[k] || seen[k]) continue;
    std::vector<std::size_t> region = regionFrom(k, above, seen, rows, columns);
    // Of regions of equal size the first in row order is kept.
    if (region.size() > largest.size()) largest = std::move(region);
  }
  std::vector<std::uint8_t> object(cells, 0);
  for (const std::size_t k : largest) object[k] = 1;

  // Its holes filled: whatever the outside does not reach from the border.
  std::vector<std::uint8_t> outside(cells, 0);
  std::vector<std::uint8_t> open(cells, 0);
  // Open cells are all those outside the largest region, so smaller bright regions count as
  // background here, too.
  for (std::size_t k = 0; k < cells; ++k) open[k] = object[k] ? 0 : 1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Only border cells start a fill. Background that no fill reaches is enclosed by the object.
      if (r != 0 && c != 0 && r != rows - 1 && c != columns - 1) continue;
      const std::size_t k =
          static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c);
      // Only the marks left in outside are wanted; the returned list of cells is dropped.
      if (open[k] && !outside[k]) regionFrom(k, open, outside, rows, columns);
    }
  }
  // Takes the object and its holes in one step. A ring of 8 cells around a dark one in the middle
  // of a 5 x 5 plane: the 16 border cells are outside, the other 9 become the object. The fill is
  // 4-connected, so a hole that meets the outside only at a corner is filled as well.
  for (std::size_t k = 0; k < cells; ++k) object[k] = outside[k] ? 0 : 1;
  return object;
}

// Runs in three steps: the object of each slice, the centroid of the cells they share, then five
// rectangles about it checked against each slice. values holds the slices one after the other,
// rows * columns values each. One failing ROI fails the whole placement; no partial list is
// returned.
std::vector<snr::NamedRoi> placeAutoRois(std::span<const double> values, const snr::Shape& shape,
                                         const std::string& path) {
  const auto plane = static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.columns);
  std::vector<std::vector<std::uint8_t>> objects;
  std::vector<std::uint8_t> everywhere(plane, 1);
  for (int s = 0; s < shape.slices; ++s) {
    objects.push_back(
        objectOfPlane(values.subspan(static_cast<std::size_t>(s) * plane, plane), shape.rows, shape.columns));
    const std::vector<std::uint8_t>& object = objects.back();
    if (object.empty()) throw snr::Failure(path, snr::messages::noObjectFound(s + 1));
    // Both sides hold 0 or 1, so this keeps the cells that are object in all slices so far.
    for (std::size_t k = 0; k < plane; ++k) everywhere[k] &= object[k];
  }
  long double rowSum = 0, columnSum = 0;
  std::size_t count = 0;
  for (std::size_t k = 0; k < plane; ++k) {
    if (!everywhere[k]) continue;
    rowSum += static_cast<long double>(k / static_cast<std::size_t>(shape.columns));
    columnSum += static_cast<long double>(k % static_cast<std::size_t>(shape.columns));
    ++count;
  }
  // Each slice has an object, but they share no cell. The division by count below needs this
  // check; 0 stands in the message in place of a slice number, which counts from 1.
  if (count == 0) throw snr::Failure(path, snr::messages::noObjectFound(0));
  const double centreRow = static_cast<double>(rowSum / count);
  const double centreColumn = static_cast<double>(columnSum / count);

  const auto scaled = [](int length, int cells) {
    // Rounds to the nearest whole cell, halves upwards, and gives at least 1 so that an ROI on a
    // tiny matrix still has a cell. At 128 rows the side is 20 * 128 / 256 = 10 and the offset 20.
    return std::max(1, static_cast<int>(std::floor(static_cast<double>(length) * cells / kAutoRoiMatrix + 0.5)));
  };
  const int sideRows = scaled(kAutoRoiSide, shape.rows);
  const int sideColumns = scaled(kAutoRoiSide, shape.columns);
  const int offsetRows = scaled(kAutoRoiOffset, shape.rows);
  const int offsetColumns = scaled(kAutoRoiOffset, shape.columns);
  // The ROI whose centre is the centroid moved by (rows, columns).
  const auto around = [&](int rows, int columns) {
    // An ROI of n rows has its centre (n - 1) / 2 below its first row. For a centroid at 127.5 and
    // 20 rows: floor(127.5 - 9.5 + 0.5) = 118, so rows 118 to 137, whose middle is 127.5 again.
    const int firstRow = static_cast<int>(std::floor(centreRow + rows - (sideRows - 1) / 2.0 + 0.5));
    const int firstColumn = static_cast<int>(std::floor(centreColumn + columns - (sideColumns - 1) / 2.0 + 0.5));
    return snr::Roi{firstRow, firstColumn, firstRow + sideRows - 1, firstColumn + sideColumns - 1};
  };
  const std::vector<snr::NamedRoi> rois{
      {"centre", around(0, 0)},
      {"upper-left", around(-offsetRows, -offsetColumns)},
      {"upper-right", around(-offsetRows, offsetColumns)},
      {"lower-left", around(offsetRows, -offsetColumns)},
      {"lower-right", around(offsetRows, offsetColumns)},
  };
  for (const snr::NamedRoi& named : rois) {
    const snr::Roi& roi = named.roi;
    // Comes before the object test because that one indexes the mask with these rows and columns.
    // Last rows and columns belong to the ROI, hence >=.
    if (roi.firstRow < 0 || roi.firstColumn < 0 || roi.lastRow >= shape.rows || roi.lastColumn >= shape.columns) {
      throw snr::Failure(path, snr::messages::autoRoiLeavesImage(named.name, roiText(roi)));
    }
    for (int s = 0; s < shape.slices; ++s) {
      const std::vector<std::uint8_t>& object = objects[static_cast<std::size_t>(s)];
      for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
        for (int c = roi.firstColumn; c <= roi.lastColumn; ++c) {
          // Tests each cell, not just the corners: the object may be concave, and even the
          // centroid need not lie inside it.
          if (!object[static_cast<std::size_t>(r) * static_cast<std::size_t>(shape.columns) +
                      static_cast<std::size_t>(c)]) {
            throw snr::Failure(path, snr::messages::autoRoiLeavesObject(named.name, roiText(roi), s + 1));
          }
        }
      }
    }
  }
  return rois;
}

}  // namespace measure
