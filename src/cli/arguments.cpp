// SPDX-License-Identifier: Apache-2.0
#include "arguments.h"

#include <charconv>
#include <cstddef>

#include "snr_version.h"

namespace cli {

const char* const kUsage =
    "usage: snrmap consecutive SERIES [--pi SERIES_PI --r R] [options] --out OUTDIR\n"
    "       snrmap diffmap IMAGE1 IMAGE2 [--pi IMAGE1_PI IMAGE2_PI --r R] [options] --out OUTDIR\n"
    "       snrmap trend QA.sqlite --out OUTDIR [--coil NAME] [--baseline N] [--tolerance PCT]\n"
    "       snrmap batch MANIFEST.csv --out OUTDIR [--jobs N] [--report] [--log QA.sqlite]\n"
    "       snrmap --sample-data DIR\n"
    "       snrmap --help | --version\n"
    "SERIES: a folder of the files of one series (single- or multi-frame DICOM, or files without a header),\n"
    "        a multi-frame DICOM file, or a 4D NIfTI file (.nii, .nii.gz) whose fourth axis holds the repetitions.\n"
    "IMAGE:  a DICOM file (its frames are slices), a folder of one series, or a 3D NIfTI file.\n"
    "options: --roi R0,C0,R1,C1  rows R0..R1 and columns C0..C1 of every slice, inclusive, for the\n"
    "                            statistics (default: the whole plane)\n"
    "         --series UID       take the series UID from a folder of several (may be given for each input)\n"
    "         --gzip             write the NIfTI maps as .nii.gz\n"
    "         --scale-bar [--scale-min V] [--scale-step V]  burn the scale band and frame into the SNR and\n"
    "                            g-factor maps as the windows do (256 x 256 single slices; defaults 60 and 20)\n"
    "         --json             also print the statistics as JSON on standard output\n"
    "         --report           also write OUTDIR/report.html: the maps in colour, histograms, ROI figures\n"
    "         --log QA.sqlite    append the run to a QA log (created on first use) for snrmap trend\n"
    "--sample-data DIR copies the sample data of the user guide into DIR, a new or empty folder\n";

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

class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}
  bool done() const { return next_ >= args_.size(); }
  const std::string& peek() const { return args_[next_]; }
  const std::string& take() { return args_[next_++]; }
  // The value of an option: the next argument as it stands, also when it
  // begins with "-" (a negative scale minimum), unless it is an option
  // itself: then the value was left out.
  std::string value(const std::string& option) {
    if (done() || isOption(peek())) throw UsageError(option + " needs a value");
    return take();
  }
  static bool isOption(const std::string& arg) { return arg.starts_with("--"); }

 private:
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
};

void once(bool& seen, const std::string& option) {
  if (seen) throw UsageError(option + " is given twice");
  seen = true;
}

}  // namespace

Arguments parseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
      return parsed;
    }
    if (arg == "--version") {
      parsed.version = true;
      return parsed;
    }
  }

  if (!args.empty() && args[0] == "--sample-data") {
    if (args.size() != 2 || args[1].empty() || ArgumentReader::isOption(args[1])) {
      throw UsageError("--sample-data takes one folder: snrmap --sample-data DIR");
    }
    parsed.sampleData = args[1];
    return parsed;
  }

  ArgumentReader reader(args);
  if (reader.done()) throw UsageError("no method given");
  const std::string method = reader.take();
  parsed.method = measure::findMethod(method);
  if (parsed.method == nullptr) throw UsageError("unknown method '" + method + "'");
  const auto inputCount = static_cast<std::size_t>(parsed.method->inputsPerHalf);

  bool seenPI = false, seenR = false, seenScaleBar = false, seenScaleMin = false, seenScaleStep = false;
  bool seenRoi = false, seenJson = false, seenOut = false, optionsEnded = false;
  bool seenGzip = false, seenReport = false, seenLog = false;
  while (!reader.done()) {
    const std::string arg = reader.take();
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--pi") {
      once(seenPI, arg);
      for (std::size_t k = 0; k < inputCount; ++k) {
        // An option in place of a path means a path was left out.
        if (reader.done() || ArgumentReader::isOption(reader.peek())) {
          throw UsageError("--pi needs " + std::string(parsed.method->inputsPINeeded));
        }
        parsed.inputsPI.push_back(reader.take());
      }
    } else if (arg == "--r") {
      once(seenR, arg);
      parsed.rText = reader.value(arg);
    } else if (arg == "--scale-bar") {
      once(seenScaleBar, arg);
      parsed.scaleBar = true;
    } else if (arg == "--scale-min") {
      once(seenScaleMin, arg);
      parsed.scaleMinText = reader.value(arg);
    } else if (arg == "--scale-step") {
      once(seenScaleStep, arg);
      parsed.scaleStepText = reader.value(arg);
    } else if (arg == "--roi") {
      once(seenRoi, arg);
      parsed.roi = parseRoi(reader.value(arg));
    } else if (arg == "--series") {
      parsed.series.push_back(reader.value(arg));
    } else if (arg == "--gzip") {
      once(seenGzip, arg);
      parsed.gzip = true;
    } else if (arg == "--report") {
      once(seenReport, arg);
      parsed.report = true;
    } else if (arg == "--log") {
      once(seenLog, arg);
      parsed.logPath = reader.value(arg);
      if (parsed.logPath.empty()) throw UsageError("--log needs a file");
    } else if (arg == "--json") {
      once(seenJson, arg);
      parsed.json = true;
    } else if (arg == "--out") {
      once(seenOut, arg);
      parsed.outDir = reader.value(arg);
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }

  if (parsed.inputs.size() != inputCount) {
    throw UsageError(std::string(parsed.method->name) + " takes " + std::string(parsed.method->inputsTaken));
  }
  if (seenPI && !seenR) throw UsageError("--pi needs --r");
  if (seenR && !seenPI) throw UsageError("--r is used with --pi only");
  if ((seenScaleMin || seenScaleStep) && !seenScaleBar)
    throw UsageError("--scale-min and --scale-step need --scale-bar");
  if (!seenOut || parsed.outDir.empty()) throw UsageError("--out OUTDIR is required");
  return parsed;
}

}  // namespace cli
