// SPDX-License-Identifier: Apache-2.0
#include "sample_conversion.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace input {

namespace {

// Stored values of units of 8 or 16 bits that fit 16 signed bits: the unit
// shifted up so that the high bit is its top bit, then down (arithmetic when
// signed) so that bitsStored bits remain.
template <typename Unit>
void storedSmall(const Unit* units, std::size_t count, const StoredLayout& layout, std::int16_t* out) {
  constexpr int kBits = static_cast<int>(sizeof(Unit) * 8);
  const int up = kBits - 1 - layout.highBit;
  const int down = kBits - layout.bitsStored;
  using Signed = std::make_signed_t<Unit>;
  if (layout.isSigned) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto top = static_cast<Signed>(static_cast<Unit>(units[i] << up));
      out[i] = static_cast<std::int16_t>(top >> down);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const auto top = static_cast<Unit>(units[i] << up);
      out[i] = static_cast<std::int16_t>(top >> down);
    }
  }
}

// Stored values of any layout as doubles.
template <typename Unit>
void storedWide(const Unit* units, std::size_t count, const StoredLayout& layout, double* out) {
  constexpr int kBits = static_cast<int>(sizeof(Unit) * 8);
  const int up = kBits - 1 - layout.highBit;
  const int down = kBits - layout.bitsStored;
  using Signed = std::make_signed_t<Unit>;
  if (layout.isSigned) {
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = static_cast<double>(static_cast<Signed>(static_cast<Unit>(units[i] << up)) >> down);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<double>(static_cast<Unit>(units[i] << up) >> down);
  }
}

// 32-bit units from pairs of 16-bit words.
std::vector<std::uint32_t> joinedWords(const std::uint16_t* words, std::size_t count, bool lowWordFirst) {
  std::vector<std::uint32_t> units(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t first = words[2 * i];
    const std::uint32_t second = words[2 * i + 1];
    units[i] = lowWordFirst ? (second << 16) | first : (first << 16) | second;
  }
  return units;
}

// Memory for count values. The vector clears it first (the samples keep
// standard vectors); a plane of 256 x 256 stays in the cache between the
// clearing and the conversion, so this costs a memset, not a second touch of
// the pages.
template <typename Value>
std::vector<Value> allocated(std::size_t count) {
  return std::vector<Value>(count);
}

}  // namespace

std::int64_t StoredLayout::value(std::uint32_t unit) const {
  const int shift = highBit + 1 - bitsStored;
  const std::uint32_t mask = bitsStored >= 32 ? 0xFFFFFFFFu : (1u << bitsStored) - 1u;
  const std::uint32_t bits = (unit >> shift) & mask;
  const std::uint32_t signBit = 1u << (bitsStored - 1);
  if (isSigned && (bits & signBit) != 0) return static_cast<std::int64_t>(bits) - (static_cast<std::int64_t>(mask) + 1);
  return static_cast<std::int64_t>(bits);
}

Converted convertSamples(const void* units, std::size_t planeCells, const StoredLayout& layout,
                         const std::vector<Rescale>& rescales, bool lowWordFirst) {
  const std::size_t cells = planeCells * rescales.size();
  const bool identity = std::all_of(rescales.begin(), rescales.end(), [](const Rescale& r) { return r.identity(); });
  const auto* bytes = static_cast<const std::uint8_t*>(units);
  const auto* words = static_cast<const std::uint16_t*>(units);
  Converted converted;
  if (identity && layout.fits16() && layout.bitsAllocated != 32) {
    std::vector<std::int16_t> small = allocated<std::int16_t>(cells);
    if (layout.bitsAllocated == 8) {
      storedSmall(bytes, cells, layout, small.data());
    } else {
      storedSmall(words, cells, layout, small.data());
    }
    converted.values = snr::Samples(std::move(small));
    return converted;
  }
  std::vector<double> values = allocated<double>(cells);
  if (layout.bitsAllocated == 8) {
    storedWide(bytes, cells, layout, values.data());
  } else if (layout.bitsAllocated == 16) {
    storedWide(words, cells, layout, values.data());
  } else {
    const std::vector<std::uint32_t> joined = joinedWords(words, cells, lowWordFirst);
    storedWide(joined.data(), cells, layout, values.data());
  }
  if (identity && layout.bitsAllocated == 32 && layout.fits16()) {
    // As the samples of fewer bits: kept small whatever the values.
    std::vector<std::int16_t> small = allocated<std::int16_t>(cells);
    std::transform(values.begin(), values.end(), small.begin(), [](double v) { return static_cast<std::int16_t>(v); });
    converted.values = snr::Samples(std::move(small));
    return converted;
  }
  for (std::size_t frame = 0; frame < rescales.size(); ++frame) {
    const Rescale& rescale = rescales[frame];
    if (rescale.identity()) continue;
    double* first = values.data() + frame * planeCells;
    bool finite = true;
    for (std::size_t k = 0; k < planeCells; ++k) {
      first[k] = rescale.slope * first[k] + rescale.intercept;
      finite = finite && std::isfinite(first[k]);
    }
    if (!finite) {
      converted.overflowFrame = frame;
      return converted;
    }
  }
  converted.values = snr::Samples::fromValues(std::move(values));
  return converted;
}

}  // namespace input
