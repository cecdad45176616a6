// SPDX-License-Identifier: Apache-2.0
#include "qa/trend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "measure/methods.h"
#include "qa/qa_log.h"
#include "qa/qa_tests.h"
#include "record_fixture.h"
#include "support/test_files.h"
#include "weekly_log.h"

namespace qa {
namespace {

using test_support::TempDir;

// Checks the trend from the QA log to its output: runs are written to a log in a temporary
// directory, read back with readQaLog, judged by computeTrend and then looked up in the trend, its
// CSV and its page. The runs come from logWeeks, which logs two scanners week by week, or from
// syntheticRecord and logRuns where a test sets the figures itself. testsOf turns the tests of a
// trend into short strings that can be compared as a list, and occurrences counts pieces of
// markup, so that a chart drawn twice is noticed. The judging rule and the reader of tests files
// are also checked without a log.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Continues behind the match, so overlapping matches count once. The part must not be empty, or
  // the search would stay at the same place for ever.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// "station/key/roi:status" of every test, as the tables list them.
std::vector<std::string> testsOf(const Trend& trend) {
  std::vector<std::string> tests;
  // Any status other than the three named reads "-", which is how a test without a reference
  // appears in the expected lists.
  const auto word = [](Status status) {
    return status == Status::Ok          ? "ok"
           : status == Status::Tolerance ? "tolerance"
           : status == Status::Action    ? "action"
                                         : "-";
  };
  // tests() gives indices into trend.series. Their order is kept, so the expected lists check the
  // order of the tests as well as their status.
  for (const std::size_t k : trend.tests()) {
    const TrendSeries& s = trend.series[k];
    tests.push_back(s.station + "/" + s.key + "/" + s.roiName + ":" + word(s.status()));
  }
  return tests;
}

TEST(TrendTest, TwoScannersOverFourteenWeeksAreTestedOnAFewFiguresAndTheDegradingOneIsCaught) {
  // Each case is the same history cut off after a different number of weeks: 11 ends before the
  // first scanner's SNR falls, 12 just after it and 14 when it has fallen further. The status is
  // that expected for the whole trend and for the first scanner.
  const struct {
    int weeks;
    std::vector<std::string> tests;
    Status status;
  } cases[] = {
      {11,
       {"MR1/nema_snr/centre:ok", "MR1/nema_snr/overall:ok", "MR1/g_median/centre:ok", "MR1/g_median/overall:ok",
        "MR2/nema_snr/centre:ok", "MR2/nema_snr/overall:ok", "MR2/g_median/centre:ok", "MR2/g_median/overall:ok"},
       Status::Ok},
      // 12 % down: beyond the tolerance level; g 4 % up stays OK.
      {12,
       {"MR1/nema_snr/centre:tolerance", "MR1/nema_snr/overall:tolerance", "MR1/g_median/centre:ok",
        "MR1/g_median/overall:ok", "MR2/nema_snr/centre:ok", "MR2/nema_snr/overall:ok", "MR2/g_median/centre:ok",
        "MR2/g_median/overall:ok"},
       Status::Tolerance},
      // 25 % down: beyond the action level.
      {14,
       {"MR1/nema_snr/centre:action", "MR1/nema_snr/overall:action", "MR1/g_median/centre:ok",
        "MR1/g_median/overall:ok", "MR2/nema_snr/centre:ok", "MR2/nema_snr/overall:ok", "MR2/g_median/centre:ok",
        "MR2/g_median/overall:ok"},
       Status::Action},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weeks);
    // A new directory for each case, so its log starts empty and does not add to the weeks of the
    // case before.
    TempDir dir;
    const std::string log = dir.file("QA.sqlite");
    logWeeks(log, c.weeks, skyraDegrading());
    const std::vector<LoggedRun> runs = readQaLog(log);
    const Trend trend = computeTrend(runs, {.database = log});
    EXPECT_EQ(testsOf(trend), c.tests);
    // One scanner is enough to set the status of the whole trend; the second group stays Ok in all
    // three cases.
    EXPECT_EQ(trend.status, c.status);
    ASSERT_EQ(trend.groups.size(), 2u);
    EXPECT_EQ(trend.groups[0].serialNumber, "41234");
    EXPECT_EQ(trend.groups[0].status, c.status);
    EXPECT_EQ(trend.groups[1].status, Status::Ok);
    // The two are the first scanner's NEMA figure at the centre and overall.
    EXPECT_EQ(trend.notOk.size(), c.status == Status::Ok ? 0u : 2u);

    // Against the truth of the fixture: the reference is the median of the
    // first five weeks, the newest week's deviation that of its factor.
    const TrendSeries& nema = trend.series[trend.groups[0].tests[0]];
    std::vector<double> first;
    // The values stand in the order of the weeks, so the first five are those the reference is
    // taken from. Even the shortest case, 11 weeks, has them.
    for (int k = 0; k < 5; ++k) first.push_back(nema.values[k].value);
    std::sort(first.begin(), first.end());
    // Index 2 is the middle of five sorted values, hence their median.
    EXPECT_DOUBLE_EQ(*nema.reference, first[2]);
    // The margin is 2.5 percentage points either way, so in the 12-week case anything from -14.5
    // to -9.5 passes.
    EXPECT_NEAR(nema.newest()->deviationPercent, c.weeks == 11 ? 0 : c.weeks == 12 ? -12 : -25, 2.5);

    // The page: a chart for each test and none else, no figure twice.
    const std::string html = trendHtml(trend, {.database = log}, "2026-12-15T09:30:00+09:00");
    // Two scanners, two figures and two places (centre and overall) make 8 tests, each with one
    // chart and one sparkline; the tables are one per scanner.
    EXPECT_EQ(occurrences(html, "<section class=\"chart\""), 8u);
    EXPECT_EQ(occurrences(html, "<table class=\"tests\">"), 2u);
    EXPECT_EQ(occurrences(html, "<svg class=\"sparkline\""), 8u);
    EXPECT_NE(html.find(c.status == Status::Ok          ? "verdict ok"
                        : c.status == Status::Tolerance ? "verdict tolerance"
                                                        : "verdict action"),
              std::string::npos);
    EXPECT_NE(html.find("SIEMENS MAGNETOM Skyra SN 41234, station MR1, coil Head/Neck 20"), std::string::npos);
    // Every other figure is named for --figure, none charted; none that
    // repeats another (snrMap_mean is snr_mean).
    EXPECT_NE(html.find("<code>snr_mean</code>"), std::string::npos);
    EXPECT_NE(html.find("<code>g_mean</code>"), std::string::npos);
    EXPECT_NE(html.find("<code>noiseMap_mean</code>"), std::string::npos);
    EXPECT_EQ(html.find("<code>snrMap_mean</code>"), std::string::npos);
    // Left out for the same reason as snrMap_mean: it repeats g_median.
    EXPECT_EQ(html.find("<code>gFactorMap_median</code>"), std::string::npos);

    // The alert lines are short and say what is wrong.
    for (const std::size_t k : trend.notOk) {
      // After 11 weeks notOk is empty and this loop checks nothing, so the choice of word below
      // has to tell only 12 weeks from 14.
      const std::string line = alertOf(trend.series[k]).english;
      EXPECT_LT(line.size(), 160u) << line;
      EXPECT_NE(line.find("SIEMENS MAGNETOM Skyra SN 41234, station MR1, coil Head/Neck 20: SNR (NEMA two-image), "),
                std::string::npos)
          << line;
      EXPECT_NE(line.find(c.weeks == 12 ? ": Tolerance" : ": Action"), std::string::npos) << line;
    }
  }
}

// A method without the NEMA figure is tested on the median of its SNR map,
// not its mean, which the long upper tail of few repetitions moves.
TEST(TrendTest, TheConsecutiveMethodIsTestedOnTheMedianOfItsSnrMap) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  RunRecord record = syntheticRecord();
  // Only the method and the figures are exchanged. Station and ROI remain those of the synthetic
  // record, hence MR1 and roi in the expected names.
  record.result.method = &measure::consecutiveMethod();
  // Five figures are logged and two may become tests. The means and the maximum g are there to
  // show that they are not picked.
  record.result.figures = {{"mean of the SNR map", "", false, -1, 52, "roi", "snr_mean"},
                           {"median of the SNR map", "", false, -1, 50, "roi", "snr_median"},
                           {"mean of snrMap", "", false, -1, 52, "roi", "snrMap_mean"},
                           {"median g", "", true, -1, 1.3, "roi", "g_median"},
                           {"maximum g", "", true, -1, 2.1, "roi", "g_max"}};
  appendToQaLog(log, record);
  const std::vector<LoggedRun> runs = readQaLog(log);
  const Trend trend = computeTrend(runs, {.database = log});
  // The status is "-" because a single run is fewer than the five a reference needs by default.
  EXPECT_EQ(testsOf(trend), (std::vector<std::string>{"MR1/snr_median/roi:-", "MR1/g_median/roi:-"}));
}

