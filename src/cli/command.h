// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "exit_status.h"
#include "failure_text.h"

// The command lines of snrmap and its subcommands, each declared once: its
// positional arguments and options, with what each stores and how the usage
// shows it. Parsing, --help, --version, usage errors, failure lines and the
// exit status all follow from the declaration.
namespace cli {

// A command line that does not follow the usage: a failure with the usage
// status, about no path, whose text from the catalogue says what is wrong
// with it in a few words.
class UsageError : public snr::Failure {
 public:
  explicit UsageError(const snr::messages::Text& reason) : snr::Failure({}, reason, kExitUsage) {}
};

using Values = std::vector<std::string>;

// Where the usage shows an option.
enum class Shown {
  Listed,    // in the list of options, with its help; "[options]" in the synopsis
  Synopsis,  // in the synopsis itself: "--out OUTDIR" when required, else "[--coil NAME]"
};

struct Option {
  std::string name;  // with its dashes: "--roi"
  Values values;     // the names of its values in the usage ("R0,C0,R1,C1"); none: a flag
  // Keeps what was given; raises UsageError for a value it refuses.
  std::function<void(const Values&)> store;
  std::string help;  // its lines in the list of options, '\n' between them; empty: none of its own
  Shown shown = Shown::Listed;
  // Shown with the option declared before it: inside its brackets in the
  // synopsis ("[--pi SERIES_PI --r R]"), after it in the list
  // ("--scale-bar [--scale-min V]").
  bool withPrevious = false;
  bool repeatable = false;
  bool required = false;  // and its value not empty: "--out OUTDIR is required" otherwise
  // Stored once the positional arguments are counted, in the order of the
  // declaration, so that a wrong count is reported before a bad value.
  bool afterPositionals = false;
  // The error for a value left out; none: messages::needsValue.
  std::optional<snr::messages::Text> valueMissing;
  // The whole command line on its own ("snrmap --sample-data DIR"); every
  // other form of it, and an empty value, is refused with valueMissing.
  bool alone = false;
};

// The options a command line gave, by name.
class Given {
 public:
  bool has(const std::string& name) const { return names_.contains(name); }
  void add(const std::string& name) { names_.insert(name); }

 private:
  std::set<std::string> names_;
};

struct Command {
  // What the usage and every message begin with: "snrmap", "snrmap trend";
  // for a method only the usage ("snrmap consecutive").
  std::string program;
  std::string name;            // "trend"; for a method the first argument, which picks it ("consecutive")
  Values positionals;          // their names in the usage; exactly so many are taken
  std::string positionalsAre;  // what they are, for a wrong count: "trend takes one QA log (QA.sqlite)"
  std::function<void(const Values&)> storePositionals;
  std::vector<Option> options;
  // Rules between options, after every option is stored and before
  // required ones are looked for. Raises UsageError.
  std::function<void(const Given&)> check;
  // The first argument picks one; they share this command's --help, usage
  // and messages, and their listed options are listed once.
  std::vector<Command> methods;
  Values otherSynopses;  // further lines of the synopsis (other commands of the program)
  std::vector<std::pair<std::string, std::string>> terms;  // words of the synopsis explained under it
  std::string description;                                 // lines under the synopsis, indented
  std::string version;  // answered to --version ("snrmap 1.3.0"); empty: --version is no option
};

// --out OUTDIR, which every command that writes requires: its folder into outDir.
Option outOption(std::string& outDir);

// What a command line asks for besides a run.
enum class Asked { Run, Help, Version };

// Reads args after the program (or subcommand) name against command,
// storing what each argument gives. Options may stand anywhere, "--" ends
// them, and a value is the next argument as it stands unless it begins with
// "--" (then it was left out). The first of -h, --help and --version (when
// answered) before "--" wins over everything else. Raises UsageError.
Asked parseCommand(const Command& command, const std::vector<std::string>& args);

// The synopsis of command without "usage: ", as "snrmap trend QA.sqlite
// --out OUTDIR [--coil NAME]".
std::string synopsisOf(const Command& command);

// The usage of command, ending in a newline.
std::string usageOf(const Command& command);

// Parses args against command and runs it: help and the version go to out;
// a usage error goes to err with the usage (kExitUsage); a failure that
// run raises goes to err as failureLine words it (a Failure's status,
// else kExitFailed). Returns run's status otherwise.
int runCommand(const Command& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::function<int(Language)>& run);

}  // namespace cli
