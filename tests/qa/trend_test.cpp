// SPDX-License-Identifier: Apache-2.0
#include "qa/trend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qa/qa_log.h"
#include "record_fixture.h"
#include "support/test_files.h"

namespace qa {
namespace {

using test_support::TempDir;

TEST(TrendTest, RunsOutsideTheBandAreFlaggedAndTheNewestIsJudged) {
  const struct {
    const char* label;
    std::vector<double> nema;
    int baselineRuns;
    double tolerancePercent;
    bool newestOut;
    const char* flags;  // per run: "." within, "X" outside, "-" no baseline yet
  } cases[] = {
      {"steady", {100, 102, 98, 101, 99, 100}, 5, 10, false, "......"},
      {"newest low", {100, 102, 98, 101, 99, 89.9}, 5, 10, true, ".....X"},
      {"newest high", {100, 102, 98, 101, 99, 110.1}, 5, 10, true, ".....X"},
      {"on the band's edge", {100, 102, 98, 101, 99, 90}, 5, 10, false, "......"},
      {"an earlier run out", {100, 102, 70, 101, 99, 95, 100}, 5, 10, false, "..X...."},
      {"baseline forming", {100, 50, 150}, 5, 10, false, "---"},
      {"baseline of 3, 5 %", {100, 100, 101, 104.9}, 3, 5, false, "...."},
      {"baseline of 3, 5 %, out", {100, 100, 101, 106}, 3, 5, true, "...X"},
      {"baseline of 1", {100, 111}, 1, 10, true, ".X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string log = dir.file("QA.sqlite");
    logRuns(log, c.nema);
    // Another coil's runs, wild and newer, are left out by the coil.
    logRuns(log, {10, 500, 10, 500, 10, 500, 10, 500}, "Body 18");
    const std::vector<LoggedRun> runs = readQaLog(log, "Head 32");
    const Trend trend = computeTrend(runs, c.baselineRuns, c.tolerancePercent);
    EXPECT_EQ(nemaFlags(trendCsv(trend)), c.flags);
    EXPECT_EQ(!trend.outOfTolerance.empty(), c.newestOut);
    ASSERT_NE(trend.newest, nullptr);
    EXPECT_EQ(trend.newest, &runs.back());
    const std::string html = trendHtml(
        trend,
        {.database = log, .coil = "Head 32", .baselineRuns = c.baselineRuns, .tolerancePercent = c.tolerancePercent},
        "2026-12-15T09:30:00+09:00");
    EXPECT_NE(html.find(c.newestOut ? "verdict out" : "verdict ok"), std::string::npos);
    EXPECT_EQ(html.find("Body 18"), std::string::npos);
  }
}

TEST(TrendTest, TheCsvCarriesBaselineAndBandExactly) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  logRuns(log, {40, 41, 39, 42, 38, 30});
  // Measured otherwise: another ROI, another scanner. Each makes series of
  // its own and leaves the baseline above alone.
  RunRecord otherRoi = syntheticRecord();
  otherRoi.result.rois.front().roi = {0, 0, 9, 9};
  otherRoi.result.identity.acquisitionDate = "20261115";
  otherRoi.result.figures[0].value = 1;
  appendToQaLog(log, otherRoi);
  RunRecord otherScanner = syntheticRecord();
  otherScanner.result.identity.stationName = "MR2";
  otherScanner.result.identity.acquisitionDate = "20261116";
  appendToQaLog(log, otherScanner);
  const std::vector<LoggedRun> runs = readQaLog(log);
  const Trend trend = computeTrend(runs, 5, 10);
  ASSERT_EQ(trend.outOfTolerance.size(), 1u);
  EXPECT_EQ(seriesLabel(trend.series[trend.outOfTolerance.front()], true),
            "SNR (NEMA two-image) (without PI, all slices) — ROI rows 10–29, columns 8–39, difference method, coil "
            "Head 32, series QA weekly, Phantom Synthetic, station MR1");
  const std::string csv = trendCsv(trend);
  // The other scanner's series (one run, no baseline) comes first, being
  // older; then ours, whose baseline the others left alone.
  EXPECT_EQ(nemaFlags(csv), "-.....X");
  EXPECT_TRUE(
      csv.starts_with("figure,pi,slice,method,r0,c0,r1,c1,run,measured,coil,station,value,baseline,low,high,"
                      "flag,key,roi,manufacturer,model,serial_number,series_description,bad_direction\n"));
  EXPECT_NE(csv.find("\nSNR (NEMA two-image),0,all,diffmap,10,8,29,39,1,2026-12-01T12:00:00,Head 32,MR1,40,40,36,44,ok,"
                     "nema_snr,roi,Phantom,Synthetic,,QA weekly,either\n"),
            std::string::npos);
  EXPECT_NE(csv.find("\nSNR (NEMA two-image),0,all,diffmap,0,0,9,9,7,2026-11-15T12:00:00,Head 32,MR1,1,,,,,nema_snr,"),
            std::string::npos);
  // Every figure of the record: 4 figures x (6 + 1 + 1) runs.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 32);
}

TEST(TrendTest, RunsWithoutASerialNumberContinueTheirScannersChartAndAnotherSerialMakesItsOwn) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  // Logged before serial numbers were, then with one, then another scanner
  // of the same model at the same (anonymised) station.
  const std::pair<const char*, double> runs[] = {{"", 40},      {"", 41},      {"", 39},      {"41234", 40},
                                                 {"41234", 42}, {"41234", 30}, {"77001", 20}, {"77001", 21}};
  for (std::size_t k = 0; k < std::size(runs); ++k) {
    RunRecord record = syntheticRecord();
    record.result.identity.serialNumber = runs[k].first;
    record.result.identity.acquisitionDate = "202612" + std::string(k < 9 ? "0" : "") + std::to_string(k + 1);
    record.result.figures = {{"SNR (NEMA two-image)", "", false, -1, runs[k].second, "roi", "nema_snr"}};
    if (k == 0) record.result.figures.push_back({"SNR (NEMA two-image)", "", false, -1, 40, "overall", "nema_snr"});
    appendToQaLog(log, record);
  }
  const std::vector<LoggedRun> logged = readQaLog(log);
  const Trend trend = computeTrend(logged, 5, 10);
  ASSERT_EQ(trend.series.size(), 3u);
  EXPECT_EQ(trend.series[0].serialNumber, "41234");
  EXPECT_EQ(trend.series[0].values.size(), 6u);
  EXPECT_EQ(trend.series[2].serialNumber, "77001");
  EXPECT_EQ(trend.series[2].values.size(), 2u);
  // The first scanner's newest run is out of tolerance, though the other
  // scanner's runs are newer.
  EXPECT_EQ(trend.outOfTolerance, std::vector<std::size_t>{0});
  // The overall figure, the mean over the ROIs, is a chart of its own with
  // no place in the CSV.
  EXPECT_EQ(trend.series[1].roiName, "overall");
  EXPECT_NE(trendCsv(trend).find("\nSNR (NEMA two-image),0,all,diffmap,,,,,1,"), std::string::npos);
}

TEST(TrendTest, FiguresOfOneSliceAreNumberedFromOne) {
  // The log stores the index of the slice; the trend shows its number.
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  RunRecord record = syntheticRecord();
  record.result.figures = {{"SNR (NEMA two-image)", "", false, 0, 40, "roi", "nema_snr"},
                           {"SNR (NEMA two-image)", "", false, 1, 30, "roi", "nema_snr"}};
  appendToQaLog(log, record);
  const std::vector<LoggedRun> runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].figures[0].slice, 0);
  const Trend trend = computeTrend(runs, 5, 10);
  ASSERT_EQ(trend.series.size(), 2u);
  EXPECT_EQ(seriesLabel(trend.series[0]), "SNR (NEMA two-image) (without PI, slice 1)");
  EXPECT_EQ(seriesLabel(trend.series[1]), "SNR (NEMA two-image) (without PI, slice 2)");
  const std::string csv = trendCsv(trend);
  EXPECT_NE(csv.find("\nSNR (NEMA two-image),0,1,diffmap,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nSNR (NEMA two-image),0,2,diffmap,"), std::string::npos) << csv;
  const std::string html = trendHtml(trend, {.database = log}, "2026-12-15T09:30:00+09:00");
  EXPECT_NE(html.find("<h2>SNR (NEMA two-image) (without PI, slice 1)</h2>"), std::string::npos);
  // Both axes say what they show.
  EXPECT_NE(html.find("class=\"y-label\""), std::string::npos);
  EXPECT_NE(html.find(">SNR (NEMA two-image) [no unit]</text>"), std::string::npos);
  EXPECT_NE(html.find(">acquisition date</text>"), std::string::npos);
}

}  // namespace
}  // namespace qa
