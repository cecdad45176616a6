// SPDX-License-Identifier: Apache-2.0
#include "arguments.h"

#include <charconv>
#include <cstddef>

#include "common/messages.h"
#include "measure/methods.h"
#include "snr_version.h"
#include "subcommands.h"

namespace cli {

const char* const kVersion = SNR_VERSION;

namespace {

// A row or column index: decimal digits only, 0..65535 (whether it lies in
// the images is known once they are read).
bool parseIndex(const std::string& text, int& index) {
  if (text.empty() || text.size() > 5) return false;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  std::from_chars(text.data(), text.data() + text.size(), index);
  return index <= 65535;
}

Roi parseRoi(const std::string& text) {
  int bounds[4] = {};
  std::size_t start = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t comma = text.find(',', start);
    const bool last = k == 3;
    if (last != (comma == std::string::npos) || !parseIndex(text.substr(start, comma - start), bounds[k])) {
      throw UsageError("--roi takes R0,C0,R1,C1: four row and column indexes");
    }
    start = comma + 1;
  }
  const Roi roi{bounds[0], bounds[1], bounds[2], bounds[3]};
  if (roi.firstRow > roi.lastRow || roi.firstColumn > roi.lastColumn) {
    throw UsageError("--roi needs R0 <= R1 and C0 <= C1");
  }
  return roi;
}

Values valuesOf(std::span<const std::string_view> names) { return {names.begin(), names.end()}; }

// The command line of a method after its name: the methods differ in their
// inputs and in what --pi takes, which their descriptions give.
Command methodCommand(Arguments& into, const measure::Method& method) {
  Command command;
  command.name = method.name;
  command.program = "snrmap " + command.name;
  command.positionals = valuesOf(method.inputNames);
  command.positionalsAre = method.inputsAre;
  command.storePositionals = [&into, &method](const Values& inputs) {
    into.method = &method;
    into.inputs = inputs;
  };
  const auto text = [](std::string& field) { return [&field](const Values& values) { field = values.front(); }; };
  const auto flag = [](bool& field) { return [&field](const Values&) { field = true; }; };
  command.options = {
      {.name = "--pi",
       .values = valuesOf(method.inputNamesPI),
       .store = [&into](const Values& values) { into.inputsPI = values; },
       .shown = Shown::Synopsis,
       .valueMissing = "--pi needs " + std::string(method.inputsPINeeded)},
      {.name = "--r", .values = {"R"}, .store = text(into.rText), .shown = Shown::Synopsis, .withPrevious = true},
      {.name = "--roi",
       .values = {"R0,C0,R1,C1"},
       .store = [&into](const Values& values) { into.roi = parseRoi(values.front()); },
       .help = "rows R0..R1 and columns C0..C1 of every slice, inclusive, for the\n"
               "statistics (default: the whole plane)"},
      {.name = "--series",
       .values = {"UID"},
       .store = [&into](const Values& values) { into.series.push_back(values.front()); },
       .help = "take the series UID from a folder of several (may be given for each input)",
       .repeatable = true},
      {.name = "--gzip", .store = flag(into.gzip), .help = "write the NIfTI maps as .nii.gz"},
      {.name = "--float32",
       .store = flag(into.float32),
       .help = "write the NIfTI maps' voxels as 32-bit floats, half the size (rounded by up\n"
               "to 6e-8 of each value; default: 64-bit)"},
      {.name = "--scale-bar",
       .store = flag(into.scaleBar),
       .help = "burn the scale band and frame into the SNR and\n"
               "g-factor maps as the windows do (256 x 256 single slices; defaults 60 and 20)"},
      {.name = "--scale-min", .values = {"V"}, .store = text(into.scaleMinText), .withPrevious = true},
      {.name = "--scale-step", .values = {"V"}, .store = text(into.scaleStepText), .withPrevious = true},
      {.name = "--json", .store = flag(into.json), .help = "also print the statistics as JSON on standard output"},
      {.name = "--report",
       .store = flag(into.report),
       .help = "also write OUTDIR/report.html: the maps in colour, histograms, ROI figures"},
      {.name = "--log",
       .values = {"QA.sqlite"},
       .store =
           [&into](const Values& values) {
             if (values.front().empty()) throw UsageError(snr::messages::logNeedsFile());
             into.logPath = values.front();
           },
       .help = "append the run to a QA log (created on first use) for snrmap trend"},
      outOption(into.outDir),
      // Not listed: snrmap batch runs each row into a staging folder of its
      // own, and names the folder the results end up in with this.
      {.name = "--known-as", .values = {"OUTDIR"}, .store = text(into.knownAs)},
  };
  command.check = [](const Given& given) {
    if (given.has("--pi") && !given.has("--r")) throw UsageError("--pi needs --r");
    if (given.has("--r") && !given.has("--pi")) throw UsageError("--r is used with --pi only");
    if ((given.has("--scale-min") || given.has("--scale-step")) && !given.has("--scale-bar")) {
      throw UsageError("--scale-min and --scale-step need --scale-bar");
    }
  };
  return command;
}

}  // namespace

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
       .valueMissing = "--sample-data takes one folder: snrmap --sample-data DIR",
       .alone = true},
  };
  command.version = "snrmap " + std::string(kVersion);
  return command;
}

// Built once, from the declarations the parser reads.
const char* const kUsage = [] {
  Arguments unused;
  static const std::string usage = usageOf(snrmapCommand(unused));
  return usage.c_str();
}();

Arguments parseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  const Asked asked = parseCommand(snrmapCommand(parsed), args);
  parsed.help = asked == Asked::Help;
  parsed.version = asked == Asked::Version;
  return parsed;
}

}  // namespace cli
