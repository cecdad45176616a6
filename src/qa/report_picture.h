// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/messages.h"
#include "run_record.h"

// The pictures of the report: a map in colour, its slices side by side, the
// ROI outlined on each.
namespace qa {

// The values a colour map spans, and why these.
struct DisplayRange {
  double low = 0.0;
  double high = 1.0;
  snr::messages::Text reason;  // a sentence for the report
};

using measure::MapResult;

// The maps of these functions are a run's, of the run's geometry; their
// values must fill it (std::invalid_argument otherwise).

// The finite values of map inside roi (clipped to the slice), of one slice
// or, with slice -1, of all; slice after slice, row after row.
std::vector<double> roiValues(const MapResult& map, const input::VolumeGeometry& geometry, const Roi& roi,
                              int slice = -1);
// Those of every ROI, one after the other.
std::vector<double> roiValues(const MapResult& map, const input::VolumeGeometry& geometry, std::span<const Roi> rois);

// The q-quantile (0..1) of values, linear between neighbours; NaN when
// values is empty. Sorts values.
double quantile(std::vector<double>& values, double q);

// The display range of a map:
// - a g-factor map spans 0.8..2.0 in every report, so that the same colour
//   means the same g from week to week and coil to coil: 1 is the ideal,
//   values below 1 are noise in the estimate, and above 2 a reconstruction
//   has failed whatever the exact figure;
// - every other map spans 0 to the 99th percentile of its ROI values (below
//   0 only when the ROI goes below 0): a ratio scale, so half the colour is
//   half the SNR, and a few hot cells do not squeeze the rest into one
//   colour.
DisplayRange displayRange(const MapResult& map, const input::VolumeGeometry& geometry, std::span<const Roi> rois);

// An RGB picture, row after row, three bytes a pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// How the slices of a volume are laid out in a mosaic: columns x rows
// tiles, slice after slice along the rows, kMosaicGap pixels apart. A
// mosaic wider or taller than kMosaicMaxPixels at one pixel a cell shows
// every step-th cell of every step-th row instead, so that a report of a
// large volume stays a file a browser opens (the page shows the pictures
// smaller than that anyway).
struct MosaicLayout {
  int tileColumns = 1;
  int tileRows = 1;
  int step = 1;       // cells per pixel along rows and columns
  int tileWidth = 0;  // pixels
  int tileHeight = 0;
};
inline constexpr int kMosaicGap = 2;
inline constexpr int kMosaicMaxPixels = 1536;
MosaicLayout mosaicLayout(const input::VolumeGeometry& geometry);

// The map in viridis over range, one pixel per cell (or per step-th cell),
// its slices as a mosaic (a single slice is the picture alone), the pixels
// on the border of each ROI in kRoiOutline, cells without a finite value in kNoValue and the gaps
// between tiles dark grey. Raises std::invalid_argument when the values do
// not fill the geometry.
Picture renderMap(const MapResult& map, const input::VolumeGeometry& geometry, std::span<const Roi> rois,
                  const DisplayRange& range);

// The picture as the bytes of an 8-bit RGB PNG file. Raises snr::Failure
// when libpng refuses it.
std::vector<std::uint8_t> encodeRgbPng(const Picture& picture);

}  // namespace qa
