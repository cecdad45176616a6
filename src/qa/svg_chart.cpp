// SPDX-License-Identifier: Apache-2.0
#include "svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "colour_map.h"
#include "html_text.h"

namespace qa {

namespace {

// Formats a colour as "#rrggbb". The buffer of 8 holds exactly the seven characters and the
// closing zero, so the format has no room to grow.
std::string hex(Rgb colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

// A coordinate with two decimals: enough for any screen.
std::string at(double value) {
  // The attributes of the charts are built from this text, so neighbouring shapes that compute the
  // same coordinate meet exactly. snprintf cuts a text longer than the buffer instead of writing
  // past it.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The attributes shared by the text elements of the charts. They already hold a fill, so an
// element that uses them must not give a second one: a repeated attribute is an error in XML.
constexpr char kFont[] = "font-family=\"sans-serif\" font-size=\"11\" fill=\"#333\"";

}  // namespace

// The span divided by count gives a rough step, which is rounded up to 1, 2, 5 or 10 times a power
// of ten, so there are often fewer ticks than asked for. For 0.8..2.0 and count 5 the rough step
// is 0.24, the power 0.1 and the step 0.5, which gives 1.0, 1.5 and 2.0.
std::vector<double> niceTicks(double low, double high, int count) {
  std::vector<double> ticks;
  // Written as !(high > low) so that an equal or reversed range ends here, before the logarithm of
  // a step that is not positive. Callers rely on the empty result: they divide by the span inside
  // their tick loops only.
  if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || count < 1) return ticks;
  const double rough = (high - low) / count;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= rough) break;
  }
  // Each tick is a multiple k * step and not a running sum, so rounding errors do not build up
  // along the axis. The small allowance on high keeps a last tick that rounding puts just above
  // it.
  for (double k = std::ceil(low / step); k * step <= high + step * 1e-9; k += 1) {
    const double tick = k * step;
    // The ceiling of a small negative number is negative zero, and a product may also miss zero by
    // a rounding error. Both become plain zero, so that the label at the origin carries no minus
    // sign or stray digits.
    ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
  }
  return ticks;
}

// Draws the unit in the top 22 pixels, then the bar, then ticks to its right. The bar takes what
// the margins leave but at least 20 pixels, so a height below 48 makes it reach past the space
// meant for it. For a height of 256 it is 228 pixels long.
std::string colourBarSvg(const DisplayRange& range, const std::string& unit, int height, Language language) {
  constexpr int kTop = 22;
  constexpr int kBottom = 6;
  constexpr int kBarWidth = 16;
  const int barHeight = std::max(height - kTop - kBottom, 20);
  const double span = range.high - range.low;
  std::string svg = "<svg class=\"colour-bar\" width=\"128\" height=\"" + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"" +
                    escapeHtml(snr::messages::in(snr::messages::colourBarOf(unit), language)) + "\">";
  // Stops every 16 entries draw the table closely enough; the gradient runs
  // bottom (low) to top (high).
  svg += "<defs><linearGradient id=\"viridis\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  // Seventeen stops at the entries 0, 16, 32 and so on up to 240. The last would be entry 256, one
  // past the range of the 0..255 scale, and is held at 255 so that the gradient ends on the top
  // colour with offset 1.
  for (int k = 0; k <= 16; ++k) {
    const int entry = std::min(k * 16, 255);
    svg += "<stop offset=\"" + at(entry / 255.0) + "\" stop-color=\"" + hex(kViridis[entry]) + "\"/>";
  }
  svg += "</linearGradient></defs>";
  svg += "<text x=\"0\" y=\"12\" " + std::string(kFont) + ">" + escapeHtml(unit) + "</text>";
  svg += "<rect x=\"0\" y=\"" + std::to_string(kTop) + "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" +
         std::to_string(barHeight) + "\" fill=\"url(#viridis)\" stroke=\"#333\" stroke-width=\"0.5\"/>";
  for (const double tick : niceTicks(range.low, range.high, 5)) {
    // SVG counts y downwards, hence the 1 minus the fraction. With the range 0.8..2.0 and a bar of
    // 228 pixels, the tick 1.0 lies at 22 + 228 * (1 - 0.2 / 1.2) = 212 and the tick 2.0 at 22,
    // the top of the bar. An empty range gives no ticks, so span is not zero here.
    const double y = kTop + barHeight * (1 - (tick - range.low) / span);
    svg += "<line x1=\"" + std::to_string(kBarWidth) + "\" x2=\"" + std::to_string(kBarWidth + 4) + "\" y1=\"" + at(y) +
           "\" y2=\"" + at(y) + "\" stroke=\"#333\"/>";
    // The text is placed by its baseline; 4 pixels lower puts the middle of an 11 pixel digit
    // about level with the tick.
    svg += "<text x=\"" + std::to_string(kBarWidth + 6) + "\" y=\"" + at(y + 4) + "\" " + kFont + ">" +
           formatShort(tick) + "</text>";
  }
  svg += "</svg>";
  return svg;
}