TEST(TrendTest, FiguresOnRequestAreChartedOnceAndTheFiltersKeepTheirRuns) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  logWeeks(log, 14, skyraDegrading());
  const std::vector<LoggedRun> runs = readQaLog(log);

  // snrMap_mean holds snr_mean's values, gFactorMap_median g_median's: each
  // is charted as the figure it repeats, once (g_median at the ROIs that
  // are not tested); noiseMap_mean is its own.
  TrendSettings settings{.database = log};
  // Covers a figure together with its repeat, a repeat asked for alone, a figure with values of
  // its own and a name the log does not hold.
  settings.figures = {"snr_mean", "snrMap_mean", "gFactorMap_median", "noiseMap_mean", "no_such_figure"};
  const Trend trend = computeTrend(runs, settings);
  std::map<std::string, int> requested;
  // Counts the series drawn for each key. Repeats are counted under the key they repeat, so
  // snrMap_mean must not turn up as an entry.
  for (const std::size_t k : trend.requested) ++requested[trend.series[k].key];
  // Of each scanner: every ROI and overall, both halves for the SNR map.
  EXPECT_EQ(requested, (std::map<std::string, int>{{"g_median", 8}, {"noiseMap_mean", 12}, {"snr_mean", 24}}));
  EXPECT_NE(std::find(trend.repeats.begin(), trend.repeats.end(),
                      std::pair<std::string, std::string>{"snrMap_mean", "snr_mean"}),
            trend.repeats.end());
  EXPECT_NE(std::find(trend.repeats.begin(), trend.repeats.end(),
                      std::pair<std::string, std::string>{"gFactorMap_median", "g_median"}),
            trend.repeats.end());
  // An unknown figure is listed here and does not stop the others from being charted.
  EXPECT_EQ(trend.notLogged, std::vector<std::string>{"no_such_figure"});
  // Charted on request, judged never: the exit follows the tests alone.
  for (const std::size_t k : trend.requested) EXPECT_FALSE(trend.series[k].test);
  EXPECT_EQ(trend.status, Status::Action);

  // One scanner, from a day on: the reference still that of the first weeks.
  settings.figures.clear();
  // With the requested figures cleared, only this scanner's 4 tests remain to be charted, which
  // the count of the page's charts below relies on.
  settings.scanner = "MR2";
  settings.since = "2026-11-01";
  const Trend ge = computeTrend(runs, settings);
  ASSERT_EQ(ge.groups.size(), 1u);
  EXPECT_EQ(ge.groups[0].serialNumber, "GE-7731");
  const TrendSeries& nema = ge.series[ge.groups[0].tests[0]];
  const Trend all = computeTrend(runs, {.database = log});
  // The same scanner is group 0 in the filtered trend and group 1 in the full one. If the date
  // filter acted before the reference was formed, the median would come from the November runs and
  // the two could differ.
  EXPECT_EQ(*nema.reference, *all.series[all.groups[1].tests[0]].reference);
  const std::string csv = trendCsv(ge);
  // The two dates are a week apart, on either side of the first day asked for.
  EXPECT_EQ(csv.find("2026-10-26"), std::string::npos);
  EXPECT_NE(csv.find("2026-11-02"), std::string::npos);
  // The commas on both sides make this match the other scanner's serial number as a whole field,
  // not digits inside another value.
  EXPECT_EQ(csv.find(",41234,"), std::string::npos);
  const std::string html = trendHtml(ge, settings, "2026-12-15T09:30:00+09:00");
  EXPECT_EQ(occurrences(html, "<section class=\"chart\""), 4u);
  EXPECT_NE(html.find("runs since 2026-11-01"), std::string::npos);
  // Its model and its serial number pick it as well.
  for (const char* name : {"SIGNA Premier", "GE MEDICAL SYSTEMS SIGNA Premier", "GE-7731"}) {
    // The start date is still set here; only the way of naming the scanner changes.
    settings.scanner = name;
    EXPECT_EQ(computeTrend(runs, settings).groups.size(), 1u) << name;
  }
}

