// SPDX-License-Identifier: Apache-2.0
#include "interaction.h"

#include "common/g_factor.h"
#include "common/numbers.h"

namespace view {

// Works out how a list entry is shown: its kind, legend captions, display window and readout text.
// The kind steers the captions, the reading of the scale fields and the readout format.
// applyScaleChange fills the settings that scaleWindow later turns into a window. A drag needs
// pressDrag first, since dragWindow measures from the stored start and not from the previous move.
EntryKind entryKind(int index, int entryCount, const snr::MapListIndexes& list) {
  if (index < 0 || index >= entryCount) return EntryKind::None;
  if (index == list.gFactorEntry) return EntryKind::GFactor;
  if (index == list.snrEntry || index == list.snrEntryPI) return EntryKind::Snr;
  return EntryKind::Image;
}

std::optional<LegendTexts> legendTexts(double min, double step, EntryKind kind) {
  if (kind != EntryKind::Snr && kind != EntryKind::GFactor) return std::nullopt;
  const int decimals = kind == EntryKind::GFactor ? 2 : 0;
  LegendTexts texts;
  for (int k = 1; k <= snr::kBandSteps; ++k) {
    // The captions fall from top to bottom and end at min: with ten steps, min 10 and step 5 give
    // 55, 50 and so on down to 10.
    const long double value = static_cast<long double>(step) * (snr::kBandSteps - k) + static_cast<long double>(min);
    texts[static_cast<std::size_t>(k - 1)] = snr::formatFixed(value, decimals);
  }
  return texts;
}

bool applyScaleChange(const std::string& minText, const std::string& stepText, EntryKind kind, Map* banded,
                      Map& displayMap, ScaleSettings& settings) {
  // An empty field leaves the settings and both maps as they were.
  if (minText.empty() || stepText.empty()) return false;
  settings.scaleMin = snr::parseNumber(minText);
  settings.scaleStep = snr::parseNumber(stepText);
  // For a g-factor entry the fields hold displayed values, so both are converted to the stored
  // form the map's cells use.
  if (kind == EntryKind::GFactor) {
    settings.scaleMin = snr::gFactorToStored(snr::parseNumber(minText));
    settings.scaleStep = snr::gFactorToStored(snr::parseNumber(stepText));
  }
  if ((kind == EntryKind::Snr || kind == EntryKind::GFactor) && banded != nullptr) {
    snr::burnScaleBar(*banded, settings.scaleMin, settings.scaleStep, false);
    // The bar is burned into banded first, so the copy carries it too; without a banded map
    // displayMap stays unchanged and the result is still true.
    displayMap = *banded;
  }
  return true;
}

WindowState scaleWindow(const ScaleSettings& settings) {
  const auto min = static_cast<long double>(settings.scaleMin);
  const auto step = static_cast<long double>(settings.scaleStep);
  WindowState window;
  // With min 10 and step 5, WL becomes 35 and WW 110.
  window.WL = snr::low16OfTrunc(snr::storeDouble(step * 5 + min));
  window.WW = snr::low16OfTrunc(snr::storeDouble(step * 20 + min));
  return window;
}

WindowState chosenWindow(const snr::EntryDisplay& display, const Map& shown, const ScaleSettings& settings) {
  return chosenWindow(display, snr::cellsOf(shown), settings);
}

WindowState chosenWindow(const snr::EntryDisplay& display, std::span<const double> shown,
                         const ScaleSettings& settings) {
  switch (display.windowRule) {
    case snr::WindowRule::Fixed:
      return display.fixedWindow;
    case snr::WindowRule::FromScale:
      return scaleWindow(settings);
    case snr::WindowRule::FromMap:
      break;
  }
  WindowState window;
  snr::applyDefaultWindow(shown, window);
  return window;
}

void pressDrag(DragState& drag, int x, int y, WindowState window) {
  drag.dragStartX = x;
  drag.dragStartY = y;
  drag.dragStartWW = window.WW;
  drag.dragStartWL = window.WL;
  drag.dragging = true;
}

// Vertical movement changes WL and horizontal movement WW, one per pixel: from WW 200 and WL 50,
// moving 10 right and 5 up gives 210 and 45.
WindowState dragWindow(const DragState& drag, int x, int y) {
  WindowState window;
  window.WL = snr::low16(static_cast<std::int64_t>(y) - drag.dragStartY + drag.dragStartWL);
  window.WW = snr::low16(static_cast<std::int64_t>(x) - drag.dragStartX + drag.dragStartWW);
  // WW is held at 1 or more; WL has no such limit.
  if (window.WW < 1) window.WW = 1;
  return window;
}

std::string readoutValueText(double value, EntryKind kind, const ReadoutStyle& style) {
  switch (kind) {
    case EntryKind::Snr:
      return style.snrPrefix + snr::formatFixed(value, 2);
    case EntryKind::GFactor:
      return style.gFactorPrefix + snr::formatFixed(snr::gFactorFromStored(static_cast<long double>(value)), 3);
    default:
      return style.imagePrefix + snr::formatFixed(value, 2);
  }
}

}  // namespace view
