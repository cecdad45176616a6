// SPDX-License-Identifier: Apache-2.0
#include "view/map_viewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "common/errors.h"
#include "consecutive/viewer_style.h"
#include "diffmap/viewer_style.h"
#include "support/test_files.h"

namespace view {
namespace {

using test_support::constantMap;

// The controls of a window as plain values. Setting a field's text runs the
// viewer's change handler when the text changes, as the line edits do.
class FakeSurface final : public ViewSurface {
 public:
  int index = -1;
  int listed = 0;
  std::string minText = "60";
  std::string stepText = "20";
  bool bandShown = false;
  LegendTexts legend{};
  std::string caption = "(caption)";
  std::string position;
  std::string value;
  int cleared = 0;
  std::string windowText;
  int draws = 0;
  WindowState drawnWindow;
  MapViewer* viewer = nullptr;

  int selectedIndex() const override { return index; }
  int listedCount() const override { return listed; }
  std::string scaleMinText() const override { return minText; }
  std::string scaleStepText() const override { return stepText; }
  void setScaleTexts(const char* min, const char* step) override {
    type(minText, min);
    type(stepText, step);
  }
  void showScaleBand(bool shown) override { bandShown = shown; }
  void setLegend(const LegendTexts& texts) override { legend = texts; }
  void setReadoutCaption(const char* text) override { caption = text; }
  void setReadoutPosition(int row, int column) override {
    position = std::to_string(row) + "," + std::to_string(column);
  }
  void setReadoutValue(const std::string& text) override { value = text; }
  void clearReadout() override { ++cleared; }
  void setWindowText(const std::string& text) override { windowText = text; }
  void drawMap(const Map&, WindowState window) override {
    ++draws;
    drawnWindow = window;
  }

  // A field edited: its change handler runs when the text changes.
  void type(std::string& field, const std::string& text) {
    if (field == text) return;
    field = text;
    viewer->scaleChanged();
  }
};

enum class Program { Consecutive, DiffMap };

// A program's viewer over its real table of maps. Entry i's map holds
// 100 (i + 1) everywhere, the g-factor map 123.4 (g = 1.234); the scale
// settings in force are 70 and 5, which neither field shows.
struct Viewing {
  std::shared_ptr<void> engine;
  Map* displayMap = nullptr;
  std::vector<Map*> maps;
  WindowState window;
  ScaleSettings scale{70.0, 5.0};
  DragState drag;
  FakeSurface surface;
  std::optional<MapViewer> viewer;

