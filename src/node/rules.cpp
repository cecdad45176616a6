// SPDX-License-Identifier: Apache-2.0
#include "rules.h"

#include <fnmatch.h>
#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "names.h"
#include "output/csv_table.h"

namespace node {

namespace messages = snr::messages;

namespace {

constexpr const char* kColumns[] = {"rule",    "match", "method", "protocol", "station",
                                    "partner", "pi",    "r",      "roi",      "outputs"};
constexpr const char* kRequiredColumns[] = {"rule", "match", "method"};

bool fits(const std::string& pattern, const std::string& text) {
  return pattern.empty() || ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

bool Relation::relates(const SeriesInfo& series, const SeriesInfo& candidate) const {
  if (kind == Kind::Offset) return candidate.number == series.number + offset;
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
  if (text == "next") return relation;
  if (text.size() > 1 && text.front() == '+') {
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), relation.offset);
    if (error != std::errc() || end != text.data() + text.size() || relation.offset < 1) return std::nullopt;
    return relation;
  }
  constexpr std::string_view kReplace = "replace:";
  if (!text.starts_with(kReplace)) return std::nullopt;
  const std::string rest = text.substr(kReplace.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  relation.kind = Relation::Kind::Replace;
  relation.from = rest.substr(0, colon);
  relation.to = rest.substr(colon + 1);
  if (relation.from == relation.to) return std::nullopt;
  return relation;
}

std::vector<Rule> readRules(const std::string& path) {
  const std::vector<output::CsvRow> table = output::readCsvFile(path);
  if (table.empty()) throw RulesError(path, messages::noHeaderLine());
  const output::CsvRow& header = table.front();
  std::map<std::string, std::size_t> columns;
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    const std::string& name = header.fields[k];
    if (std::find(std::begin(kColumns), std::end(kColumns), name) == std::end(kColumns)) {
      throw RulesError(messages::atLine(path, header.line), messages::unknownColumn(name));
    }
    if (!columns.emplace(name, k).second) {
      throw RulesError(messages::atLine(path, header.line), messages::columnTwice(name));
    }
  }
  for (const char* name : kRequiredColumns) {
    if (!columns.contains(name)) throw RulesError(path, messages::columnMissing(name));
  }
  std::vector<Rule> rules;
  std::set<std::string> names;
  for (std::size_t k = 1; k < table.size(); ++k) {
    const output::CsvRow& row = table[k];
    const std::string where = messages::atLine(path, row.line);
    if (row.fields.size() > header.fields.size()) throw RulesError(where, messages::tooManyFields());
    const auto cell = [&](const char* name) {
      const auto column = columns.find(name);
      return column == columns.end() || column->second >= row.fields.size() ? std::string()
                                                                            : row.fields[column->second];
    };
    Rule rule;
    rule.line = row.line;
    rule.name = cell("rule");
    if (rule.name.empty() || safeName(rule.name, "") != rule.name) {
      throw RulesError(where, messages::ruleNameUnsafe(rule.name));
    }
    if (!names.insert(rule.name).second) throw RulesError(where, messages::ruleTwice(rule.name));
    rule.match = cell("match");
    if (rule.match.empty()) throw RulesError(where, messages::ruleNeeds(rule.name, "match"));
    rule.protocol = cell("protocol");
    rule.station = cell("station");
    rule.method = cell("method");
    if (rule.method != "consecutive" && rule.method != "diffmap") {
      throw RulesError(where, messages::notAMeasurement(rule.method, "consecutive, diffmap"));
    }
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
    if (rule.method == "diffmap" && !rule.partner) throw RulesError(where, messages::ruleNeeds(rule.name, "partner"));
    if (rule.method == "consecutive" && rule.partner) {
      throw RulesError(where, messages::partnerForConsecutive(rule.name));
    }
    rule.r = cell("r");
    if (rule.pi.has_value() != !rule.r.empty()) throw RulesError(where, messages::ruleNeeds(rule.name, "pi, r"));
    if (const std::string roi = cell("roi"); !roi.empty()) rule.roi = roi;
    if (const std::string outputs = cell("outputs"); !outputs.empty()) {
      rule.report = false;
      std::istringstream words(outputs);
      for (std::string word; words >> word;) {
        if (word == "report")
          rule.report = true;
        else if (word == "dicom")
          rule.dicom = true;
        else if (word != "none")
          throw RulesError(where, messages::unknownOutput(word));
      }
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

const Rule* firstMatch(const std::vector<Rule>& rules, const SeriesInfo& series) {
  for (const Rule& rule : rules) {
    if (rule.matches(series)) return &rule;
  }
  return nullptr;
}

}  // namespace node
