// SPDX-License-Identifier: Apache-2.0
#include "command.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <map>
#include <string_view>

#include "common/text_safety.h"

namespace cli {

namespace {

// A listed option's label stands under the first, after "options: "; its
// help begins at kHelpColumn, or two spaces after a longer label.
constexpr std::size_t kOptionsIndent = 9;
constexpr std::size_t kHelpColumn = 28;
constexpr std::string_view kSynopsisIndent = "       ";  // under "usage: "

bool endsOptions(const std::string& arg) { return arg == "--"; }
bool asksHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }
// "-" alone is a name, not an option.
bool isOptionLike(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-'; }
// A value may begin with "-" (a negative scale minimum); where a value
// belongs, an argument beginning with "--" means it was left out.
bool standsForOption(const std::string& arg) { return arg.starts_with("--"); }

// The separator goes in only once text holds something, so one word stands alone and an empty list
// gives an empty string.
std::string joined(const Values& words, const std::string& between = " ") {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

// The form an option takes in the usage and in the "is required" message: "--out OUTDIR", or the
// bare name for a flag.
std::string label(const Option& option) {
  return option.values.empty() ? option.name : option.name + " " + joined(option.values);
}

// An option's own wording wins over the general one; parseAlone refuses every malformed form with
// it too.
snr::messages::Text valueMissing(const Option& option) {
  return option.valueMissing ? *option.valueMissing : snr::messages::needsValue(option.name);
}

// Lines of text, each ending in a newline, the first after first and the
// others after indent.
std::string indented(const std::string& text, const std::string& first, const std::string& indent) {
  // "a\nb" gives two lines: start goes 0, 2, then 4, which is past the size of 3 and ends the
  // loop. Because the test is <=, an empty text still gives one line holding just first, so a
  // label without help is printed. The min turns "no newline found" into the end of the text.
  std::string result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    result += (start == 0 ? first : indent) + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return result;
}

// The options, positional arguments and rules of one command, methods aside.
void parseOptions(const Command& command, const std::vector<std::string>& args) {
  // Arguments are scanned once from left to right, and ordinary options are stored as they are
  // met. Positionals, deferred options, the command's check and the required options follow in
  // that order, which decides the error a user sees first. A refusal does not undo what was stored
  // before it.
  Values positional;
  Given given;
  std::map<std::string, Values> values;  // of each option given, the last time
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (optionsEnded || !isOptionLike(arg)) {
      positional.push_back(arg);
      continue;
    }
    // "--" passes isOptionLike as well, so it has to be caught before the lookup, which would
    // refuse it as unknown.
    if (endsOptions(arg)) {
      optionsEnded = true;
      continue;
    }
    // An option that stands alone is left out here, so mixed with other arguments it is refused as
    // unknown.
    const auto option = std::find_if(command.options.begin(), command.options.end(),
                                     [&arg](const Option& o) { return !o.alone && o.name == arg; });
    if (option == command.options.end()) throw UsageError(snr::messages::unknownOption(arg));
    if (given.has(arg) && !option->repeatable) throw UsageError(snr::messages::givenTwice(arg));
    Values taken;
    for (std::size_t v = 0; v < option->values.size(); ++v) {
      // For an option with one value, "-5" is taken as that value, while "--out" in its place
      // means the value was left out. The bounds test comes first because args[k + 1] may not
      // exist.
      if (k + 1 >= args.size() || standsForOption(args[k + 1])) throw UsageError(valueMissing(*option));
      // Moving k on consumes the value, so the outer loop does not see it again as a positional
      // argument or an option.
      taken.push_back(args[++k]);
    }
    given.add(arg);
    // The store must come before taken is moved into values. A repeatable option is stored at each
    // occurrence, but a deferred one just once, with the values of its last occurrence.
    if (!option->afterPositionals) option->store(taken);
    values[arg] = std::move(taken);
  }

  if (positional.size() != command.positionals.size()) {
    throw UsageError(snr::messages::takesArguments(command.name, command.positionals.size(), command.positionalsAre,
                                                   joined(command.positionals)));
  }
  // This is called without a test for an empty function, so every command parsed here must set
  // storePositionals, even one that takes no positional arguments.
  command.storePositionals(positional);
  for (const Option& option : command.options) {
    if (option.afterPositionals && given.has(option.name)) option.store(values.at(option.name));
  }
  if (command.check) command.check(given);
  for (const Option& option : command.options) {
    // A value given as an empty string counts as missing. given.has guards values.at, which throws
    // for an absent name, and front() needs a required option to declare at least one value.
    if (option.required && (!given.has(option.name) || values.at(option.name).front().empty())) {
      throw UsageError(snr::messages::isRequired(label(option)));
    }
  }
}

// The form of an option that stands alone: the option, then exactly its
// values, none of them empty.
void parseAlone(const Option& option, const std::vector<std::string>& args) {
  // args begins with the option's own name, so "--sample-data DIR" must be exactly two arguments.
  // The size is tested first, so the values are looked at only when their number is right.
  if (args.size() != 1 + option.values.size() || std::any_of(args.begin() + 1, args.end(), [](const std::string& arg) {
        return arg.empty() || standsForOption(arg);
      })) {
    throw UsageError(valueMissing(option));
  }
  option.store({args.begin() + 1, args.end()});
}

// The options listed under the synopsis: this command's and its methods',
// each once, in the order declared, those with a help text; an option shown
// with the one before it is part of that one's entry.
std::vector<std::string> listedEntries(const Command& command, std::vector<std::string>& helps) {
  // The command's own options come first, so one that a method declares again keeps the command's
  // place and help text.
  std::vector<const std::vector<Option>*> sources = {&command.options};
  for (const Command& method : command.methods) sources.push_back(&method.options);
  std::vector<std::string> labels;
  std::vector<std::string> seen;
  for (const std::vector<Option>* options : sources) {
    for (const Option& option : *options) {
      if (option.alone || option.shown != Shown::Listed || (option.help.empty() && !option.withPrevious)) continue;
      if (std::find(seen.begin(), seen.end(), option.name) != seen.end()) continue;
      seen.push_back(option.name);
      // Joining the previous label adds no help text, which keeps labels and helps the same
      // length; usageOf reads both by one index. With no entry yet to join, the option starts one
      // of its own.
      if (option.withPrevious && !labels.empty()) {
        labels.back() += " [" + label(option) + "]";
      } else {
        labels.push_back(label(option));
        helps.push_back(option.help);
      }
    }
  }
  return labels;
}

}  // namespace

Asked parseCommand(const Command& command, const std::vector<std::string>& args) {
  // This scan runs before anything is stored and does not know which arguments are values, so
  // "--coil -h" asks for help too.
  for (const std::string& arg : args) {
    if (endsOptions(arg)) break;
    if (asksHelp(arg)) return Asked::Help;
    if (arg == "--version" && !command.version.empty()) return Asked::Version;
  }
  if (command.methods.empty()) {
    parseOptions(command, args);
    return Asked::Run;
  }
  // These forms are recognised only as the first argument, and before the methods, or their names
  // would be refused as unknown methods.
  for (const Option& option : command.options) {
    if (option.alone && !args.empty() && args.front() == option.name) {
      parseAlone(option, args);
      return Asked::Run;
    }
  }
  if (args.empty()) throw UsageError(snr::messages::noMethodGiven());
  const auto method = std::find_if(command.methods.begin(), command.methods.end(),
                                   [&args](const Command& m) { return m.name == args.front(); });
  if (method == command.methods.end()) throw UsageError(snr::messages::unknownMethod(args.front()));
  // The method's name is dropped, and from here the method's own options, positionals and check
  // apply, not those of the outer command.
  parseOptions(*method, {args.begin() + 1, args.end()});
  return Asked::Run;
}

std::string synopsisOf(const Command& command) {
  Values parts = {command.program};
  parts.insert(parts.end(), command.positionals.begin(), command.positionals.end());
  bool optionsShown = false;
  for (std::size_t k = 0; k < command.options.size(); ++k) {
    const Option& option = command.options[k];
    if (option.alone || option.withPrevious) continue;
    // However many options are listed, "[options]" appears once, at the place of the first of
    // them.
    if (option.shown == Shown::Listed) {
      if (!optionsShown) parts.push_back("[options]");
      optionsShown = true;
      continue;
    }
    std::string text = label(option);
    // Takes in the unbroken run of options declared withPrevious right after this one, so the
    // order of declaration decides the grouping. The outer loop then skips them.
    for (std::size_t next = k + 1; next < command.options.size() && command.options[next].withPrevious; ++next) {
      text += " " + label(command.options[next]);
    }
    parts.push_back(option.required ? text : "[" + text + "]");
  }
  return joined(parts);
}

std::string usageOf(const Command& command) {
  Values synopses;
  for (const Command& method : command.methods) synopses.push_back(synopsisOf(method));
  if (command.methods.empty()) synopses.push_back(synopsisOf(command));
  synopses.insert(synopses.end(), command.otherSynopses.begin(), command.otherSynopses.end());
  for (const Option& option : command.options) {
    if (option.alone) synopses.push_back(command.program + " " + label(option));
  }
  if (!command.version.empty()) synopses.push_back(command.program + " --help | --version");
  std::string usage = "usage: " + joined(synopses, "\n" + std::string(kSynopsisIndent)) + "\n";

  if (!command.description.empty()) usage += indented(command.description, "  ", "  ");

  // The width is the longest term plus a colon and a space. With terms of 2 and 8 characters it is
  // 10: the longer is followed by one space and the shorter by seven, so the texts line up. The
  // subtraction cannot go below 1.
  std::size_t termWidth = 0;
  for (const auto& [term, text] : command.terms) termWidth = std::max(termWidth, term.size() + 2);
  for (const auto& [term, text] : command.terms) {
    usage += indented(text, (term + ":").append(termWidth - term.size() - 1, ' '), std::string(termWidth, ' '));
  }

  std::vector<std::string> helps;
  const std::vector<std::string> labels = listedEntries(command, helps);
  for (std::size_t k = 0; k < labels.size(); ++k) {
    // "--roi R0,C0,R1,C1" has 17 characters: 9 before it and 2 after make 28, just the help
    // column. A longer label pushes its first help line to the right, while the lines after it
    // still begin at the column.
    std::string first = (k == 0 ? std::string("options: ") : std::string(kOptionsIndent, ' ')) + labels[k] + "  ";
    if (first.size() < kHelpColumn) first.append(kHelpColumn - first.size(), ' ');
    usage += indented(helps[k], first, std::string(kHelpColumn, ' '));
  }

  for (const Option& option : command.options) {
    if (option.alone) usage += indented(option.help, label(option) + " ", "");
  }
  return usage;
}

int runCommand(const Command& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::function<int(Language)>& run) {
  const Language language = messageLanguage();
  Asked asked = Asked::Run;
  try {
    // Parsing fills the caller's variables through the store functions, so run finds them set.
    // Only UsageError is caught here, which is why store and check must raise that type.
    asked = parseCommand(command, args);
  } catch (const UsageError& error) {
    // The refusal may quote an argument, which may hold anything.
    const std::string reason = language == Language::Japanese ? error.what() : error.english();
    err << command.program << ": " << snr::terminalText(reason) << "\n" << usageOf(command) << std::flush;
    return error.status();
  }
  // Failures name the program, whichever of its commands ran.
  if (asked == Asked::Help) return printAskedFor(out, err, usageOf(command));
  if (asked == Asked::Version) return printAskedFor(out, err, command.version + "\n");
  try {
    return run(language);
  } catch (const std::exception& error) {
    err << failureLine(error, language) << "\n" << std::flush;
    // A UsageError raised by run also ends here: it keeps its usage status but is printed without
    // the usage.
    const auto* failure = dynamic_cast<const Failure*>(&error);
    return failure != nullptr ? failure->status() : kExitFailed;
  }
}

// The store function keeps a reference to outDir, so the string must outlive the option and any
// command holding a copy of it.
Option outOption(std::string& outDir) {
  return {.name = "--out",
          .values = {"OUTDIR"},
          .store = [&outDir](const Values& values) { outDir = values.front(); },
          .shown = Shown::Synopsis,
          .required = true};
}

}  // namespace cli
