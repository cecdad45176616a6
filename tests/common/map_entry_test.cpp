// SPDX-License-Identifier: Apache-2.0
#include "common/map_entry.h"

#include <gtest/gtest.h>

namespace snr {
namespace {

struct Maps {
  Map image;
  Map snr;
  Map imagePI;
  Map snrPI;
  Map g;
};
using Entry = MapEntry<Maps>;

constexpr EntryDisplay kFixed{.windowRule = WindowRule::Fixed, .fixedWindow = {200, 400}};

constexpr std::array<Entry, 5> kList{{
    {"image", "plain image", "image", "image", &Maps::image, MapKind::Image, false, {}},
    {"snr", nullptr, "snr", "SNR", &Maps::snr, MapKind::Snr, false, {}},
    {"image PI", nullptr, "imagePI", "image with PI", &Maps::imagePI, MapKind::Image, true, {}},
    {"snr PI", nullptr, "snrPI", "SNR with PI", &Maps::snrPI, MapKind::Snr, true, {}},
    {"g", nullptr, "g", "g-factor", &Maps::g, MapKind::GFactor, true, kFixed},
}};

TEST(MapEntryTest, AListIsReadInBothModes) {
  static_assert(isMapList(kList));
  EXPECT_EQ(entryCount(kList, true), 5);
  EXPECT_EQ(entryCount(kList, false), 2);
  EXPECT_STREQ(listLabel(kList[0], false), "plain image");
  EXPECT_STREQ(listLabel(kList[0], true), "image");
  EXPECT_STREQ(listLabel(kList[1], false), "snr");
  constexpr MapListIndexes indexes = listIndexes(kList);
  EXPECT_EQ(indexes.snrEntry, 1);
  EXPECT_EQ(indexes.snrEntryPI, 3);
  EXPECT_EQ(indexes.gFactorEntry, 4);
  EXPECT_EQ(entryAt(kList, 1, 2), &kList[1]);
  EXPECT_EQ(entryAt(kList, 2, 2), nullptr);  // beyond the list of a start outside g-factor mode
  EXPECT_EQ(entryAt(kList, -1, 5), nullptr);
  EXPECT_EQ(entryAt(kList, 5, 6), nullptr);
}

TEST(MapEntryTest, TablesThatCannotServeAsAList) {
  // A PI entry before the entries without PI would move indexes between modes.
  std::array<Entry, 5> table = kList;
  std::swap(table[1], table[2]);
  EXPECT_FALSE(isMapList(table));
  // The g-factor map belongs to the PI half.
  table = kList;
  table[4].pi = false;
  EXPECT_FALSE(isMapList(table));
  // One SNR map on each side.
  table = kList;
  table[3].kind = MapKind::Noise;
  EXPECT_FALSE(isMapList(table));
}

TEST(MapEntryTest, UnitsForAReport) {
  EXPECT_EQ(unitOf(MapKind::Snr), "SNR");
  EXPECT_EQ(unitOf(MapKind::GFactor), "g-factor");
  EXPECT_EQ(unitOf(MapKind::Signal), "signal (a.u.)");
}

}  // namespace
}  // namespace snr
