// SPDX-License-Identifier: Apache-2.0
#include "arguments.h"

#include "common/messages.h"
#include "measure/methods.h"
#include "snr_version.h"
#include "subcommands.h"

namespace cli {

// Defined ahead of kUsage, whose initialiser reads it through snrmapCommand; initialisation within
// a source file follows the order of definition.
const char* const kVersion = SNR_VERSION;

namespace {

// Copies the names out of their views, so a command holds its own texts.
Values valuesOf(std::span<const std::string_view> names) { return {names.begin(), names.end()}; }

// The space goes in only once text holds something: "a" and "b" give "a b", and no names give an
// empty text.
std::string joined(std::span<const std::string_view> names) {
  std::string text;
  for (const std::string_view name : names) text += (text.empty() ? "" : " ") + std::string(name);
  return text;
}

// The command line of a method after its name: the methods differ in their
// inputs and in what --pi takes, which their descriptions give.
Command methodCommand(Arguments& into, const measure::Method& method) {
  Command command;
  command.name = method.name;
  command.program = "snrmap " + command.name;
  command.positionals = valuesOf(method.inputNames);
  command.positionalsAre = method.inputsAre;
  // Runs only when the parser hands over the inputs, and is what sets the draft's method. It holds
  // references to into and method, so both must outlive the command.
  command.storePositionals = [&into, &method](const Values& inputs) {
    into.draft.run.method = &method;
    into.draft.run.request.inputs = inputs;
  };
  for (const measure::RequestOption& option : measure::requestOptions()) {
    command.options.push_back(commandOption(option, into.draft, &method));
  }
  // optionLabel makes the messages name options as they are typed, with "--". The error changes
  // type here because the command line reports its refusals as UsageError.
  command.check = [&into](const Given&) {
    try {
      measure::checkGiven(into.draft, optionLabel);
    } catch (const measure::OptionError& error) {
      throw UsageError(error.text());
    }
  };
  return command;
}

}  // namespace

std::string optionLabel(std::string_view name) { return "--" + std::string(name); }

// The store callback keeps references to draft and option, which must outlive the returned Option;
// method is read only during this call and may be null.
Option commandOption(const measure::RequestOption& option, measure::RequestDraft& draft,
                     const measure::Method* method) {
  Option made{.name = optionLabel(option.name),
              .values = valuesOf(option.values),
              .store =
                  [&draft, &option](const Values& values) {
                    try {
                      measure::giveOption(draft, option, values);
                    } catch (const measure::OptionError& error) {
                      throw UsageError(error.text());
                    }
                  },
              .help = std::string(option.help),
              .shown = option.synopsis ? Shown::Synopsis : Shown::Listed,
              .withPrevious = option.withPrevious,
              .repeatable = option.repeatable,
              .required = option.required};
  // These values depend on the method, so its own names replace the declared ones. Without a
  // method, as when a batch declares its options, the declared ones stay.
  if (option.inputsPI && method != nullptr) {
    made.values = valuesOf(method->inputNamesPI);
    made.valueMissing = snr::messages::needsValues(made.name, method->inputsPINeeded, joined(method->inputNamesPI));
  }
  return made;
}

Command snrmapCommand(Arguments& into) {
  Command command;
  command.program = "snrmap";
  for (const measure::Method* method : measure::methods()) command.methods.push_back(methodCommand(into, *method));
  {
    // Only their synopses are shown: nothing is stored into these.
    for (const Subcommand& subcommand : subcommands()) command.otherSynopses.push_back(subcommand.synopsis());
  }
  command.terms = {
      {"SERIES",
       "a folder of the files of one series (single- or multi-frame DICOM, or files without a header),\n"
       "a multi-frame DICOM file, or a 4D NIfTI file (.nii, .nii.gz) whose fourth axis holds the repetitions."},
      {"IMAGE", "a DICOM file (its frames are slices), a folder of one series, or a 3D NIfTI file."},
  };
  command.options = {
      {.name = "--sample-data",
       .values = {"DIR"},
       .store = [&into](const Values& values) { into.sampleData = values.front(); },
       .help = "copies the sample data of the user guide into DIR, a new or empty folder",
       .valueMissing = snr::messages::sampleDataTakesFolder(),
       .alone = true},
  };
  command.version = "snrmap " + std::string(kVersion);
  return command;
}

// Built once, from the declarations the parser reads.
const char* const kUsage = [] {
  // Gives the callbacks something to refer to while the usage is built; no arguments are parsed
  // into it.
  Arguments unused;
  // Static, because the returned pointer must stay valid after this function ends.
  static const std::string usage = usageOf(snrmapCommand(unused));
  return usage.c_str();
}();

Arguments parseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  // The callbacks fill parsed during this call, and the temporary command holding references to it
  // is gone before parsed is returned.
  const Asked asked = parseCommand(snrmapCommand(parsed), args);
  parsed.help = asked == Asked::Help;
  parsed.version = asked == Asked::Version;
  return parsed;
}

}  // namespace cli
