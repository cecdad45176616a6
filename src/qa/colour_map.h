// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>

// The colour map of the report's pictures.
namespace qa {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// viridis in 256 steps: its lightness rises evenly from dark blue through
// green to yellow, so equal steps of value look like equal steps of colour,
// it reads the same to most colour-blind eyes, and it stays ordered when
// printed in grey.
extern const std::array<Rgb, 256> kViridis;

// The colour of a value at fraction t of the display range: 0 and below the
// first entry, 1 and above the last. NaN has no colour of its own here.
Rgb viridisAt(double t);

// The colour the ROI is outlined in: red, which viridis never takes.
inline constexpr Rgb kRoiOutline{255, 0, 0};

// Cells with no value (not a finite number).
inline constexpr Rgb kNoValue{128, 128, 128};

}  // namespace qa
