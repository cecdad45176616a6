// SPDX-License-Identifier: Apache-2.0
// The DICOM reader on any bytes after "DICM": it reads an image or refuses
// the file by name; it never stops the program, never reads outside what it
// is given, and what it reads holds as many values as the header describes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "input/dicom_reader.h"
#include "input/image_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPrefix = 132;
  if (size < kPrefix) return -1;  // not kept in the corpus
  std::vector<char> bytes(data, data + size);
  // Bytes 128..131 hold the marker: the reader is only ever given such files.
  std::memcpy(bytes.data() + 128, "DICM", 4);
  const input::ReadRules rules{.windowImage = (data[0] & 1) != 0};
  try {
    const input::Image image = input::readDicom("fuzz.dcm", std::string_view(bytes.data(), bytes.size()), rules);
    if (image.rows < 1 || image.columns < 1 || image.frameCount() < 1) std::abort();
    if (image.values.size() != image.planeCells() * static_cast<std::size_t>(image.frameCount())) std::abort();
    if (rules.windowImage && (image.rows != 256 || image.columns != 256 || image.frameCount() != 1)) std::abort();
  } catch (const input::ImageError& refusal) {
    if (refusal.path() != "fuzz.dcm") std::abort();
  }
  return 0;
}