// Takes its own copy because quantile sorts what it is given. Values must be finite, as roiValues
// delivers them: a NaN would fail both comparisons with the limits and reach the conversion to a
// bin number. Each finite value ends in exactly one of the bins, below or above.
Histogram histogramOf(std::vector<double> values) {
  Histogram histogram;
  // Without values the result keeps its default axis 0..1 and has no bins at all; histogramSvg
  // handles that case by itself.
  if (values.empty()) return histogram;
  histogram.low = quantile(values, 0.005);
  histogram.high = quantile(values, 0.995);
  if (!(histogram.high > histogram.low)) {
    // One value (or nearly): a single bar around it.
    const double half = std::max(std::fabs(histogram.low) * 0.01, 0.5);
    // The half width is 1 % of the value but at least 0.5, so the axis has a positive span even
    // when the value is 0. Without it the bin width would be zero and the division below
    // undefined.
    histogram.low -= half;
    histogram.high += half;
  }
  // The square root of the number of values, held to 10..50: 50 values give 10 bins, 900 give 30
  // and 10000 give 50. Whole values may change the number again below.
  auto bins = std::clamp(static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(values.size())))),
                         std::size_t{10}, std::size_t{50});
  double width = (histogram.high - histogram.low) / static_cast<double>(bins);
  // Whole numbers (pixel values of an image) in bins of a whole width
  // centred on them: otherwise some bins take one value and others two,
  // and the bars alternate for no reason in the data.
  const bool whole = std::all_of(values.begin(), values.end(), [](double v) { return v == std::floor(v); });
  // The limit on the width keeps this adjustment to ranges where halves and whole numbers are
  // still held exactly enough in a double.
  if (whole && width < 1e9) {
    // With low 3, high 9 and 10 bins the width of 0.6 becomes 1, low becomes 2.5, the bins become
    // 7 and high 9.5, so each number from 3 to 9 has a bin of its own. The number of bins may thus
    // fall below 10.
    width = std::max(1.0, std::ceil(width));
    histogram.low = std::floor(histogram.low) - 0.5;
    bins = static_cast<std::size_t>(std::ceil((histogram.high + 0.5 - histogram.low) / width));
    // High is taken again from the whole bins, so that it stays the upper edge of the last one.
    // The order matters: the number of bins above still needs the old high.
    histogram.high = histogram.low + width * static_cast<double>(bins);
  }
  histogram.counts.assign(bins, 0);
  for (const double value : values) {
    if (value < histogram.low) {
      ++histogram.below;
    } else if (value > histogram.high) {
      ++histogram.above;
    } else {
      // A value equal to high gives the index bins, one too many, and is counted in the last bin.
      // The test against low above makes the difference non-negative, which the conversion to an
      // unsigned number needs.
      const auto bin = std::min(static_cast<std::size_t>((value - histogram.low) / width), bins - 1);
      ++histogram.counts[bin];
    }
  }
  return histogram;
}

