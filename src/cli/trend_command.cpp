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
#include "qa/qa_tests.h"

namespace cli {

using namespace output;
using namespace qa;
namespace messages = snr::messages;

namespace {

// Reads the trend command line into one TrendArguments and carries the command out. trendCommand
// builds a table whose callbacks write into that object, and the small parsers ahead of it turn
// option texts into values or raise UsageError. runTrend then works on the filled object: it
// checks the output folder, reads the log, computes the trend, forms both texts in memory and
// writes them in one call. Notices and the exit status come last, so they are given only for
// results that were written.
int parseCount(const std::string& option, const std::string& text) {
  int count = 0;
  // from_chars takes no leading space or plus sign and reports a number too large for int as an
  // error. It stops at the first character that is no digit, so "5x" leaves end short of the
  // text's end and is refused below.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 1) {
    throw UsageError(snr::messages::runsNotCount(option));
  }
  return count;
}

// Reads a level strictly between 0 and 100. A text that is no number is reported again as a
// UsageError, so that the message names the option.
double parsePercent(const std::string& option, const std::string& text) {
  double percent = 0;
  try {
    percent = snr::parseNumber(text);
  } catch (const snr::AppError&) {
    throw UsageError(snr::messages::percentNotNumber(option));
  }
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(percent > 0 && percent < 100)) throw UsageError(snr::messages::percentOutOfRange(option));
  return percent;
}

// PCT, or KEY=PCT for the figure of that key alone.
void storeLevel(const std::string& option, const std::string& text, double& all,
                std::vector<std::pair<std::string, double>>& byKey) {
  // The first equals sign splits the text: "g=5" adds the pair g and 5, while "5" replaces the
  // general level.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    all = parsePercent(option, text);
  } else {
    const std::string key = text.substr(0, equals);
    // An empty key must not get in, since checkLevels uses the empty key for the general levels.
    if (key.empty()) throw UsageError(messages::levelNotKeyed(option));
    byKey.emplace_back(key, parsePercent(option, text.substr(equals + 1)));
  }
}

// Tells whether text has the form YYYY-MM-DD with a month of 1 to 12 and a day of 1 to 31.
bool isDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // With these eight positions known to be digits, the stoi calls below cannot throw.
  for (const std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The levels of every figure named, against each other: an action level
// within the tolerance level judges nothing as tolerance.
void checkLevels(const TrendArguments& into) {
  // The level that holds for a key: its own if it has one, else the general one. The loop runs to
  // the end, so of several entries for one key the last counts.
  const auto level = [](const std::vector<std::pair<std::string, double>>& byKey, const std::string& key,
                        double otherwise) {
    for (const auto& [name, percent] : byKey) {
      if (name == key) otherwise = percent;
    }
    return otherwise;
  };
  // The empty key matches no stored entry and so compares the two general levels. Keys from both
  // lists follow, because a figure given only one level of its own is paired with the other
  // general level: tolerance 10 with "g=8" for action is refused, as 8 is below 10.
  std::vector<std::string> keys{""};
  for (const auto& [key, percent] : into.keyTolerancePercent) keys.push_back(key);
  for (const auto& [key, percent] : into.keyActionPercent) keys.push_back(key);
  for (const std::string& key : keys) {
    const double tolerance = level(into.keyTolerancePercent, key, into.tolerancePercent);
    const double action = level(into.keyActionPercent, key, into.actionPercent);
    // Equal levels pass.
    if (action < tolerance) {
      messages::Text reason = messages::actionBelowTolerance(formatShort(action), formatShort(tolerance));
      // The key goes in front in both languages, to show which figure's levels clash.
      if (!key.empty()) reason = {key + ": " + reason.english, key + ": " + reason.japanese};
      throw UsageError(reason);
    }
  }
}

}  // namespace

