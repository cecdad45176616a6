// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/map.h"
#include "common/map_entry.h"
#include "common/render.h"
#include "interaction.h"

// What both windows do with their result maps: choosing a list entry, the
// scale fields and legend, the drag, the readout under the pointer and the
// save command. A window lends its controls through ViewSurface and its table
// of maps through mapList; the viewer knows neither widgets nor engine state.
namespace view {

// One entry of a program's list: what choosing it sets and the map it shows.
struct ListEntry {
  const snr::EntryDisplay* display;
  Map* map;
};

// A program's list of maps in list order, and where its special entries are.
struct MapList {
  std::vector<ListEntry> entries;
  snr::MapListIndexes indexes;
};

// The list a table of maps (common/map_entry.h) gives over the state that
// holds its maps; both must outlive the list.
template <typename Entry, std::size_t N, typename State>
MapList mapList(const std::array<Entry, N>& table, State& state) {
  MapList list{{}, snr::listIndexes(table)};
  list.entries.reserve(N);
  for (const Entry& entry : table) list.entries.push_back({&entry.display, &(state.*entry.member)});
  return list;
}

// Where the two windows differ in viewing.
struct ViewerStyle {
  ReadoutStyle readout;
  snr::WindowTextStyle windowText;
  // What choosing sets while no entry is selected.
  const snr::EntryDisplay* unlisted;
  // The scale settings choosing starts from, before the entry's field texts
  // are set (which, when they change a field, read the settings anew); none:
  // those in force are kept.
  std::optional<ScaleSettings> chosenScale;
  // Choosing clears the readout's position and value (ViewSurface::clearReadout).
  bool clearsReadout;
};

// The controls of a window, as the viewer reads and sets them.
class ViewSurface {
 public:
  // The selected list index (-1 for none) and the number of listed entries.
  virtual int selectedIndex() const = 0;
  virtual int listedCount() const = 0;
  virtual std::string scaleMinText() const = 0;
  virtual std::string scaleStepText() const = 0;
  // Puts the texts into the scale fields, minimum first. A field whose text
  // changes runs its change handler (MapViewer::scaleChanged) before the next
  // is set, as typing does.
  virtual void setScaleTexts(const char* minText, const char* stepText) = 0;
  // Shows or hides the scale fields and the legend together.
  virtual void showScaleBand(bool shown) = 0;
  virtual void setLegend(const LegendTexts& texts) = 0;
  virtual void setReadoutCaption(const char* caption) = 0;
  // The readout under the pointer: the row and column of the element, and
  // the text of its value.
  virtual void setReadoutPosition(int row, int column) = 0;
  virtual void setReadoutValue(const std::string& text) = 0;
  // Called only for a style that clears the readout on choosing.
  virtual void clearReadout() {}
  virtual void setWindowText(const std::string& text) = 0;
  // Draws map through window in place of what the image showed.
  virtual void drawMap(const Map& map, WindowState window) = 0;

 protected:
  ~ViewSurface() = default;
};

// What a program keeps of its view for the life of the process.
struct ViewState {
  Map& displayMap;
  WindowState& window;
  ScaleSettings& scale;
  DragState& drag;
};

// The viewing model of one window. Errors are raised to the window's guard
// of the event; what a step set before an error stays set.
class MapViewer {
 public:
  MapViewer(MapList list, const ViewerStyle& style, ViewState state, ViewSurface& surface);

  EntryKind selectedKind() const;
  // The selected entry; null for none and for an index the table lacks.
  const ListEntry* selectedEntry() const;

  // After a start command, whose displayMap holds the first entry's map:
  // the scale fields, legend and readout caption as choosing that entry sets
  // them (the scale settings and field texts stay as the start read them),
  // displayMap in its default window, the window label in its start form.
  void showResults();

  // Choosing the selected entry: the scale fields and legend shown with its
  // texts or hidden, the readout caption, its map copied into displayMap and
  // the window its rule gives. Raises ConvertError when the legend cannot
  // read the fields.
  void choose();

  // A change of either scale field (applyScaleChange); when the settings were
  // read, the legend is updated and the map drawn again. Raises ConvertError
  // for a field that is not a number.
  void scaleChanged();

  // The legend from the texts of the scale fields while an SNR or the
  // g-factor entry is selected; otherwise it is left as it is. Raises
  // ConvertError for a field that is not a number, whatever is selected.
  void updateScaleLabels();

  // The pointer on the image: a press starts a drag, a move shows the readout
  // (once a list is filled) and, during a drag, sets the window, and a
  // release ends the drag.
  void press(int x, int y);
  void move(int x, int y);
  void release();

  // Writes displayMap as a map file, in thousandths of g while the g-factor
  // entry is selected. Raises IoError as saveDisplayMap does.
  void save(const std::string& path) const;

  // Draws displayMap through the window.
  void render();
  void showWindowText(snr::WindowTextForm form);

 private:
  // What choosing an entry shown with display sets around the picture: the
  // scale fields and legend shown with its texts or hidden, the readout
  // caption, and the readout cleared where the style says so.
  void showEntryControls(const snr::EntryDisplay& display);

  MapList list_;
  ViewerStyle style_;
  ViewState state_;
  ViewSurface& surface_;
};

}  // namespace view
