// SPDX-License-Identifier: Apache-2.0
#include "output/map_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/render.h"
#include "png_reading.h"
#include "support/test_files.h"

namespace output {
namespace {

using test_support::TempDir;

// Values that differ from cell to cell and slice to slice, with fractions,
// below the window and above it.
std::vector<double> volumeValues(const input::VolumeGeometry& geometry) {
  std::vector<double> values(geometry.cells());
  std::uint32_t state = 12345;
  for (double& value : values) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<double>(state >> 22) * 0.5 - 60.25;  // -60.25 .. 451.25
  }
  return values;
}

// The picture file mapFiles gives for the map, written and read back.
DecodedPng writtenPicture(const MapToWrite& map) {
  TempDir dir;
  for (const OutputFile& file : mapFiles(map, {})) {
    if (file.name != map.name + ".png") continue;
    file.write(dir.file("picture.png"));
    return decodePng(test_support::readBytes(dir.file("picture.png")));
  }
  ADD_FAILURE() << "no picture";
  return {};
}

// Each slice drawn through the window as a tile of its own, the tiles
// across and down as the window's mosaic lays them out, black where a row of
// tiles has no slice.
TEST(MapPictureTest, TilesAreTheSlicesAsTheWindowDrawsThem) {
  const struct {
    int slices;
    int rows;
    int columns;
    int across;
    int down;
  } layouts[] = {
      {1, 256, 256, 1, 1}, {1, 3, 7, 1, 1}, {2, 5, 3, 2, 1}, {5, 4, 6, 3, 2}, {20, 6, 5, 5, 4}, {20, 256, 256, 5, 4},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(testing::Message() << layout.slices << " slices of " << layout.rows << " x " << layout.columns);
    MapToWrite map;
    map.name = "snrMap";
    map.window = {.WL = 150, .WW = 301};
    map.geometry = {.columns = layout.columns, .rows = layout.rows, .slices = layout.slices};
    map.stored = std::make_shared<const std::vector<double>>(volumeValues(map.geometry));
    map.values = map.stored;

    const DecodedPng picture = writtenPicture(map);
    const int width = layout.across * layout.columns;
    ASSERT_EQ(picture.channels, 1);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, layout.down * layout.rows);
    std::vector<std::uint8_t> expected(picture.pixels.size(), 0);
    for (int s = 0; s < layout.slices; ++s) {
      const int left = (s % layout.across) * layout.columns;
      const int top = (s / layout.across) * layout.rows;
      for (int r = 0; r < layout.rows; ++r) {
        for (int c = 0; c < layout.columns; ++c) {
          const double value = (*map.stored)[(static_cast<std::size_t>(s) * layout.rows + r) * layout.columns + c];
          expected[static_cast<std::size_t>(top + r) * width + left + c] = snr::greyLevel(value, map.window);
        }
      }
    }
    EXPECT_EQ(picture.pixels, expected);
    // Clamped at both ends, with levels between.
    EXPECT_EQ(*std::min_element(expected.begin(), expected.end()), 0);
    EXPECT_EQ(*std::max_element(expected.begin(), expected.end()), 255);
  }
}

}  // namespace
}  // namespace output