// The callbacks hold references to into, which must therefore outlive the returned Command.
Command trendCommand(TrendArguments& into) {
  Command command;
  command.program = "snrmap trend";
  command.name = "trend";
  command.positionals = {"QA.sqlite"};
  command.positionalsAre = "QA log";
  command.storePositionals = [&into](const Values& values) { into.database = values.front(); };
  command.options = {
      outOption(into.outDir),
      {.name = "--scanner",
       .values = {"NAME"},
       .store = [&into](const Values& values) { into.scanner = values.front(); },
       .help = "the runs of that scanner only: its serial number, station name, model,\nor manufacturer and model",
       .shown = Shown::Listed},
      {.name = "--coil",
       .values = {"NAME"},
       .store = [&into](const Values& values) { into.coil = values.front(); },
       .help = "the runs of that coil only",
       .shown = Shown::Listed},
      {.name = "--since",
       .values = {"DATE"},
       .store =
           [&into](const Values& values) {
             if (!isDate(values.front())) throw UsageError(messages::sinceNotDate("--since"));
             into.since = values.front();
           },
       .help = "show and judge the runs acquired on DATE (YYYY-MM-DD) or later; references\nare still formed from the "
               "first runs of the log",
       .shown = Shown::Listed},
      {.name = "--tests",
       .values = {"TESTS.csv"},
       .store = [&into](const Values& values) { into.testsFile = values.front(); },
       .help = "the tests of that CSV file in place of the default ones: columns figure,\nroi, pi, slice, scanner, "
               "coil, series, reference, tolerance, action, direction",
       .shown = Shown::Listed},
      {.name = "--figure",
       .values = {"KEY"},
       .store = [&into](const Values& values) { into.figures.push_back(values.front()); },
       .help = "also chart the figure KEY (as trend.csv names it) at every ROI, half and\nslice; may be given again",
       .shown = Shown::Listed,
       .repeatable = true},
      {.name = "--baseline",
       .values = {"N"},
       .store = [&into](const Values& values) { into.referenceRuns = parseCount("--baseline", values.front()); },
       .help = "the reference of each test: the median of its first N runs (default 5)",
       .shown = Shown::Listed,
       .afterPositionals = true},
      {.name = "--tolerance",
       .values = {"[KEY=]PCT"},
       .store =
           [&into](const Values& values) {
             storeLevel("--tolerance", values.front(), into.tolerancePercent, into.keyTolerancePercent);
           },
       .help = "the tolerance level in per cent of the reference (default 10); KEY=PCT\nfor the figure KEY alone; may "
               "be given again",
       .shown = Shown::Listed,
       .repeatable = true,
       .afterPositionals = true},
      {.name = "--action",
       .values = {"[KEY=]PCT"},
       .store =
           [&into](const Values& values) {
             storeLevel("--action", values.front(), into.actionPercent, into.keyActionPercent);
           },
       .help = "the action level in per cent of the reference (default 20); KEY=PCT\nfor the figure KEY alone; may be "
               "given again",
       .shown = Shown::Listed,
       .repeatable = true,
       .afterPositionals = true},
      {.name = "--lang",
       .values = {"ja|en"},
       .store =
           [&into](const Values& values) {
             if (values.front() == "ja") {
               into.lang = Language::Japanese;
             } else if (values.front() == "en") {
               into.lang = Language::English;
             } else {
               throw UsageError(messages::languageNotKnown("--lang"));
             }
           },
       .help = "the pages and lines in Japanese or English (default: the locale's)",
       .shown = Shown::Listed},
  };
  // The levels are compared here and not as each is stored, because the options may come in either
  // order and a level may be replaced by a later one.
  command.check = [&into](const Given&) { checkLevels(into); };
  command.description =
      "writes OUTDIR/trend.csv and OUTDIR/trend.html: a table for each scanner (manufacturer, model, serial\n"
      "number, station) and coil of its tests, then their charts. A test is one figure of one scanner, coil,\n"
      "series description, method and ROI; by default the SNR figure (NEMA's, else the median of the SNR\n"
      "map) and the median of g, at the centre ROI (or the run's only one) and overall. Beyond the tolerance\n"
      "level its status is tolerance, beyond the action level action; SNR is judged on a fall, g on a rise,\n"
      "1/g on a fall. Exit status 0 when every test is OK at its newest run, 3 when any is beyond its\n"
      "tolerance level, 4 when any is beyond its action level, with a line on stderr for each.";
  return command;
}

// The text is static inside the lambda, so the pointer stays valid after it returns. The arguments
// object serves only to build the command and receives no values.
const char* const kTrendUsage = [] {
  TrendArguments unused;
  static const std::string usage = usageOf(trendCommand(unused));
  return usage.c_str();
}();

int runTrend(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TrendArguments parsed;
  return runCommand(trendCommand(parsed), args, out, err, [&](Language locale) {
    // A language given with --lang goes before the locale's. It is also put into parsed, which
    // trendHtml receives.
    const Language language = parsed.lang.value_or(locale);
    parsed.language = language;
    // Checked first, so that an unusable folder ends the run before the log is read.
    checkOutputFolder(parsed.outDir);
    if (!parsed.testsFile.empty()) parsed.tests = readTests(parsed.testsFile);
    const std::vector<LoggedRun> runs = readQaLog(parsed.database, parsed.coil);
    // The coil has already narrowed the runs at reading, so the message names it when one was
    // given.
    if (runs.empty()) {
      throw QaLogError(parsed.database,
                       parsed.coil ? snr::messages::noRunsLoggedWithCoil(*parsed.coil) : snr::messages::noRunsLogged());
    }
    const Trend trend = computeTrend(runs, parsed);
    const std::string csv = trendCsv(trend);
    const std::string html = trendHtml(trend, parsed, localTimeText(std::time(nullptr)));
    // Each writer keeps a reference to its text, not a copy: csv and html must live until
    // writeOutputFolder returns.
    const auto file = [](const std::string& text) {
      return
          [&text](const std::string& path) { writeNewFile(path, std::vector<std::uint8_t>(text.begin(), text.end())); };
    };
    writeOutputFolder(parsed.outDir, {{"trend.csv", file(csv)}, {"trend.html", file(html)}});
    // notOk holds indexes into trend.series, and each gives one line on err.
    for (const std::size_t k : trend.notOk) {
      err << noticeLine(parsed.database, alertOf(trend.series[k]), language) << "\n";
    }
    err << std::flush;
    // Tests that could not be judged count as done, like those that are OK.
    switch (trend.status) {
      case Status::Action:
        return kExitActionLevel;
      case Status::Tolerance:
        return kExitOutOfTolerance;
      case Status::Ok:
      case Status::NotJudged:
        break;
    }
    return kExitDone;
  });
}

}  // namespace cli
