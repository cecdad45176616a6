// SPDX-License-Identifier: Apache-2.0
#include "svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "colour_map.h"
#include "html_text.h"

namespace qa {

namespace {

// Builds the chart markup as strings of inline SVG. The chart functions share the helpers below:
// at formats computed coordinates, hex formats colours, and niceTicks picks the axis values.
// Histogram data goes through two steps: histogramOf sorts values into bins, and histogramSvg
// draws that result without seeing the values again. Each chart maps data to pixels with small
// local functions, and since y grows downwards in SVG, high values get small y. Elements are
// appended back to front, because a later SVG element paints over an earlier one. No state is kept
// between calls.
std::string hex(Rgb colour) {
  // Room for exactly the hash sign, six hex digits and the terminating zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

// A coordinate with two decimals: enough for any screen.
std::string at(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Shared attributes of the text elements. This is a char array, so it can be added with + only
// next to a std::string; between two literals it has to be wrapped in one.
constexpr char kFont[] = "font-family=\"sans-serif\" font-size=\"11\" fill=\"#333\"";

}  // namespace

// Rounds the ideal spacing up to a round step, then walks the multiples of that step inside the
// range. For 3..47 and count 5 the ideal spacing is 8.8, the step becomes 10 and the ticks are 10,
// 20, 30 and 40: count is a target, not a promise.
std::vector<double> niceTicks(double low, double high, int count) {
  std::vector<double> ticks;
  // Written as !(high > low), so that low equal to high gives no ticks. Callers rely on this: an
  // empty range then never reaches their division by the span.
  if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || count < 1) return ticks;
  const double rough = (high - low) / count;
  // The power of ten at or below the ideal spacing, so one of the factors 1, 2, 5 or 10 reaches
  // it: 8.8 gives power 1, and 0.03 gives 0.01 and then a step of 0.05.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power;
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= rough) break;
  }
  // Counts in whole multiples instead of adding the step repeatedly, which would pile up rounding
  // errors. The small allowance keeps a last tick that rounding puts just above high.
  for (double k = std::ceil(low / step); k * step <= high + step * 1e-9; k += 1) {
    const double tick = k * step;
    // Rounding can leave a tiny remainder or a negative zero where zero is meant (low -3 with step
    // 10 starts at k = -0), and its sign could show up in the label.
    ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
  }
  return ticks;
}

std::string colourBarSvg(const DisplayRange& range, const std::string& unit, int height) {
  constexpr int kTop = 22;
  constexpr int kBottom = 6;
  constexpr int kBarWidth = 16;
  // The unit's line above and a margin below come off the height: 128 leaves a bar of 100 pixels.
  // The bar is kept at 20 pixels or more.
  const int barHeight = std::max(height - kTop - kBottom, 20);
  // Used only inside the tick loop, which does not run when the range is empty, so a span of zero
  // is never divided by.
  const double span = range.high - range.low;
  std::string svg = "<svg class=\"colour-bar\" width=\"128\" height=\"" + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"colour bar, " + escapeHtml(unit) + "\">";
  // Stops every 16 entries draw the table closely enough; the gradient runs
  // bottom (low) to top (high).
  svg += "<defs><linearGradient id=\"viridis\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int k = 0; k <= 16; ++k) {
    // Entries 0, 16, 32 and so on to 240, then 255: the cap keeps the seventeenth stop on the
    // table's last entry instead of one past it.
    const int entry = std::min(k * 16, 255);
    svg += "<stop offset=\"" + at(entry / 255.0) + "\" stop-color=\"" + hex(kViridis[entry]) + "\"/>";
  }
  svg += "</linearGradient></defs>";
  svg += "<text x=\"0\" y=\"12\" " + std::string(kFont) + ">" + escapeHtml(unit) + "</text>";
  svg += "<rect x=\"0\" y=\"" + std::to_string(kTop) + "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" +
         std::to_string(barHeight) + "\" fill=\"url(#viridis)\" stroke=\"#333\" stroke-width=\"0.5\"/>";
  for (const double tick : niceTicks(range.low, range.high, 5)) {
    // The low end sits at the bottom of the bar. With a bar of 100 pixels and a range of 0..10,
    // tick 2 lies at 22 + 100 * 0.8 = 102.
    const double y = kTop + barHeight * (1 - (tick - range.low) / span);
    svg += "<line x1=\"" + std::to_string(kBarWidth) + "\" x2=\"" + std::to_string(kBarWidth + 4) + "\" y1=\"" + at(y) +
           "\" y2=\"" + at(y) + "\" stroke=\"#333\"/>";
    // SVG places text by its baseline, so 4 pixels more bring the middle of the digits level with
    // the tick.
    svg += "<text x=\"" + std::to_string(kBarWidth + 6) + "\" y=\"" + at(y + 4) + "\" " + kFont + ">" +
           formatShort(tick) + "</text>";
  }
  svg += "</svg>";
  return svg;
}

