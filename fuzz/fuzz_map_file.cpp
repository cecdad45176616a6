// SPDX-License-Identifier: Apache-2.0
// Saving a map and reading the file back. The map is built from the input:
// the first byte chooses whether the g-factor entry is selected, the rest is
// taken as doubles (8 bytes each, repeated over the 65536 elements), so every
// finite double can occur, the extremes included; a NaN or infinity is turned
// into the finite double of largest exponent with the same sign and mantissa,
// since no Map ever holds one. The file must be exactly 131072 bytes, read
// back whole by the pixel reader, and hold for every element the record that
// exact integer arithmetic gives: Floor(x), times 10 for the g-factor entry,
// modulo 65536.
#include <sys/stat.h>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/file_io.h"
#include "output/map_file.h"
#include "fuzz_file.h"

namespace {

double finiteFrom(std::uint64_t bits) {
  constexpr std::uint64_t kExponent = 0x7FF0000000000000u;
  constexpr std::uint64_t kLowestExponentBit = 0x0010000000000000u;
  if ((bits & kExponent) == kExponent) bits &= ~kLowestExponentBit;
  return std::bit_cast<double>(bits);
}

// Floor(x) modulo 2^16 from the exact decomposition x = m * 2^e, m a whole
// number of at most 53 bits, so no step rounds.
std::int16_t expectedRecord(double x, bool gFactorEntry) {
  std::uint64_t low;
  if (std::fabs(x) < 0x1p62) {
    low = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(x)));
  } else {
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    const auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    exponent -= 53;  // at least 9 here: x is a whole number
    low = exponent >= 16 ? 0 : static_cast<std::uint64_t>(mantissa) << exponent;
  }
  if (gFactorEntry) low *= 10;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low & 0xFFFFu));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::FuzzFile file;
  static snr::Map map;
  static snr::PixelBlock block;
  if (size < 1 + sizeof(double)) return -1;
  const bool gFactorEntry = (data[0] & 1) != 0;
  const std::size_t values = (size - 1) / sizeof(double);
  std::size_t k = 0;
  for (snr::MapRow& row : map) {
    for (double& element : row) {
      std::uint64_t bits;
      std::memcpy(&bits, data + 1 + (k++ % values) * sizeof(double), sizeof bits);
      element = finiteFrom(bits);
    }
  }

  const int firstFree = fuzzing::lowestFreeDescriptor();
  snr::saveDisplayMap(file.path(), map, gFactorEntry);
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0 || info.st_size != static_cast<off_t>(snr::kBlockBytes)) std::abort();
  snr::readPixelBlock(file.path(), block);
  k = 0;
  for (const snr::MapRow& row : map) {
    for (const double element : row) {
      const std::int16_t record = block[k++];
      if (record != expectedRecord(element, gFactorEntry)) std::abort();
      if (record != snr::mapFileRecord(element, gFactorEntry)) std::abort();
    }
  }
  if (fuzzing::lowestFreeDescriptor() != firstFree) std::abort();
  return 0;
}
