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
#include "measure/figures.h"
#include "measure/methods.h"
#include "output/csv_table.h"

namespace qa {

namespace messages = snr::messages;

namespace {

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
  return static_cast<double>(100.0L * (static_cast<long double>(value) - reference) / reference);
}

Status judge(double value, double reference, const Levels& levels) {
  const double deviation = deviationPercent(value, reference);
  if (std::isnan(deviation)) return Status::NotJudged;
  const double bad = levels.direction == Direction::Below   ? -deviation
                     : levels.direction == Direction::Above ? deviation
                                                            : std::fabs(deviation);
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
      const std::string stem = map.fileName;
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

std::string columnList() {
  std::string list;
  for (const std::string_view column : kColumns) list += (list.empty() ? "" : ", ") + std::string(column);
  return list;
}

// A number above 0 of the tests file, or none for an empty field.
std::optional<double> positive(const std::string& where, std::string_view column, const std::string& text,
                               bool percent) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  try {
    value = snr::parseNumber(text);
  } catch (const snr::AppError&) {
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
  const std::vector<output::CsvRow> rows = output::readCsvFile(path);
  if (rows.empty()) throw snr::Failure(path, messages::noHeaderLine());
  const output::CsvRow& header = rows.front();
  std::vector<std::string_view> columns;
  for (const std::string& name : header.fields) {
    const std::string where = messages::atLine(path, header.line);
    if (std::find(kColumns.begin(), kColumns.end(), name) == kColumns.end()) {
      throw snr::Failure(where, messages::testsUnknownColumn(name, columnList()));
    }
    if (std::find(columns.begin(), columns.end(), name) != columns.end()) {
      throw snr::Failure(where, messages::columnTwice(name));
    }
    columns.push_back(*std::find(kColumns.begin(), kColumns.end(), name));
  }
  if (std::find(columns.begin(), columns.end(), "figure") == columns.end()) {
    throw snr::Failure(messages::atLine(path, header.line), messages::columnMissing("figure"));
  }
  std::vector<TestRule> rules;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const output::CsvRow& row = rows[k];
    const std::string where = messages::atLine(path, row.line);
    if (row.fields.size() > columns.size()) throw snr::Failure(where, messages::tooManyFields());
    TestRule rule;
    rule.where = where;
    for (std::size_t c = 0; c < row.fields.size(); ++c) {
      const std::string_view column = columns[c];
      const std::string& text = row.fields[c];
      if (column == "figure") {
        if (!text.empty()) rule.keys = {text};
      } else if (column == "roi") {
        rule.roi = text;
      } else if (column == "pi") {
        if (text == "0" || text == "1") {
          rule.pi = text == "1";
        } else if (!text.empty()) {
          throw snr::Failure(where, messages::testPiRefused(text));
        }
      } else if (column == "slice") {
        if (!text.empty() && text != "all") {
          int number = 0;
          const bool digits = std::all_of(text.begin(), text.end(), [](char d) { return d >= '0' && d <= '9'; });
          if (digits && text.size() < 7) number = std::stoi(text);
          if (number < 1) throw snr::Failure(where, messages::testSliceRefused(text));
          rule.slice = number - 1;
        }
      } else if (column == "scanner") {
        rule.scanner = text;
      } else if (column == "coil") {
        rule.coil = text;
      } else if (column == "series") {
        rule.series = text;
      } else if (column == "reference") {
        rule.reference = positive(where, column, text, false);
      } else if (column == "tolerance") {
        rule.tolerancePercent = positive(where, column, text, true);
      } else if (column == "action") {
        rule.actionPercent = positive(where, column, text, true);
      } else if (column == "direction") {
        if (text == "below") {
          rule.direction = Direction::Below;
        } else if (text == "above") {
          rule.direction = Direction::Above;
        } else if (text == "either") {
          rule.direction = Direction::Either;
        } else if (!text.empty()) {
          throw snr::Failure(where, messages::testDirectionRefused(text));
        }
      }
    }
    if (rule.keys.empty()) throw snr::Failure(where, messages::testNeedsFigure());
    if (rule.tolerancePercent && rule.actionPercent && *rule.actionPercent < *rule.tolerancePercent) {
      throw snr::Failure(
          where, messages::actionBelowTolerance(formatShort(*rule.actionPercent), formatShort(*rule.tolerancePercent)));
    }
    rules.push_back(std::move(rule));
  }
  if (rules.empty()) throw snr::Failure(path, messages::noTests());
  return rules;
}

}  // namespace qa