TEST(TrendTest, IntervalsWhereTheLogHoldsThemAreBandsAroundTheirPoints) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  // The statistics of the figures come in from week 9 on.
  logWeeks(log, 12, {}, 9);
  const std::vector<LoggedRun> runs = readQaLog(log);
  const Trend trend = computeTrend(runs, {.database = log});
  const TrendSeries& nema = trend.series[trend.groups[0].tests[0]];
  // The checks below hold for the NEMA figure alone, so stop if another test comes first.
  ASSERT_EQ(nema.key, "nema_snr");
  // Weeks count from 1 and indices from 0. Of the 12 points, the last four, weeks 9 to 12, must
  // have an interval.
  for (std::size_t week = 1; week <= nema.values.size(); ++week) {
    const TrendValue& value = nema.values[week - 1];
    EXPECT_EQ(value.intervalLow.has_value(), week >= 9) << week;
    // The interval of the corrected value, 0.96 to 1.04 of it, carried to
    // the figure.
    if (value.intervalLow) {
      // The margin scales with the value, leaving room for rounding only.
      EXPECT_NEAR(*value.intervalLow, value.value * 0.96, 1e-9 * value.value);
      EXPECT_NEAR(*value.intervalHigh, value.value * 1.04, 1e-9 * value.value);
    }
  }
  // Tested once: K, not K_corrected nor its bounds.
  EXPECT_EQ(trend.tests().size(), 8u);
  const std::string html = trendHtml(trend, {.database = log}, "2026-12-15T09:30:00+09:00");
  // Eight bands for the eight charts, although the first eight weeks have no interval: the points
  // without one must not break the page or add bands.
  EXPECT_EQ(occurrences(html, "<polygon class=\"interval\""), 8u);
  EXPECT_NE(html.find("95 % interval"), std::string::npos);
  const std::string csv = trendCsv(trend);
  // The bounds are not tests, yet the CSV still lists them as figures.
  EXPECT_NE(csv.find("nema_snr_ci_low"), std::string::npos);
}