Histogram histogramOf(std::vector<double> values) {
  Histogram histogram;
  // Without values the default axis 0..1 stays and counts is empty, which histogramSvg draws as
  // bare axes.
  if (values.empty()) return histogram;
  histogram.low = quantile(values, 0.005);
  histogram.high = quantile(values, 0.995);
  if (!(histogram.high > histogram.low)) {
    // One value (or nearly): a single bar around it.
    const double half = std::max(std::fabs(histogram.low) * 0.01, 0.5);
    histogram.low -= half;
    histogram.high += half;
  }
  // The square root rule: 1600 values give 40 bins, 50 values give 8, raised to 10, and 10000 give
  // 100, cut to 50.
  auto bins = std::clamp(static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(values.size())))),
                         std::size_t{10}, std::size_t{50});
  double width = (histogram.high - histogram.low) / static_cast<double>(bins);
  // Whole numbers (pixel values of an image) in bins of a whole width
  // centred on them: otherwise some bins take one value and others two,
  // and the bars alternate for no reason in the data.
  const bool whole = std::all_of(values.begin(), values.end(), [](double v) { return v == std::floor(v); });
  // For whole values from 0 to 100 in 40 bins the width 2.5 becomes 3, low becomes -0.5, and 34
  // bins reach up to 101.5. This recount can leave the limits of 10 and 50: 1 to 4 needs just 4
  // bins, 0 to 50 at width 1 needs 51.
  if (whole && width < 1e9) {
    width = std::max(1.0, std::ceil(width));
    histogram.low = std::floor(histogram.low) - 0.5;
    bins = static_cast<std::size_t>(std::ceil((histogram.high + 0.5 - histogram.low) / width));
    // high moves to the end of the last bin, so that bins times width still spans the axis
    // exactly; histogramSvg derives the bar positions from that.
    histogram.high = histogram.low + width * static_cast<double>(bins);
  }
  histogram.counts.assign(bins, 0);
  for (const double value : values) {
    if (value < histogram.low) {
      ++histogram.below;
    } else if (value > histogram.high) {
      ++histogram.above;
    } else {
      // A value equal to high would get the index one past the end: 10 on an axis 0..10 with 10
      // bins gives 10, which belongs in bin 9.
      const auto bin = std::min(static_cast<std::size_t>((value - histogram.low) / width), bins - 1);
      ++histogram.counts[bin];
    }
  }
  return histogram;
}

