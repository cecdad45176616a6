// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/roi.h"
#include "qa_log.h"

// The trend of the QA log: each ROI figure over time, against its baseline
// and tolerance band, as trend.csv and the trend.html page.
namespace qa {

// What a trend is formed with, as its page states it.
struct TrendSettings {
  std::string database;  // the QA log, as given
  std::optional<std::string> coil;
  int baselineRuns = 5;
  double tolerancePercent = 10.0;
};

// One figure of one run.
struct TrendValue {
  const LoggedRun* run = nullptr;
  double value = 0.0;
  bool flagged = false;  // outside the band, on the side judged
};

// Which way of leaving the band counts as out of tolerance.
enum class BadDirection {
  Either,  // SNR: a rise is as much a sign of a changed set-up as a fall
  Rise,    // g: noise amplified more than at the baseline
  Fall,    // 1/g
};

// The direction of a figure by its key: "g_*" rise, "inv_g_*" fall, every
// other either.
BadDirection badDirectionOf(const std::string& key);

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
  std::string name;     // the figure's name for people
  bool pi = false;
  int slice = -1;                  // as the log stores it: the index from 0, -1 for all slices
  std::vector<TrendValue> values;  // in the order measured
  // The median of the first baselineRuns values, once there are that many:
  // earlier there is nothing to compare with, and nothing is flagged.
  std::optional<double> baseline;
  double low = 0.0;  // baseline -/+ the tolerance
  double high = 0.0;
  BadDirection bad = BadDirection::Either;

  // Its newest value is outside the band on the side judged.
  bool outOfTolerance() const { return !values.empty() && values.back().flagged; }
};

struct Trend {
  std::vector<TrendSeries> series;
  const LoggedRun* newest = nullptr;  // the run measured last
  // The index in series of every chart whose newest value is out of
  // tolerance, whichever run that is.
  std::vector<std::size_t> outOfTolerance;
};

// The trend of runs (as readQaLog orders them). A value outside
// [baseline (1 - t), baseline (1 + t)] is flagged when it left the band on
// the side its figure is judged on (BadDirection). Values that are not
// numbers are left out. The trend points into runs.
Trend computeTrend(const std::vector<LoggedRun>& runs, int baselineRuns, double tolerancePercent);

// "name (without PI, all slices)" and the like; with the ROI, method, coil,
// series and scanner in full, as "name (without PI, all slices) — ROI
// rows 150–189, columns 100–139, difference method, coil Head 32, series
// QA weekly, ACME Vega SN 41234, station MR1".
std::string seriesLabel(const TrendSeries& series, bool full = false);

// The y axis of a chart: the figure's name and its unit.
std::string axisLabel(const TrendSeries& series);

// trend.csv: a header line, then one line per figure and run.
std::string trendCsv(const Trend& trend);

// trend.html: the verdict on every chart's newest run, then a chart per
// figure.
std::string trendHtml(const Trend& trend, const TrendSettings& settings, const std::string& madeAt);

}  // namespace qa