// Fixes a plot of 320 by 164 pixels and maps values to x and counts to y with two small functions
// that bars, ticks and marks share. The histogram must have high above low, as histogramOf leaves
// it, and so must range, since both spans are divisors.
std::string histogramSvg(const Histogram& histogram, const DisplayRange& range, double mean, double median,
                         const std::string& unit, Language language) {
  using snr::messages::in;
  constexpr int kWidth = 380;
  constexpr int kHeight = 230;
  constexpr int kLeft = 48;
  constexpr int kRight = 12;
  constexpr int kTop = 24;
  constexpr int kBottom = 42;
  const double plotWidth = kWidth - kLeft - kRight;
  const double plotHeight = kHeight - kTop - kBottom;
  // The tallest bin sets the height scale. With no bins it is 0; y then divides by 1 instead, and
  // the tick loop for the counts draws nothing because its range is empty.
  const long most = histogram.counts.empty() ? 0 : *std::max_element(histogram.counts.begin(), histogram.counts.end());
  const double span = histogram.high - histogram.low;
  const auto x = [&](double value) { return kLeft + plotWidth * (value - histogram.low) / span; };
  // A count of 0 lies on the bottom at 188 and the highest count on the top at 24; half the
  // highest count lies at 106.
  const auto y = [&](double count) {
    return kTop + plotHeight * (1 - count / std::max(static_cast<double>(most), 1.0));
  };

  std::string svg = "<svg class=\"histogram\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                    std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" +
                    escapeHtml(in(snr::messages::histogramOfRoi(), language)) + "\">";
  const double binWidth = histogram.counts.empty() ? 0 : plotWidth / static_cast<double>(histogram.counts.size());
  for (std::size_t k = 0; k < histogram.counts.size(); ++k) {
    if (histogram.counts[k] == 0) continue;
    const double centre =
        histogram.low + span * (static_cast<double>(k) + 0.5) / static_cast<double>(histogram.counts.size());
    // The colour comes from the middle of the bin on the scale of the picture, not of the
    // histogram: a bin centred on 1.4 under a range of 0.8..2.0 takes the colour at 0.5. The
    // fraction leaves 0..1 where the histogram reaches beyond the range.
    const Rgb colour = viridisAt((centre - range.low) / (range.high - range.low));
    const double top = y(static_cast<double>(histogram.counts[k]));
    svg += "<rect x=\"" + at(kLeft + binWidth * static_cast<double>(k)) + "\" y=\"" + at(top) + "\" width=\"" +
           at(binWidth) + "\" height=\"" + at(kTop + plotHeight - top) + "\" fill=\"" + hex(colour) +
           "\" stroke=\"#fff\" stroke-width=\"0.5\"/>";
  }
  // Axes, ticks and labels.
  const std::string bottom = at(kTop + plotHeight);
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + at(kLeft + plotWidth) + "\" y1=\"" + bottom + "\" y2=\"" +
         bottom + "\" stroke=\"#333\"/>";
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft) + "\" y1=\"" +
         std::to_string(kTop) + "\" y2=\"" + bottom + "\" stroke=\"#333\"/>";
  for (const double tick : niceTicks(histogram.low, histogram.high, 5)) {
    svg += "<line x1=\"" + at(x(tick)) + "\" x2=\"" + at(x(tick)) + "\" y1=\"" + bottom + "\" y2=\"" +
           at(kTop + plotHeight + 4) + "\" stroke=\"#333\"/>";
    svg += "<text x=\"" + at(x(tick)) + "\" y=\"" + at(kTop + plotHeight + 16) + "\" text-anchor=\"middle\" " + kFont +
           ">" + formatShort(tick) + "</text>";
  }
  for (const double tick : niceTicks(0, static_cast<double>(most), 4)) {
    svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + at(y(tick) + 4) + "\" text-anchor=\"end\" " + kFont +
           ">" + formatShort(tick) + "</text>";
  }
  svg += "<text x=\"" + at(kLeft + plotWidth / 2) + "\" y=\"" + std::to_string(kHeight - 6) +
         "\" text-anchor=\"middle\" " + kFont + ">" + escapeHtml(unit) + "</text>";
  svg += "<text x=\"4\" y=\"14\" " + std::string(kFont) + ">" +
         escapeHtml(in(snr::messages::histogramPixels(), language)) + "</text>";
  // Mean and median, where they fall inside the axis.
  const std::string meanName = in(snr::messages::columnMean(), language);
  const std::string medianName = in(snr::messages::columnMedian(), language);
  // The two lines differ only by their dash pattern, and an empty pattern means a solid line. The
  // name is held by reference, so meanName and medianName must be variables that outlive the loop,
  // not temporaries.
  const struct {
    double value;
    const char* dash;
    const std::string& name;
  } marks[] = {{mean, "5,3", meanName}, {median, "", medianName}};
  int legend = 0;
  for (const auto& mark : marks) {
    // Negated so that a NaN is left out as well as a value beyond the axis, which x would place
    // outside the plot.
    if (!(mark.value >= histogram.low && mark.value <= histogram.high)) continue;
    svg += "<line x1=\"" + at(x(mark.value)) + "\" x2=\"" + at(x(mark.value)) + "\" y1=\"" + std::to_string(kTop) +
           "\" y2=\"" + bottom + "\" stroke=\"#c00\" stroke-width=\"1.5\"" +
           (mark.dash[0] != '\0' ? std::string(" stroke-dasharray=\"") + mark.dash + "\"" : std::string()) + "/>";
    // The legend advances only for a mark that is drawn, so the median moves to the first place, x
    // = 258, when the mean is left out. With both, the second entry starts at 318.
    const double legendX = kLeft + plotWidth - 110 + 60 * legend++;
    svg += "<line x1=\"" + at(legendX) + "\" x2=\"" + at(legendX + 16) + "\" y1=\"10\" y2=\"10\" stroke=\"#c00\"" +
           (mark.dash[0] != '\0' ? std::string(" stroke-dasharray=\"") + mark.dash + "\"" : std::string()) + "/>";
    svg += "<text x=\"" + at(legendX + 20) + "\" y=\"14\" " + kFont + ">" + escapeHtml(mark.name) + "</text>";
  }
  svg += "</svg>";
  return svg;
}

