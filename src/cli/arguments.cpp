// SPDX-License-Identifier: Apache-2.0
#include "arguments.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "common/messages.h"
#include "common/numbers.h"
#include "measure/methods.h"
#include "output/dicom_uid.h"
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

// A ROI's name: what the outputs can carry as it stands.
bool isRoiName(const std::string& name) {
  if (name.empty() || name.size() > 32 || name == snr::kOverallName || name == "auto") return false;
  for (const char ch : name) {
    const bool fine = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                      ch == '_' || ch == '.';
    if (!fine) return false;
  }
  return true;
}

// R0,C0,R1,C1 or NAME=R0,C0,R1,C1; an unnamed one keeps an empty name.
snr::NamedRoi parseRoi(const std::string& text) {
  snr::NamedRoi named;
  std::size_t start = 0;
  if (const std::size_t equals = text.find('='); equals != std::string::npos) {
    named.name = text.substr(0, equals);
    if (!isRoiName(named.name)) throw UsageError(snr::messages::roiBadName(named.name));
    start = equals + 1;
  }
  int bounds[4] = {};
  for (int k = 0; k < 4; ++k) {
    const std::size_t comma = text.find(',', start);
    const bool last = k == 3;
    if (last != (comma == std::string::npos) || !parseIndex(text.substr(start, comma - start), bounds[k])) {
      throw UsageError(snr::messages::roiSyntax());
    }
    start = comma + 1;
  }
  named.roi = Roi{bounds[0], bounds[1], bounds[2], bounds[3]};
  if (named.roi.firstRow > named.roi.lastRow || named.roi.firstColumn > named.roi.lastColumn) {
    throw UsageError(snr::messages::roiOrder());
  }
  return named;
}

// Names the unnamed ROIs by their place and refuses a name given twice.
void nameRois(std::vector<snr::NamedRoi>& rois) {
  for (std::size_t k = 0; k < rois.size(); ++k) {
    if (!rois[k].name.empty()) continue;
    rois[k].name = rois.size() == 1 ? std::string(snr::kSingleRoiName) : "roi" + std::to_string(k + 1);
  }
  for (std::size_t k = 0; k < rois.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (rois[j].name == rois[k].name) throw UsageError(snr::messages::roiNameTwice(rois[k].name));
    }
  }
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
       .values = {"[NAME=]R0,C0,R1,C1|auto"},
       .store =
           [&into](const Values& values) {
             if (values.front() == "auto") {
               if (into.autoRoi) throw UsageError(snr::messages::roiAutoAlone());
               into.autoRoi = true;
             } else {
               into.rois.push_back(parseRoi(values.front()));
             }
           },
       .help = "rows R0..R1 and columns C0..C1 of every slice, inclusive, for the\n"
               "statistics and figures (default: the whole plane); may be given again for\n"
               "more ROIs, named NAME (else roi1, roi2, ...); auto: five ROIs placed on the\n"
               "phantom (centre, upper-left, upper-right, lower-left, lower-right)",
       .repeatable = true},
      {.name = "--strict",
       .store = flag(into.strict),
       .help = "refuse inputs that differ in orientation, position, matrix, spacing\n"
               "or protocol (TR, TE, flip angle, bandwidth, ...) instead of warning"},
      {.name = "--series",
       .values = {"UID"},
       .store = [&into](const Values& values) { into.series.push_back(values.front()); },
       .help = "take the series UID from a folder of several (may be given for each input)",
       .repeatable = true},
      {.name = "--echo",
       .values = {"N"},
       .store =
           [&into](const Values& values) {
             int echo = 0;
             if (!parseIndex(values.front(), echo) || echo < 1) throw UsageError(snr::messages::echoNotNumber());
             into.frames.echo = echo;
           },
       .help = "take the images of echo N (Echo Numbers; else the N-th echo time from\n"
               "the shortest) from a series or image of several echoes"},
      {.name = "--b-value",
       .values = {"B"},
       .store =
           [&into](const Values& values) {
             double b = -1;
             try {
               b = snr::parseNumber(values.front());
             } catch (const std::exception&) {
             }
             if (!(b >= 0)) throw UsageError(snr::messages::bValueNotNumber());
             into.frames.bValue = b;
           },
       .help = "take the images of diffusion b-value B (s/mm2): the b 0 images of a\n"
               "diffusion series are repetitions, images of several directions are not"},
      {.name = "--image-type",
       .values = {"T"},
       .store =
           [&into](const Values& values) {
             const std::string& type = values.front();
             const bool control =
                 std::any_of(type.begin(), type.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
             if (type.empty() || type.size() > 256 || control) throw UsageError(snr::messages::imageTypeNotText());
             into.frames.imageType = type;
           },
       .help = "take the images whose Image Type holds the value T (M for magnitude,\n"
               "P for phase, NORM, ...) or is T as a whole, from a series of several kinds"},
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
      {.name = "--dicom",
       .store = flag(into.dicom),
       .help = "also write OUTDIR/dicom/: every map as a DICOM Parametric Map and the\n"
               "colour pictures as Secondary Capture images, filed under the source's study"},
      {.name = "--uid-root",
       .values = {"ROOT"},
       .store =
           [&into](const Values& values) {
             if (!output::validUidRoot(values.front())) {
               throw UsageError(snr::messages::badUidRoot(values.front(), output::kMostUidRootCharacters).english);
             }
             into.uidRoot = values.front();
           },
       .withPrevious = true},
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
  command.check = [&into](const Given& given) {
    if (into.autoRoi && !into.rois.empty()) throw UsageError(snr::messages::roiAutoAlone());
    nameRois(into.rois);
    if (given.has("--pi") && !given.has("--r")) throw UsageError("--pi needs --r");
    if (given.has("--r") && !given.has("--pi")) throw UsageError("--r is used with --pi only");
    if (given.has("--uid-root") && !given.has("--dicom")) throw UsageError("--uid-root needs --dicom");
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
