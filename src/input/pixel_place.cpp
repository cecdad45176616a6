// SPDX-License-Identifier: Apache-2.0
#include "pixel_place.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_io.h"

namespace input {

std::optional<snr::Samples> readPlacedPixels(const std::string& path, const PixelPlace& place, std::size_t frame) {
  if (frame >= place.frames()) return std::nullopt;
  const snr::FileDescriptor file = snr::openRegularFileForReading(path);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  if (!(stampOf(info) == place.stamp)) return std::nullopt;

  // Reads count bytes at offset into out; false where the file ends first.
  const auto readWhole = [&](char* out, std::size_t count, std::uint64_t offset) {
    return readAt(file, path, out, count, static_cast<off_t>(offset)) == count;
  };
  // The element's header and the first frame's values in one read, into
  // 16-bit words so that the values (at an even offset) are read as such; a
  // later frame's values on their own, after the element's header.
  thread_local std::vector<std::uint16_t> words;
  const std::size_t want = place.elementHeaderBytes + place.valueBytes;
  if (words.size() < want / 2 + 1) words.resize(want / 2 + 1);
  auto* bytes = reinterpret_cast<char*>(words.data());
  const char* values = bytes + place.elementHeaderBytes;
  if (frame == 0) {
    if (!readWhole(bytes, want, place.elementStart)) return std::nullopt;
  } else {
    if (!readWhole(bytes, place.elementHeaderBytes, place.elementStart)) return std::nullopt;
    if (!readWhole(bytes + place.elementHeaderBytes, place.valueBytes,
                   place.valueOffset() + frame * place.valueBytes)) {
      return std::nullopt;
    }
  }
  if (std::memcmp(bytes, place.elementHeader.data(), place.elementHeaderBytes) != 0) return std::nullopt;
  Converted converted = convertSamples(values, place.planeCells, place.layout, {place.rescales[frame]}, true);
  if (converted.overflowFrame) return std::nullopt;
  return std::move(converted.values);
}

}  // namespace input
