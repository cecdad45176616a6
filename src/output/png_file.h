// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace output {

// The rows of a picture, asked for one at a time from the top: row(r) gives
// the bytes of row r (width pixels), which need only stay valid until the
// next call. What it raises is passed on.
using PngRows = std::function<std::span<const std::uint8_t>(int row)>;

// A grey picture of width x height bytes as the bytes of a PNG file (8-bit
// grey), written fast rather than small. Needs no display.
std::vector<std::uint8_t> encodeGreyPng(int width, int height, const PngRows& rows);
// The same of the width x height bytes of grey, row after row (raises
// std::invalid_argument when grey holds fewer).
std::vector<std::uint8_t> encodeGreyPng(std::span<const std::uint8_t> grey, int width, int height);

// A colour picture of width x height pixels of three bytes each (red, green,
// blue), row after row, as the bytes of a PNG file, written small rather than
// fast (std::invalid_argument when rgb holds fewer bytes).
//
// All raise snr::Failure, with libpng's reason, when it refuses the picture;
// nothing is left behind.
std::vector<std::uint8_t> encodeRgbPng(std::span<const std::uint8_t> rgb, int width, int height);

}  // namespace output