std::string histogramSvg(const Histogram& histogram, const DisplayRange& range, double mean, double median,
                         const std::string& unit) {
  constexpr int kWidth = 380;
  constexpr int kHeight = 230;
  constexpr int kLeft = 48;
  constexpr int kRight = 12;
  constexpr int kTop = 24;
  constexpr int kBottom = 42;
  const double plotWidth = kWidth - kLeft - kRight;
  const double plotHeight = kHeight - kTop - kBottom;
  const long most = histogram.counts.empty() ? 0 : *std::max_element(histogram.counts.begin(), histogram.counts.end());
  const double span = histogram.high - histogram.low;
  const auto x = [&](double value) { return kLeft + plotWidth * (value - histogram.low) / span; };
  const auto y = [&](double count) {
    // The tallest bar fills the plot height. The lower limit of 1 avoids dividing by zero when no
    // bin holds anything.
    return kTop + plotHeight * (1 - count / std::max(static_cast<double>(most), 1.0));
  };

  std::string svg = "<svg class=\"histogram\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                    std::to_string(kHeight) + "\" role=\"img\" aria-label=\"histogram of the ROI\">";
  const double binWidth = histogram.counts.empty() ? 0 : plotWidth / static_cast<double>(histogram.counts.size());
  for (std::size_t k = 0; k < histogram.counts.size(); ++k) {
    if (histogram.counts[k] == 0) continue;
    // The middle of the bin in data units decides its colour: on an axis 0..100 with 20 bins, bin
    // 3 is coloured as 17.5. The colour scale is the picture's range, which need not match the
    // histogram's axis.
    const double centre =
        histogram.low + span * (static_cast<double>(k) + 0.5) / static_cast<double>(histogram.counts.size());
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
  // With no counts at all the range is 0..0, so no labels appear on this axis.
  for (const double tick : niceTicks(0, static_cast<double>(most), 4)) {
    svg += "<text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + at(y(tick) + 4) + "\" text-anchor=\"end\" " + kFont +
           ">" + formatShort(tick) + "</text>";
  }
  svg += "<text x=\"" + at(kLeft + plotWidth / 2) + "\" y=\"" + std::to_string(kHeight - 6) +
         "\" text-anchor=\"middle\" " + kFont + ">" + escapeHtml(unit) + "</text>";
  svg += "<text x=\"4\" y=\"14\" " + std::string(kFont) + ">pixels</text>";
  // Mean and median, where they fall inside the axis.
  const struct {
    double value;
    const char* dash;
    const char* name;
  } marks[] = {{mean, "5,3", "mean"}, {median, "", "median"}};
  // Counts the marks drawn so far, so the legend has no gap: the first entry starts at x 258 and
  // the second at 318, whichever marks they are.
  int legend = 0;
  for (const auto& mark : marks) {
    // A mark outside the axis would be drawn beyond the plot, and a NaN fails both comparisons;
    // either way its line and its legend entry are left out together.
    if (!(mark.value >= histogram.low && mark.value <= histogram.high)) continue;
    svg += "<line x1=\"" + at(x(mark.value)) + "\" x2=\"" + at(x(mark.value)) + "\" y1=\"" + std::to_string(kTop) +
           "\" y2=\"" + bottom + "\" stroke=\"#c00\" stroke-width=\"1.5\"" +
           (mark.dash[0] != '\0' ? std::string(" stroke-dasharray=\"") + mark.dash + "\"" : std::string()) + "/>";
    const double legendX = kLeft + plotWidth - 110 + 60 * legend++;
    svg += "<line x1=\"" + at(legendX) + "\" x2=\"" + at(legendX + 16) + "\" y1=\"10\" y2=\"10\" stroke=\"#c00\"" +
           (mark.dash[0] != '\0' ? std::string(" stroke-dasharray=\"") + mark.dash + "\"" : std::string()) + "/>";
    svg += "<text x=\"" + at(legendX + 20) + "\" y=\"14\" " + kFont + ">" + mark.name + "</text>";
  }
  svg += "</svg>";
  return svg;
}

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
                    std::to_string(kHeight) + "\" role=\"img\" aria-label=\"trend\">";
  // The code below reads the first point, so a chart without points ends here as an empty but
  // closed SVG.
  if (chart.points.empty()) return svg + "</svg>";

  double low = chart.points.front().value;
  double high = low;
  for (const TrendPoint& point : chart.points) {
    low = std::min(low, point.value);
    high = std::max(high, point.value);
  }
  // The whole band has to fit on the axis, even when the points fill only a small part of it.
  if (chart.baseline) {
    low = std::min(low, chart.low);
    high = std::max(high, chart.high);
  }
  // Also keeps high above low, since y divides by their difference: a flat series at 100 gets an
  // axis of 95..105, and one at 0 gets -1..1.
  const double margin = high > low ? (high - low) * 0.08 : std::max(std::fabs(high) * 0.05, 1.0);
  low -= margin;
  high += margin;
  const std::size_t count = chart.points.size();
  const double steps = static_cast<double>(count) - 1.0;
  // Points keep 2 % of the width free on each side: three of them stand at 2, 50 and 98 %. A
  // single point is centred, because steps is 0 then.
  const auto x = [&](std::size_t k) {
    return count == 1 ? kLeft + plotWidth / 2 : kLeft + plotWidth * (0.02 + 0.96 * static_cast<double>(k) / steps);
  };
  const auto y = [&](double value) { return kTop + plotHeight * (high - value) / (high - low); };
  const std::string bottom = at(kTop + plotHeight);

  if (chart.baselineRuns > 0 && count > 1) {
    // 0.48 / steps is half the distance between two points, so the shading ends midway to the next
    // run: with 5 points and 3 baseline runs at 62 % of the width, between 50 and 74 %. If the
    // baseline takes in the last point, the end is cut at the plot's edge.
    const double end = x(std::min<std::size_t>(chart.baselineRuns, count) - 1) + plotWidth * 0.48 / steps;
    svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
           at(std::min(end, kLeft + plotWidth) - kLeft) + "\" height=\"" + at(plotHeight) + "\" fill=\"#f0f0f0\"/>";
  }
  if (chart.baseline) {
    svg += "<rect class=\"band\" x=\"" + std::to_string(kLeft) + "\" y=\"" + at(y(chart.high)) + "\" width=\"" +
           at(plotWidth) + "\" height=\"" + at(y(chart.low) - y(chart.high)) +
           "\" fill=\"#2ca02c\" fill-opacity=\"0.15\"/>";
    svg += "<line class=\"baseline\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" + at(kLeft + plotWidth) + "\" y1=\"" +
           at(y(*chart.baseline)) + "\" y2=\"" + at(y(*chart.baseline)) +
           "\" stroke=\"#2ca02c\" stroke-width=\"1.5\" stroke-dasharray=\"6,4\"/>";
  }
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + at(kLeft + plotWidth) + "\" y1=\"" + bottom + "\" y2=\"" +
         bottom + "\" stroke=\"#333\"/>";
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft) + "\" y1=\"" +
         std::to_string(kTop) + "\" y2=\"" + bottom + "\" stroke=\"#333\"/>";
  for (const double tick : niceTicks(low, high, 5)) {
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + at(kLeft + plotWidth) + "\" y1=\"" + at(y(tick)) +
           "\" y2=\"" + at(y(tick)) + "\" stroke=\"#ddd\" stroke-width=\"0.5\"/>";
    svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + at(y(tick) + 4) + "\" text-anchor=\"end\" " + kFont +
           ">" + formatShort(tick) + "</text>";
  }
  // At most about eight dates under the axis.
  const std::size_t every = std::max<std::size_t>(1, (count + 7) / 8);
  // 20 points give every = 3, so points 0, 3, 6 and on to 18 get a label, seven in all.
  for (std::size_t k = 0; k < count; k += every) {
    svg += "<text x=\"" + at(x(k)) + "\" y=\"" + at(kTop + plotHeight + 16) + "\" text-anchor=\"middle\" " + kFont +
           ">" + escapeHtml(chart.points[k].label) + "</text>";
  }
  if (!chart.yLabel.empty()) {
    const std::string middle = at(kTop + plotHeight / 2);
    // Turned about its own anchor point, so the text stays centred on the axis and reads upwards.
    svg += "<text class=\"y-label\" x=\"16\" y=\"" + middle + "\" transform=\"rotate(-90 16 " + middle +
           ")\" text-anchor=\"middle\" " + kFont + ">" + escapeHtml(chart.yLabel) + "</text>";
  }
  if (!chart.xLabel.empty()) {
    svg += "<text class=\"x-label\" x=\"" + at(kLeft + plotWidth / 2) + "\" y=\"" + at(kTop + plotHeight + 38) +
           "\" text-anchor=\"middle\" " + kFont + ">" + escapeHtml(chart.xLabel) + "</text>";
  }
  std::string line;
  for (std::size_t k = 0; k < count; ++k) line += (k == 0 ? "" : " ") + at(x(k)) + "," + at(y(chart.points[k].value));
  svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#1f4e79\" stroke-width=\"1.5\"/>";
  // Drawn after the line, so that the circles cover its corners; a flagged point is larger as well
  // as red, and stays recognisable without colour.
  for (std::size_t k = 0; k < count; ++k) {
    const TrendPoint& point = chart.points[k];
    svg += point.flagged
               ? "<circle class=\"flagged\" cx=\"" + at(x(k)) + "\" cy=\"" + at(y(point.value)) +
                     "\" r=\"6\" fill=\"#d62728\" stroke=\"#000\" stroke-width=\"1\"/>"
               : "<circle cx=\"" + at(x(k)) + "\" cy=\"" + at(y(point.value)) + "\" r=\"3.5\" fill=\"#1f4e79\"/>";
  }
  svg += "</svg>";
  return svg;
}

}  // namespace qa
