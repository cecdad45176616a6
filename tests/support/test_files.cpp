// SPDX-License-Identifier: Apache-2.0
#include "test_files.h"

#include <unistd.h>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace test_support {

// Gives a test a scratch folder and the files, sample blocks and maps to work with. TempDir
// creates its folder on construction and removes it on destruction, so it must outlive every use
// of the paths it hands out. writeImage builds the whole file in memory and passes it to
// writeBytes, which throws if the file cannot be opened.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "snr-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore permissions a test may have taken away, so that removal works.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
    // The iterator enters a folder only on its next step, so rights added here already count for
    // that step. Files are left alone: deleting one needs rights on its folder, not on the file.
    if (entry.is_directory(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeImage(const std::string& path, const snr::PixelBlock& samples, std::size_t headerBytes,
                std::size_t trailingBytes) {
  std::vector<std::uint8_t> bytes(headerBytes, 0x11);
  bytes.reserve(headerBytes + 2 * samples.size() + trailingBytes);
  for (const std::int16_t sample : samples) {
    // The conversion keeps the bit pattern of negative samples: -2 becomes 0xFFFE and is stored as
    // FE FF.
    const auto unit = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), trailingBytes, 0x22);
  writeBytes(path, bytes);
}

snr::PixelBlock constantBlock(std::int16_t value) {
  snr::PixelBlock block;
  block.fill(value);
  return block;
}

snr::Map constantMap(double value) {
  snr::Map map;
  snr::fillMap(map, value);
  return map;
}

bool allFinite(const snr::Map& map) {
  for (const auto& row : map) {
    for (const double value : row) {
      if (!std::isfinite(value)) return false;
    }
  }
  return true;
}

}  // namespace test_support
