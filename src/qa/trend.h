// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/roi.h"
#include "qa_log.h"
#include "qa_tests.h"

// The trend of the QA log: the tested figures of each scanner and coil
// against their reference and levels, the other figures on request, as
// trend.csv and the trend.html page.
namespace qa {

using snr::messages::Language;

// What a trend is formed with, as its page states it.
struct TrendSettings {
  std::string database;  // the QA log, as given
  std::optional<std::string> coil;
  // Only the scanners of this serial number, station name, model, or
  // manufacturer and model.
  std::optional<std::string> scanner;
  // Only the runs acquired on this day (YYYY-MM-DD) or later are shown and
  // judged; references are still formed from the first runs of the log.
  std::optional<std::string> since;
  int referenceRuns = kDefaultReferenceRuns;
  double tolerancePercent = kDefaultTolerancePercent;
  double actionPercent = kDefaultActionPercent;
  // The levels of a figure by its key, over those above.
  std::vector<std::pair<std::string, double>> keyTolerancePercent;
  std::vector<std::pair<std::string, double>> keyActionPercent;
  std::string testsFile;             // where tests came from, as given; empty: the defaults
  std::vector<TestRule> tests;       // empty: defaultTests()
  std::vector<std::string> figures;  // keys charted on request, beside the tests
  Language language = Language::English;
};

// One figure of one run.
struct TrendValue {
  const LoggedRun* run = nullptr;
  double value = 0.0;
  // The 95 % interval of the figure where the log holds one (the
  // interval of its bias-corrected value, carried to the figure by their
  // ratio: the same relative width).
  std::optional<double> intervalLow;
  std::optional<double> intervalHigh;
  Status status = Status::NotJudged;
  double deviationPercent = 0.0;  // from the reference; NaN without one
  bool shown = true;              // on or after the day the trend starts
};

// The test a series is under.
struct SeriesTest {
  Levels levels;
  std::string where;     // the tests file's line that set it; empty: a default test
  std::size_t rule = 0;  // the rule's place among the tests, which orders the tables
  bool fixedReference = false;
};

// One chart: one figure over the runs that measured it the same way, on
// one scanner (manufacturer, model, serial number and station) with one
// coil, by one method, of one series description and ROI, by figure,
// series (without or with PI) and slice. A run without a serial number
// (logged by a version that did not log it) continues the chart of the
// same scanner otherwise.
struct TrendSeries {
  std::string manufacturer;
  std::string model;
  std::string serialNumber;
  std::string station;
  std::string coil;
  std::string method;
  std::string seriesDescription;
  std::string roiName;  // as logged: "" for the one ROI of a version-1 run, "roi", "centre", "overall", ...
  Roi roi;              // where it lay (in the newest run, for a ROI the program places)
  std::string key;      // the figure's machine name; empty for a figure logged without one
  std::string name;     // the figure's name for people, as logged
  bool pi = false;
  int slice = -1;                  // as the log stores it: the index from 0, -1 for all slices
  std::vector<TrendValue> values;  // in the order measured
  Direction direction = Direction::Either;
  // The test's reference, fixed or the median of the first referenceRuns
  // values once there are that many; for a chart on request the median
  // alike, drawn for orientation and judging nothing.
  std::optional<double> reference;
  std::optional<SeriesTest> test;  // none: not tested
  bool selected = true;            // of a scanner the trend keeps, with a value on or after its first day

  // The newest value on or after the day the trend starts; null for none.
  const TrendValue* newest() const;
  // The status of its newest shown value.
  Status status() const;
};

// The tests of one scanner and coil, in the order their table lists them.
struct ScannerCoil {
  std::string manufacturer;
  std::string model;
  std::string serialNumber;
  std::string station;
  std::string coil;
  std::vector<std::size_t> tests;     // into Trend::series
  Status status = Status::NotJudged;  // the worst of its tests
};

struct Trend {
  std::vector<TrendSeries> series;     // every figure of the log (trend.csv)
  const LoggedRun* newest = nullptr;   // the run measured last
  std::vector<ScannerCoil> groups;     // in the order of their first run
  std::vector<std::size_t> requested;  // charted on request and not tested, in the order asked
  // A figure that holds the same values as another of the same scanner,
  // coil, series, method, ROI, half and slice is charted and judged once:
  // its key and the key of the one charted.
  std::vector<std::pair<std::string, std::string>> repeats;
  std::vector<std::string> notLogged;  // keys asked for that the log does not hold
  std::vector<std::string> otherKeys;  // keys of trend.csv neither tested nor charted, sorted
  // The tests whose newest value is at tolerance or action, as the tables
  // list them.
  std::vector<std::size_t> notOk;
  Status status = Status::NotJudged;  // the worst test's

  // Every tested series, as the tables list them.
  std::vector<std::size_t> tests() const;
};

// The trend of runs (as readQaLog orders them) with settings. Values that
// are not numbers are left out. The trend points into runs.
Trend computeTrend(const std::vector<LoggedRun>& runs, const TrendSettings& settings);

// The figure's name for people in language: "SNR (NEMA two-image)", from
// its key where the catalogue knows it, else as logged.
std::string figureName(const TrendSeries& series, Language language);

// "name, centre (without PI, all slices)"; with full also how it was
// measured: "— difference method, series QA weekly, ROI rows 150–189,
// columns 100–139".
std::string seriesLabel(const TrendSeries& series, Language language, bool full = false);

// The scanner of a series or group: "ACME Vega SN 41234, station MR1".
std::string scannerText(const std::string& manufacturer, const std::string& model, const std::string& serialNumber,
                        const std::string& station, Language language);

// The line a test not OK gives on stderr, after "snrmap: QA.sqlite: ":
// scanner, coil, figure and ROI, the newest value, the reference, the
// deviation and the status.
snr::messages::Text alertOf(const TrendSeries& series);

// One test of a run, as its report shows it.
struct RunTest {
  TrendSeries series;    // the test, without its values
  TrendValue value;      // the run's figure, its status and deviation; no run
  std::size_t runs = 0;  // of the test, up to and with this one
};

// The tests of run, judged against the runs logged before it (as readQaLog
// gives them) as snrmap trend judges them by default: the tests of its
// scanner and coil whose figures it measured, as the trend's table lists
// them.
std::vector<RunTest> testsOfRun(const std::vector<LoggedRun>& logged, const LoggedRun& run,
                                int referenceRuns = kDefaultReferenceRuns);

// The figure's name and unit for a chart's axis, "median g [no unit]".
std::string axisLabel(const TrendSeries& series, Language language);

// The ROI's name for people, with the place of a ROI the user gave.
std::string roiLabel(const TrendSeries& series, Language language);

// A test's levels with the direction they judge: "−10 % / −20 %".
std::string levelsText(const Levels& levels);

// A deviation to a tenth of a per cent: "−12.3 %"; "—" for NaN.
std::string deviationText(double deviationPercent);

// A figure with its 95 % interval where it has one: "50.1 (48.7–51.6)".
std::string valueText(const TrendValue& value);

// The word of a status, and its class on the pages (ok, tolerance, action,
// none).
snr::messages::Text statusWord(Status status);
const char* statusClass(Status status);

// trend.csv: a header line, then one line per figure and run shown; header
// text with its control characters escaped.
std::string trendCsv(const Trend& trend);

// trend.html: the verdict, then a table per scanner and coil of its tests
// (newest value, reference, deviation, status, a sparkline), the charts of
// the tested figures, those asked for, and the keys of the others; in
// settings.language.
std::string trendHtml(const Trend& trend, const TrendSettings& settings, const std::string& madeAt);

}  // namespace qa
