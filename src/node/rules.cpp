// SPDX-License-Identifier: Apache-2.0
#include "rules.h"

#include <fnmatch.h>
#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "input/csv_file.h"
#include "measure/method.h"
#include "measure/request_options.h"
#include "names.h"

namespace node {

namespace messages = snr::messages;

namespace {

// The columns of the node's own, around the measurement's options.
constexpr std::string_view kColumnsBefore[] = {"rule", "match", "method", "protocol", "station", "partner", "pi"};
constexpr std::string_view kColumnsAfter[] = {"outputs"};
constexpr std::string_view kRequiredColumns[] = {"rule", "match", "method"};

// An empty pattern fits any text, which is what makes the protocol and station columns optional.
// Otherwise the pattern must cover the whole text, and case counts: "T1*" fits "T1 tra" but not
// "t1 tra" or "a T1". With no flags given, "*" also runs across a "/".
bool fits(const std::string& pattern, const std::string& text) {
  return pattern.empty() || ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

// Compares the series number or the description alone. That both series belong to the same study
// and station is not checked here, so a caller has to narrow the candidates itself.
bool Relation::relates(const SeriesInfo& series, const SeriesInfo& candidate) const {
  if (kind == Kind::Offset) return candidate.number == series.number + offset;
  // With FROM "SNR1" and TO "SNR2", "tra SNR1" relates to "tra SNR2". A description without FROM
  // relates to nothing, rather than to itself unchanged.
  const std::size_t at = series.description.find(from);
  if (at == std::string::npos) return false;
  std::string wanted = series.description;
  wanted.replace(at, from.size(), to);
  return candidate.description == wanted;
}

bool Rule::matches(const SeriesInfo& series) const {
  return fits(match, series.description) && fits(protocol, series.protocol) && fits(station, series.station);
}

std::optional<Relation> parseRelation(const std::string& text) {
  Relation relation;
  // A Relation as constructed is already an offset of 1, so "next" and "+1" give the same result.
  if (text == "next") return relation;
  if (text.size() > 1 && text.front() == '+') {
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), relation.offset);
    // The number must fill the rest of the text: "+2x" stops before its end, and a value too large
    // for an int sets error. from_chars accepts a minus sign, so the test for less than 1 refuses
    // "+-1" as well as "+0".
    if (error != std::errc() || end != text.data() + text.size() || relation.offset < 1) return std::nullopt;
    return relation;
  }
  constexpr std::string_view kReplace = "replace:";
  if (!text.starts_with(kReplace)) return std::nullopt;
  const std::string rest = text.substr(kReplace.size());
  // Split at the first colon only: "replace:a:b:c" turns "a" into "b:c". FROM therefore cannot
  // hold a colon or be empty, while TO may be either, an empty one deleting FROM.
  const std::size_t colon = rest.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  relation.kind = Relation::Kind::Replace;
  relation.from = rest.substr(0, colon);
  relation.to = rest.substr(colon + 1);
  // With both equal, a series would relate to itself.
  if (relation.from == relation.to) return std::nullopt;
  return relation;
}

std::vector<Rule> readRules(const std::string& path) {
  std::vector<Rule> rules;
  std::set<std::string> names;
  const auto readRule = [&](const input::CsvTable& table, const input::CsvTable::Row& row) {
    const std::string where = messages::atLine(path, row.line);
    const auto cell = [&](std::string_view name) { return table.cell(row, name); };
    Rule rule;
    rule.line = row.line;
    rule.name = cell("rule");
    // A name that safeName would change is refused instead of silently altered, because the rule's
    // name becomes part of the output folder's name.
    if (rule.name.empty() || safeName(rule.name, "") != rule.name) {
      throw RulesError(where, messages::ruleNameUnsafe(rule.name));
    }
    if (!names.insert(rule.name).second) throw RulesError(where, messages::ruleTwice(rule.name));
    rule.match = cell("match");
    if (rule.match.empty()) throw RulesError(where, messages::ruleNeeds(rule.name, "match"));
    rule.protocol = cell("protocol");
    rule.station = cell("station");
    // Methods are known by their descriptions: how many inputs a half
    // takes tells whether a partner is asked for.
    const measure::Method* method = measure::findMethod(cell("method"));
    if (method == nullptr) throw RulesError(where, messages::notAMeasurement(cell("method"), measure::methodNames()));
    for (const auto& [column, relation] : {std::pair{"partner", &rule.partner}, std::pair{"pi", &rule.pi}}) {
      const std::string text = cell(column);
      if (text.empty()) continue;
      *relation = parseRelation(text);
      if (!*relation) throw RulesError(where, messages::notARelation(column, text));
      // A description matched literally must hold what the relation
      // replaces in it, or the series it names can never be found.
      const bool literal = rule.match.find_first_of("*?[") == std::string::npos;
      if (literal && (*relation)->kind == Relation::Kind::Replace &&
          rule.match.find((*relation)->from) == std::string::npos) {
        throw RulesError(where, messages::relationNeverFound(column, (*relation)->from, rule.match));
      }
    }
    const bool pair = method->inputNames.size() == 2;
    if (pair && !rule.partner) throw RulesError(where, messages::ruleNeeds(rule.name, "partner"));
    if (!pair && rule.partner) throw RulesError(where, messages::partnerForOneInput(rule.name, method->name));
    // True when just one of the two is given: pi without r, or r without pi.
    if (rule.pi.has_value() != !cell("r").empty()) throw RulesError(where, messages::ruleNeeds(rule.name, "pi, r"));

    // The measurement's options and numbers, read as a run reads them, with
    // inputs that stand for the series': a bad value is refused now, not by
    // every series the rule matches.
    measure::RequestDraft draft;
    draft.run.method = method;
    draft.run.request.inputs.assign(method->inputNames.size(), {});
    if (rule.pi) {
      draft.run.request.inputsPI.assign(method->inputNamesPI.size(), {});
      draft.given.emplace_back("pi");
    }
    if (cell("roi").empty()) draft.run.request.autoRoi = true;  // a rule's default
    rule.request = measure::requestOfRow(
        std::move(draft), {path, row.line, cell, [](std::string_view name) { return std::string(name); }});
    // The empty inputs were needed for the check only. The stored rule keeps none, since each
    // series brings its own.
    rule.request.request.inputs.clear();
    rule.request.request.inputsPI.clear();

    measure::Outputs& outputs = rule.request.outputs;
    outputs.report = true;
    // Any word in the cell replaces the default: "dicom" alone gives no report, "report dicom"
    // gives both, and "none" adds nothing.
    if (const std::string outputWords = cell("outputs"); !outputWords.empty()) {
      outputs.report = false;
      std::istringstream words(outputWords);
      for (std::string word; words >> word;) {
        if (word == "report") {
          outputs.report = true;
        } else if (word == "dicom") {
          outputs.dicom = true;
        } else if (word != "none") {
          throw RulesError(where, messages::unknownOutput(word));
        }
      }
    }
    rules.push_back(std::move(rule));
  };
  input::readCsvTable(path, measure::tableColumns(kColumnsBefore, kColumnsAfter), kRequiredColumns, readRule);
  return rules;
}

// Rules are tried in the order of the file, so a narrow rule has to stand above a broader one that
// also matches. The pointer leads into rules and holds only while that vector is neither changed
// nor destroyed.
const Rule* firstMatch(const std::vector<Rule>& rules, const SeriesInfo& series) {
  for (const Rule& rule : rules) {
    if (rule.matches(series)) return &rule;
  }
  return nullptr;
}

}  // namespace node