  // Selects an entry and runs the list's click handler.
  void choose(int index) {
    surface.index = index;
    viewer->choose();
  }
};

template <typename State, typename Table>
std::unique_ptr<Viewing> makeViewing(const Table& table, const ViewerStyle& style) {
  auto v = std::make_unique<Viewing>();
  auto state = std::make_shared<State>();
  for (std::size_t i = 0; i < table.size(); ++i) {
    Map& map = state.get()->*table[i].member;
    map = constantMap(table[i].kind == snr::MapKind::GFactor ? 123.4 : 100.0 * static_cast<double>(i + 1));
    v->maps.push_back(&map);
  }
  v->displayMap = &state->displayMap;
  v->viewer.emplace(mapList(table, *state), style, ViewState{state->displayMap, v->window, v->scale, v->drag},
                    v->surface);
  v->surface.viewer = &*v->viewer;
  v->surface.listed = static_cast<int>(table.size());
  v->engine = std::move(state);
  return v;
}

std::unique_ptr<Viewing> viewing(Program program) {
  if (program == Program::Consecutive) {
    return makeViewing<consecutive::ConsecutiveState>(consecutive::kConsecutiveMaps, consecutive::kViewerStyle);
  }
  return makeViewing<diffmap::DiffMapState>(diffmap::kDiffMapMaps, diffmap::kViewerStyle);
}

// The top step of the scale band, which the legend's first caption names.
double bandTop(const Map& map) { return map[snr::kBandFirstRow][snr::kBandFirstColumn]; }

TEST(MapViewerTest, ChoosingEachKindOfEntry) {
  const struct {
    Program program;
    int index;
    bool band;
    const char* caption;  // "(caption)": left as it was
    std::int16_t WL;
    std::int16_t WW;
    const char* windowText;
    ScaleSettings scale;    // after the choice
    const char* legendTop;  // "": left as it was
    double shownBandTop;    // of displayMap
    int cleared;
  } cases[] = {
      // The default window of the image; the settings go back to the fields' first ones.
      {Program::Consecutive, 1, false, " 信号強度 = ", 100, 200, "( WL,WW ) = ( 100 , 200 )", {60, 20}, "", 200.0, 0},
      // The window from the settings 60 and 20; the fields already show them.
      {Program::Consecutive, 3, true, " SNR = ", 160, 460, "( WL,WW ) = ( 160 , 460 )", {60, 20}, "240", 400.0, 0},
      // g: the fields change, so the band is burned in stored units; the caption stays.
      {Program::Consecutive, 8, true, "(caption)", 200, 400, "( WL,WW ) = ( 2.00 , 4.00 )", {60, 20}, "2.40", 240.0, 0},
      // No entry: what an image entry sets, on the map already shown.
      {Program::Consecutive, -1, false, " 信号強度 = ", 0, 1, "( WL,WW ) = ( 0 , 1 )", {60, 20}, "", 0.0, 0},
      {Program::DiffMap, 2, false, "信号強度", 150, 300, "  ( WL,WW ) = ( 150 , 300 )", {70, 5}, "", 300.0, 1},
      // The default window of the SNR map; the settings in force are kept.
      {Program::DiffMap, 4, true, "SNR", 250, 500, "  ( WL,WW ) = ( 250 , 500 )", {70, 5}, "240", 500.0, 1},
      {Program::DiffMap, 10, true, "g-factor", 100, 200, "  ( WL,WW ) = ( 1.00 , 2.00 )", {60, 20}, "2.40", 240.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.program == Program::Consecutive ? "consecutive " : "diffmap ") << c.index);
    const auto v = viewing(c.program);
    v->choose(c.index);
    EXPECT_EQ(v->surface.bandShown, c.band);
    EXPECT_EQ(v->surface.caption, c.caption);
    EXPECT_EQ(v->window.WL, c.WL);
    EXPECT_EQ(v->window.WW, c.WW);
    EXPECT_EQ(v->surface.windowText, c.windowText);
    EXPECT_EQ(v->scale.scaleMin, c.scale.scaleMin);
    EXPECT_EQ(v->scale.scaleStep, c.scale.scaleStep);
    EXPECT_EQ(v->surface.legend.front(), c.legendTop);
    EXPECT_EQ(bandTop(*v->displayMap), c.shownBandTop);
    EXPECT_EQ(v->surface.cleared, c.cleared);
    if (c.index >= 0) {
      EXPECT_EQ(*v->displayMap, *v->maps[static_cast<std::size_t>(c.index)]);
      if (c.band) {
        EXPECT_EQ(v->surface.minText, c.index == 3 || c.index == 4 ? "60" : "0.6");
      }
    }
    EXPECT_EQ(v->surface.drawnWindow.WW, c.WW);
  }
}

TEST(MapViewerTest, AScaleFieldChangeRewritesTheBandOfTheSelectedMap) {
  const struct {
    int index;
    const char* minText;
    ScaleSettings scale;
    double mapBandTop;      // of the entry's map
    const char* legendTop;  // "" where the legend is left as it was
  } cases[] = {
      {3, "50", {50, 20}, 230.0, "230"},    // SNR
      {8, "0.5", {50, 20}, 230.0, "2.30"},  // g, kept in stored units
      {1, "50", {50, 20}, 200.0, ""},       // an image has no band
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const auto v = viewing(Program::Consecutive);
    v->choose(c.index);
    v->surface.legend = {};
    const int draws = v->surface.draws;
    v->surface.type(v->surface.minText, c.minText);
    EXPECT_EQ(v->scale.scaleMin, c.scale.scaleMin);
    EXPECT_EQ(v->scale.scaleStep, c.scale.scaleStep);
    EXPECT_EQ(bandTop(*v->maps[static_cast<std::size_t>(c.index)]), c.mapBandTop);
    EXPECT_EQ(*v->displayMap, *v->maps[static_cast<std::size_t>(c.index)]);
    EXPECT_EQ(v->surface.legend.front(), c.legendTop);
    EXPECT_EQ(v->surface.draws, draws + 1);
  }
}

TEST(MapViewerTest, AScaleFieldThatIsEmptyOrNotANumber) {
  const auto v = viewing(Program::DiffMap);
  v->choose(4);
  const int draws = v->surface.draws;
  v->surface.type(v->surface.minText, "");
  EXPECT_EQ(v->scale.scaleMin, 70.0);  // nothing read while a field is empty
  EXPECT_EQ(v->surface.draws, draws);

  v->surface.minText = "55";
  EXPECT_THROW(v->surface.type(v->surface.stepText, "x"), snr::ConvertError);
  EXPECT_EQ(v->scale.scaleMin, 55.0);  // read before the step failed
  EXPECT_EQ(v->scale.scaleStep, 5.0);
  EXPECT_EQ(bandTop(*v->maps[4]), 500.0);
  EXPECT_EQ(v->surface.draws, draws);
}

TEST(MapViewerTest, DragSetsTheWindowInTheWordingOfTheSelectedKind) {
  const struct {
    Program program;
    int index;
    const char* text;  // after 30 down and 10 left of the press
  } cases[] = {
      {Program::Consecutive, 1, "( WL,WW ) = ( 130 , 190 )"},
      {Program::Consecutive, 8, "( WL,WW ) = ( 2.30 , 3.90 )"},
      {Program::DiffMap, 10, "  ( WL,WW ) = ( 1.30 , 1.90 )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = viewing(c.program);
    v->choose(c.index);
    const WindowState chosen = v->window;
    v->viewer->move(90, 130);  // no press yet: nothing moves
    EXPECT_EQ(v->window.WL, chosen.WL);

    v->viewer->press(100, 100);
    const int draws = v->surface.draws;
    v->viewer->move(90, 130);
    EXPECT_EQ(v->window.WL, chosen.WL + 30);
    EXPECT_EQ(v->window.WW, chosen.WW - 10);
    EXPECT_EQ(v->surface.windowText, c.text);
    EXPECT_EQ(v->surface.draws, draws + 1);

    v->viewer->release();
    v->viewer->move(0, 0);
    EXPECT_EQ(v->window.WL, chosen.WL + 30);
    EXPECT_EQ(v->surface.draws, draws + 1);
  }
}

TEST(MapViewerTest, ReadoutUnderThePointer) {
  const struct {
    Program program;
    int index;
    const char* value;
  } cases[] = {
      {Program::Consecutive, 1, "信号強度 = 12.35"},
      {Program::Consecutive, 3, "SNR = 12.35"},
      {Program::Consecutive, 8, "g-factor = 0.123"},
      {Program::DiffMap, 0, "12.35"},
      {Program::DiffMap, 9, "12.35"},
      {Program::DiffMap, 10, "0.123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto v = viewing(c.program);
    v->choose(c.index);
    (*v->displayMap)[5][3] = 12.3456;
    v->viewer->move(3, 5);  // column 3 of row 5, shown as (5, 3)
    EXPECT_EQ(v->surface.position, "5,3");
    EXPECT_EQ(v->surface.value, c.value);
    // Off the map (during a drag) the value keeps its last text.
    v->viewer->move(300, 5);
    EXPECT_EQ(v->surface.position, "5,300");
    EXPECT_EQ(v->surface.value, c.value);
  }
  // Before the first start the list is empty: nothing is read out.
  const auto v = viewing(Program::DiffMap);
  v->surface.listed = 0;
  v->viewer->move(3, 5);
  EXPECT_EQ(v->surface.position, "");
  EXPECT_EQ(v->surface.value, "");
}

TEST(MapViewerTest, ResultsOfAStartInTheDefaultWindow) {
  const struct {
    Program program;
    const char* text;
  } cases[] = {{Program::Consecutive, "(wl,ww) = (50,100)"}, {Program::DiffMap, "  ( WL,WW ) = ( 50 , 100 )"}};
  for (const auto& c : cases) {
    const auto v = viewing(c.program);
    *v->displayMap = constantMap(100.0);
    v->viewer->showResults();
    EXPECT_EQ(v->surface.windowText, c.text);
    EXPECT_EQ(v->surface.drawnWindow.WL, 50);
  }
}

TEST(MapViewerTest, SaveWritesThousandthsOfGOnlyForTheGFactorEntry) {
  test_support::TempDir dir;
  const struct {
    Program program;
    int index;
    std::uint8_t low;
    std::uint8_t high;
  } cases[] = {
      {Program::Consecutive, 8, 0xCE, 0x04},  // floor(123.4) * 10 = 1230
      {Program::Consecutive, 1, 0xC8, 0x00},  // 200
      {Program::DiffMap, 10, 0xCE, 0x04},
      {Program::DiffMap, 9, 0xE8, 0x03},  // 1000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const auto v = viewing(c.program);
    v->choose(c.index);
    const std::string path = dir.file("saved.map");
    v->viewer->save(path);
    const std::vector<std::uint8_t> bytes = test_support::readBytes(path);
    ASSERT_EQ(bytes.size(), 131072U);
    EXPECT_EQ(bytes[0], c.low);
    EXPECT_EQ(bytes[1], c.high);
  }
}

}  // namespace
}  // namespace view
