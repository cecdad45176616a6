// SPDX-License-Identifier: Apache-2.0
#include "png_file.h"

#include <stdexcept>
#include <string>

#include <png.h>

namespace cli {

std::vector<std::uint8_t> encodeGreyPng(const snr::Bitmap24& bitmap) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(snr::kMapCells));
  for (int i = 0; i < snr::kMapSize; ++i) {
    // The renderer writes the same grey into all three bytes of a pixel.
    const std::uint8_t* pixels = bitmap.data() + static_cast<std::size_t>(i) * snr::kBitmapBytesPerLine;
    std::uint8_t* line = grey.data() + static_cast<std::size_t>(i) * snr::kMapSize;
    for (int j = 0; j < snr::kMapSize; ++j) line[j] = pixels[j * snr::kBitmapBytesPerPixel];
  }

  // The simplified interface keeps the library's messages in the image
  // record instead of printing them. The pictures are small previews, so
  // speed counts more than size: no row filters and a low zlib level.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = snr::kMapSize;
  image.height = snr::kMapSize;
  image.format = PNG_FORMAT_GRAY;
  image.flags = PNG_IMAGE_FLAG_FAST;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = bytes.size();
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, grey.data(), snr::kMapSize, nullptr) == 0) {
    const std::string reason = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot encode a PNG picture: " + reason);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace cli
