// SPDX-License-Identifier: Apache-2.0
#include "pixel_place.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_io.h"

namespace input {

std::optional<snr::Samples> readPlacedPixels(const std::string& path, const PixelPlace& place) {
  const snr::FileDescriptor file = snr::openRegularFileForReading(path);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  if (!(stampOf(info) == place.stamp)) return std::nullopt;

  // The element's header and its values in one read, into 16-bit words so
  // that the values (at an even offset) are read as such.
  const std::size_t want = place.elementHeaderBytes + place.valueBytes;
  thread_local std::vector<std::uint16_t> words;
  if (words.size() < want / 2 + 1) words.resize(want / 2 + 1);
  auto* bytes = reinterpret_cast<char*>(words.data());
  if (readAt(file, path, bytes, want, static_cast<off_t>(place.elementStart)) < want) return std::nullopt;
  if (std::memcmp(bytes, place.elementHeader.data(), place.elementHeaderBytes) != 0) return std::nullopt;
  Converted converted =
      convertSamples(bytes + place.elementHeaderBytes, place.planeCells, place.layout, {place.rescale}, true);
  if (converted.overflowFrame) return std::nullopt;
  return std::move(converted.values);
}

}  // namespace input
