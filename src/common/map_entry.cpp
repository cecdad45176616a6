// SPDX-License-Identifier: Apache-2.0
#include "map_entry.h"

#include "numbers.h"

namespace snr {

WindowState scaleWindow(const ScaleSettings& settings) {
  const auto min = static_cast<long double>(settings.scaleMin);
  const auto step = static_cast<long double>(settings.scaleStep);
  WindowState window;
  // With scaleMin 0 and scaleStep 10 the level is 50 and the width 200. Each sum is formed in
  // extended precision and passes through storeDouble before it is truncated.
  window.WL = low16OfTrunc(storeDouble(step * 5 + min));
  window.WW = low16OfTrunc(storeDouble(step * 20 + min));
  return window;
}

WindowState chosenWindow(const EntryDisplay& display, const Map& shown, const ScaleSettings& settings) {
  return chosenWindow(display, std::span<const double>(shown[0].data(), static_cast<std::size_t>(kMapCells)), settings);
}

WindowState chosenWindow(const EntryDisplay& display, std::span<const double> shown, const ScaleSettings& settings) {
  switch (display.windowRule) {
    case WindowRule::Fixed:
      return display.fixedWindow;
    case WindowRule::FromScale:
      return scaleWindow(settings);
    case WindowRule::FromMap:
      break;
  }
  // FromMap ends up here: the window is derived from the cells passed in, so shown must already
  // hold the map's values.
  WindowState window;
  applyDefaultWindow(shown, window);
  return window;
}

}  // namespace snr
