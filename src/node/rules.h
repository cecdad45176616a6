// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "measure/request.h"

// Which complete series the node measures, and how: the rules file.
namespace node {

// What the rules match a series on: its header's own text.
struct SeriesInfo {
  std::string description;  // (0008,103E)
  std::string protocol;     // (0018,1030)
  std::string station;      // (0008,1010)
  int number = 0;           // (0020,0011)
};

// How a rule finds a second series of the same study and station:
// "replace:FROM:TO", the series whose description is this one's with the
// first FROM replaced by TO; "next", the next series number; "+N", the
// series number N above this one's.
struct Relation {
  enum class Kind { Replace, Offset };
  Kind kind = Kind::Offset;
  std::string from;
  std::string to;
  int offset = 1;

  // Whether candidate stands in this relation to series.
  bool relates(const SeriesInfo& series, const SeriesInfo& candidate) const;
};

struct Rule {
  int line = 0;
  std::string name;                 // one safe folder name
  std::string match;                // shell-style pattern on the description
  std::string protocol;             // pattern on the protocol name; empty: any
  std::string station;              // pattern on the station name; empty: any
  std::optional<Relation> partner;  // the second acquisition (of a method of two inputs)
  std::optional<Relation> pi;       // the acquisition with parallel imaging
  // What a series is measured with: the method, the options its columns
  // give as the measurement declares them (r, roi: by default auto), and
  // outputs report (by default) and dicom. Its inputs, OUTDIR and QA log are
  // each series' (seriesRequest, measure_series.h).
  measure::RunRequest request;

  bool matches(const SeriesInfo& series) const;
};

// A rules file that cannot be used, about the file or "RULES, line N".
class RulesError : public snr::Failure {
 public:
  RulesError(const std::string& where, const snr::messages::Text& reason) : snr::Failure(where, reason) {}
};

// The rules of the CSV file at path (read with libcsv): a header line naming
// the columns in any order, from rule, match, method (required), protocol,
// station, partner, pi, the measurement's options that may be columns (r,
// roi; measure::RequestOption::column) and outputs (words among "report",
// "dicom", "none", separated by spaces; default "report"). A rule of a
// method of two inputs needs a partner, one of one input takes none; pi
// needs r. Rule names are single safe folder names, each given once. Every
// value is checked as a measurement checks it, when the file is read.
// Raises input::CsvError or RulesError (a value refused: "RULES, line N,
// column C").
std::vector<Rule> readRules(const std::string& path);

// The first rule that matches series; none when no rule does.
const Rule* firstMatch(const std::vector<Rule>& rules, const SeriesInfo& series);

// Parses a relation ("replace:FROM:TO", "next", "+N"); none for text that
// is not one.
std::optional<Relation> parseRelation(const std::string& text);

}  // namespace node
