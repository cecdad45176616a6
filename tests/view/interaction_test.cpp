// SPDX-License-Identifier: Apache-2.0
#include "view/interaction.h"

#include <gtest/gtest.h>

#include "measure/consecutive_maps.h"
#include "measure/diffmap_maps.h"
#include "support/test_files.h"

namespace view {
namespace {

using snr::EntryDisplay;
using snr::WindowRule;
using test_support::constantMap;

using consecutive::kConsecutiveList;
using diffmap::kDiffMapList;

// The second argument is the number of listed entries and bounds the index before the table is
// looked at: index 8 is the g-factor map with nine listed but None with four.
TEST(EntryKindTest, ByIndexInEachProgram) {
  const EntryKind consecutive[9] = {EntryKind::Image, EntryKind::Image, EntryKind::Image,
                                    EntryKind::Snr,   EntryKind::Image, EntryKind::Image,
                                    EntryKind::Image, EntryKind::Snr,   EntryKind::GFactor};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(entryKind(i, 9, kConsecutiveList), consecutive[i]) << i;
  EXPECT_EQ(entryKind(3, 4, kConsecutiveList), EntryKind::Snr);
  EXPECT_EQ(entryKind(8, 4, kConsecutiveList), EntryKind::None);  // not in a list of four
  EXPECT_EQ(entryKind(-1, 9, kConsecutiveList), EntryKind::None);

  // Index 3 is an image here but SNR in the consecutive list, so the kind has to come from the
  // table and not from the position alone.
  EXPECT_EQ(entryKind(4, 11, kDiffMapList), EntryKind::Snr);
  EXPECT_EQ(entryKind(9, 11, kDiffMapList), EntryKind::Snr);
  EXPECT_EQ(entryKind(10, 11, kDiffMapList), EntryKind::GFactor);
  EXPECT_EQ(entryKind(3, 11, kDiffMapList), EntryKind::Image);
  EXPECT_EQ(entryKind(3, 0, kDiffMapList), EntryKind::None);
}

TEST(LegendTextsTest, TenStepsTopToBottom) {
  // Captions run from min + 9 * step down to min: 60 + 180 = 240 on top, 60 at the bottom.
  const auto snr = legendTexts(60, 20, EntryKind::Snr);
  ASSERT_TRUE(snr);
  EXPECT_EQ(*snr, (std::array<std::string, 10>{"240", "220", "200", "180", "160", "140", "120", "100", "80", "60"}));
  const auto g = legendTexts(0.6, 0.2, EntryKind::GFactor);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->front(), "2.40");
  EXPECT_EQ((*g)[8], "0.80");
  EXPECT_EQ(g->back(), "0.60");
  // 0.6 + 9 * 0.05 = 1.05, and one step lower 1.00; the two decimals stay even when they are
  // zeros.
  const auto fine = legendTexts(0.6, 0.05, EntryKind::GFactor);
  EXPECT_EQ(fine->front(), "1.05");
  EXPECT_EQ((*fine)[1], "1.00");
  EXPECT_EQ(legendTexts(60, 5, EntryKind::Snr)->front(), "105");
  EXPECT_FALSE(legendTexts(60, 20, EntryKind::Image));
  EXPECT_FALSE(legendTexts(60, 20, EntryKind::None));
}

TEST(ChosenWindowTest, TheWindowAnEntrySets) {
  // The level is min + 5 * step: 60 + 100 = 160. Below, -60 + 7.5 = -52.5 becomes -52, where
  // rounding down would give -53.
  EXPECT_EQ(scaleWindow({60.0, 20.0}).WL, 160);
  EXPECT_EQ(scaleWindow({60.0, 20.0}).WW, 460);
  EXPECT_EQ(scaleWindow({-60.0, 1.5}).WL, -52);  // truncated toward zero
  EXPECT_EQ(scaleWindow({1e6, 0.0}).WL, 16960);  // the low 16 bits of 1000000

  constexpr EntryDisplay kFixed{.windowRule = WindowRule::Fixed, .fixedWindow = {200, 400}};
  Map shown = constantMap(10.0);
  // One peak among tens tells the maximum from a mean: the default rule takes the peak 1000 as the
  // width and half of it as the level.
  shown[5][5] = 1000.0;
  const ScaleSettings scale{60.0, 20.0};
  const WindowState fromMap = chosenWindow({}, shown, scale);
  EXPECT_EQ(fromMap.WL, 500);
  EXPECT_EQ(fromMap.WW, 1000);
  EXPECT_EQ(chosenWindow(kFixed, shown, scale).WW, 400);
  // The same width as scaleWindow gives for 60 and 20; the peak of 1000 has no say under this
  // rule.
  EXPECT_EQ(chosenWindow({.windowRule = WindowRule::FromScale}, shown, scale).WW, 460);
}

TEST(DragTest, WindowFromThePressAndTheWholeDisplacement) {
  DragState drag;
  pressDrag(drag, 100, 100, WindowState{150, 300});
  EXPECT_TRUE(drag.dragging);
  // Moving down raises the level and moving right widens: (90, 130) is 30 down and 10 left, so 150
  // + 30 and 300 - 10. At x = -300 the width would be 300 - 400 = -100 and is held at 1.
  const struct {
    int x;
    int y;
    int WL;
    int WW;
  } moves[] = {{90, 130, 180, 290}, {-300, 130, 180, 1}, {100, 100, 150, 300}, {100, 101, 151, 300}};
  // All moves share one press. The third returns to the pressed point and gets 150 / 300 back
  // although the width was held at 1 just before, which works because moves do not add up.
  for (const auto& m : moves) {
    const WindowState w = dragWindow(drag, m.x, m.y);
    EXPECT_EQ(w.WL, m.WL) << m.x << "," << m.y;
    EXPECT_EQ(w.WW, m.WW) << m.x << "," << m.y;
  }
  // g-factor example: 50 down and 100 right from 200 / 400.
  pressDrag(drag, 10, 10, WindowState{200, 400});
  EXPECT_EQ(dragWindow(drag, 110, 60).WL, 250);
  EXPECT_EQ(dragWindow(drag, 110, 60).WW, 500);
  // 32000 + 1000 does not fit 16 bits: reads -32536, so the width becomes 1.
  pressDrag(drag, 0, 0, WindowState{0, 32000});
  EXPECT_EQ(dragWindow(drag, 1000, 0).WW, 1);
  // The level wraps as well, 40000 - 65536 = -25536, but has no lower limit of 1 as the width has.
  EXPECT_EQ(dragWindow(drag, 0, 40000).WL, -25536);
}

TEST(ReadoutTest, TextsOfBothPrograms) {
  // g is stored times 100, so 123.456 reads 1.23456 and is shown with three decimals; the other
  // kinds show the stored value with two.
  EXPECT_EQ(readoutValueText(123.456, EntryKind::GFactor, kConsecutiveReadout), "g-factor = 1.235");
  EXPECT_EQ(readoutValueText(123.456, EntryKind::GFactor, kDiffMapReadout), "1.235");
  EXPECT_EQ(readoutValueText(12.3456, EntryKind::Snr, kConsecutiveReadout), "SNR = 12.35");
  EXPECT_EQ(readoutValueText(12.3456, EntryKind::Snr, kDiffMapReadout), "12.35");
  // None is worded as signal intensity, so a pointer readout without a selected entry still has a
  // text.
  EXPECT_EQ(readoutValueText(-7.0, EntryKind::None, kConsecutiveReadout), "信号強度 = -7.00");
  EXPECT_EQ(readoutValueText(-7.0, EntryKind::Image, kDiffMapReadout), "-7.00");
  // Both coordinates run from 0 to 255; 256 is the first one off the map.
  EXPECT_TRUE(onMap(0, 255));
  EXPECT_FALSE(onMap(-1, 0));
  EXPECT_FALSE(onMap(0, 256));
}

}  // namespace
}  // namespace view
