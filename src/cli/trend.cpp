// SPDX-License-Identifier: Apache-2.0
#include "trend.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "arguments.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "failure_text.h"
#include "measure/method.h"
#include "output/csv_table.h"
#include "output/output_folder.h"
#include "qa/html_text.h"
#include "qa/svg_chart.h"

namespace cli {

using namespace output;
using namespace qa;

namespace {

// Turns the runs of a QA log into one series per figure and writes them as a CSV table and an HTML
// page with charts. runTrend drives the work: trendCommand's store functions fill TrendArguments,
// computeTrend groups the figures, sets the baselines and flags values outside the band, and
// trendCsv and trendHtml render that same Trend. A Trend points into the vector of runs it was
// computed from, so that vector must outlive it and keep its elements in place. Runs must come
// oldest first, since the front forms the baseline and the back is taken as the newest.
int parseCount(const std::string& option, const std::string& text) {
  int count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The whole text must be consumed: "12x" stops at the x, "-3" parses but is below 1, and a
  // number too large for an int comes back as an error. The lower bound also keeps median from
  // getting an empty list.
  if (error != std::errc() || end != text.data() + text.size() || count < 1) {
    throw UsageError(option + " takes a whole number of runs, 1 or more");
  }
  return count;
}

double parsePercent(const std::string& option, const std::string& text) {
  double percent = 0;
  try {
    percent = snr::parseNumber(text);
  } catch (const snr::AppError&) {
    throw UsageError(option + " takes a number of per cent");
  }
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // Below 100 per cent, the band edge baseline * (1 - tolerance) keeps the sign of the baseline.
  if (!(percent > 0 && percent < 100)) throw UsageError(option + " takes a number of per cent above 0 and below 100");
  return percent;
}

// Sorts its own copy, so the caller's order survives. values must not be empty, or half - 1 would
// wrap around. For 4, 1, 3, 2 half is 2 and the result (2 + 3) / 2 = 2.5; for 3, 1, 2 it is the
// sorted element at index 1, which is 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Slices count from 0 in the data and from 1 in the text, so 0 reads "slice 1"; a negative number
// stands for all slices.
std::string sliceText(int slice) { return slice < 0 ? "all slices" : "slice " + std::to_string(slice + 1); }

// The date of a run for the chart's axis.
std::string dateOf(const LoggedRun& run) { return run.when().substr(0, 10); }

// The sign is written here and the number is formatted from its magnitude, so that a fall gets a
// real minus sign instead of a hyphen: 180 against a baseline of 200 is 100 * -20 / 200 = -10,
// passed on as 10 behind the "−".
std::string percentText(double value, double baseline) {
  const double deviation = 100 * (value - baseline) / baseline;
  return (deviation >= 0 ? "+" : "−") + formatNumber(std::fabs(deviation), 3) + " %";
}

}  // namespace

// The store functions keep a reference to into, so it must outlive the returned Command. A bad
// count or percentage raises its UsageError from within the store call.
Command trendCommand(TrendArguments& into) {
  Command command;
  command.program = "snrmap trend";
  command.name = "trend";
  command.positionals = {"QA.sqlite"};
  command.positionalsAre = "QA log";
  command.storePositionals = [&into](const Values& values) { into.database = values.front(); };
  command.options = {
      {.name = "--out",
       .values = {"OUTDIR"},
       .store = [&into](const Values& values) { into.outDir = values.front(); },
       .shown = Shown::Synopsis,
       .required = true},
      {.name = "--coil",
       .values = {"NAME"},
       .store = [&into](const Values& values) { into.coil = values.front(); },
       .shown = Shown::Synopsis},
      {.name = "--baseline",
       .values = {"N"},
       .store = [&into](const Values& values) { into.baselineRuns = parseCount("--baseline", values.front()); },
       .shown = Shown::Synopsis,
       .afterPositionals = true},
      {.name = "--tolerance",
       .values = {"PCT"},
       .store = [&into](const Values& values) { into.tolerancePercent = parsePercent("--tolerance", values.front()); },
       .shown = Shown::Synopsis,
       .afterPositionals = true},
  };
  command.description =
      "writes OUTDIR/trend.csv and OUTDIR/trend.html: each ROI figure of the QA log over time, its baseline\n"
      "(the median of the first N runs, default 5) and the band of +/- PCT per cent around it (default 10);\n"
      "--coil keeps the runs of that coil only. Exit status 3 when the newest run is outside the band.";
  return command;
}

// The lambda runs once, during static initialisation; usage is static so that the pointer from
// c_str() stays valid after the lambda returns. Static initialisers in other source files must not
// read kTrendUsage, since it may still be null then.
const char* const kTrendUsage = [] {
  TrendArguments unused;
  static const std::string usage = usageOf(trendCommand(unused));
  return usage.c_str();
}();

TrendArguments parseTrendArguments(const std::vector<std::string>& args) {
  TrendArguments parsed;
  parsed.help = parseCommand(trendCommand(parsed), args) == Asked::Help;
  return parsed;
}

namespace {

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
  const std::string label =
      series.name + " (" + (series.pi ? "with PI" : "without PI") + ", " + sliceText(series.slice) + ")";
  return full ? label + " — " + measuredHow(series) : label;
}

Trend computeTrend(const std::vector<LoggedRun>& runs, int baselineRuns, double tolerancePercent) {
  Trend trend;
  for (const LoggedRun& run : runs) {
    for (const LoggedFigure& figure : run.figures) {
      // A NaN would break the ordering std::sort needs in median, and would pass as inside the
      // band because both comparisons are false. Skipping it before the lookup also means that no
      // series is created without a value, which values.back() below relies on.
      if (std::isnan(figure.value)) continue;
      // All six fields must match, so a change of ROI or method starts a new series with its own
      // baseline instead of being judged against the old one. Series stay in the order in which
      // they first appear.
      auto series = std::find_if(trend.series.begin(), trend.series.end(), [&](const TrendSeries& s) {
        return s.station == run.station && s.method == run.method && s.roi == run.roi && s.name == figure.name &&
               s.pi == figure.pi && s.slice == figure.slice;
      });
      if (series == trend.series.end()) {
        trend.series.push_back({run.station, run.method, run.roi, figure.name, figure.pi, figure.slice});
        // push_back may have moved the elements, so the iterator is taken afresh.
        series = std::prev(trend.series.end());
      }
      series->values.push_back({&run, figure.value});
    }
  }
  const double tolerance = tolerancePercent / 100;
  for (TrendSeries& series : trend.series) {
    // With too few values the series keeps no baseline and nothing in it is flagged: for
    // baselineRuns 5, four values are not enough, and the fifth sets the baseline by which all
    // five are then judged.
    if (series.values.size() < static_cast<std::size_t>(baselineRuns)) continue;
    std::vector<double> first;
    for (int k = 0; k < baselineRuns; ++k) first.push_back(series.values[k].value);
    const double baseline = median(first);
    series.baseline = baseline;
    // min and max keep low below high for a negative baseline as well: at 10 per cent, 200 gives
    // about 180 to 220 and -200 gives about -220 to -180.
    series.low = std::min(baseline * (1 - tolerance), baseline * (1 + tolerance));
    series.high = std::max(baseline * (1 - tolerance), baseline * (1 + tolerance));
    for (TrendValue& value : series.values) value.flagged = value.value < series.low || value.value > series.high;
  }
  if (!runs.empty()) {
    trend.newest = &runs.back();
    for (const TrendSeries& series : trend.series) {
      const TrendValue& last = series.values.back();
      // A series counts only if its last value comes from the newest run itself; an outlier from
      // an earlier run, in a series the newest run did not measure, raises no alarm.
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
      csv += csvField(series.name) + "," + (series.pi ? "1" : "0") + "," + std::to_string(series.slice) + "," +
             series.method + "," + std::to_string(series.roi.firstRow) + "," + std::to_string(series.roi.firstColumn) +
             "," + std::to_string(series.roi.lastRow) + "," + std::to_string(series.roi.lastColumn) + "," +
             std::to_string(run.id) + "," + csvField(run.when()) + "," + csvField(run.coil) + "," +
             csvField(run.station) + "," + csvNumber(value.value) + ",";
      if (series.baseline) {
        csv += csvNumber(*series.baseline) + "," + csvNumber(series.low) + "," + csvNumber(series.high) + "," +
               (value.flagged ? "out" : "ok");
      } else {
        // The comma after value is already there, so three more leave baseline, low, high and flag
        // empty and keep the row at the 17 columns of the header.
        csv += ",,,";
      }
      csv += "\n";
    }
  }
  return csv;
}

std::string trendHtml(const Trend& trend, const TrendArguments& args, const std::string& madeAt) {
  // The page has to stand on its own: its content policy lets the browser load nothing but data:
  // images and inline styles, so a script or linked file added here would be blocked.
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
  if (args.coil) html += " — coil " + escapeHtml(*args.coil);
  html += "</h1>\n<p class=\"subtitle\">" + escapeHtml(args.database) + " · made " + escapeHtml(madeAt) +
          " · baseline: median of the first " + std::to_string(args.baselineRuns) + " runs · tolerance ±" +
          formatShort(args.tolerancePercent) + " %</p>\n";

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
    chart.baselineRuns = series.baseline ? args.baselineRuns : 0;
    html += trendChartSvg(chart);
    if (!series.baseline) {
      html += "<p class=\"note\">" + std::to_string(series.values.size()) + " of the " +
              std::to_string(args.baselineRuns) + " runs the baseline needs: nothing is flagged yet.</p>\n";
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

int runTrend(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TrendArguments parsed;
  return runCommand(trendCommand(parsed), args, out, err, [&](Language) {
    checkOutputFolder(parsed.outDir);
    const std::vector<LoggedRun> runs = readQaLog(parsed.database, parsed.coil);
    if (runs.empty()) {
      throw QaLogError("QA log " + parsed.database + ": no runs logged" +
                       (parsed.coil ? " with coil '" + *parsed.coil + "'" : std::string()));
    }
    const Trend trend = computeTrend(runs, parsed.baselineRuns, parsed.tolerancePercent);
    const std::string csv = trendCsv(trend);
    const std::string html = trendHtml(trend, parsed, localTimeText(std::time(nullptr)));
    // The returned function keeps a reference to the text, so csv and html must stay alive until
    // writeOutputFolder has returned; a temporary string passed here would leave that reference
    // dangling.
    const auto file = [](const std::string& text) {
      return
          [&text](const std::string& path) { writeNewFile(path, std::vector<std::uint8_t>(text.begin(), text.end())); };
    };
    writeOutputFolder(parsed.outDir, {{"trend.csv", file(csv)}, {"trend.html", file(html)}});
    // The files are written before the verdict is given, so a run out of tolerance still leaves
    // its report behind and differs only in the message and the exit status.
    if (!trend.newestFlagged.empty()) {
      err << "snrmap trend: the newest run is out of tolerance: ";
      for (std::size_t k = 0; k < trend.newestFlagged.size(); ++k)
        err << (k == 0 ? "" : "; ") << trend.newestFlagged[k];
      err << "\n" << std::flush;
      return kExitOutOfTolerance;
    }
    return kExitDone;
  });
}

}  // namespace cli
