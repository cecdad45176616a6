// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report_picture.h"

// The charts of the report and the trend page, as inline SVG: plain
// elements that every browser draws without scripts or fonts of their own.
namespace qa {

// About count round values (1, 2 or 5 times a power of ten apart) inside
// low..high, ascending; none when the range is empty or not finite.
std::vector<double> niceTicks(double low, double high, int count = 5);

// A vertical colour bar of the given height in pixels for a picture shown
// over range, with ticks and the unit above it.
std::string colourBarSvg(const DisplayRange& range, const std::string& unit, int height);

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
// value (range), the mean dashed and the median solid, the unit under the
// axis.
std::string histogramSvg(const Histogram& histogram, const DisplayRange& range, double mean, double median,
                         const std::string& unit);

// One figure over time.
struct TrendPoint {
  std::string label;  // the date under the point
  double value = 0.0;
  bool flagged = false;  // outside the tolerance band
};
struct TrendChart {
  std::vector<TrendPoint> points;  // oldest first
  std::optional<double> baseline;  // none while the baseline is incomplete
  double low = 0.0;                // the tolerance band, with a baseline
  double high = 0.0;
  int baselineRuns = 0;  // the first runs that form the baseline, shaded
  std::string yLabel;    // the figure's name and unit
  std::string xLabel;    // what the dates under the points are
};

// The points in order along the axis, one step each (as in a control
// chart, so that runs close in time stay apart), joined by a line; the
// tolerance band shaded, the baseline dashed, flagged points red; the axes
// labelled.
std::string trendChartSvg(const TrendChart& chart);

}  // namespace qa
