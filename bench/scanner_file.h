// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// DICOM files laid out as MR scanners write them, for the whole-process
// benchmarks: explicit VR little endian, 12 bits stored unsigned in 16
// allocated, and a header of about 140 elements (some 13 KB) with private
// blocks and a sequence, written through the DICOM library.
namespace bench {

struct ScannerImage {
  int rows = 256;
  int columns = 256;
  int frames = 1;                      // more than one: a multi-frame file, every frame at position
  std::vector<std::uint16_t> samples;  // rows * columns * frames stored values, below 4096
  std::string seriesUid;
  std::string studyUid;
  int seriesNumber = 1;
  int instanceNumber = 1;
  int acquisitionNumber = 1;
  std::string acquisitionTime = "120000.000000";
  std::array<double, 3> position{-120.0, -120.0, 0.0};
};

// Writes image to path; throws std::runtime_error when it cannot.
void writeScannerFile(const std::string& path, const ScannerImage& image);

// Elements the header of a written file holds, sequence items' elements
// counted, and its bytes before the pixel data, for the figures' notes.
struct HeaderSize {
  int elements = 0;
  long bytes = 0;
};
HeaderSize headerSizeOf(const std::string& path);

}  // namespace bench