TEST(TrendTest, EachFigureIsJudgedInItsDirectionAtItsLevels) {
  // The reference is 100 and the levels are 10 and 20 %, so each value can be read as a
  // percentage. A value exactly on a level does not exceed it: 90 is still Ok and 80 still
  // Tolerance, while 89.9 and 79.9 fall to the next status.
  const struct {
    double value;
    Direction direction;
    Status status;
  } cases[] = {
      {100, Direction::Below, Status::Ok},         {90, Direction::Below, Status::Ok},
      {89.9, Direction::Below, Status::Tolerance}, {80, Direction::Below, Status::Tolerance},
      {79.9, Direction::Below, Status::Action},    {130, Direction::Below, Status::Ok},
      {130, Direction::Above, Status::Action},     {111, Direction::Above, Status::Tolerance},
      {50, Direction::Above, Status::Ok},          {111, Direction::Either, Status::Tolerance},
      {85, Direction::Either, Status::Tolerance},  {121, Direction::Either, Status::Action},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(judge(c.value, 100, {10, 20, c.direction}), c.status);
  }
  // No percentage can be formed from a reference of 0, so the value is left unjudged.
  EXPECT_EQ(judge(100, 0, {}), Status::NotJudged);
  // SNR below, g above, 1/g below, a map's figures by the map's kind, the
  // statistics of a figure as the figure.
  const std::pair<const char*, Direction> keys[] = {
      {"nema_snr", Direction::Below},           {"snr_median", Direction::Below},
      {"g_median", Direction::Above},           {"inv_g_mean", Direction::Below},
      {"gFactorMap_mean", Direction::Above},    {"snrMapPI_median", Direction::Below},
      {"noiseMap_mean", Direction::Either},     {"g_median_ci_low", Direction::Above},
      {"nema_snr_corrected", Direction::Below}, {"image1_mean", Direction::Either},
  };
  for (const auto& [key, direction] : keys) EXPECT_EQ(directionOf(key, "diffmap"), direction) << key;
}

