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
  bool flagged = false;  // outside the band
};

// One figure over the runs that measured it the same way: of the same
// scanner (station), method and ROI, by name, series and slice.
struct TrendSeries {
  std::string station;
  std::string method;
  Roi roi;
  std::string name;
  bool pi = false;
  int slice = -1;                  // as the log stores it: the index from 0, -1 for all slices
  std::vector<TrendValue> values;  // in the order measured
  // The median of the first baselineRuns values, once there are that many:
  // earlier there is nothing to compare with, and nothing is flagged.
  std::optional<double> baseline;
  double low = 0.0;  // baseline -/+ the tolerance
  double high = 0.0;
};

struct Trend {
  std::vector<TrendSeries> series;
  const LoggedRun* newest = nullptr;       // the run measured last
  std::vector<std::string> newestFlagged;  // its figures outside their band, as seriesLabel(series, true) gives them
};

// The trend of runs (as readQaLog orders them). A value outside
// [baseline (1 - t), baseline (1 + t)] is flagged, whichever way it left
// the band: a rise in SNR is as much a sign of a changed set-up as a fall.
// Values that are not numbers are left out. The trend points into runs.
Trend computeTrend(const std::vector<LoggedRun>& runs, int baselineRuns, double tolerancePercent);

// "name (without PI, all slices)" and the like; with the method, ROI and
// station in full, as "name (without PI, all slices) — difference method,
// ROI rows 150–189, columns 100–139, station MR1".
std::string seriesLabel(const TrendSeries& series, bool full = false);

// trend.csv: a header line, then one line per figure and run.
std::string trendCsv(const Trend& trend);

// trend.html: the verdict on the newest run, then a chart per figure.
std::string trendHtml(const Trend& trend, const TrendSettings& settings, const std::string& madeAt);

}  // namespace qa
