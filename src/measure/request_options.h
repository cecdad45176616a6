// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "method.h"
#include "request.h"

// The options of a measuring run, each declared once: its name, its values,
// how the usage shows it, where else it may be given, and what it stores.
// snrmap's command line (cli/arguments.h), snrmap batch's, a batch
// manifest's columns and a node's rules' columns all build their requests
// with these, so that a value is read and refused the same way wherever it
// is given, and a new option is one entry here.
namespace measure {

// A value an option refuses, or a rule between options that a request
// breaks: the reason, from the catalogue. The source says where it is: the
// command line raises it as a usage error, a table names its file, line and
// column.
class OptionError : public snr::Failure {
 public:
  explicit OptionError(const snr::messages::Text& reason) : snr::Failure({}, reason, snr::kExitUsage) {}
};

// A request as its source gives it, option after option, before its
// numbers are read (finishRequest).
struct RequestDraft {
  RunRequest run;  // the method, the inputs, and what each option stored but the numbers
  std::string rText;
  std::string scaleMinText = "60";
  std::string scaleStepText = "20";
  std::vector<std::string> given;  // the names of the options given

  bool has(std::string_view name) const;
};

struct RequestOption {
  std::string_view name;                     // without dashes: "roi" (--roi); the column of a table
  std::span<const std::string_view> values;  // their names in the usage; none: a flag
  bool inputsPI = false;                     // the values are the method's inputs with PI (--pi)
  std::string_view help;                     // its lines in the usage, '\n' between them
  bool synopsis = false;                     // shown in the synopsis itself, not in the list
  bool withPrevious = false;                 // shown with the option declared before it
  bool repeatable = false;
  bool required = false;  // and its value not empty
  bool column = false;    // also a column of a batch manifest and of a node's rules
  bool passedOn = false;  // also an option of snrmap batch, which passes it on to every row
  // Keeps the values in draft. Raises OptionError for a value it refuses.
  void (*store)(RequestDraft& draft, std::span<const std::string> values);
};

// Every option of a measuring run, in the order of the usage.
std::span<const RequestOption> requestOptions();
const RequestOption* findRequestOption(std::string_view name);

// Stores values as the option name takes them and notes it given. Raises
// OptionError.
void giveOption(RequestDraft& draft, const RequestOption& option, std::span<const std::string> values);

// How a source names an option in what it says of it: "--r" on the command
// line, the column "r" in a manifest.
using OptionLabel = std::function<std::string(std::string_view name)>;

// The rules between the options given, once every one is stored: --roi auto
// alone; the unnamed ROIs named by their place ("roi" for a single one,
// else "roi1", "roi2", ...), no name twice; --pi with --r and --r with --pi
// only; --uid-root with --dicom; --scale-min and --scale-step with
// --scale-bar. Raises OptionError, naming options by label.
void checkGiven(RequestDraft& draft, const OptionLabel& label);

// The request with its numbers read with the windows' rules before any
// image, in the order the method's window reads them: R (in g-factor mode;
// 0 or below refused with the window's message) and the scale settings.
// Raises snr::ConvertError and snr::Failure (for an R the window refuses),
// their path the option's label.
RunRequest finishRequest(const RequestDraft& draft, const OptionLabel& label);

// The columns of a table whose rows are requests: before, the options that
// may be columns (RequestOption::column, in their order), after.
std::vector<std::string_view> tableColumns(std::span<const std::string_view> before,
                                           std::span<const std::string_view> after = {});

// A row of a table whose columns give a request's options: a batch
// manifest's, a node's rules'.
struct TableRow {
  std::string path;                                          // the table's file
  int line = 0;                                              // where the row begins
  std::function<std::string(std::string_view column)> cell;  // empty for a column the table lacks
  OptionLabel name;                                          // how the table calls an option in a refusal: its column
};

// The request of draft (its method and inputs set by the caller, and "pi"
// given where it has inputs with PI) with the options the row's columns
// give (RequestOption::column; an empty cell gives none), their rules
// checked and their numbers read. Raises snr::Failure naming "PATH, line N,
// column C" for a value refused, "PATH, line N" for options that do not go
// together.
RunRequest requestOfRow(RequestDraft draft, const TableRow& row);

}  // namespace measure