TEST(TrendTest, RunsOfOneRoiAreTestedAtItWhenTheirNewestRunIsBeyondItsLevels) {
  // The reference is the median of the first referenceRuns values: 100, 102, 98, 101, 99 give 100,
  // so 89.9 lies 10.1 % low and is flagged. Flags mark every run but the status follows the
  // newest, so the early 70 gets its "X", although it helped to form the reference, while the
  // trend stays Ok. With a reference of 3 and a level of 5 %, 95.1 is 4.9 % low and passes; 94 is
  // 6 % low and does not.
  const struct {
    const char* label;
    std::vector<double> nema;
    int referenceRuns;
    double tolerancePercent;
    Status status;
    const char* flags;  // per run: "." within, "X" beyond, "-" no reference yet
  } cases[] = {
      {"steady", {100, 102, 98, 101, 99, 100}, 5, 10, Status::Ok, "......"},
      {"newest low", {100, 102, 98, 101, 99, 89.9}, 5, 10, Status::Tolerance, ".....X"},
      {"newest very low", {100, 102, 98, 101, 99, 70}, 5, 10, Status::Action, ".....X"},
      {"newest high: SNR is judged on a fall", {100, 102, 98, 101, 99, 130}, 5, 10, Status::Ok, "......"},
      {"on the level", {100, 102, 98, 101, 99, 90}, 5, 10, Status::Ok, "......"},
      {"an earlier run low", {100, 102, 70, 101, 99, 95, 100}, 5, 10, Status::Ok, "..X...."},
      {"reference forming", {100, 50, 150}, 5, 10, Status::NotJudged, "---"},
      {"reference of 3, 5 %", {100, 100, 101, 95.1}, 3, 5, Status::Ok, "...."},
      {"reference of 3, 5 %, low", {100, 100, 101, 94}, 3, 5, Status::Tolerance, "...X"},
      {"reference of 1", {100, 89}, 1, 10, Status::Tolerance, ".X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string log = dir.file("QA.sqlite");
    logRuns(log, c.nema);
    // Another coil's runs, wild and newer, are left out by the coil.
    logRuns(log, {10, 500, 10, 500, 10, 500, 10, 500}, "Body 18");
    // The other coil has eight runs, up to 8 December, while the longest case ends on the 7th.
    // Were they let in, their 500 would be the newest value and the flags would no longer match.
    const std::vector<LoggedRun> runs = readQaLog(log, "Head 32");
    TrendSettings settings{
        .database = log, .coil = "Head 32", .referenceRuns = c.referenceRuns, .tolerancePercent = c.tolerancePercent};
    const Trend trend = computeTrend(runs, settings);
    EXPECT_EQ(nemaFlags(trendCsv(trend)), c.flags);
    EXPECT_EQ(trend.status, c.status);
    // The NEMA figure of the one ROI, without PI: the only test.
    ASSERT_EQ(trend.tests().size(), 1u);
    EXPECT_EQ(trend.series[trend.tests()[0]].roiName, "roi");
    const std::string html = trendHtml(trend, settings, "2026-12-15T09:30:00+09:00");
    EXPECT_EQ(html.find("Body 18"), std::string::npos);
  }
}

TEST(TrendTest, TestsOfAFileAndLevelsOfAKeyOverrideTheDefaults) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  logWeeks(log, 12, skyraDegrading());
  const std::vector<LoggedRun> runs = readQaLog(log);
  // An empty field leaves the choice open: g_max names neither ROI nor scanner, so it is tested at
  // the centre and overall on both scanners, and snr_median applies to both scanners at the one
  // ROI given.
  const std::string tests = dir.file("tests.csv");
  // The Skyra's NEMA figure at a fixed reference and wider levels; the
  // median of the SNR map at the upper-left ROI of every scanner; g_max
  // above.
  std::ofstream(tests) << "figure,roi,scanner,reference,tolerance,action,direction\n"
                          "nema_snr,centre,41234,125,15,30,\n"
                          "snr_median,upper-left,,,,,\n"
                          "g_max,,,,5,8,above\n";
  TrendSettings settings{.database = log};
  settings.testsFile = tests;
  // The stream above is a temporary that closes at the end of its statement, so the file is
  // complete before it is read here.
  settings.tests = readTests(tests);
  const Trend trend = computeTrend(runs, settings);
  // The file's tests replace the default ones instead of adding to them: g_median is gone, and MR2
  // has no NEMA test because that line names serial number 41234.
  EXPECT_EQ(testsOf(trend),
            (std::vector<std::string>{"MR1/nema_snr/centre:ok", "MR1/snr_median/upper-left:tolerance",
                                      "MR1/g_max/centre:ok", "MR1/g_max/overall:ok", "MR2/snr_median/upper-left:ok",
                                      "MR2/g_max/centre:ok", "MR2/g_max/overall:ok"}));
  const TrendSeries& fixed = trend.series[trend.groups[0].tests[0]];
  EXPECT_EQ(*fixed.reference, 125);
  EXPECT_TRUE(fixed.test->fixedReference);
  EXPECT_EQ(fixed.test->levels.tolerancePercent, 15);
  EXPECT_EQ(fixed.test->where, tests + ", line 2");
  const std::string html = trendHtml(trend, settings, "2026-12-15T09:30:00+09:00");
  EXPECT_NE(html.find("fixed in " + tests + ", line 2"), std::string::npos);

  // A key's levels from the options.
  TrendSettings byKey{.database = log};
  // The SNR is about 12 % down in week 12: beyond the default 10 %, within the 13 % set here.
  byKey.keyTolerancePercent = {{"nema_snr", 13}};
  const Trend wider = computeTrend(runs, byKey);
  EXPECT_EQ(testsOf(wider)[0], "MR1/nema_snr/centre:ok");
  // The third test of the group is g_median at the centre. It keeps the default level, as the
  // option names another key.
  EXPECT_EQ(wider.series[wider.groups[0].tests[2]].test->levels.tolerancePercent, 10);
}

