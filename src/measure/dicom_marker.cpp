// SPDX-License-Identifier: Apache-2.0
#include "dicom_marker.h"

#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file_io.h"

namespace diffmap {

namespace {

constexpr std::string_view kMarker = "DICM";

// Bytes fetched per read request. The scan looks at them one by one and stops
// where the marker rules say, so the size only changes how many requests a
// file costs, never the verdict.
constexpr std::size_t kChunkBytes = 4096;

bool isMarkerLetter(std::uint8_t byte) { return byte == 'D' || byte == 'I' || byte == 'C' || byte == 'M'; }

// The letters collected so far, kept as how far they match "DICM" and
// whether they have already left it (a wrong letter or a fifth one). A long
// run of letters therefore costs no memory, and the verdict is the same as
// comparing the whole collected text.
class MarkerText {
 public:
  void append(std::uint8_t letter) {
    if (spoilt_) return;
    if (matched_ < kMarker.size() && letter == static_cast<std::uint8_t>(kMarker[matched_])) {
      ++matched_;
    } else {
      spoilt_ = true;
    }
  }
  bool isMarker() const { return !spoilt_ && matched_ == kMarker.size(); }

 private:
  std::size_t matched_ = 0;
  bool spoilt_ = false;
};

}  // namespace

bool isDicomFile(const std::string& path) {
  const snr::FileDescriptor file = snr::openRegularFileForReading(path);
  MarkerText text;
  std::array<std::uint8_t, kChunkBytes> chunk;
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw snr::ioErrorFromErrno(errno, path);
    }
    if (got == 0) return text.isMarker();  // the end of the file
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      const std::uint8_t byte = chunk[i];
      if (byte == 0) continue;
      if (!isMarkerLetter(byte)) return text.isMarker();
      text.append(byte);
    }
  }
}

}  // namespace diffmap
