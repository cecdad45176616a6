// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "map.h"
#include "render.h"

// The description of one result map of a program: what the window's list
// calls it and does when it is chosen, the name snrmap writes it under, and
// what a report says of it. Each program keeps the table of its maps beside
// its engine state (measure/consecutive_maps.h, measure/diffmap_maps.h); the
// window, the rules below and snrmap all read it.
namespace snr {

// What a map holds.
enum class MapKind { Image, Signal, Noise, Snr, GFactor };

// The quantity and unit a report labels the values of a kind with; g-factor
// maps are described as g itself, not in their stored units.
constexpr std::string_view unitOf(MapKind kind) {
  switch (kind) {
    case MapKind::Image:
      return "pixel value (a.u.)";
    case MapKind::Signal:
      return "signal (a.u.)";
    case MapKind::Noise:
      return "noise SD (a.u.)";
    case MapKind::Snr:
      return "SNR";
    case MapKind::GFactor:
      return "g-factor";
  }
  return "";
}

// How the window is set when an entry is chosen.
enum class WindowRule {
  FromMap,    // the default window of the map (applyDefaultWindow)
  Fixed,      // the entry's fixed window
  FromScale,  // from the scale settings then in force (view::scaleWindow)
};

// What choosing an entry sets besides the map on screen.
struct EntryDisplay {
  WindowRule windowRule = WindowRule::FromMap;
  WindowState fixedWindow;  // with WindowRule::Fixed, in the map's units
  // The texts the scale fields receive; the fields and the legend are shown
  // with them. Null for an entry without a scale band: they are hidden.
  const char* scaleMinText = nullptr;
  const char* scaleStepText = nullptr;
  // The caption of the value readout; null: left as it is.
  const char* readoutLabel = nullptr;
};

// One result map of a program whose engine keeps its maps in a State. Only
// member names the storage type of the maps.
template <typename State, typename Storage = Map>
struct MapEntry {
  const char* label;       // the list's text in g-factor mode
  const char* plainLabel;  // the list's text outside it; null: label
  const char* name;        // the map's identifier (the engine state's member): snrmap's NAME.nii, NAME.png, ...
  const char* title;       // in English, for reports
  Storage State::*member;
  MapKind kind;
  bool pi;  // in the PI half, which is listed in g-factor mode only
  EntryDisplay display;
};

// The list's text of an entry.
template <typename Entry>
constexpr const char* listLabel(const Entry& entry, bool gFactorMode) {
  return gFactorMode || entry.plainLabel == nullptr ? entry.label : entry.plainLabel;
}

// True when a table can serve as a map list: the entries outside the PI half
// come first (so that an index means the same entry in both modes), one SNR
// entry on either side of it, and one g-factor entry, in the PI half.
template <typename Entry, std::size_t N>
constexpr bool isMapList(const std::array<Entry, N>& table) {
  bool inPIHalf = false;
  int snr = 0;
  int snrPI = 0;
  int gFactor = 0;
  for (const Entry& entry : table) {
    if (inPIHalf && !entry.pi) return false;
    inPIHalf = entry.pi;
    if (entry.kind == MapKind::Snr) ++(entry.pi ? snrPI : snr);
    if (entry.kind == MapKind::GFactor && !entry.pi) return false;
    if (entry.kind == MapKind::GFactor) ++gFactor;
  }
  return snr == 1 && snrPI == 1 && gFactor == 1;
}

// The number of entries a start command lists: all in g-factor mode, those
// outside the PI half otherwise.
template <typename Entry, std::size_t N>
constexpr int entryCount(const std::array<Entry, N>& table, bool gFactorMode) {
  int count = 0;
  for (const Entry& entry : table) count += gFactorMode || !entry.pi ? 1 : 0;
  return count;
}

// The indexes of the special entries of a program's map list.
struct MapListIndexes {
  int snrEntry;    // SNR without parallel imaging
  int snrEntryPI;  // SNR with parallel imaging
  int gFactorEntry;
};

// The indexes of the SNR and g-factor entries, for the rules of
// view/interaction.h.
template <typename Entry, std::size_t N>
constexpr MapListIndexes listIndexes(const std::array<Entry, N>& table) {
  MapListIndexes indexes{-1, -1, -1};
  for (std::size_t i = 0; i < N; ++i) {
    const auto index = static_cast<int>(i);
    if (table[i].kind == MapKind::Snr) (table[i].pi ? indexes.snrEntryPI : indexes.snrEntry) = index;
    if (table[i].kind == MapKind::GFactor) indexes.gFactorEntry = index;
  }
  return indexes;
}

// The entry at index in a list of count entries; null for no selection (-1)
// and any index outside the list.
template <typename Entry, std::size_t N>
constexpr const Entry* entryAt(const std::array<Entry, N>& table, int index, int count) {
  if (index < 0 || index >= count || index >= static_cast<int>(N)) return nullptr;
  return &table[static_cast<std::size_t>(index)];
}

}  // namespace snr