TEST(TrendTest, ATestsFileIsRefusedWithTheLineAndTheReason) {
  TempDir dir;
  // Each message is a fragment to be found in the refusal, not its full text.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "no header line"},
      {"figure,colour\nnema_snr,red\n", "line 1: unknown column 'colour' (the columns are figure, roi, pi"},
      {"roi\ncentre\n", "tests.csv: the header has no column 'figure'"},
      {"figure,tolerance\nnema_snr,ten\n", "line 2: tolerance: 'ten' is not a number of per cent"},
      {"figure,action\nnema_snr,100\n", "line 2: action: '100' is not a number of per cent above 0 and below 100"},
      {"figure,reference\nnema_snr,-5\n", "line 2: reference: '-5' is not a number above 0"},
      {"figure,pi\nnema_snr,yes\n", "line 2: pi: 'yes' is neither 0 nor 1"},
      {"figure,slice\nnema_snr,0\n", "line 2: slice: '0' is neither a slice number from 1 nor 'all'"},
      {"figure,direction\nnema_snr,down\n", "line 2: direction: 'down' is none of below, above and either"},
      {"figure,tolerance,action\nnema_snr,20,10\n",
       "line 2: the action level 10 % lies below the tolerance level 20 %"},
      {"figure,roi\n,centre\n", "line 2: no figure"},
      {"figure\n", "holds no tests"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // All cases use the same path. Opening the stream empties the file, so nothing of the previous
    // text is left.
    const std::string path = dir.file("tests.csv");
    std::ofstream(path) << c.text;
    // Caught by hand rather than with EXPECT_THROW because the path and the reason are checked
    // too. A file that is accepted reaches ADD_FAILURE.
    try {
      readTests(path);
      ADD_FAILURE() << "not refused";
    } catch (const snr::Failure& failure) {
      // Path and reason are joined because one expected fragment, "tests.csv: the header has no
      // column 'figure'", runs across both.
      const std::string said = failure.path() + ": " + failure.english();
      EXPECT_NE(said.find(path), std::string::npos) << said;
      EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
  }
}

TEST(TrendTest, HeaderTextIsEscapedInTheCsvAndThePage) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  RunRecord record = syntheticRecord();
  // Holds control characters (ESC and BEL) as well as markup. The characters after the two hex
  // escapes, "]" and a space, are not hex digits; a digit there would be read as part of the
  // escape.
  record.result.identity.coil = "Head\x1b]0;owned\x07 <b>32</b>";
  appendToQaLog(log, record);
  const std::vector<LoggedRun> runs = readQaLog(log);
  const Trend trend = computeTrend(runs, {.database = log});
  const std::string csv = trendCsv(trend);
  EXPECT_EQ(csv.find('\x1b'), std::string::npos);
  EXPECT_EQ(csv.find('\x07'), std::string::npos);
  // In the CSV the control characters become visible text, a backslash followed by x1b or x07,
  // while the markup stays as it is. Only the page has to escape the angle brackets.
  EXPECT_NE(csv.find("Head\\x1b]0;owned\\x07 <b>32</b>"), std::string::npos);
  const std::string html = trendHtml(trend, {.database = log}, "2026-12-15T09:30:00+09:00");
  EXPECT_EQ(html.find("<b>32"), std::string::npos);
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;32&lt;/b&gt;"), std::string::npos);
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
    // Gives 20261201 to 20261208, one day per run, so the order of the list is also the order in
    // time.
    record.result.identity.acquisitionDate = "202612" + std::string(k < 9 ? "0" : "") + std::to_string(k + 1);
    // Replaces all figures of the record with one, so each scanner yields exactly one series and
    // the number of series equals the number of scanners.
    record.result.figures = {{"SNR (NEMA two-image)", "", false, -1, runs[k].second, "roi", "nema_snr"}};
    appendToQaLog(log, record);
  }
  const std::vector<LoggedRun> logged = readQaLog(log);
  const Trend trend = computeTrend(logged, {.database = log});
  ASSERT_EQ(trend.series.size(), 2u);
  EXPECT_EQ(trend.series[0].serialNumber, "41234");
  // Three runs without a serial number and three with 41234 form one series of six.
  EXPECT_EQ(trend.series[0].values.size(), 6u);
  EXPECT_EQ(trend.series[1].serialNumber, "77001");
  EXPECT_EQ(trend.series[1].values.size(), 2u);
  // The first scanner's newest run is beyond its action level, though the
  // other scanner's runs are newer.
  EXPECT_EQ(trend.notOk, std::vector<std::size_t>{0});
  EXPECT_EQ(trend.status, Status::Action);
}

