// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

namespace output {

// A PNG file's picture as libpng reads it, in the file's own format, without
// conversion.
struct DecodedPng {
  int width = 0;
  int height = 0;
  int channels = 0;                  // 1: 8-bit grey, 3: 8-bit RGB, 0: anything else or unreadable
  std::vector<std::uint8_t> pixels;  // row after row
};
DecodedPng decodePng(const std::vector<std::uint8_t>& bytes);

}  // namespace output
