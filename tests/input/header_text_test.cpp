// SPDX-License-Identifier: Apache-2.0
#include "input/header_text.h"

#include <gtest/gtest.h>

#include <string>

namespace input {
namespace {

// How each Specific Character Set is read, above all where the text does not
// fit it; pydicom's reading of whole files is checked against snrmap's
// outputs in the command's tests.
TEST(HeaderTextTest, EachCharacterSetGivesWellFormedUtf8) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const struct {
    std::string characterSet;
    std::string stored;
    std::string text;
  } cases[] = {
      {"", "Head 8ch", "Head 8ch"},
      {"", "頭部コイル", "頭部コイル"},  // UTF-8 with no character set declared
      {"", "T\xEAte", "Tête"},           // Latin-1 with none
      {"ISO_IR 6", "T\xEAte", "Tête"},
      {"ISO_IR 100", "T\xEAte", "Tête"},
      {"ISO_IR 192", "頭部", "頭部"},
      {"ISO_IR 192",
       "MR\xFF"
       "2",
       "MR" + kReplacement + "2"},
      {"\\ISO 2022 IR 87", "\x1B$BF,It%3%$%k\x1B(B", "頭部コイル"},
      // Two values, each switching to JIS X 0208 and back.
      {"ISO 2022 IR 6\\ISO 2022 IR 87", "\x1B$BF,It\x1B(B\\\x1B$B%3%$%k\x1B(B", "頭部\\コイル"},
      {"\\ISO 2022 IR 87", "\x1B$B\xFF\xFE\x1B(B", "\x1B$Bÿþ\x1B(B"},  // not ISO 2022: as for none
      {"ISO_IR 999", "T\xEAte", "Tête"},                               // a term nobody knows: as for none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderText(c.characterSet).decoded(c.stored), c.text) << c.characterSet << ": " << c.stored;
  }
}

}  // namespace
}  // namespace input
