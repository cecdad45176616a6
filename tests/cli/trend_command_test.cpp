// SPDX-License-Identifier: Apache-2.0
#include "cli/trend_command.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/snrmap.h"
#include "cli_outcome.h"
#include "layers.h"
#include "qa/qa_log.h"
#include "qa/record_fixture.h"
#include "qa/weekly_log.h"
#include "support/test_files.h"

namespace cli {
namespace {

using test_support::TempDir;
using Args = std::vector<std::string>;

// Splits on newlines. The newline that ends the text adds no empty entry and empty text gives an
// empty vector, so the size is the number of messages; a blank line in between would count as one.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// LC_ALL belongs to the whole process and decides the language when --lang is absent. It is set to
// C before each test for English messages, and again afterwards so that a locale set inside a test
// does not leak into the next one.
class TrendCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("LC_ALL", "C", 1); }
  void TearDown() override { ::setenv("LC_ALL", "C", 1); }
};

// The log of two scanners, one degrading from week 12: the exit status and
// the lines on stderr follow its tests, the options reach them.
TEST_F(TrendCommandTest, TheTestsOfTheNewestRunsSetTheExitStatusAndAShortLineEach) {
  // Each row shows which level the drop crosses. With the defaults, 12 % passes the tolerance and
  // 25 % passes the action level of 20 %. Raising a limit moves the result down a step: 25 %
  // against an action level of 30 % is merely out of tolerance, and 12 % against a tolerance of 15
  // % for nema_snr passes. Since that one key silences both lines, both come from the nema_snr
  // figure.
  const struct {
    const char* label;
    int weeks;
    Args options;
    int status;
    std::size_t lines;
    const char* says;  // in every line
  } cases[] = {
      {"eleven healthy weeks", 11, {}, kExitDone, 0, ""},
      {"12 % down", 12, {}, kExitOutOfTolerance, 2, ": Tolerance"},
      {"25 % down", 14, {}, kExitActionLevel, 2, ": Action"},
      {"12 % down, the NEMA figure's tolerance 15 %", 12, {"--tolerance", "nema_snr=15"}, kExitDone, 0, ""},
      {"25 % down, action at 30 %", 14, {"--action", "30"}, kExitOutOfTolerance, 2, ": Tolerance"},
      {"25 % down, the other scanner", 14, {"--scanner", "GE-7731"}, kExitDone, 0, ""},
      {"25 % down, the other coil", 14, {"--coil", "HNU"}, kExitDone, 0, ""},
      {"25 % down, the reference of 12 runs", 14, {"--baseline", "12"}, kExitActionLevel, 2, "reference "},
      {"25 % down, in Japanese", 14, {"--lang", "ja"}, kExitActionLevel, 2, "処置レベル超過"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each row: the command refuses an output folder that has files in it, and
    // each row needs a log of exactly its own number of weeks.
    TempDir dir;
    const std::string log = dir.file("QA.sqlite");
    qa::logWeeks(log, c.weeks, qa::skyraDegrading());
    Args args = {"trend", log, "--out", dir.file("trend")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    const std::vector<std::string> lines = linesOf(outcome.err);
    EXPECT_EQ(lines.size(), c.lines) << outcome.err;
    // Rows that expect no lines skip this loop, so their empty text is not looked up.
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.starts_with("snrmap: " + log + ": ")) << line;
      // Short: a line a mail shows whole, in characters, not bytes.
      const auto characters = std::count_if(line.begin(), line.end(), [](char byte) { return (byte & 0xC0) != 0x80; });
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: 処置レベル超過 is 21
      // bytes but 7 characters. The log's path is taken off because its length depends on the
      // temporary folder. A line shorter than the path would wrap to a huge unsigned number and
      // fail as well.
      EXPECT_LT(static_cast<std::size_t>(characters) - log.size(), 180u) << line;
      EXPECT_NE(line.find(c.says), std::string::npos) << line;
      EXPECT_NE(line.find("41234"), std::string::npos) << line;
    }
    // Read for each row whatever its status: a run that reports a degraded scanner still has to
    // write its page and table.
    const std::string html = readText(dir.file("trend/trend.html"));
    EXPECT_NE(html.find(std::string("<html lang=\"") + (c.options == Args{"--lang", "ja"} ? "ja" : "en") + "\">"),
              std::string::npos);
    // The column names stay the same under --lang ja, so programs that read the table do not
    // depend on the language.
    EXPECT_TRUE(readText(dir.file("trend/trend.csv")).starts_with("figure,pi,slice,method,"));
  }
}