TEST(TrendTest, FiguresOfOneSliceAreNumberedFromOneAndThePageSpeaksTheLocalesLanguage) {
  // The log stores the index of the slice; the trend shows its number.
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  RunRecord record = syntheticRecord();
  // The fourth field is the index of the slice, 0 and 1 here; elsewhere -1 stands for all slices
  // together.
  record.result.figures = {{"SNR (NEMA two-image)", "", false, 0, 40, "roi", "nema_snr"},
                           {"SNR (NEMA two-image)", "", false, 1, 30, "roi", "nema_snr"}};
  appendToQaLog(log, record);
  const std::vector<LoggedRun> runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 1u);
  // The log must give back the index unchanged; adding 1 is left to the labels and the CSV.
  EXPECT_EQ(runs[0].figures[0].slice, 0);
  TrendSettings settings{.database = log};
  settings.figures = {"nema_snr"};
  const Trend trend = computeTrend(runs, settings);
  ASSERT_EQ(trend.series.size(), 2u);
  EXPECT_EQ(seriesLabel(trend.series[0], Language::English),
            "SNR (NEMA two-image), ROI (rows 10–29, columns 8–39) (without PI, slice 1)");
  EXPECT_EQ(seriesLabel(trend.series[1], Language::Japanese),
            "SNR（NEMA 2 画像法）、ROI (行 10–29、列 8–39) (PIなし、スライス 2)");
  const std::string csv = trendCsv(trend);
  // The leading newline ties the match to the start of a row, where the third column holds the
  // slice number: 1 for index 0, and 2 for index 1 below.
  EXPECT_NE(csv.find("\nSNR (NEMA two-image),0,1,diffmap,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nSNR (NEMA two-image),0,2,diffmap,"), std::string::npos) << csv;
  const std::string html = trendHtml(trend, settings, "2026-12-15T09:30:00+09:00");
  EXPECT_NE(html.find("slice 1)</h3>"), std::string::npos);
  // Both axes say what they show.
  EXPECT_NE(html.find(">SNR (NEMA two-image) [no unit]</text>"), std::string::npos);
  EXPECT_NE(html.find(">acquisition date</text>"), std::string::npos);
  EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);

  // The trend is not computed again: the language takes effect when the page is written.
  settings.language = Language::Japanese;
  const std::string japanese = trendHtml(trend, settings, "2026-12-15T09:30:00+09:00");
  EXPECT_NE(japanese.find("<html lang=\"ja\">"), std::string::npos);
  EXPECT_NE(japanese.find(">SNR（NEMA 2 画像法） [単位なし]</text>"), std::string::npos);
  EXPECT_NE(japanese.find(">撮像日</text>"), std::string::npos);
  EXPECT_NE(japanese.find("QA トレンド"), std::string::npos);
  // Words from different parts of the page, such as an axis, a label and table headings, so that a
  // text left untranslated in one of them is found.
  for (const char* english : {"acquisition date", "without PI", "Reference", "Status", "slice 1", "no unit"}) {
    EXPECT_EQ(japanese.find(english), std::string::npos) << english;
  }
}

}  // namespace
}  // namespace qa
