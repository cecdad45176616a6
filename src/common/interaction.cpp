// SPDX-License-Identifier: Apache-2.0
#include "interaction.h"

#include "g_factor.h"
#include "numbers.h"
#include "scale_bar.h"

namespace snr {

EntryKind entryKind(int index, int entryCount, const MapListIndexes& list) {
  // The range test comes first because listIndexes marks a missing entry with -1: an index of -1,
  // no selection, would otherwise match it.
  if (index < 0 || index >= entryCount) return EntryKind::None;
  if (index == list.gFactorEntry) return EntryKind::GFactor;
  if (index == list.snrEntry || index == list.snrEntryPI) return EntryKind::Snr;
  return EntryKind::Image;
}

std::optional<std::array<std::string, kBandSteps>> legendTexts(double min, double step, EntryKind kind) {
  if (kind != EntryKind::Snr && kind != EntryKind::GFactor) return std::nullopt;
  const int decimals = kind == EntryKind::GFactor ? 2 : 0;
  std::array<std::string, kBandSteps> texts;
  for (int k = 1; k <= kBandSteps; ++k) {
    // The texts run from the highest value down: text 0 is min + step * (kBandSteps - 1), and the
    // last one is min itself.
    const long double value = static_cast<long double>(step) * (kBandSteps - k) + static_cast<long double>(min);
    texts[static_cast<std::size_t>(k - 1)] = formatFixed(value, decimals);
  }
  return texts;
}

bool applyScaleChange(const std::string& minText, const std::string& stepText, EntryKind kind, Map* banded,
                      Map& displayMap, ScaleSettings& settings) {
  if (minText.empty() || stepText.empty()) return false;
  settings.scaleMin = parseNumber(minText);
  settings.scaleStep = parseNumber(stepText);
  // The fields hold g itself while the settings are kept in stored units, so "1.5" becomes 150
  // here.
  if (kind == EntryKind::GFactor) {
    settings.scaleMin = gFactorToStored(parseNumber(minText));
    settings.scaleStep = gFactorToStored(parseNumber(stepText));
  }
  // The band is burnt into banded first and the whole map then copied, so that displayMap carries
  // the new band. For other kinds the settings alone change.
  if ((kind == EntryKind::Snr || kind == EntryKind::GFactor) && banded != nullptr) {
    burnScaleBar(*banded, settings.scaleMin, settings.scaleStep, false);
    displayMap = *banded;
  }
  return true;
}

void pressDrag(DragState& drag, int x, int y, WindowState window) {
  drag.dragStartX = x;
  drag.dragStartY = y;
  drag.dragStartWW = window.WW;
  drag.dragStartWL = window.WL;
  drag.dragging = true;
}

WindowState dragWindow(const DragState& drag, int x, int y) {
  WindowState window;
  // Widened to 64 bits before the subtraction, so that distant coordinates cannot overflow an int.
  // A press at y = 100 with WL 40, moved to y = 130, gives 70.
  window.WL = low16(static_cast<std::int64_t>(y) - drag.dragStartY + drag.dragStartWL);
  window.WW = low16(static_cast<std::int64_t>(x) - drag.dragStartX + drag.dragStartWW);
  if (window.WW < 1) window.WW = 1;
  return window;
}

std::string readoutValueText(double value, EntryKind kind, const ReadoutStyle& style) {
  switch (kind) {
    case EntryKind::Snr:
      return style.snrPrefix + formatFixed(value, 2);
    case EntryKind::GFactor:
      return style.gFactorPrefix + formatFixed(gFactorFromStored(static_cast<long double>(value)), 3);
    default:
      return style.imagePrefix + formatFixed(value, 2);
  }
}

}  // namespace snr