TEST_F(TrendCommandTest, ThePagesAndLinesSpeakTheLocalesLanguageUnlessLangSaysOtherwise) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  // At 14 weeks the action level is passed, so each run prints warnings whose language can be
  // checked.
  qa::logWeeks(log, 14, qa::skyraDegrading());
  // --lang wins in both directions, over a Japanese locale and over C. The locale alone decides in
  // the first row.
  const struct {
    const char* locale;
    Args lang;
    bool japanese;
  } cases[] = {
      {"ja_JP.UTF-8", {}, true},
      {"ja_JP.UTF-8", {"--lang", "en"}, false},
      {"C", {"--lang", "ja"}, true},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.lang.empty() ? "" : " " + c.lang[1]));
    ::setenv("LC_ALL", c.locale, 1);
    // Numbered folders trend0, trend1 and trend2, because the runs share one temporary folder and
    // a filled output folder is refused.
    const std::string out = dir.file("trend" + std::to_string(k++));
    Args args = {"trend", log, "--out", out};
    args.insert(args.end(), c.lang.begin(), c.lang.end());
    const Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.status, kExitActionLevel);
    // Compared with the flag rather than merely searched for, so the wording of the other language
    // must also be absent.
    EXPECT_EQ(outcome.err.find("処置レベル超過") != std::string::npos, c.japanese) << outcome.err;
    EXPECT_EQ(outcome.err.find(": Action") != std::string::npos, !c.japanese) << outcome.err;
    const std::string html = readText(out + "/trend.html");
    EXPECT_EQ(html.find("<html lang=\"ja\">") != std::string::npos, c.japanese);
    EXPECT_EQ(html.find("SNR（NEMA 2 画像法）") != std::string::npos, c.japanese);
  }
}

TEST_F(TrendCommandTest, TestsFromAFileAndFiguresOnRequestReachThePage) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  qa::logWeeks(log, 14, qa::skyraDegrading());
  // The reference is the fixed value 1.1 instead of one taken from earlier runs. The newest g is
  // 1.25 × 0.94 × 1.04 = 1.222, which is 11.1 % above it and so past the action level of 10. No
  // direction column is given, and a rise still counts.
  writeText(dir.file("tests.csv"), "figure,roi,reference,tolerance,action\ng_median,overall,1.1,5,10\n");
  const Outcome outcome = runCli({"trend", log, "--out", dir.file("trend"), "--tests", dir.file("tests.csv"),
                                  "--figure", "snrMap_mean", "--since", "2026-11-01"});
  // g 1.25 × 0.94 × 1.04 (week 14) against 1.1: beyond 10 %.
  EXPECT_EQ(outcome.status, kExitActionLevel) << outcome.err;
  // The default tests give two lines for this log at 14 weeks; here the single row of the file
  // gives the single line.
  EXPECT_EQ(linesOf(outcome.err).size(), 1u) << outcome.err;
  EXPECT_NE(outcome.err.find("median g, overall"), std::string::npos) << outcome.err;
  const std::string html = readText(dir.file("trend/trend.html"));
  EXPECT_NE(html.find("fixed in " + dir.file("tests.csv") + ", line 2"), std::string::npos);
  EXPECT_NE(html.find("snrMap_mean holds the same values as snr_mean"), std::string::npos);
  EXPECT_NE(html.find("runs since 2026-11-01"), std::string::npos);
  // 2026-10-26 lies before the --since date, so the limit has to reach the table as well as the
  // page's text.
  EXPECT_EQ(readText(dir.file("trend/trend.csv")).find("2026-10-26"), std::string::npos);
}

