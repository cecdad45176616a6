// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/roi.h"
#include "common/roi_statistics.h"

// ROIs placed from the phantom itself, as QA programmes place them: a centre
// ROI and four peripheral ones, found from the object in the image.
namespace measure {

// At a 256 matrix: the side of each ROI and how far the peripheral ones lie
// from the centre, diagonally, in rows and in columns. Other matrices scale
// both, rows by rows / 256 and columns by columns / 256.
inline constexpr int kAutoRoiSide = 20;
inline constexpr int kAutoRoiOffset = 40;
inline constexpr int kAutoRoiMatrix = 256;

// The object of one plane of rows x columns: the cells above Otsu's threshold
// (the split of the plane's finite values that best separates two classes),
// the largest 4-connected region of them, with its holes (darker features
// inside the object) filled. One byte a cell, 1 inside. Empty when the plane
// holds no two different finite values.
std::vector<std::uint8_t> objectOfPlane(std::span<const double> plane, int rows, int columns);

// The five ROIs "centre", "upper-left", "upper-right", "lower-left",
// "lower-right" about the centroid of the object, placed once for the whole
// volume: the object is found in every slice, the centroid is that of the
// cells that are object in every slice, and each ROI must lie inside the
// object of every slice. Raises snr::Failure naming path when no object is
// found or when an ROI would leave the object or the image.
std::vector<snr::NamedRoi> placeAutoRois(std::span<const double> values, const snr::Shape& shape,
                                         const std::string& path);

}  // namespace measure
