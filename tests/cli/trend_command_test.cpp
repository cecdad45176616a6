// SPDX-License-Identifier: Apache-2.0
#include "cli/trend_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/snrmap.h"
#include "cli_outcome.h"
#include "layers.h"
#include "qa/qa_log.h"
#include "qa/record_fixture.h"
#include "support/test_files.h"

namespace cli {
namespace {

using test_support::TempDir;
using Args = std::vector<std::string>;

TEST(TrendCommandTest, TheNewestRunOutsideTheBandSetsTheExitStatus) {
  const struct {
    const char* label;
    std::vector<double> nema;
    Args options;
    int status;
    const char* flags;  // per run: "." within, "X" outside, "-" no baseline yet
  } cases[] = {
      // The trend itself is tested in tests/qa; here its verdict reaches
      // the exit status and the options reach the trend.
      {"steady", {100, 102, 98, 101, 99, 100}, {}, kExitDone, "......"},
      {"newest low", {100, 102, 98, 101, 99, 89.9}, {}, kExitOutOfTolerance, ".....X"},
      {"baseline of 3, 5 %", {100, 100, 101, 104.9}, {"--baseline", "3", "--tolerance", "5"}, kExitDone, "...."},
      {"baseline of 3, 5 %, out",
       {100, 100, 101, 106},
       {"--baseline", "3", "--tolerance", "5"},
       kExitOutOfTolerance,
       "...X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string log = dir.file("QA.sqlite");
    logRuns(log, c.nema);
    // Another coil's runs, wild and newer, are left out by --coil.
    logRuns(log, {10, 500, 10, 500, 10, 500, 10, 500}, "Body 18");
    Args args = {"trend", log, "--coil", "Head 32", "--out", dir.file("trend")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(nemaFlags(readText(dir.file("trend/trend.csv"))), c.flags);
    EXPECT_EQ(outcome.err.find("out of tolerance") != std::string::npos, c.status == kExitOutOfTolerance)
        << outcome.err;
    const std::string html = readText(dir.file("trend/trend.html"));
    EXPECT_NE(html.find(c.status == kExitOutOfTolerance ? "verdict out" : "verdict ok"), std::string::npos);
    EXPECT_EQ(html.find("Body 18"), std::string::npos);
  }
}

TEST(TrendCommandTest, UsageErrorsAndFailuresWriteNothing) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  logRuns(log, {100, 100});
  std::filesystem::create_directory(dir.file("full"));
  test_support::writeBytes(dir.file("full/old.csv"), {});
  const struct {
    Args args;
    int status;
    std::string message;
  } cases[] = {
      {{"trend", log}, kExitUsage, "--out OUTDIR is required"},
      {{"trend", "--out", dir.file("t")}, kExitUsage, "trend takes one QA log"},
      {{"trend", log, "--out", dir.file("t"), "--baseline", "0"}, kExitUsage, "--baseline takes a whole number"},
      {{"trend", log, "--out", dir.file("t"), "--baseline", "2.5"}, kExitUsage, "--baseline takes a whole number"},
      {{"trend", log, "--out", dir.file("t"), "--tolerance", "ten"}, kExitUsage, "--tolerance takes a number"},
      {{"trend", log, "--out", dir.file("t"), "--tolerance", "0"}, kExitUsage, "--tolerance takes a number"},
      {{"trend", log, "--out", dir.file("t"), "--colour", "x"}, kExitUsage, "unknown option '--colour'"},
      {{"trend", dir.file("none.sqlite"), "--out", dir.file("t")}, kExitFailed, dir.file("none.sqlite")},
      {{"trend", log, "--out", dir.file("t"), "--coil", "Knee"}, kExitFailed, "no runs logged with coil 'Knee'"},
      {{"trend", log, "--out", dir.file("full")}, kExitFailed, dir.file("full") + ": the output folder is not empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome outcome = runCli(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("t")));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.sqlite")));
  const Outcome help = runCli({"trend", "--help"});
  EXPECT_EQ(help.status, kExitDone);
  EXPECT_EQ(help.out, kTrendUsage);
}

}  // namespace
}  // namespace cli
