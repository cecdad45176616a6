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

// The ROIs the program places find their charts by name alone, since their
// place follows the phantom from run to run; any other ROI by its place too.
bool placedByProgram(const std::string& roiName) {
  for (const char* name : {"centre", "upper-left", "upper-right", "lower-left", "lower-right", "overall"}) {
    if (roiName == name) return true;
  }
  return false;
}

// Where the figure's ROI lay in the run: the logged ROI of that name, else
// (a version-1 run, or one ROI) the run's ROI.
Roi roiOf(const LoggedRun& run, const std::string& roiName) {
  for (const auto& [name, roi] : run.rois) {
    if (name == roiName) return roi;
  }
  return run.roi;
}

std::string roiText(const TrendSeries& series) {
  if (series.roiName == "overall") return "overall (the mean over the ROIs)";
  const Roi& r = series.roi;
  const std::string place = "rows " + std::to_string(r.firstRow) + "–" + std::to_string(r.lastRow) + ", columns " +
                            std::to_string(r.firstColumn) + "–" + std::to_string(r.lastColumn);
  return series.roiName.empty() || series.roiName == "roi" ? place : series.roiName + " (" + place + ")";
}

// How the figure was measured: "ROI rows 150–189, columns 100–139,
// difference method, coil Head 32, series QA weekly, ACME Vega SN 41234,
// station MR1".
std::string measuredHow(const TrendSeries& series) {
  const measure::Method* method = measure::findMethod(series.method);
  std::string text =
      "ROI " + roiText(series) + ", " + (method != nullptr ? std::string(method->inWords) : series.method);
  if (!series.coil.empty()) text += ", coil " + series.coil;
  if (!series.seriesDescription.empty()) text += ", series " + series.seriesDescription;
  std::string scanner = series.manufacturer;
  if (!series.model.empty()) scanner += (scanner.empty() ? "" : " ") + series.model;
  if (!series.serialNumber.empty()) scanner += (scanner.empty() ? "SN " : " SN ") + series.serialNumber;
  if (!scanner.empty()) text += ", " + scanner;
  if (!series.station.empty()) text += ", station " + series.station;
  return text;
}

// serials: whether the serial numbers must be equal, or may also be
// unknown on one side.
bool sameChart(const TrendSeries& s, const LoggedRun& run, const LoggedFigure& figure, const Roi& roi,
               bool exactSerial) {
  const bool serial =
      s.serialNumber == run.serialNumber || (!exactSerial && (s.serialNumber.empty() || run.serialNumber.empty()));
  return s.manufacturer == run.manufacturer && s.model == run.model && serial && s.station == run.station &&
         s.coil == run.coil && s.method == run.method && s.seriesDescription == run.seriesDescription &&
         s.roiName == figure.roi && (placedByProgram(figure.roi) || s.roi == roi) &&
         (figure.key.empty() ? s.key.empty() && s.name == figure.name : s.key == figure.key) && s.pi == figure.pi &&
         s.slice == figure.slice;
}

// The unit of a figure, by its key: SNR and g have none; a map's mean or
// median ("signalMap_mean") has its map's.
std::string unitOf(const TrendSeries& series) {
  const std::string& key = series.key;
  if (key == "normalised_snr") return "ml⁻¹ s⁻½";
  if (key.starts_with("g_") || key.starts_with("inv_g_") || key.find("snr") != std::string::npos) return "no unit";
  if (const measure::Method* method = measure::findMethod(series.method)) {
    for (const measure::MapDescription& map : method->maps) {
      const std::string stem = map.name;
      if (key == stem + "_mean" || key == stem + "_median") {
        return map.kind == snr::MapKind::Snr || map.kind == snr::MapKind::GFactor ? "no unit" : "a.u.";
      }
    }
  }
  return "";
}

const char* directionNote(BadDirection bad) {
  switch (bad) {
    case BadDirection::Rise:
      return "For g a rise is the bad direction (more noise amplified): only values above the band are out of "
             "tolerance.";
    case BadDirection::Fall:
      return "For 1/g a fall is the bad direction (more noise amplified): only values below the band are out of "
             "tolerance.";
    case BadDirection::Either:
      break;
  }
  return "";
}

}  // namespace

