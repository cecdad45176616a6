// SPDX-License-Identifier: Apache-2.0
#include "cli/trend_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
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

// Two scanners anonymised to the same station ("Anon") but of other models
// and serial numbers, and two coils on the first: a chart per scanner, coil
// and figure, every chart's newest run judged whichever run the log holds
// last, g judged on its rise only.
TEST(TrendCommandTest, EveryChartOfEveryScannerAndCoilIsJudgedAtItsNewestRun) {
  struct Scanner {
    const char* manufacturer;
    const char* model;
    const char* serial;
    const char* coil;
    const char* time;  // of each day's run: the GE head runs are the log's newest
  };
  const Scanner scanners[] = {{"SIEMENS", "Skyra", "41234", "Head 32", "080000"},
                              {"SIEMENS", "Skyra", "41234", "Body 18", "090000"},
                              {"GE MEDICAL SYSTEMS", "SIGNA Premier", "GE-7731", "Head 32", "100000"}};
  constexpr int kRuns = 6;
  const struct {
    const char* label;
    // The NEMA figure and g max of each scanner's runs differ from the
    // steady 40 and 1.4 here: {scanner, run, nema factor, g factor}.
    std::vector<std::tuple<int, int, double, double>> changes;
    int status;
    const char* out;  // "chart:flag" of the charts out of tolerance, by "scanner/figure"
  } cases[] = {
      {"all within", {}, kExitDone, ""},
      {"the Siemens head NEMA low, not the log's newest run", {{0, 5, 0.5, 1}}, kExitOutOfTolerance, "0/nema_snr"},
      {"the GE head NEMA low, the newest run", {{2, 5, 0.8, 1}}, kExitOutOfTolerance, "2/nema_snr"},
      {"the Siemens body g max up 20 %", {{1, 5, 1, 1.2}}, kExitOutOfTolerance, "1/g_max"},
      {"the Siemens body g max down 20 %: better, not out", {{1, 5, 1, 0.8}}, kExitDone, ""},
      {"an earlier run out, the newest back", {{0, 3, 0.5, 1}}, kExitDone, ""},
      {"both heads low", {{0, 5, 0.5, 1}, {2, 5, 0.5, 1}}, kExitOutOfTolerance, "0/nema_snr 2/nema_snr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string log = dir.file("QA.sqlite");
    for (int run = 0; run < kRuns; ++run) {
      for (int s = 0; s < 3; ++s) {
        qa::RunRecord record = qa::syntheticRecord();
        record.result.identity.manufacturer = scanners[s].manufacturer;
        record.result.identity.model = scanners[s].model;
        record.result.identity.serialNumber = scanners[s].serial;
        record.result.identity.stationName = "Anon";
        record.result.identity.coil = scanners[s].coil;
        record.result.identity.acquisitionDate = "202612" + std::string(run < 9 ? "0" : "") + std::to_string(run + 1);
        record.result.identity.acquisitionTime = scanners[s].time;
        double nema = 40;
        double g = 1.4;
        for (const auto& [scanner, at, nemaFactor, gFactor] : c.changes) {
          if (scanner == s && at == run) {
            nema *= nemaFactor;
            g *= gFactor;
          }
        }
        record.result.figures = {{"SNR (NEMA two-image)", "", false, -1, nema, "roi", "nema_snr"},
                                 {"maximum of g", "", true, -1, g, "roi", "g_max"}};
        qa::appendToQaLog(log, record);
      }
    }
    const Outcome outcome = runCli({"trend", log, "--out", dir.file("trend")});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;

    // The charts, read from trend.csv: scanner and figure, with the flag of
    // their newest run.
    std::map<std::string, std::vector<std::string>> charts;
    std::stringstream csv(readText(dir.file("trend/trend.csv")));
    std::string line;
    std::getline(csv, line);
    while (std::getline(csv, line)) {
      std::vector<std::string> fields;
      std::stringstream cells(line);
      for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
      ASSERT_EQ(fields.size(), 24u) << line;
      int scanner = -1;
      for (int s = 0; s < 3; ++s) {
        if (fields[21] == scanners[s].serial && fields[10] == scanners[s].coil) scanner = s;
      }
      ASSERT_GE(scanner, 0) << line;
      EXPECT_EQ(fields[11], "Anon");
      EXPECT_EQ(fields[19], scanners[scanner].manufacturer);
      charts[std::to_string(scanner) + "/" + fields[17]].push_back(fields[16]);
    }
    ASSERT_EQ(charts.size(), 6u);  // 3 scanner-coils x 2 figures
    std::string out;
    for (const auto& [chart, flags] : charts) {
      EXPECT_EQ(flags.size(), static_cast<std::size_t>(kRuns)) << chart;  // no run drawn into another's chart
      if (flags.back() == "out") out += (out.empty() ? "" : " ") + chart;
    }
    EXPECT_EQ(out, c.out);

    // The page lists each chart out of tolerance; "within tolerance" only
    // when none is. stderr names them.
    const std::string html = readText(dir.file("trend/trend.html"));
    const std::size_t listed = std::count(c.out, c.out + std::strlen(c.out), '/');
    EXPECT_EQ(html.find("verdict ok") != std::string::npos, listed == 0);
    EXPECT_EQ(html.find("within tolerance") != std::string::npos, listed == 0);
    if (listed > 0) {
      EXPECT_NE(
          html.find(std::to_string(listed) + " of 6 charts " + (listed == 1 ? "is" : "are") + " out of tolerance"),
          std::string::npos);
      EXPECT_EQ(outcome.err.find("out of tolerance") != std::string::npos, true);
      for (const auto& [chart, flags] : charts) {
        if (flags.back() != "out") continue;
        const Scanner& scanner = scanners[chart[0] - '0'];
        EXPECT_NE(outcome.err.find(std::string("coil ") + scanner.coil + ", series QA weekly, " + scanner.manufacturer +
                                   " " + scanner.model + " SN " + scanner.serial + ", station Anon"),
                  std::string::npos)
            << outcome.err;
      }
    }
    if (std::string(c.out).find("g_max") != std::string::npos) {
      EXPECT_NE(html.find("For g a rise is the bad direction"), std::string::npos);
    }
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
