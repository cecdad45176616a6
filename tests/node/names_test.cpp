// SPDX-License-Identifier: Apache-2.0
#include "node/names.h"

#include <gtest/gtest.h>

namespace node {
namespace {

// Pins down how free text and dates become folder names that stay one path part: separators and
// control bytes turn into underscores, and text with nothing usable gives the caller's fallback.
TEST(SafeName, HeaderTextNeverLeavesItsFolder) {
  const struct {
    std::string text;
    std::string name;
  } cases[] = {
      {"MR1", "MR1"},
      {"..", "_."},
      {".", "unknown"},
      {"../../etc", "_._.._etc"},
      {"a/b\\c", "a_b_c"},
      {"  spaced  ", "spaced"},
      {"", "unknown"},
      {"///", "unknown"},
      {std::string("tab\there\x01", 9), "tab_here_"},
      {"\xff\xfe"
       "ok",
       "__ok"},
      {"磁気共鳴", "磁気共鳴"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeName(c.text, "unknown"), c.name) << c.text;
}

TEST(SafeName, LongTextIsCutOnACharacterBoundary) {
  std::string text;
  for (int k = 0; k < 40; ++k) text += "共";  // 3 bytes each
  // 40 characters make 120 bytes; 21 of them (63 bytes) fit under the limit of 64, and a 22nd
  // would be split.
  const std::string name = safeName(text, "x");
  EXPECT_LE(name.size(), 64u);
  EXPECT_EQ(name.size() % 3, 0u);
  EXPECT_EQ(safeName(std::string(300, 'a'), "x"), std::string(64, 'a'));
}

TEST(FolderDate, OnlyADicomDateBecomesADate) {
  EXPECT_EQ(folderDate("20261216"), "2026-12-16");
  EXPECT_EQ(folderDate(""), "undated");
  // Only eight bare digits count, so a date with separators cannot add folder levels.
  EXPECT_EQ(folderDate("2026/12/16"), "undated");
  EXPECT_EQ(folderDate("../../.."), "undated");
}

}  // namespace
}  // namespace node
