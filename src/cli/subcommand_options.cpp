// SPDX-License-Identifier: Apache-2.0
#include "subcommand_options.h"

#include <algorithm>

#include "arguments.h"

namespace cli {

// Sorts the arguments of a subcommand into options and positional ones in two passes. The first
// looks only for a help request before "--", so that help wins over any usage error; the second
// checks names against the rules and collects values, throwing UsageError at the first mistake.
SubcommandOptions parseSubcommandOptions(const std::vector<std::string>& args, const std::vector<OptionRule>& options) {
  SubcommandOptions parsed;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      return parsed;
    }
  }
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    // A lone "-" is positional, being shorter than two characters.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const auto option =
        std::find_if(options.begin(), options.end(), [&arg](const OptionRule& rule) { return arg == rule.name; });
    if (option == options.end()) throw UsageError("unknown option '" + arg + "'");
    if (parsed.has(arg)) throw UsageError(arg + " is given twice");
    std::string value;
    if (option->takesValue) {
      // Only a leading "--" is refused, so -5 can be a value.
      if (k + 1 >= args.size() || args[k + 1].starts_with("--")) throw UsageError(arg + " needs a value");
      // Steps past the value, which would otherwise be parsed again as an argument.
      value = args[++k];
    }
    parsed.given.emplace(arg, value);
  }
  return parsed;
}

}  // namespace cli
