// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

namespace output {

// A grey picture of width x height bytes, row after row, as the bytes of a
// PNG file (8-bit grey), written fast rather than small. Needs no display.
std::vector<std::uint8_t> encodeGreyPng(const std::vector<std::uint8_t>& grey, int width, int height);

// A colour picture of width x height pixels of three bytes each (red, green,
// blue), as the bytes of a PNG file at the library's usual compression.
//
// Both raise snr::Failure, with libpng's reason, when it refuses the picture.
std::vector<std::uint8_t> encodeRgbPng(const std::vector<std::uint8_t>& rgb, int width, int height);

}  // namespace output