// The charts and the trend page share these colours: the borders of the verdict in the page's
// style sheet and the legend's swatches repeat them as text, so a change here must be made there
// too. The results are string literals and stay valid for the whole run.
const char* statusColour(Status status) {
  switch (status) {
    case Status::Ok:
      return "#2ca02c";
    case Status::Tolerance:
      return "#e69f00";
    case Status::Action:
      return "#d62728";
    case Status::NotJudged:
      break;
  }
  return "#888888";
}

namespace {

// The values a chart's axis must show: the points, their intervals, the
// reference and the levels.
std::pair<double, double> valueRange(const TrendChart& chart) {
  // The chart must have at least one point; both callers return early when it has none.
  double low = chart.points.front().value;
  double high = low;
  const auto take = [&](const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return;
    low = std::min(low, *value);
    high = std::max(high, *value);
  };
  for (const TrendPoint& point : chart.points) {
    take(point.value);
    take(point.low);
    take(point.high);
  }
  // Reference and levels widen the range too, so that their lines lie inside the plot even when
  // all the points are far from them.
  for (const auto* value :
       {&chart.reference, &chart.toleranceLow, &chart.toleranceHigh, &chart.actionLow, &chart.actionHigh}) {
    take(*value);
  }
  // Adds 8 % of the span on both sides, so 100..110 becomes 99.2..110.8. A flat chart gets 5 % of
  // its value but at least 1: 100 becomes 95..105 and 2 becomes 1..3. The result thus has a span
  // to divide by in the y functions.
  const double margin = high > low ? (high - low) * 0.08 : std::max(std::fabs(high) * 0.05, 1.0);
  return {low - margin, high + margin};
}

// The horizontal bands of a chart's zones, from y(top) to y(bottom) of the
// plot: within tolerance green, beyond it amber, beyond the action level
// red, on the sides the chart judges.
std::string zones(const TrendChart& chart, double left, double width, double top, double bottom,
                  const std::function<double(double)>& y) {
  // Levels mean nothing before the reference is formed, and a chart without a tolerance on either
  // side judges nothing, so neither gets a zone.
  if (!chart.reference || (!chart.toleranceLow && !chart.toleranceHigh)) return {};
  // Takes the two edges in either order and cuts them to the plot. A band left without height
  // yields an empty string, which lets the callers pass edges that coincide.
  const auto band = [&](double from, double to, const char* colour, double opacity) {
    const double y0 = std::clamp(std::min(from, to), top, bottom);
    const double y1 = std::clamp(std::max(from, to), top, bottom);
    if (!(y1 > y0)) return std::string();
    return "<rect class=\"zone\" x=\"" + at(left) + "\" y=\"" + at(y0) + "\" width=\"" + at(width) + "\" height=\"" +
           at(y1 - y0) + "\" fill=\"" + colour + "\" fill-opacity=\"" + at(opacity) + "\"/>";
  };
  // A side without a tolerance level leaves the green open to the edge of the plot. With only a
  // lower level at 95 and action at 90, the green runs from the top to 95, amber from 95 to 90 and
  // red from 90 to the bottom.
  const double okTop = chart.toleranceHigh ? y(*chart.toleranceHigh) : top;
  const double okBottom = chart.toleranceLow ? y(*chart.toleranceLow) : bottom;
  std::string svg = band(okTop, okBottom, statusColour(Status::Ok), 0.14);
  if (chart.toleranceLow) {
    // Without an action level the amber runs to the edge of the plot, and the red band after it
    // has no height and is dropped.
    const double actionAt = chart.actionLow ? y(*chart.actionLow) : bottom;
    svg += band(okBottom, actionAt, statusColour(Status::Tolerance), 0.22);
    svg += band(actionAt, bottom, statusColour(Status::Action), 0.16);
  }
  if (chart.toleranceHigh) {
    const double actionAt = chart.actionHigh ? y(*chart.actionHigh) : top;
    svg += band(actionAt, okTop, statusColour(Status::Tolerance), 0.22);
    svg += band(top, actionAt, statusColour(Status::Action), 0.16);
  }
  return svg;
}

// The band of the 95 % intervals, one polygon for each stretch of points
// that all have one; a lone point's interval as a bar.
std::string intervalBands(const TrendChart& chart, const std::function<double(std::size_t)>& x,
                          const std::function<double(double)>& y) {
  std::string svg;
  const std::size_t count = chart.points.size();
  std::size_t k = 0;
  while (k < count) {
    const auto has = [&](std::size_t i) { return chart.points[i].low && chart.points[i].high; };
    if (!has(k)) {
      ++k;
      continue;
    }
    // Finds the last point of the unbroken stretch that starts at k. A point lacking either end of
    // its interval breaks the band, so no interval is suggested where none is known.
    std::size_t end = k;
    while (end + 1 < count && has(end + 1)) ++end;
    if (end == k) {
      svg += "<line class=\"interval\" x1=\"" + at(x(k)) + "\" x2=\"" + at(x(k)) + "\" y1=\"" +
             at(y(*chart.points[k].low)) + "\" y2=\"" + at(y(*chart.points[k].high)) +
             "\" stroke=\"#1f4e79\" stroke-opacity=\"0.45\" stroke-width=\"4\"/>";
    } else {
      std::string points;
      // The outline runs forward along the upper ends and back along the lower ones. In any other
      // order the polygon would cross itself.
      for (std::size_t i = k; i <= end; ++i) points += at(x(i)) + "," + at(y(*chart.points[i].high)) + " ";
      // Tests i before lowering it, so that the unsigned index stops after k even when k is 0; a
      // condition such as i >= 0 would hold for ever.
      for (std::size_t i = end + 1; i-- > k;) points += at(x(i)) + "," + at(y(*chart.points[i].low)) + " ";
      points.pop_back();
      svg += "<polygon class=\"interval\" points=\"" + points + "\" fill=\"#1f4e79\" fill-opacity=\"0.18\"/>";
    }
    k = end + 1;
  }
  return svg;
}

std::string levelLine(double left, double right, double y, const char* colour) {
  return "<line class=\"level\" x1=\"" + at(left) + "\" x2=\"" + at(right) + "\" y1=\"" + at(y) + "\" y2=\"" + at(y) +
         "\" stroke=\"" + colour + "\" stroke-width=\"1\"/>";
}

// Tolerance and action differ in size as well as in colour, and have a black rim, so they can be
// told apart without seeing colour. A point that is within tolerance and one that is not judged
// look the same here: a small dot in the blue of the line.
std::string pointMark(double cx, double cy, Status status) {
  if (status == Status::Tolerance || status == Status::Action) {
    return std::string("<circle class=\"") + (status == Status::Action ? "action" : "tolerance") + "\" cx=\"" + at(cx) +
           "\" cy=\"" + at(cy) + "\" r=\"" + (status == Status::Action ? "6" : "5") + "\" fill=\"" +
           statusColour(status) + "\" stroke=\"#000\" stroke-width=\"1\"/>";
  }
  return "<circle cx=\"" + at(cx) + "\" cy=\"" + at(cy) + "\" r=\"3.5\" fill=\"#1f4e79\"/>";
}

}  // namespace

