// SPDX-License-Identifier: Apache-2.0
#include "qa_tests.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/errors.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "html_text.h"
#include "input/csv_file.h"
#include "measure/figures.h"
#include "measure/methods.h"

namespace qa {

namespace messages = snr::messages;

namespace {

// Decides how a measured figure is judged: it builds the rules that pick the figures, and turns a
// value, a reference and levels into a Status. Rules come from the built-in defaults or from a CSV
// file, where the first row that cannot be used ends the reading with an exception naming its
// line. Judging goes through one deviation in per cent, turned by the direction so that a larger
// number is worse. Statuses are compared through a numeric order kept here, in which a new Status
// needs its place. Nothing is kept between calls.
int rank(Status status) {
  switch (status) {
    case Status::NotJudged:
      return 0;
    case Status::Ok:
      return 1;
    case Status::Tolerance:
      return 2;
    case Status::Action:
      return 3;
  }
  return 0;
}

}  // namespace

double deviationPercent(double value, double reference) {
  if (!std::isfinite(value) || !std::isfinite(reference) || !(reference > 0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Multiplying by 100 before dividing, in long double, keeps rounding small near the levels:
  // value 36 against reference 40 gives 100 × −4 / 40 = −10.
  return static_cast<double>(100.0L * (static_cast<long double>(value) - reference) / reference);
}

Status judge(double value, double reference, const Levels& levels) {
  const double deviation = deviationPercent(value, reference);
  if (std::isnan(deviation)) return Status::NotJudged;
  // bad grows with the harm: with Below, −12 % becomes 12, while a rise of 25 % becomes −25 and
  // stays Ok.
  const double bad = levels.direction == Direction::Below   ? -deviation
                     : levels.direction == Direction::Above ? deviation
                                                            : std::fabs(deviation);
  // Action goes first, since a value beyond it is beyond tolerance too. A deviation equal to a
  // level is still within it: at the default levels 10 is Ok and 10.1 is Tolerance.
  if (bad > levels.actionPercent) return Status::Action;
  if (bad > levels.tolerancePercent) return Status::Tolerance;
  return Status::Ok;
}

Status worse(Status a, Status b) { return rank(a) >= rank(b) ? a : b; }

std::string_view figureKeyOf(std::string_view key) {
  const std::string_view base = measure::baseKeyOf(key);
  return base.empty() ? key : base;
}

Direction directionOf(std::string_view key, std::string_view method) {
  const std::string_view base = figureKeyOf(key);
  if (base.starts_with("g_")) return Direction::Above;
  if (base.starts_with("inv_g_")) return Direction::Below;
  if (base == "nema_snr" || base == "normalised_snr" || base.starts_with("snr_")) return Direction::Below;
  if (const measure::Method* found = measure::findMethod(method)) {
    for (const measure::MapDescription& map : found->maps) {
      const std::string stem = map.name;
      // Map figures are matched by whole name, so snrMap_mean, which lacks the snr_ prefix, gets
      // its direction here. An unknown method or another kind of map ends at Either.
      if (base != stem + "_mean" && base != stem + "_median") continue;
      if (map.kind == snr::MapKind::Snr) return Direction::Below;
      if (map.kind == snr::MapKind::GFactor) return Direction::Above;
    }
  }
  return Direction::Either;
}

std::vector<TestRule> defaultTests() {
  TestRule snr;
  snr.keys = {"nema_snr", "snr_median"};
  TestRule g;
  g.keys = {"g_median"};
  return {snr, g};
}

namespace {

constexpr std::array<std::string_view, 11> kColumns = {"figure", "roi",       "pi",        "slice",  "scanner",  "coil",
                                                       "series", "reference", "tolerance", "action", "direction"};

// A number above 0 of the tests file, or none for an empty field.
std::optional<double> positive(const std::string& where, std::string_view column, const std::string& text,
                               bool percent) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  try {
    value = snr::parseNumber(text);
  } catch (const snr::AppError&) {
    // Text that is no number takes the same refusal as a number out of range.
    value = -1;
  }
  if (!(value > 0) || (percent && !(value < 100))) {
    throw snr::Failure(where,
                       percent ? messages::testPercentRefused(column, text) : messages::testReferenceRefused(text));
  }
  return value;
}

}  // namespace

std::vector<TestRule> readTests(const std::string& path) {
  constexpr std::array<std::string_view, 1> kRequired = {"figure"};
  const input::CsvTable table = input::readCsvTable(path, kColumns, kRequired);
  std::vector<TestRule> rules;
  for (const input::CsvTable::Row& row : table.rows()) {
    const std::string where = messages::atLine(path, row.line);
    const auto cell = [&](std::string_view column) -> const std::string& { return table.cell(row, column); };
    TestRule rule;
    rule.where = where;
    if (!cell("figure").empty()) rule.keys = {cell("figure")};
    rule.roi = cell("roi");
    if (const std::string& pi = cell("pi"); pi == "0" || pi == "1") {
      rule.pi = pi == "1";
    } else if (!pi.empty()) {
      throw snr::Failure(where, messages::testPiRefused(pi));
    }
    if (const std::string& slice = cell("slice"); !slice.empty() && slice != "all") {
      int number = 0;
      const bool digits = std::all_of(slice.begin(), slice.end(), [](char d) { return d >= '0' && d <= '9'; });
      // At most six digits reach stoi, so it cannot overflow; other text leaves number at 0 and is
      // refused below. "3" gives index 2.
      if (digits && slice.size() < 7) number = std::stoi(slice);
      if (number < 1) throw snr::Failure(where, messages::testSliceRefused(slice));
      rule.slice = number - 1;
    }
    rule.scanner = cell("scanner");
    rule.coil = cell("coil");
    rule.series = cell("series");
    rule.reference = positive(where, "reference", cell("reference"), false);
    rule.tolerancePercent = positive(where, "tolerance", cell("tolerance"), true);
    rule.actionPercent = positive(where, "action", cell("action"), true);
    if (const std::string& direction = cell("direction"); direction == "below") {
      rule.direction = Direction::Below;
    } else if (direction == "above") {
      rule.direction = Direction::Above;
    } else if (direction == "either") {
      rule.direction = Direction::Either;
    } else if (!direction.empty()) {
      throw snr::Failure(where, messages::testDirectionRefused(direction));
    }
    if (rule.keys.empty()) throw snr::Failure(where, messages::testNeedsFigure());
    // Checked where the row gives both levels. Equal ones pass: with 15 and 15, judge goes from Ok
    // straight to Action.
    if (rule.tolerancePercent && rule.actionPercent && *rule.actionPercent < *rule.tolerancePercent) {
      throw snr::Failure(
          where, messages::actionBelowTolerance(formatShort(*rule.actionPercent), formatShort(*rule.tolerancePercent)));
    }
    rules.push_back(std::move(rule));
  }
  // A file with a header line and no rows is refused, so callers get at least one rule.
  if (rules.empty()) throw snr::Failure(path, messages::noTests());
  return rules;
}

}  // namespace qa
