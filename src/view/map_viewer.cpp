// SPDX-License-Identifier: Apache-2.0
#include "map_viewer.h"

#include <utility>

#include "common/numbers.h"
#include "output/map_file.h"

namespace view {

// Turns list choices, scale edits and pointer events into a displayed map, its window and the
// texts around it. The selection and field texts are read from the surface at each event, while
// the map, window, scale and drag belong to the program and are reached through the references in
// ViewState. Setting the scale texts can call back into scaleChanged before the caller goes on, so
// the steps of choosing depend on their order. Window changes come before the label and the
// drawing, which both read the window in force.
MapViewer::MapViewer(MapList list, const ViewerStyle& style, ViewState state, ViewSurface& surface)
    : list_(std::move(list)), style_(style), state_(state), surface_(surface) {}

EntryKind MapViewer::selectedKind() const {
  return entryKind(surface_.selectedIndex(), surface_.listedCount(), list_.indexes);
}

const ListEntry* MapViewer::selectedEntry() const {
  const int index = surface_.selectedIndex();
  if (index < 0 || index >= surface_.listedCount() || index >= static_cast<int>(list_.entries.size())) {
    return nullptr;
  }
  return &list_.entries[static_cast<std::size_t>(index)];
}

void MapViewer::showResults() {
  // The start shows the first entry's map (the representative image, or
  // image 1) with none selected: the caption, legend and scale fields around
  // it are that entry's, not those of the last choice, which would name and
  // scale another kind of value.
  showEntryControls(list_.entries.empty() ? *style_.unlisted : *list_.entries.front().display);
  snr::applyDefaultWindow(state_.displayMap, state_.window);
  showWindowText(snr::WindowTextForm::Start);
  render();
}

void MapViewer::choose() {
  // This comes before the fields are set, because a changed field reads the scale anew through
  // scaleChanged and a later reset would overwrite that.
  if (style_.chosenScale) state_.scale = *style_.chosenScale;
  const ListEntry* entry = selectedEntry();
  const snr::EntryDisplay& display = entry != nullptr ? *entry->display : *style_.unlisted;
  showEntryControls(display);

  // Copied after the fields are set, so a band rewritten by scaleChanged is included, and before
  // chosenWindow, which may measure this map.
  if (entry != nullptr) state_.displayMap = *entry->map;
  state_.window = chosenWindow(display, state_.displayMap, state_.scale);
  showWindowText(windowTextForm(selectedKind()));
  render();
}

void MapViewer::showEntryControls(const snr::EntryDisplay& display) {
  const bool banded = display.scaleMinText != nullptr;
  surface_.showScaleBand(banded);
  if (banded) surface_.setScaleTexts(display.scaleMinText, display.scaleStepText);
  if (display.readoutLabel != nullptr) surface_.setReadoutCaption(display.readoutLabel);
  // Needed even after setScaleTexts, since fields that already held these texts run no handler.
  // With 60 and 20 the legend runs from 240 down to 60.
  if (banded) updateScaleLabels();
  if (style_.clearsReadout) surface_.clearReadout();
}

void MapViewer::scaleChanged() {
  const ListEntry* entry = selectedEntry();
  if (!applyScaleChange(surface_.scaleMinText(), surface_.scaleStepText(), selectedKind(),
                        entry != nullptr ? entry->map : nullptr, state_.displayMap, state_.scale)) {
    return;
  }
  updateScaleLabels();
  render();
}

void MapViewer::updateScaleLabels() {
  const double min = snr::parseNumber(surface_.scaleMinText());
  const double step = snr::parseNumber(surface_.scaleStepText());
  if (const auto texts = legendTexts(min, step, selectedKind())) surface_.setLegend(*texts);
}

void MapViewer::press(int x, int y) { pressDrag(state_.drag, x, y, state_.window); }

void MapViewer::release() { state_.drag.dragging = false; }

void MapViewer::move(int x, int y) {
  if (surface_.listedCount() > 0) {
    // The row is y and the column x: a pointer at (12, 30) shows row 30, column 12 and reads
    // displayMap[30][12].
    surface_.setReadoutPosition(y, x);
    // Outside the map (during a drag) the value keeps its last text.
    if (onMap(x, y)) {
      const double value = state_.displayMap[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      surface_.setReadoutValue(readoutValueText(value, selectedKind(), style_.readout));
    }
  }
  if (state_.drag.dragging) {
    state_.window = dragWindow(state_.drag, x, y);
    showWindowText(windowTextForm(selectedKind()));
    render();
  }
}

void MapViewer::save(const std::string& path) const {
  snr::saveDisplayMap(path, state_.displayMap, surface_.selectedIndex() == list_.indexes.gFactorEntry);
}

void MapViewer::render() { surface_.drawMap(state_.displayMap, state_.window); }

void MapViewer::showWindowText(snr::WindowTextForm form) {
  surface_.setWindowText(snr::windowText(style_.windowText, form, state_.window));
}

}  // namespace view
