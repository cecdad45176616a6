// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/samples.h"

// Uncompressed DICOM pixel data to the values the measurements read: each
// sample's stored value (bits stored, high bit, sign), then each frame's
// rescale. Loops without branches over the samples, into memory allocated
// once, so that the compiler can turn them into vector code.
namespace input {

struct Rescale {
  double slope = 1.0;
  double intercept = 0.0;
  bool identity() const { return slope == 1.0 && intercept == 0.0; }
};

// How the stored value of one sample lies in its unit of bitsAllocated
// bits: the bitsStored bits from highBit down, two's complement when signed.
// Bits outside them (overlays, garbage) are not part of the value. Within
// what the reader accepts: bitsAllocated 8, 16 or 32, 1 <= bitsStored <=
// bitsAllocated, bitsStored - 1 <= highBit < bitsAllocated.
struct StoredLayout {
  int bitsAllocated = 16;
  int bitsStored = 16;
  int highBit = 15;
  bool isSigned = false;

  // Whether every stored value fits a signed 16-bit integer.
  bool fits16() const { return bitsStored < 16 || (bitsStored == 16 && isSigned); }
  // The stored value of one unit (the reference the loops agree with).
  std::int64_t value(std::uint32_t unit) const;
};

struct Converted {
  snr::Samples values;
  // The first frame whose rescale took a value beyond the range of a double
  // (values is then to be ignored).
  std::optional<std::size_t> overflowFrame;
};

// The values of planeCells * rescales.size() samples of uncompressed pixel
// data in the machine's byte order: units are bytes (8 bits allocated),
// 16-bit words, or 32-bit units given as two 16-bit words each, the low one
// first when lowWordFirst. Kept as 16-bit integers where no rescale applies
// and every stored value fits, as Samples::fromValues keeps doubles
// otherwise.
Converted convertSamples(const void* units, std::size_t planeCells, const StoredLayout& layout,
                         const std::vector<Rescale>& rescales, bool lowWordFirst = true);

}  // namespace input
