// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace snr {

// Every image and every result is a 256 x 256 grid of doubles, row after row:
// map[r][c] is row r (top to bottom) and column c (left to right).
inline constexpr int kMapSize = 256;
inline constexpr int kMapCells = kMapSize * kMapSize;

using MapRow = std::array<double, kMapSize>;
using Map = std::array<MapRow, kMapSize>;

// The trailing pixel block of an image file: 65536 signed 16-bit samples in
// file order, sample k belonging to row k / 256, column k % 256.
using PixelBlock = std::array<std::int16_t, kMapCells>;

// The cells of a map, row after row: the view the engines and the g-factor
// step take of the windows' Maps.
inline std::span<double> cellsOf(Map& map) { return {map[0].data(), static_cast<std::size_t>(kMapCells)}; }
inline std::span<const double> cellsOf(const Map& map) { return {map[0].data(), static_cast<std::size_t>(kMapCells)}; }

inline void fillMap(Map& map, double value) {
  for (auto& row : map) row.fill(value);
}

}  // namespace snr
