// SPDX-License-Identifier: Apache-2.0
#include "trend_command.h"

#include <charconv>
#include <ctime>

#include "arguments.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/text_safety.h"
#include "failure_text.h"
#include "output/output_folder.h"
#include "qa/html_text.h"
#include "qa/qa_log.h"

namespace cli {

using namespace output;
using namespace qa;

namespace {

int parseCount(const std::string& option, const std::string& text) {
  int count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 1) {
    throw UsageError(snr::messages::runsNotCount(option));
  }
  return count;
}

double parsePercent(const std::string& option, const std::string& text) {
  double percent = 0;
  try {
    percent = snr::parseNumber(text);
  } catch (const snr::AppError&) {
    throw UsageError(snr::messages::percentNotNumber(option));
  }
  if (!(percent > 0 && percent < 100)) throw UsageError(snr::messages::percentOutOfRange(option));
  return percent;
}

}  // namespace

Command trendCommand(TrendArguments& into) {
  Command command;
  command.program = "snrmap trend";
  command.name = "trend";
  command.positionals = {"QA.sqlite"};
  command.positionalsAre = "QA log";
  command.storePositionals = [&into](const Values& values) { into.database = values.front(); };
  command.options = {
      outOption(into.outDir),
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
      "(the median of the first N runs, default 5) and the band of +/- PCT per cent around it (default 10).\n"
      "A chart is one scanner (manufacturer, model, serial number, station), coil, method, series description,\n"
      "ROI, figure, series and slice; --coil keeps the runs of that coil only. SNR is out of tolerance outside\n"
      "the band, g only above it, 1/g only below it. Exit status 3 when the newest run of any chart is out of\n"
      "tolerance (the charts are listed on stderr), 0 when none is.";
  return command;
}

const char* const kTrendUsage = [] {
  TrendArguments unused;
  static const std::string usage = usageOf(trendCommand(unused));
  return usage.c_str();
}();

int runTrend(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TrendArguments parsed;
  return runCommand(trendCommand(parsed), args, out, err, [&](Language language) {
    checkOutputFolder(parsed.outDir);
    const std::vector<LoggedRun> runs = readQaLog(parsed.database, parsed.coil);
    if (runs.empty()) {
      throw QaLogError(parsed.database,
                       parsed.coil ? snr::messages::noRunsLoggedWithCoil(*parsed.coil) : snr::messages::noRunsLogged());
    }
    const Trend trend = computeTrend(runs, parsed.baselineRuns, parsed.tolerancePercent);
    const std::string csv = trendCsv(trend);
    const std::string html = trendHtml(trend, parsed, localTimeText(std::time(nullptr)));
    const auto file = [](const std::string& text) {
      return
          [&text](const std::string& path) { writeNewFile(path, std::vector<std::uint8_t>(text.begin(), text.end())); };
    };
    writeOutputFolder(parsed.outDir, {{"trend.csv", file(csv)}, {"trend.html", file(html)}});
    if (!trend.outOfTolerance.empty()) {
      std::string flagged;
      for (const std::size_t k : trend.outOfTolerance) {
        flagged += (flagged.empty() ? "" : "; ") + seriesLabel(trend.series[k], true);
      }
      err << noticeLine(parsed.database, snr::messages::newestOutOfTolerance(flagged), language) << "\n" << std::flush;
      return kExitOutOfTolerance;
    }
    return kExitDone;
  });
}

}  // namespace cli
