// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/map.h"

namespace test_support {

// A folder of its own for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // path() / name as a string, the form the programs take paths in.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readBytes(const std::string& path);

// An image file: headerBytes bytes of header (0x11 each), then the 65536
// samples little-endian, then trailingBytes bytes (0x22 each).
void writeImage(const std::string& path, const snr::PixelBlock& samples, std::size_t headerBytes = 0,
                std::size_t trailingBytes = 0);

// A block whose every sample is value.
snr::PixelBlock constantBlock(std::int16_t value);

// A map whose every element is value.
snr::Map constantMap(double value);

// True when no element of map is NaN or infinite.
bool allFinite(const snr::Map& map);

}  // namespace test_support
