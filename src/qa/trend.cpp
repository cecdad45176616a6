// SPDX-License-Identifier: Apache-2.0
#include "trend.h"

#include <algorithm>
#include <cmath>

#include "common/slice_text.h"
#include "html_text.h"
#include "measure/method.h"
#include "output/csv_table.h"
#include "svg_chart.h"

namespace qa {

using output::csvField;
using output::csvNumber;

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The date of a run for the chart's axis.
std::string dateOf(const LoggedRun& run) { return run.when().substr(0, 10); }

std::string percentText(double value, double baseline) {
  const double deviation = 100 * (value - baseline) / baseline;
  return (deviation >= 0 ? "+" : "−") + formatNumber(std::fabs(deviation), 3) + " %";
}

// How the figure was measured: "difference method, ROI rows 150–189,
// columns 100–139, station MR1".
std::string measuredHow(const TrendSeries& series) {
  const measure::Method* method = measure::findMethod(series.method);
  std::string text = method != nullptr ? std::string(method->inWords) : series.method;
  text += ", ROI rows " + std::to_string(series.roi.firstRow) + "–" + std::to_string(series.roi.lastRow) +
          ", columns " + std::to_string(series.roi.firstColumn) + "–" + std::to_string(series.roi.lastColumn);
  if (!series.station.empty()) text += ", station " + series.station;
  return text;
}

}  // namespace

std::string seriesLabel(const TrendSeries& series, bool full) {
  const std::string label = series.name + " (" + (series.pi ? "with PI" : "without PI") + ", " +
                            (series.slice < 0 ? std::string("all slices") : "slice " + snr::sliceText(series.slice)) +
                            ")";
  return full ? label + " — " + measuredHow(series) : label;
}

Trend computeTrend(const std::vector<LoggedRun>& runs, int baselineRuns, double tolerancePercent) {
  Trend trend;
  for (const LoggedRun& run : runs) {
    for (const LoggedFigure& figure : run.figures) {
      if (std::isnan(figure.value)) continue;
      auto series = std::find_if(trend.series.begin(), trend.series.end(), [&](const TrendSeries& s) {
        return s.station == run.station && s.method == run.method && s.roi == run.roi && s.name == figure.name &&
               s.pi == figure.pi && s.slice == figure.slice;
      });
      if (series == trend.series.end()) {
        trend.series.push_back({run.station, run.method, run.roi, figure.name, figure.pi, figure.slice});
        series = std::prev(trend.series.end());
      }
      series->values.push_back({&run, figure.value});
    }
  }
  const double tolerance = tolerancePercent / 100;
  for (TrendSeries& series : trend.series) {
    if (series.values.size() < static_cast<std::size_t>(baselineRuns)) continue;
    std::vector<double> first;
    for (int k = 0; k < baselineRuns; ++k) first.push_back(series.values[k].value);
    const double baseline = median(first);
    series.baseline = baseline;
    series.low = std::min(baseline * (1 - tolerance), baseline * (1 + tolerance));
    series.high = std::max(baseline * (1 - tolerance), baseline * (1 + tolerance));
    for (TrendValue& value : series.values) value.flagged = value.value < series.low || value.value > series.high;
  }
  if (!runs.empty()) {
    trend.newest = &runs.back();
    for (const TrendSeries& series : trend.series) {
      const TrendValue& last = series.values.back();
      if (last.run == trend.newest && last.flagged) trend.newestFlagged.push_back(seriesLabel(series, true));
    }
  }
  return trend;
}

std::string trendCsv(const Trend& trend) {
  std::string csv = "figure,pi,slice,method,r0,c0,r1,c1,run,measured,coil,station,value,baseline,low,high,flag\n";
  for (const TrendSeries& series : trend.series) {
    for (const TrendValue& value : series.values) {
      const LoggedRun& run = *value.run;
      csv += csvField(series.name) + "," + (series.pi ? "1" : "0") + "," + snr::sliceText(series.slice) + "," +
             series.method + "," + std::to_string(series.roi.firstRow) + "," + std::to_string(series.roi.firstColumn) +
             "," + std::to_string(series.roi.lastRow) + "," + std::to_string(series.roi.lastColumn) + "," +
             std::to_string(run.id) + "," + csvField(run.when()) + "," + csvField(run.coil) + "," +
             csvField(run.station) + "," + csvNumber(value.value) + ",";
      if (series.baseline) {
        csv += csvNumber(*series.baseline) + "," + csvNumber(series.low) + "," + csvNumber(series.high) + "," +
               (value.flagged ? "out" : "ok");
      } else {
        csv += ",,,";
      }
      csv += "\n";
    }
  }
  return csv;
}

