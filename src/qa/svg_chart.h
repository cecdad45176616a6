// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "qa_tests.h"
#include "report_picture.h"

// The charts of the report and the trend page, as inline SVG: plain
// elements that every browser draws without scripts or fonts of their own.
namespace qa {

using snr::messages::Language;

// About count round values (1, 2 or 5 times a power of ten apart) inside
// low..high, ascending; none when the range is empty or not finite.
std::vector<double> niceTicks(double low, double high, int count = 5);

// A vertical colour bar of the given height in pixels for a picture shown
// over range, with ticks and the unit above it.
std::string colourBarSvg(const DisplayRange& range, const std::string& unit, int height,
                         Language language = Language::English);

// The counts of values in equal bins between low and high; values outside
// are counted apart.
struct Histogram {
  double low = 0.0;
  double high = 1.0;
  std::vector<long> counts;
  long below = 0;
  long above = 0;
};

// A histogram of values over their 0.5th to 99.5th percentile, with about
// the square root of their count in bins (10 to 50): wide enough to show
// the shape, while a few wild cells are counted apart instead of
// stretching the axis.
Histogram histogramOf(std::vector<double> values);

// The histogram as a bar chart: bars in the colour the picture gives their
// value (range), the mean dashed and the median solid (of the values the
// histogram counts), the unit under the axis.
std::string histogramSvg(const Histogram& histogram, const DisplayRange& range, double mean, double median,
                         const std::string& unit, Language language = Language::English);

// One figure over time.
struct TrendPoint {
  std::string label;  // the date under the point
  double value = 0.0;
  Status status = Status::NotJudged;
  std::optional<double> low;  // its 95 % interval, where known
  std::optional<double> high;
};
struct TrendChart {
  std::vector<TrendPoint> points;   // oldest first
  std::optional<double> reference;  // none while it is still to be formed
  // Where the tolerance and action levels lie below and above the
  // reference; none on a side that is not judged (and for a chart that
  // judges nothing).
  std::optional<double> toleranceLow;
  std::optional<double> toleranceHigh;
  std::optional<double> actionLow;
  std::optional<double> actionHigh;
  int referenceRuns = 0;  // the first runs, which form the reference, shaded
  std::string yLabel;     // the figure's name and unit
  std::string xLabel;     // what the dates under the points are
  std::string title;      // what the chart shows, for readers that do not see it
};

// The points in order along the axis, one step each (as in a control
// chart, so that runs close in time stay apart), joined by a line; the
// zones within tolerance, beyond it and beyond the action level shaded on
// the sides judged, the reference dashed, the 95 % intervals a band around
// the line, points beyond a level drawn larger in its colour; the axes
// labelled.
std::string trendChartSvg(const TrendChart& chart);

// The same, small and without axes, for a table's cell: the line, the zone
// within tolerance and the newest point in the colour of its status.
std::string sparklineSvg(const TrendChart& chart);

// The colour of a status on the pages: green, amber, red; grey where
// nothing is judged.
const char* statusColour(Status status);

}  // namespace qa
