// SPDX-License-Identifier: Apache-2.0
// The pixel reader on files of any length and content. The first three bytes
// of the input choose the file's length (0 to 262145 bytes, either side of
// the 131072 a block needs, odd and even); the rest, repeated, is its content.
// A file long enough gives the 65536 little-endian samples that end at the
// last whole 2-byte unit; a shorter one raises code 131 having read nothing.
// Either way no descriptor stays open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/file_io.h"
#include "fuzz_file.h"

namespace {

constexpr std::size_t kLengthBytes = 3;
constexpr std::size_t kLengthRange = 2 * snr::kBlockBytes + 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::FuzzFile file;
  static std::vector<std::uint8_t> bytes;
  static snr::PixelBlock block;
  if (size < kLengthBytes) return -1;  // not kept in the corpus
  const std::size_t length = (data[0] | (data[1] << 8) | (static_cast<std::size_t>(data[2]) << 16)) % kLengthRange;
  const std::uint8_t* content = data + kLengthBytes;
  const std::size_t contentSize = size - kLengthBytes;
  bytes.assign(length, 0);
  if (contentSize > 0) {
    for (std::size_t at = 0; at < length; at += contentSize) {
      std::memcpy(bytes.data() + at, content, std::min(contentSize, length - at));
    }
  }
  file.write(bytes.data(), bytes.size());
  const int firstFree = fuzzing::lowestFreeDescriptor();

  std::size_t samplesRead = 12345;
  if (length < snr::kBlockBytes) {
    try {
      snr::readPixelBlock(file.path(), block, &samplesRead);
      std::abort();
    } catch (const snr::IoError& error) {
      if (error.code() != snr::IoError::kFileTooShort || samplesRead != 0) std::abort();
    }
  } else {
    snr::readPixelBlock(file.path(), block, &samplesRead);
    if (samplesRead != static_cast<std::size_t>(snr::kMapCells)) std::abort();
    const std::size_t offset = length / 2 * 2 - snr::kBlockBytes;
    for (std::size_t k = 0; k < block.size(); ++k) {
      const auto unit = static_cast<std::uint16_t>(bytes[offset + 2 * k] | (bytes[offset + 2 * k + 1] << 8));
      if (block[k] != static_cast<std::int16_t>(unit)) std::abort();
    }
  }
  if (fuzzing::lowestFreeDescriptor() != firstFree) std::abort();
  return 0;
}
