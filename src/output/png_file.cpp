// SPDX-License-Identifier: Apache-2.0
#include "png_file.h"

#include <string>

#include <png.h>

#include "common/errors.h"
#include "common/messages.h"

namespace output {

namespace {

// The simplified interface keeps the library's messages in the image record
// instead of printing them. fast: no row filters and a low zlib level.
std::vector<std::uint8_t> encodePng(const std::uint8_t* samples, int width, int height, png_uint_32 format,
                                    int bytesPerPixel, bool fast) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.flags = fast ? PNG_IMAGE_FLAG_FAST : 0;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = bytes.size();
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, samples, width * bytesPerPixel, nullptr) == 0) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw snr::Failure({}, snr::messages::pngNotEncoded(reason));
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> encodeGreyPng(const std::vector<std::uint8_t>& grey, int width, int height) {
  // The map pictures are previews written on every run: speed counts more
  // than size.
  return encodePng(grey.data(), width, height, PNG_FORMAT_GRAY, 1, true);
}

std::vector<std::uint8_t> encodeRgbPng(const std::vector<std::uint8_t>& rgb, int width, int height) {
  // Embedded in a page that is kept and mailed: size counts more.
  return encodePng(rgb.data(), width, height, PNG_FORMAT_RGB, 3, false);
}

}  // namespace output
