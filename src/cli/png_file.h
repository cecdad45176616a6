// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

#include "common/render.h"

namespace cli {

// The picture as the bytes of a PNG file: 256 x 256, 8-bit grey, each pixel
// the grey level the renderer wrote into it. Needs no display.
std::vector<std::uint8_t> encodeGreyPng(const snr::Bitmap24& bitmap);

}  // namespace cli