// Works out the value range first, then the two functions that turn a run's index and a value into
// pixels, and builds all parts from these. SVG paints in document order, so the shaded areas come
// first, then the grid, levels and axes, and the intervals, line and points last, where nothing
// covers them.
std::string trendChartSvg(const TrendChart& chart) {
  constexpr int kWidth = 720;
  constexpr int kHeight = 260;
  constexpr int kLeft = 80;
  constexpr int kRight = 44;
  constexpr int kTop = 14;
  constexpr int kBottom = 54;
  const double plotWidth = kWidth - kLeft - kRight;
  const double plotHeight = kHeight - kTop - kBottom;
  std::string svg = "<svg class=\"trend\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                    std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" + escapeHtml(chart.title) + "\">";
  // Must stay before valueRange, which reads the first point, and before the step count, which
  // would be negative.
  if (chart.points.empty()) return svg + "</svg>";

  const auto [low, high] = valueRange(chart);
  const std::size_t count = chart.points.size();
  const double steps = static_cast<double>(count) - 1.0;
  // The points keep 2 % of the width free at each end, so that their marks do not sit on the edge.
  // A single point goes to the middle, since the number of steps it would be divided by is 0.
  const std::function<double(std::size_t)> x = [&](std::size_t k) {
    return count == 1 ? kLeft + plotWidth / 2 : kLeft + plotWidth * (0.02 + 0.96 * static_cast<double>(k) / steps);
  };
  const std::function<double(double)> y = [&](double value) {
    return kTop + plotHeight * (high - value) / (high - low);
  };
  const std::string bottom = at(kTop + plotHeight);

  svg += zones(chart, kLeft, plotWidth, kTop, kTop + plotHeight, y);
  if (chart.referenceRuns > 0 && count > 1) {
    // The shading ends half a step after the last reference run, 0.48 being half of the 0.96 that
    // all steps share. With 5 reference runs among 11 points x(4) is 320.78 and the end 349.39.
    // The width below is cut at the plot, which matters when every point forms the reference.
    const double end = x(std::min<std::size_t>(chart.referenceRuns, count) - 1) + plotWidth * 0.48 / steps;
    svg += "<rect class=\"reference-runs\" x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) +
           "\" width=\"" + at(std::min(end, kLeft + plotWidth) - kLeft) + "\" height=\"" + at(plotHeight) +
           "\" fill=\"#000\" fill-opacity=\"0.06\"/>";
  }
  for (const double tick : niceTicks(low, high, 5)) {
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + at(kLeft + plotWidth) + "\" y1=\"" + at(y(tick)) +
           "\" y2=\"" + at(y(tick)) + "\" stroke=\"#ccc\" stroke-width=\"0.5\"/>";
    svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + at(y(tick) + 4) + "\" text-anchor=\"end\" " + kFont +
           ">" + formatShort(tick) + "</text>";
  }
  for (const auto& [level, status] :
       {std::pair{chart.toleranceLow, Status::Tolerance}, std::pair{chart.toleranceHigh, Status::Tolerance},
        std::pair{chart.actionLow, Status::Action}, std::pair{chart.actionHigh, Status::Action}}) {
    if (level) svg += levelLine(kLeft, kLeft + plotWidth, y(*level), statusColour(status));
  }
  if (chart.reference) {
    svg += "<line class=\"reference\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" + at(kLeft + plotWidth) + "\" y1=\"" +
           at(y(*chart.reference)) + "\" y2=\"" + at(y(*chart.reference)) +
           "\" stroke=\"#444\" stroke-width=\"1.5\" stroke-dasharray=\"6,4\"/>";
  }
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + at(kLeft + plotWidth) + "\" y1=\"" + bottom + "\" y2=\"" +
         bottom + "\" stroke=\"#333\"/>";
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft) + "\" y1=\"" +
         std::to_string(kTop) + "\" y2=\"" + bottom + "\" stroke=\"#333\"/>";
  // At most about eight dates under the axis.
  const std::size_t every = std::max<std::size_t>(1, (count + 7) / 8);
  for (std::size_t k = 0; k < count; k += every) {
    svg += "<text x=\"" + at(x(k)) + "\" y=\"" + at(kTop + plotHeight + 16) + "\" text-anchor=\"middle\" " + kFont +
           ">" + escapeHtml(chart.points[k].label) + "</text>";
  }
  if (!chart.yLabel.empty()) {
    const std::string middle = at(kTop + plotHeight / 2);
    // Turned about its own anchor point, so that the label reads upwards and stays centred on the
    // height of the plot.
    svg += "<text class=\"y-label\" x=\"16\" y=\"" + middle + "\" transform=\"rotate(-90 16 " + middle +
           ")\" text-anchor=\"middle\" " + kFont + ">" + escapeHtml(chart.yLabel) + "</text>";
  }
  if (!chart.xLabel.empty()) {
    svg += "<text class=\"x-label\" x=\"" + at(kLeft + plotWidth / 2) + "\" y=\"" + at(kTop + plotHeight + 38) +
           "\" text-anchor=\"middle\" " + kFont + ">" + escapeHtml(chart.xLabel) + "</text>";
  }
  svg += intervalBands(chart, x, y);
  std::string line;
  for (std::size_t k = 0; k < count; ++k) line += (k == 0 ? "" : " ") + at(x(k)) + "," + at(y(chart.points[k].value));
  svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#1f4e79\" stroke-width=\"1.5\"/>";
  for (std::size_t k = 0; k < count; ++k) svg += pointMark(x(k), y(chart.points[k].value), chart.points[k].status);
  svg += "</svg>";
  return svg;
}

