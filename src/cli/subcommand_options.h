// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <map>
#include <string>
#include <vector>

// The command lines of snrmap's subcommands (trend, batch): positional
// arguments and options of the form --name [value].
namespace cli {

struct OptionRule {
  const char* name;  // with its dashes: "--out"
  bool takesValue;
};

struct SubcommandOptions {
  std::vector<std::string> positional;
  std::map<std::string, std::string> given;  // each option given, with its value ("" for a flag)
  bool help = false;                         // -h or --help before "--": nothing else is looked at

  bool has(const std::string& name) const { return given.contains(name); }
};

// Reads args against options: an option may stand anywhere, "--" ends
// them, and a value is the next argument unless that is an option itself.
// Raises UsageError for an unknown option, one given twice and a missing
// value.
SubcommandOptions parseSubcommandOptions(const std::vector<std::string>& args, const std::vector<OptionRule>& options);

}  // namespace cli
