// SPDX-License-Identifier: Apache-2.0
#include "snrmap.h"

#include <dirent.h>
#include <sys/stat.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>

#include "arguments.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/g_factor.h"
#include "common/interaction.h"
#include "common/map_file.h"
#include "common/messages.h"
#include "common/numbers.h"
#include "common/render.h"
#include "consecutive/consecutive_engine.h"
#include "consecutive/map_table.h"
#include "diffmap/dicom_marker.h"
#include "diffmap/difference_engine.h"
#include "diffmap/map_table.h"
#include "nifti_file.h"
#include "output_folder.h"
#include "png_file.h"
#include "sample_data.h"
#include "statistics.h"

namespace cli {

namespace {

// A result map as the window's list offers it: the name of its files, its
// kind by its index in the list, and what choosing it sets.
struct ResultMap {
  std::string name;
  const snr::Map* map;
  snr::EntryKind kind;
  const snr::EntryDisplay* display;
};

// The maps of a table (map_entry.h) that the window lists after the same run.
template <typename Entry, std::size_t N, typename State>
std::vector<ResultMap> listedMaps(const std::array<Entry, N>& table, const snr::MapListIndexes& list,
                                  const State& state, bool gFactorMode) {
  std::vector<ResultMap> maps;
  const int entries = snr::entryCount(table, gFactorMode);
  for (int i = 0; i < entries; ++i) {
    const Entry& entry = table[static_cast<std::size_t>(i)];
    maps.push_back({entry.fileName, &(state.*entry.member), snr::entryKind(i, entries, list), &entry.display});
  }
  return maps;
}

// One line of progress, rewritten in place while images are read; only on a
// terminal.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  void show(long long percent) {
    if (!enabled_) return;
    err_ << "\rsnrmap: reading images " << percent << "%" << std::flush;
    shown_ = true;
  }
  // Ends the line, so that what follows starts on a line of its own.
  void finish() {
    if (shown_) err_ << "\n" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
};

// The window reads the reduction factor only after refusing the text "0".
// Another R of 0 or below ends the window's run with a floating-point error
// at the first cell with an SNR; a run without such a cell would be taken
// for a measurement, so it is refused here before anything is read.
double readR(const std::string& text) {
  if (text == "0") throw snr::AppError(snr::messages::kReductionFactorInvalid);
  const double r = snr::parseNumber(text);
  if (!(r > 0)) throw snr::AppError(snr::messages::kReductionFactorInvalid);
  return r;
}

// A series folder must exist: the folder list of the window offers no other,
// and a listing would find no files in a missing one. A folder that is not
// there is a path that does not exist (code 3), as for any folder on the way
// to a file.
void requireFolder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno != ENOENT && errno != ENOTDIR) {
    throw snr::ioErrorFromErrno(errno, path);
  }
  if (!S_ISDIR(info.st_mode)) throw snr::IoError::fromCode(snr::IoError::kPathNotFound);
  // A folder that cannot be listed would give no files, and with them a
  // floating-point error instead of the reason.
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) throw snr::ioErrorFromErrno(errno, path);
  ::closedir(listing);
}

// The text after the last "/", as the window shows a picked file.
std::string bareName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Measurement {
  std::unique_ptr<consecutive::ConsecutiveState> consecutiveState;
  std::unique_ptr<diffmap::DiffMapState> diffMapState;
  std::vector<ResultMap> maps;
};

Measurement measureConsecutive(const Arguments& args, ProgressLine& progress) {
  // The folders first, as the window has them before its start command; then
  // the numbers in the start command's order.
  requireFolder(args.inputs[0]);
  if (args.gFactorMode()) requireFolder(args.inputsPI[0]);
  consecutive::ConsecutiveInputs inputs;
  inputs.folder = args.inputs[0];
  inputs.gFactorMode = args.gFactorMode();
  inputs.burnScaleBars = args.scaleBar;
  if (args.scaleBar) {
    inputs.scaleMin = snr::parseNumber(args.scaleMinText);
    inputs.scaleStep = snr::parseNumber(args.scaleStepText);
  }
  if (inputs.gFactorMode) {
    inputs.folderPI = args.inputsPI[0];
    inputs.R = readR(args.rText);
  }

  Measurement measurement;
  measurement.consecutiveState = std::make_unique<consecutive::ConsecutiveState>();
  progress.show(0);
  const bool gFactorMode = inputs.gFactorMode;
  consecutive::runConsecutiveEngine(
      *measurement.consecutiveState, inputs, [&](consecutive::Pass pass, int passCount, int fileCount) {
        if (fileCount <= 0) return;
        progress.show(consecutive::progressPercent(pass, passCount, fileCount, gFactorMode));
      });

  measurement.maps = listedMaps(consecutive::kConsecutiveMaps, consecutive::kConsecutiveList,
                                *measurement.consecutiveState, inputs.gFactorMode);
  return measurement;
}