std::string trendHtml(const Trend& trend, const TrendSettings& settings, const std::string& madeAt) {
  std::string html = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<title>QA trend</title>
<style>
body { font-family: sans-serif; color: #222; margin: 24px auto; max-width: 1000px; padding: 0 16px; }
h1 { font-size: 22px; margin-bottom: 2px; }
h2 { font-size: 17px; margin: 26px 0 4px; }
.subtitle, .note { color: #555; font-size: 13px; }
.verdict { padding: 10px 14px; border-radius: 4px; font-size: 15px; margin: 16px 0; }
.verdict.ok { background: #e6f4e6; border: 1px solid #2ca02c; }
.verdict.out { background: #fde8e8; border: 1px solid #d62728; }
table { border-collapse: collapse; font-size: 13px; margin-top: 6px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
.path { font-family: monospace; word-break: break-all; }
.legend { font-size: 12px; color: #555; }
.swatch { display: inline-block; width: 18px; height: 10px; vertical-align: middle; margin: 0 4px 0 12px; }
</style>
</head>
<body>
<h1>QA trend)";
  if (settings.coil) html += " — coil " + escapeHtml(*settings.coil);
  html += "</h1>\n<p class=\"subtitle\">" + escapeHtml(settings.database) + " · made " + escapeHtml(madeAt) +
          " · baseline: median of the first " + std::to_string(settings.baselineRuns) + " runs · tolerance ±" +
          formatShort(settings.tolerancePercent) + " %</p>\n";

  if (trend.newest != nullptr) {
    const LoggedRun& newest = *trend.newest;
    const std::string which = "The newest run (" + newest.when() + ", run " + std::to_string(newest.id) + ")";
    if (trend.newestFlagged.empty()) {
      html += "<div class=\"verdict ok\">" + escapeHtml(which) + " is within tolerance.</div>\n";
    } else {
      html += "<div class=\"verdict out\"><b>" + escapeHtml(which) + " is out of tolerance</b>: ";
      for (std::size_t k = 0; k < trend.newestFlagged.size(); ++k) {
        html += (k == 0 ? "" : "; ") + escapeHtml(trend.newestFlagged[k]);
      }
      html += ".</div>\n";
    }
  }
  html +=
      "<p class=\"legend\"><span class=\"swatch\" style=\"background:#2ca02c40\"></span>tolerance band"
      "<span class=\"swatch\" style=\"border-top:2px dashed #2ca02c;height:0\"></span>baseline"
      "<span class=\"swatch\" style=\"background:#f0f0f0\"></span>runs forming the baseline"
      "<span class=\"swatch\" style=\"background:#d62728;width:10px;border-radius:5px\"></span>outside the band</p>\n";

  for (const TrendSeries& series : trend.series) {
    html += "<section class=\"figure\"><h2>" + escapeHtml(seriesLabel(series)) + "</h2>\n<p class=\"note\">" +
            escapeHtml(measuredHow(series)) + "</p>\n";
    TrendChart chart;
    for (const TrendValue& value : series.values)
      chart.points.push_back({dateOf(*value.run), value.value, value.flagged});
    chart.baseline = series.baseline;
    chart.low = series.low;
    chart.high = series.high;
    chart.baselineRuns = series.baseline ? settings.baselineRuns : 0;
    html += trendChartSvg(chart);
    if (!series.baseline) {
      html += "<p class=\"note\">" + std::to_string(series.values.size()) + " of the " +
              std::to_string(settings.baselineRuns) + " runs the baseline needs: nothing is flagged yet.</p>\n";
    } else {
      html += "<p class=\"note\">Baseline " + formatNumber(*series.baseline) + ", band " + formatNumber(series.low) +
              " to " + formatNumber(series.high) + ", " + std::to_string(series.values.size()) + " runs.</p>\n";
      std::string flagged;
      for (const TrendValue& value : series.values) {
        if (!value.flagged) continue;
        const LoggedRun& run = *value.run;
        flagged += "<tr><td>" + escapeHtml(run.when()) + "</td><td class=\"number\">" + std::to_string(run.id) +
                   "</td><td class=\"number\">" + formatNumber(value.value) + "</td><td class=\"number\">" +
                   percentText(value.value, *series.baseline) + "</td><td>" + escapeHtml(run.coil) +
                   "</td><td class=\"path\">" + escapeHtml(run.outDir) + "</td></tr>\n";
      }
      if (!flagged.empty()) {
        html +=
            "<table class=\"flagged\"><tr><th>Measured</th><th>Run</th><th>Value</th><th>From baseline</th>"
            "<th>Coil</th><th>Results</th></tr>\n" +
            flagged + "</table>\n";
      }
    }
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace qa
