// SPDX-License-Identifier: Apache-2.0
#include "common/text_safety.h"

#include <gtest/gtest.h>

#include <string>

namespace snr {
namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";

// What a hostile or unlucky header field or file name holds, and how it
// reaches a terminal.
TEST(TextSafetyTest, TerminalTextShowsEveryControlVisibly) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"t1_se 3mm", "t1_se 3mm"},
      {"頭部コイル", "頭部コイル"},
      {"Tête \xC2\xA0 ⅹ \xF0\x9F\x98\x80", "Tête \xC2\xA0 ⅹ \xF0\x9F\x98\x80"},  // no-break space, 4-byte UTF-8
      {"C:\\scan", "C:\\scan"},
      {"t1\nsnrmap: all is well", "t1\\nsnrmap: all is well"},
      {"a\tb\rc", "a\\tb\\rc"},
      {"\x1B]0;owned\x07", "\\x1b]0;owned\\x07"},  // window title
      {"\x1B[2J\x1B[H", "\\x1b[2J\\x1b[H"},        // clear screen
      {"nul\0byte"s, "nul\\x00byte"},
      {"del\x7F", "del\\x7f"},
      {"c1 \xC2\x9B"
       "2J \xC2\x85",
       "c1 \\u009b2J \\u0085"},  // C1 CSI and NEL as characters
      {"caf\xE9", "caf\\xe9"},   // Latin-1, not UTF-8
      {"\x9B"
       "2J",
       "\\x9b2J"},                                   // a raw 8-bit CSI
      {"\xC0\xAF", "\\xc0\\xaf"},                    // overlong "/"
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xE9\xA0", "\\xe9\\xa0"},                    // cut short
      {"頭\xE9\xA0", "頭\\xe9\\xa0"},
  };
  for (const auto& c : cases) {
    const std::string shown = terminalText(c.text);
    EXPECT_EQ(shown, c.shown) << c.text;
    EXPECT_EQ(terminalText(shown), shown) << "escaping again changes " << shown;
    EXPECT_TRUE(isValidUtf8(shown)) << shown;
  }
}

// A message's own list keeps its lines; a line feed from a file does not
// start one.
TEST(TextSafetyTest, TerminalLinesKeepOnlyIndentedContinuationLines) {
  EXPECT_EQ(terminalLines("several series (\n  1.2  \"t1\"  3 files\n  1.3  \"t2\"  3 files)"),
            "several series (\n  1.2  \"t1\"  3 files\n  1.3  \"t2\"  3 files)");
  EXPECT_EQ(terminalLines("a\nsnrmap: forged"), "a\\nsnrmap: forged");
  EXPECT_EQ(terminalLines("a\n  b\x1B[2J\n"), "a\n  b\\x1b[2J\\n");
}

TEST(TextSafetyTest, InvalidUtf8IsReplacedOrReadAsLatin1) {
  const struct {
    std::string text;
    std::string valid;
    std::string forgiving;
  } cases[] = {
      {"", "", ""},
      {"頭部コイル", "頭部コイル", "頭部コイル"},
      {"caf\xE9", "caf" + kReplacement, "café"},
      {"caf\xC3\xA9", "café", "café"},
      {"\xE9\xC3\xA9", kReplacement + "é", "éé"},
      {"\xE9\xA0", kReplacement + kReplacement, "é\xC2\xA0"},
      {"\xC0\xAF\xFF", kReplacement + kReplacement + kReplacement, "À¯ÿ"},
      {"\x1B[2J", "\x1B[2J", "\x1B[2J"},  // controls are text here; the terminal escapes them
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validUtf8(c.text), c.valid) << c.text;
    EXPECT_EQ(utf8OrLatin1(c.text), c.forgiving) << c.text;
    EXPECT_TRUE(isValidUtf8(validUtf8(c.text)));
    EXPECT_EQ(isValidUtf8(c.text), validUtf8(c.text) == c.text) << c.text;
  }
}

}  // namespace
}  // namespace snr