Measurement measureDiffMap(const Arguments& args, ProgressLine& progress) {
  // Each image passes the marker check when it is picked, before the start
  // command reads the numbers.
  std::vector<std::string> images = args.inputs;
  images.insert(images.end(), args.inputsPI.begin(), args.inputsPI.end());
  for (const std::string& path : images) {
    if (!diffmap::isDicomFile(path)) throw snr::AppError(snr::messages::notDicomImage(bareName(path)));
  }
  diffmap::DifferenceInputs inputs;
  inputs.image1Path = args.inputs[0];
  inputs.image2Path = args.inputs[1];
  inputs.gFactorMode = args.gFactorMode();
  inputs.burnScaleBars = args.scaleBar;
  if (inputs.gFactorMode) {
    inputs.image1PIPath = args.inputsPI[0];
    inputs.image2PIPath = args.inputsPI[1];
    inputs.R = readR(args.rText);
  }
  if (args.scaleBar) {
    inputs.scaleMin = snr::parseNumber(args.scaleMinText);
    inputs.scaleStep = snr::parseNumber(args.scaleStepText);
  }

  Measurement measurement;
  measurement.diffMapState = std::make_unique<diffmap::DiffMapState>();
  // The engine reads its two or four images in one go.
  progress.show(0);
  diffmap::runDifferenceEngine(*measurement.diffMapState, inputs);
  progress.show(100);

  measurement.maps =
      listedMaps(diffmap::kDiffMapMaps, diffmap::kDiffMapList, *measurement.diffMapState, inputs.gFactorMode);
  return measurement;
}

// The window that choosing the map's list entry sets in the window program.
snr::WindowState entryWindow(const ResultMap& result) {
  const snr::EntryDisplay& display = *result.display;
  // A window taken from the scale settings takes those the entry's field
  // texts give (the g-factor entry has a fixed window).
  snr::ScaleSettings scale;
  if (display.windowRule == snr::WindowRule::FromScale) {
    scale = {snr::parseNumber(display.scaleMinText), snr::parseNumber(display.scaleStepText)};
  }
  return snr::chosenWindow(display, *result.map, scale);
}

// Everything one map contributes to OUTDIR, formed before anything is written.
struct MapFiles {
  std::shared_ptr<snr::Map> values;  // what the NIfTI file holds: g itself for the g-factor map
  std::vector<std::uint8_t> png;
};

int run(const Arguments& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  checkOutputFolder(args.outDir);

  ProgressLine progress(err, errIsTerminal);
  Measurement measurement;
  try {
    measurement =
        args.method == Method::Consecutive ? measureConsecutive(args, progress) : measureDiffMap(args, progress);
  } catch (...) {
    progress.finish();
    throw;
  }
  progress.finish();

  std::vector<MapSummary> summary;
  std::vector<OutputFile> files;
  for (const ResultMap& result : measurement.maps) {
    const bool gFactor = result.kind == snr::EntryKind::GFactor;
    auto values = std::make_shared<snr::Map>(*result.map);
    if (gFactor) {
      for (auto& row : *values) {
        for (double& value : row) value = snr::gFactorFromStored(value);
      }
    }
    summary.push_back({result.name, args.roi, roiStatistics(*values, args.roi)});

    const auto bitmap = std::make_unique<snr::Bitmap24>();
    snr::renderMapToBitmap(*result.map, entryWindow(result), *bitmap);
    auto png = std::make_shared<std::vector<std::uint8_t>>(encodeGreyPng(*bitmap));

    const snr::Map* map = result.map;
    const std::string description = "snrmap " + result.name + (gFactor ? " (g)" : "");
    files.push_back({result.name + ".nii",
                     [values, description](const std::string& path) { writeNiftiMap(path, *values, description); }});
    files.push_back(
        {result.name + ".map", [map, gFactor](const std::string& path) { snr::saveDisplayMap(path, *map, gFactor); }});
    files.push_back({result.name + ".png", [png](const std::string& path) { writeNewFile(path, *png); }});
  }
  const std::string csv = summaryCsv(summary);
  files.push_back({"summary.csv", [&csv](const std::string& path) {
                     writeNewFile(path, std::vector<std::uint8_t>(csv.begin(), csv.end()));
                   }});

  writeOutputFolder(args.outDir, files);
  if (args.json) out << summaryJson(summary) << std::flush;
  if (!out) throw OutputError("cannot write to standard output");
  return kExitDone;
}

}  // namespace

int runSnrmap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  Arguments parsed;
  try {
    parsed = parseArguments(args);
  } catch (const UsageError& error) {
    err << "snrmap: " << error.what() << "\n" << kUsage << std::flush;
    return kExitUsage;
  }
  if (parsed.help) out << kUsage << std::flush;
  if (parsed.version) out << "snrmap " << kVersion << "\n" << std::flush;
  if (parsed.help || parsed.version) {
    if (out) return kExitDone;
    err << "snrmap: cannot write to standard output\n" << std::flush;
    return kExitFailed;
  }
  try {
    if (!parsed.sampleData.empty()) {
      copySampleData(findSampleData(), parsed.sampleData);
      return kExitDone;
    }
    return run(parsed, out, err, errIsTerminal);
  } catch (const snr::AppError& error) {
    // The text of the window's error box, alone on its line.
    err << error.what() << "\n" << std::flush;
  } catch (const std::exception& error) {
    err << "snrmap: " << error.what() << "\n" << std::flush;
  }
  return kExitFailed;
}

}  // namespace cli
