// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/samples.h"
#include "file_identity.h"
#include "sample_conversion.h"

// Where the pixels of a DICOM file lie, learnt while its header is read, so
// that a series read pass after pass parses each file once: a pass then reads
// only those bytes, frame by frame. Only for the plainest files:
// uncompressed, little endian, not deflated. The pixel data element's own header, as the
// DICOM toolkit read it, is kept and must be found again in front of the
// values, and the file must be the one the header pass saw (same file,
// length and time of change); anything else is read again whole.
namespace input {

struct PixelPlace {
  FileStamp stamp;
  std::uint64_t elementStart = 0;        // where the pixel data element's tag is
  std::array<char, 12> elementHeader{};  // its tag, VR and length as in the file
  std::size_t elementHeaderBytes = 0;    // 8 (implicit VR) or 12
  std::size_t valueBytes = 0;            // the bytes of one frame of samples
  std::size_t planeCells = 0;
  StoredLayout layout;
  std::vector<Rescale> rescales;  // one per frame, frame after frame

  std::size_t frames() const { return rescales.size(); }
  std::uint64_t valueOffset() const { return elementStart + elementHeaderBytes; }
};

// The values of frame (from 0) at place in the file at path, or nothing
// when the file is not as the place describes it any more (the caller then
// reads it whole). Raises snr::IoError, naming path, for a file that cannot
// be opened or read.
std::optional<snr::Samples> readPlacedPixels(const std::string& path, const PixelPlace& place, std::size_t frame = 0);

}  // namespace input
