// SPDX-License-Identifier: Apache-2.0
#include "map_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>

#include "common/file_io.h"
#include "common/g_factor.h"
#include "common/numbers.h"

namespace snr {

std::int16_t mapFileRecord(double x, bool gFactorEntry) {
  const std::int16_t n = low16OfFloor(x);
  // Only the low 16 bits count, so multiplying them is as good as
  // multiplying the whole integer.
  return gFactorEntry ? low16(static_cast<std::int64_t>(n) * kGFactorFilePerStored) : n;
}

void saveDisplayMap(const std::string& path, const Map& displayMap, bool gFactorEntry) {
  std::array<std::uint8_t, kBlockBytes> bytes;
  std::size_t k = 0;
  for (const MapRow& row : displayMap) {
    for (const double value : row) {
      const auto unit = static_cast<std::uint16_t>(mapFileRecord(value, gFactorEntry));
      bytes[k++] = static_cast<std::uint8_t>(unit & 0xFF);
      bytes[k++] = static_cast<std::uint8_t>(unit >> 8);
    }
  }

  // Non-blocking, so that a pipe without a reader fails at once instead of
  // hanging the window.
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (file.get() < 0) throw ioErrorFromErrno(errno, path);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw ioErrorFromErrno(errno, path);
    }
    if (put == 0) throw IoError::fromCode(IoError::kDiskFull);
    written += static_cast<std::size_t>(put);
  }
  if (!file.close()) throw ioErrorFromErrno(errno, path);
}

}  // namespace snr