BadDirection badDirectionOf(const std::string& key) {
  if (key.starts_with("g_")) return BadDirection::Rise;
  if (key.starts_with("inv_g_")) return BadDirection::Fall;
  return BadDirection::Either;
}

std::string seriesLabel(const TrendSeries& series, bool full) {
  const std::string label = series.name + " (" + (series.pi ? "with PI" : "without PI") + ", " +
                            (series.slice < 0 ? std::string("all slices") : "slice " + snr::sliceText(series.slice)) +
                            ")";
  return full ? label + " — " + measuredHow(series) : label;
}

std::string axisLabel(const TrendSeries& series) {
  const std::string unit = unitOf(series);
  return unit.empty() ? series.name : series.name + " [" + unit + "]";
}

Trend computeTrend(const std::vector<LoggedRun>& runs, int baselineRuns, double tolerancePercent) {
  Trend trend;
  for (const LoggedRun& run : runs) {
    for (const LoggedFigure& figure : run.figures) {
      if (std::isnan(figure.value)) continue;
      const Roi roi = roiOf(run, figure.roi);
      auto series = std::find_if(trend.series.begin(), trend.series.end(),
                                 [&](const TrendSeries& s) { return sameChart(s, run, figure, roi, true); });
      // A run logged before serial numbers were (or whose header has none)
      // continues the chart of the same scanner otherwise, and the first run
      // that gives one names the chart's: an upgraded log keeps its
      // baselines.
      if (series == trend.series.end()) {
        series = std::find_if(trend.series.begin(), trend.series.end(),
                              [&](const TrendSeries& s) { return sameChart(s, run, figure, roi, false); });
        if (series != trend.series.end() && series->serialNumber.empty()) series->serialNumber = run.serialNumber;
      }
      if (series == trend.series.end()) {
        TrendSeries chart;
        chart.manufacturer = run.manufacturer;
        chart.model = run.model;
        chart.serialNumber = run.serialNumber;
        chart.station = run.station;
        chart.coil = run.coil;
        chart.method = run.method;
        chart.seriesDescription = run.seriesDescription;
        chart.roiName = figure.roi;
        chart.key = figure.key;
        chart.name = figure.name;
        chart.pi = figure.pi;
        chart.slice = figure.slice;
        chart.bad = badDirectionOf(figure.key);
        trend.series.push_back(std::move(chart));
        series = std::prev(trend.series.end());
      }
      series->roi = roi;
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
    for (TrendValue& value : series.values) {
      const bool below = value.value < series.low;
      const bool above = value.value > series.high;
      value.flagged = series.bad == BadDirection::Rise   ? above
                      : series.bad == BadDirection::Fall ? below
                                                         : below || above;
    }
  }
  if (!runs.empty()) trend.newest = &runs.back();
  for (std::size_t k = 0; k < trend.series.size(); ++k) {
    if (trend.series[k].outOfTolerance()) trend.outOfTolerance.push_back(k);
  }
  return trend;
}

std::string trendCsv(const Trend& trend) {
  // The columns of the first versions first, for the scripts that read them.
  std::string csv =
      "figure,pi,slice,method,r0,c0,r1,c1,run,measured,coil,station,value,baseline,low,high,flag,key,roi,"
      "manufacturer,model,serial_number,series_description,bad_direction\n";
  for (const TrendSeries& series : trend.series) {
    const char* direction = series.bad == BadDirection::Rise   ? "rise"
                            : series.bad == BadDirection::Fall ? "fall"
                                                               : "either";
    for (const TrendValue& value : series.values) {
      const LoggedRun& run = *value.run;
      // The overall figure, the mean over the ROIs, has no place of its own.
      const Roi roi = roiOf(run, series.roiName);
      const std::string place = series.roiName == "overall"
                                    ? std::string(",,,")
                                    : std::to_string(roi.firstRow) + "," + std::to_string(roi.firstColumn) + "," +
                                          std::to_string(roi.lastRow) + "," + std::to_string(roi.lastColumn);
      csv += csvField(series.name) + "," + (series.pi ? "1" : "0") + "," + snr::sliceText(series.slice) + "," +
             series.method + "," + place + "," + std::to_string(run.id) + "," + csvField(run.when()) + "," +
             csvField(run.coil) + "," + csvField(run.station) + "," + csvNumber(value.value) + ",";
      if (series.baseline) {
        csv += csvNumber(*series.baseline) + "," + csvNumber(series.low) + "," + csvNumber(series.high) + "," +
               (value.flagged ? "out" : "ok");
      } else {
        csv += ",,,";
      }
      csv += "," + csvField(series.key) + "," + csvField(series.roiName) + "," + csvField(series.manufacturer) + "," +
             csvField(series.model) + "," + csvField(series.serialNumber) + "," + csvField(series.seriesDescription) +
             "," + direction + "\n";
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
.verdict ul { margin: 6px 0 0; padding-left: 22px; }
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

  // The verdict: every chart is judged at its own newest run, so that one
  // scanner's or coil's failure is not hidden behind another's newer run.
  std::size_t forming = 0;
  for (const TrendSeries& series : trend.series) forming += series.baseline ? 0 : 1;
  const std::string formingText = forming == 0
                                      ? std::string()
                                      : " " + std::to_string(forming) + (forming == 1 ? " chart has" : " charts have") +
                                            " no baseline yet and is not judged.";
  if (trend.newest != nullptr && trend.outOfTolerance.empty()) {
    html += "<div class=\"verdict ok\">The newest run of every chart is within tolerance (" +
            std::to_string(trend.series.size()) + (trend.series.size() == 1 ? " chart" : " charts") +
            "; the newest run in the log: " + escapeHtml(trend.newest->when()) + ", run " +
            std::to_string(trend.newest->id) + ")." + escapeHtml(formingText) + "</div>\n";
  } else if (!trend.outOfTolerance.empty()) {
    const std::size_t count = trend.outOfTolerance.size();
    html += "<div class=\"verdict out\"><b>" + std::to_string(count) + " of " + std::to_string(trend.series.size()) +
            (trend.series.size() == 1 ? " chart" : " charts") +
            (count == 1 ? " is out of tolerance at its newest run" : " are out of tolerance at their newest run") +
            "</b>:\n<ul>\n";
    for (const std::size_t k : trend.outOfTolerance) {
      const TrendSeries& series = trend.series[k];
      const TrendValue& last = series.values.back();
      html += "<li><a href=\"#chart-" + std::to_string(k + 1) + "\">" + escapeHtml(seriesLabel(series, true)) +
              "</a>: " + formatNumber(last.value) + " (" + percentText(last.value, *series.baseline) +
              " from the baseline " + formatNumber(*series.baseline) + ") on " + escapeHtml(last.run->when()) +
              ", run " + std::to_string(last.run->id) + "</li>\n";
    }
    html += "</ul>" + escapeHtml(formingText) + "</div>\n";
  }
  html +=
      "<p class=\"legend\"><span class=\"swatch\" style=\"background:#2ca02c40\"></span>tolerance band"
      "<span class=\"swatch\" style=\"border-top:2px dashed #2ca02c;height:0\"></span>baseline"
      "<span class=\"swatch\" style=\"background:#f0f0f0\"></span>runs forming the baseline"
      "<span class=\"swatch\" style=\"background:#d62728;width:10px;border-radius:5px\"></span>out of tolerance</p>\n";

  for (std::size_t k = 0; k < trend.series.size(); ++k) {
    const TrendSeries& series = trend.series[k];
    html += "<section class=\"figure" + std::string(series.outOfTolerance() ? " out" : "") + "\" id=\"chart-" +
            std::to_string(k + 1) + "\"><h2>" + escapeHtml(seriesLabel(series)) + "</h2>\n<p class=\"note\">" +
            escapeHtml(measuredHow(series)) + "</p>\n";
    TrendChart chart;
    for (const TrendValue& value : series.values)
      chart.points.push_back({dateOf(*value.run), value.value, value.flagged});
    chart.baseline = series.baseline;
    chart.low = series.low;
    chart.high = series.high;
    chart.baselineRuns = series.baseline ? settings.baselineRuns : 0;
    chart.yLabel = axisLabel(series);
    chart.xLabel = "acquisition date";
    html += trendChartSvg(chart);
    if (series.bad != BadDirection::Either)
      html += std::string("<p class=\"note\">") + directionNote(series.bad) + "</p>\n";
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
