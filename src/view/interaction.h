// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/map.h"
#include "common/map_entry.h"
#include "common/render.h"
#include "common/scale_bar.h"

// The rules of the map list, the scale legend, the pointer readout and the
// drag windowing that both programs share; each program supplies the indexes
// its table of maps gives (common/map_entry.h) and its texts.
namespace view {

using snr::Map;
using snr::WindowState;

// What a list entry shows.
enum class EntryKind { None, Image, Snr, GFactor };

// The kind of the entry at index in a list of entryCount entries; no
// selection (-1) and any index outside the list are of no kind.
EntryKind entryKind(int index, int entryCount, const snr::MapListIndexes& list);

// The window label's wording after a selection or a drag: in g while the
// g-factor entry is selected, else in integers.
inline snr::WindowTextForm windowTextForm(EntryKind kind) {
  return kind == EntryKind::GFactor ? snr::WindowTextForm::GFactor : snr::WindowTextForm::Integer;
}

// The captions of the ten band steps, top (min + 9 step) to bottom (min):
// each value is formed as step * (10 - k) + min in extended precision, written
// with "%.2f" for the g-factor entry (the fields hold g itself) and "%.0f" for
// an SNR entry. Nothing for other kinds.
using LegendTexts = std::array<std::string, snr::kBandSteps>;
std::optional<LegendTexts> legendTexts(double min, double step, EntryKind kind);

// The change of a scale field, in both programs: with both field texts
// present, the settings are read from them (in the stored units of g, see
// g_factor.h, while the g-factor entry is selected), and when the selected
// entry, of the given kind, is an SNR or the g-factor entry, its map (banded)
// has its band rewritten with them and is copied into displayMap. Returns
// false, changing nothing, when a field is empty. Raises ConvertError for a
// text that is not a number; a setting read before it keeps its new value.
struct ScaleSettings {
  double scaleMin = 0.0;
  double scaleStep = 0.0;
};
bool applyScaleChange(const std::string& minText, const std::string& stepText, EntryKind kind, Map* banded,
                      Map& displayMap, ScaleSettings& settings);

// The window set from the scale settings: WL = 5 step + min and
// WW = 20 step + min, each formed in extended precision, stored as a double
// and truncated to its low 16 bits. For 60 and 20: 160 and 460.
WindowState scaleWindow(const ScaleSettings& settings);

// The window choosing an entry sets: by its rule, from shown (the map now on
// screen) or from the scale settings.
WindowState chosenWindow(const snr::EntryDisplay& display, const Map& shown, const ScaleSettings& settings);
WindowState chosenWindow(const snr::EntryDisplay& display, std::span<const double> shown,
                         const ScaleSettings& settings);

// The drag: a press records the position and the window then in force; each
// move sets the window from those and the whole displacement since the press,
// in 16-bit two's-complement arithmetic, with the width at least 1.
struct DragState {
  bool dragging = false;
  std::int32_t dragStartX = 0;
  std::int32_t dragStartY = 0;
  std::int16_t dragStartWL = 0;
  std::int16_t dragStartWW = 0;
};
void pressDrag(DragState& drag, int x, int y, WindowState window);
WindowState dragWindow(const DragState& drag, int x, int y);

// True when (x, y) names an element of a map.
inline bool onMap(int x, int y) { return x >= 0 && x < snr::kMapSize && y >= 0 && y < snr::kMapSize; }

// The value readout. The texts call the row "X" and the column "Y": the
// element under the pointer (x, y) is map[y][x], shown as (y, x).
struct ReadoutStyle {
  const char* snrPrefix;      // before "%.2f" of an SNR value
  const char* gFactorPrefix;  // before "%.3f" of g (the stored value / 100)
  const char* imagePrefix;    // before "%.2f" of any other value
};
inline constexpr ReadoutStyle kConsecutiveReadout{"SNR = ", "g-factor = ", "信号強度 = "};
inline constexpr ReadoutStyle kDiffMapReadout{"", "", ""};

std::string readoutValueText(double value, EntryKind kind, const ReadoutStyle& style);

}  // namespace view