TEST_F(TrendCommandTest, UsageErrorsAndFailuresWriteNothing) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  // A readable log with runs in it, so that the usage errors below come from the arguments and not
  // from the log.
  qa::logRuns(log, {100, 100});
  std::filesystem::create_directory(dir.file("full"));
  // A file of zero bytes is enough to make the folder count as not empty.
  test_support::writeBytes(dir.file("full/old.csv"), {});
  writeText(dir.file("bad.csv"), "figure,direction\nnema_snr,down\n");
  const std::string out = dir.file("t");
  // Bad arguments end in kExitUsage; what shows up on opening the log, the tests file or the
  // output folder ends in kExitFailed. Some values are well formed but out of range: a baseline or
  // tolerance of 0, or month 13. The two levels are also checked against each other for a single
  // figure: g_median=25 collides with the default action level of 20 %, and the message names that
  // figure.
  const struct {
    Args args;
    int status;
    std::string message;
  } cases[] = {
      {{"trend", log}, kExitUsage, "--out OUTDIR is required"},
      {{"trend", "--out", out}, kExitUsage, "trend takes one QA log"},
      {{"trend", log, "--out", out, "--baseline", "0"}, kExitUsage, "--baseline takes a whole number"},
      {{"trend", log, "--out", out, "--baseline", "2.5"}, kExitUsage, "--baseline takes a whole number"},
      {{"trend", log, "--out", out, "--tolerance", "ten"}, kExitUsage, "--tolerance takes a number"},
      {{"trend", log, "--out", out, "--tolerance", "0"}, kExitUsage, "--tolerance takes a number"},
      {{"trend", log, "--out", out, "--tolerance", "=5"}, kExitUsage, "--tolerance takes PCT or KEY=PCT"},
      {{"trend", log, "--out", out, "--action", "nema_snr=x"}, kExitUsage, "--action takes a number"},
      {{"trend", log, "--out", out, "--action", "5"}, kExitUsage, "the action level 5 % lies below the tolerance"},
      {{"trend", log, "--out", out, "--tolerance", "g_median=25"},
       kExitUsage,
       "g_median: the action level 20 % lies below the tolerance level 25 %"},
      {{"trend", log, "--out", out, "--since", "2026-13-01"}, kExitUsage, "--since takes a date, YYYY-MM-DD"},
      {{"trend", log, "--out", out, "--lang", "de"}, kExitUsage, "--lang takes ja or en"},
      {{"trend", log, "--out", out, "--colour", "x"}, kExitUsage, "unknown option '--colour'"},
      {{"trend", dir.file("none.sqlite"), "--out", out}, kExitFailed, dir.file("none.sqlite")},
      {{"trend", log, "--out", out, "--coil", "Knee"}, kExitFailed, "no runs logged with coil 'Knee'"},
      {{"trend", log, "--out", dir.file("full")}, kExitFailed, dir.file("full") + ": the output folder is not empty"},
      {{"trend", log, "--out", out, "--tests", dir.file("none.csv")}, kExitFailed, dir.file("none.csv")},
      {{"trend", log, "--out", out, "--tests", dir.file("bad.csv")},
       kExitFailed,
       dir.file("bad.csv") + ", line 2: direction: 'down' is none of below, above and either"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = runCli(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    // The rows share this path, so it must still be absent after each refusal: the arguments and
    // inputs are checked before the output folder is made.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // SQLite by default creates a database that does not exist when it is opened, so a mistyped log
  // path must not leave an empty log behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.sqlite")));
  // Help needs neither a log nor --out, and its text goes to stdout with a status of success.
  const Outcome help = runCli({"trend", "--help"});
  EXPECT_EQ(help.status, kExitDone);
  EXPECT_EQ(help.out, kTrendUsage);
}

}  // namespace
}  // namespace cli
