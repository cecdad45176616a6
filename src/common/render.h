// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "map.h"

namespace snr {

// The window through which a map is drawn: level WL and width WW, each a
// signed 16-bit value (every assignment keeps the low 16 bits of its rule's
// result).
struct WindowState {
  std::int16_t WL = 0;
  std::int16_t WW = 0;
};

// A 256 x 256 picture with three bytes per pixel, scan line 0 at the top.
inline constexpr int kBitmapBytesPerPixel = 3;
inline constexpr int kBitmapBytesPerLine = kMapSize * kBitmapBytesPerPixel;
using Bitmap24 = std::array<std::uint8_t, static_cast<std::size_t>(kBitmapBytesPerLine) * kMapSize>;

// The grey level of one value: the value truncated toward zero, shifted by
// WL - WW div 2 and scaled by 256 / WW in integer arithmetic, limited to
// 0..255. WW must be at least 1.
std::uint8_t greyLevel(double value, WindowState window);

// Draws every value of map through the window into bitmap: pixel j of scan
// line i gets the grey level of map[i][j] in all three bytes. A width below 1
// is drawn as 1 (it never reaches here in the programs).
void renderMapToBitmap(const Map& map, WindowState window, Bitmap24& bitmap);

// The default window of a map: WL = integer part of max / 2, WW = integer part
// of max, max being the largest value and at least 0.0; each keeps its low 16
// bits, and a width below 1 becomes 1.
void applyDefaultWindow(const Map& displayMap, WindowState& window);
// The same over values of any number.
void applyDefaultWindow(std::span<const double> values, WindowState& window);

// The grey level of every value through the window (renderMapToBitmap's,
// one byte per value).
void renderGrey(std::span<const double> values, WindowState window, std::span<std::uint8_t> grey);

// The three wordings of the window label. The start form is
// "(wl,ww) = (WL,WW)"; the integer form "( WL,WW ) = ( WL , WW )"; the
// g-factor form shows WL and WW as g (the stored value / 100) with two
// decimals.
enum class WindowTextForm { Start, Integer, GFactor };

// How a program words its window label: a prefix before the integer and
// g-factor forms, and whether it has a start form of its own (otherwise the
// start form is the integer form).
struct WindowTextStyle {
  bool hasStartForm;
  std::string_view prefix;
};
inline constexpr WindowTextStyle kConsecutiveWindowText{true, ""};
inline constexpr WindowTextStyle kDiffMapWindowText{false, "  "};

std::string windowText(const WindowTextStyle& style, WindowTextForm form, WindowState window);

}  // namespace snr