// Shares valueRange with the large chart but draws no axes, grid or intervals. The 120 by 30 in
// the opening tag repeat kWidth and kHeight, which are doubles for the arithmetic below, and must
// be changed with them.
std::string sparklineSvg(const TrendChart& chart) {
  constexpr double kWidth = 120;
  constexpr double kHeight = 30;
  constexpr double kPad = 4;
  std::string svg = "<svg class=\"sparkline\" width=\"120\" height=\"30\" role=\"img\" aria-label=\"" +
                    escapeHtml(chart.title) + "\">";
  if (chart.points.empty()) return svg + "</svg>";
  // The levels are removed from a copy, used for the range alone; the points and the tolerance
  // levels are still read from chart. A point beyond the action level stays visible, because its
  // own value widens the range.
  TrendChart bare = chart;
  // The action levels would squeeze the line into a few pixels.
  bare.actionLow.reset();
  bare.actionHigh.reset();
  const auto [low, high] = valueRange(bare);
  const std::size_t count = chart.points.size();
  const std::function<double(std::size_t)> x = [&](std::size_t k) {
    return count == 1 ? kWidth / 2
                      : kPad + (kWidth - 2 * kPad) * static_cast<double>(k) / (static_cast<double>(count) - 1);
  };
  const std::function<double(double)> y = [&](double value) {
    return kPad + (kHeight - 2 * kPad) * (high - value) / (high - low);
  };
  // Drawn under the same condition as the zones of the large chart. A side without a level leaves
  // the green open to the edge of the picture.
  if (chart.reference && (chart.toleranceLow || chart.toleranceHigh)) {
    const double top = chart.toleranceHigh ? y(*chart.toleranceHigh) : 0;
    const double bottom = chart.toleranceLow ? y(*chart.toleranceLow) : kHeight;
    svg += "<rect x=\"0\" y=\"" + at(std::max(top, 0.0)) + "\" width=\"" + at(kWidth) + "\" height=\"" +
           at(std::min(bottom, kHeight) - std::max(top, 0.0)) + "\" fill=\"" + statusColour(Status::Ok) +
           "\" fill-opacity=\"0.16\"/>";
  }
  if (chart.reference) {
    svg += "<line x1=\"0\" x2=\"" + at(kWidth) + "\" y1=\"" + at(y(*chart.reference)) + "\" y2=\"" +
           at(y(*chart.reference)) + "\" stroke=\"#666\" stroke-width=\"1\" stroke-dasharray=\"3,2\"/>";
  }
  std::string line;
  for (std::size_t k = 0; k < count; ++k) line += (k == 0 ? "" : " ") + at(x(k)) + "," + at(y(chart.points[k].value));
  svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#1f4e79\" stroke-width=\"1.2\"/>";
  // Stops before the last point, which gets its own larger mark below, painted over the line. Of
  // the earlier points only those beyond a level are marked.
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const Status status = chart.points[k].status;
    if (status == Status::Tolerance || status == Status::Action) {
      svg += "<circle cx=\"" + at(x(k)) + "\" cy=\"" + at(y(chart.points[k].value)) + "\" r=\"1.8\" fill=\"" +
             statusColour(status) + "\"/>";
    }
  }
  const TrendPoint& last = chart.points.back();
  // The newest point has a mark in any case. Where nothing is judged it takes the blue of the line
  // instead of the grey of statusColour.
  svg += "<circle cx=\"" + at(x(count - 1)) + "\" cy=\"" + at(y(last.value)) + "\" r=\"3.2\" fill=\"" +
         (last.status == Status::NotJudged ? "#1f4e79" : statusColour(last.status)) +
         "\" stroke=\"#000\" stroke-width=\"0.6\"/>";
  return svg + "</svg>";
}

}  // namespace qa
