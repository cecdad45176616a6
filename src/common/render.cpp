// SPDX-License-Identifier: Apache-2.0
#include "render.h"

#include <algorithm>

#include "g_factor.h"
#include "numbers.h"

namespace snr {

namespace {

constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

// t * 256 / width is below 2^41 in magnitude and therefore exact in a double;
// the rounded quotient of two such integers truncates to the same integer as
// their exact quotient wherever the result lies within 0..255, because a
// non-integral quotient is at least 1 / width (>= 2^-15) away from the next
// integer, far more than the rounding error.
inline std::uint8_t greyOf(double value, std::int64_t shift, double width) {
  const auto v = static_cast<std::int32_t>(std::clamp(value, kInt32Min, kInt32Max));
  const std::int64_t t = static_cast<std::int64_t>(v) + shift;
  const double g = static_cast<double>(t * 256) / width;
  if (g >= 255.0) return 255;
  if (g <= 0.0) return 0;
  return static_cast<std::uint8_t>(g);
}

}  // namespace

std::uint8_t greyLevel(double value, WindowState window) {
  const std::int64_t width = std::max<std::int64_t>(window.WW, 1);
  return greyOf(value, width / 2 - window.WL, static_cast<double>(width));
}

void renderMapToBitmap(const Map& map, WindowState window, Bitmap24& bitmap) {
  const std::int64_t width = std::max<std::int64_t>(window.WW, 1);
  const std::int64_t shift = width / 2 - window.WL;
  const auto widthValue = static_cast<double>(width);
  std::uint8_t* out = bitmap.data();
  for (const MapRow& row : map) {
    for (const double value : row) {
      const std::uint8_t grey = greyOf(value, shift, widthValue);
      out[0] = grey;
      out[1] = grey;
      out[2] = grey;
      out += kBitmapBytesPerPixel;
    }
  }
}

void renderGrey(std::span<const double> values, WindowState window, std::span<std::uint8_t> grey) {
  const std::int64_t width = std::max<std::int64_t>(window.WW, 1);
  const std::int64_t shift = width / 2 - window.WL;
  const auto widthValue = static_cast<double>(width);
  for (std::size_t i = 0; i < values.size(); ++i) grey[i] = greyOf(values[i], shift, widthValue);
}

void applyDefaultWindow(std::span<const double> values, WindowState& window) {
  double max = 0.0;
  for (const double value : values) {
    if (value > max) max = value;
  }
  window.WL = low16OfTrunc(max / 2);
  window.WW = low16OfTrunc(max);
  if (window.WW < 1) window.WW = 1;
}

void applyDefaultWindow(const Map& displayMap, WindowState& window) { applyDefaultWindow(cellsOf(displayMap), window); }

std::string windowText(const WindowTextStyle& style, WindowTextForm form, WindowState window) {
  if (form == WindowTextForm::Start && style.hasStartForm) {
    return "(wl,ww) = (" + std::to_string(window.WL) + "," + std::to_string(window.WW) + ")";
  }
  std::string level;
  std::string width;
  if (form == WindowTextForm::GFactor) {
    level = formatFixed(gFactorFromStored(static_cast<double>(window.WL)), 2);
    width = formatFixed(gFactorFromStored(static_cast<double>(window.WW)), 2);
  } else {
    level = std::to_string(window.WL);
    width = std::to_string(window.WW);
  }
  return std::string(style.prefix) + "( WL,WW ) = ( " + level + " , " + width + " )";
}

}  // namespace snr
