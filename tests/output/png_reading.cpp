// SPDX-License-Identifier: Apache-2.0
#include "png_reading.h"

#include <gtest/gtest.h>

#include <png.h>

namespace output {

// Reads the header first, checks the format, then fetches the pixels in one call, using libpng's
// png_image interface. Each failure is added to the running test and returns the default
// DecodedPng, so a caller can recognise it by channels being 0.
DecodedPng decodePng(const std::vector<std::uint8_t>& bytes) {
  DecodedPng decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    ADD_FAILURE() << "libpng does not read the file: " << image.message;
    return decoded;
  }
  // Our pictures are 8-bit grey or RGB; read in that format nothing is
  // converted.
  if (image.format != PNG_FORMAT_GRAY && image.format != PNG_FORMAT_RGB) {
    ADD_FAILURE() << "not 8-bit grey or RGB: format " << image.format;
    // png_image_finish_read, which would release libpng's read state, is not reached on this path,
    // so it is released here.
    png_image_free(&image);
    return decoded;
  }
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "libpng does not read the pixels: " << image.message;
    return decoded;
  }
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  decoded.channels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(image.format));
  decoded.pixels = std::move(pixels);
  return decoded;
}

}  // namespace output
