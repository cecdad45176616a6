// SPDX-License-Identifier: Apache-2.0
#include "snrmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "arguments.h"
#include "batch.h"
#include "common/g_factor.h"
#include "common/map_entry.h"
#include "common/map_file.h"
#include "common/numbers.h"
#include "common/parallel.h"
#include "common/render.h"
#include "failure_text.h"
#include "html_text.h"
#include "input/library_output.h"
#include "measurement.h"
#include "nifti_file.h"
#include "output_folder.h"
#include "png_file.h"
#include "qa_log.h"
#include "record_of_run.h"
#include "report.h"
#include "sample_data.h"
#include "statistics.h"
#include "trend.h"

namespace cli {

namespace {

// One line of progress, rewritten in place while the run goes on; only on a
// terminal. It writes under the lock of standard error, which the libraries'
// silencing takes too.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  void show(int percent) {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    err_ << "\rsnrmap: " << percent << "%" << std::flush;
    shown_ = true;
  }
  // Ends the line, so that what follows starts on a line of its own.
  void finish() {
    if (!shown_) return;
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    err_ << "\n" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
};

// The window that choosing the map's list entry sets in the window program.
snr::WindowState entryWindow(const ResultMap& result) {
  const snr::EntryDisplay& display = *result.display;
  // A window taken from the scale settings takes those the entry's field
  // texts give (the g-factor entry has a fixed window).
  snr::ScaleSettings scale;
  if (display.windowRule == snr::WindowRule::FromScale) {
    scale = {snr::parseNumber(display.scaleMinText), snr::parseNumber(display.scaleStepText)};
  }
  return snr::chosenWindow(display, result.values, scale);
}

// The picture of a map as the window draws it, one tile per slice: the
// slices in rows of tiles, as many tiles across as the square root of their
// number asks, left to right and top to bottom.
std::vector<std::uint8_t> mapPicture(const ResultMap& result, const input::VolumeGeometry& g) {
  const int across = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(g.slices))));
  const int down = (g.slices + across - 1) / across;
  const int width = across * g.columns;
  const int height = down * g.rows;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(g.cells()));
  snr::renderGrey(result.values, entryWindow(result), grey);
  std::vector<std::uint8_t> mosaic(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const auto planeCells = static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.columns);
  for (int s = 0; s < g.slices; ++s) {
    const int left = (s % across) * g.columns;
    const int top = (s / across) * g.rows;
    for (int r = 0; r < g.rows; ++r) {
      const std::uint8_t* from = grey.data() + static_cast<std::size_t>(s) * planeCells +
                                 static_cast<std::size_t>(r) * static_cast<std::size_t>(g.columns);
      std::copy(from, from + g.columns, mosaic.begin() + static_cast<std::ptrdiff_t>(top + r) * width + left);
    }
  }
  return encodeGreyPng(mosaic, width, height);
}

std::shared_ptr<std::vector<std::uint8_t>> shared(std::vector<std::uint8_t> bytes) {
  return std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
}

OutputFile bytesFile(const std::string& name, std::shared_ptr<std::vector<std::uint8_t>> bytes) {
  return {name, [bytes](const std::string& path) { writeNewFile(path, *bytes); }};
}

int run(const Arguments& args, std::ostream& out, std::ostream& err, bool errIsTerminal, Language language) {
  const std::string startedAt = localTimeText(std::time(nullptr));
  checkOutputFolder(args.outDir);
  if (!args.logPath.empty()) checkQaLog(args.logPath);
  const Numbers numbers = readNumbers(args);

  ProgressLine progress(err, errIsTerminal);
  Measurement measurement;
  try {
    const Progress step = [&](int percent) { progress.show(percent); };
    measurement = args.method == Method::Consecutive ? measureConsecutive(args, numbers, step)
                                                     : measureDiffMap(args, numbers, step);
  } catch (...) {
    progress.finish();
    throw;
  }
  progress.finish();
  {
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    for (const Warning& warning : measurement.warnings) {
      err << warningLine(warning.path, warning.english, warning.japanese, language) << "\n";
    }
    err << std::flush;
  }

  const input::VolumeGeometry& geometry = measurement.geometry;
  const Shape shape{geometry.columns, geometry.rows, geometry.slices};
  const Roi roi = roiIn(args, geometry);
  const bool windowSized = geometry.columns == snr::kMapSize && geometry.rows == snr::kMapSize && geometry.slices == 1;

  // What each map gives, prepared on the machine's cores: the maps do not
  // depend on one another. The picture and the map file show the map as the
  // window holds it; the NIfTI file, the statistics and the report hold g
  // itself. The values are shared by the writers, which run later, so that
  // no map is copied but the g-factor map.
  struct Prepared {
    std::vector<OutputFile> files;
    MapRecord record;
  };
  std::vector<Prepared> prepared(measurement.maps.size());
  snr::parallelFor(measurement.maps.size(), [&](std::size_t i) {
    ResultMap& result = measurement.maps[i];
    Prepared& into = prepared[i];
    const std::string name = result.name;
    into.files.push_back(bytesFile(name + ".png", shared(mapPicture(result, geometry))));
    const auto stored = std::make_shared<const std::vector<double>>(std::move(result.values));
    auto values = stored;
    if (result.gFactor) {
      auto g = std::make_shared<std::vector<double>>(*stored);
      for (double& value : *g) value = snr::gFactorFromStored(value);
      values = std::move(g);
    }
    MapRecord& record = into.record;
    record = {name, result.title, result.kind, std::string(snr::unitOf(result.kind)), geometry, {}, {}, {}};
    for (int s = 0; s < geometry.slices; ++s) record.slices.push_back(roiStatistics(*values, shape, roi, s));
    record.volume = geometry.slices > 1 ? roiStatistics(*values, shape, roi, -1) : record.slices.front();

    const std::string description = "snrmap " + name + (result.gFactor ? " (g)" : "");
    if (args.gzip) {
      into.files.push_back(bytesFile(name + ".nii.gz", shared(niftiFileBytes(*values, geometry, description, true))));
    } else {
      const auto header = shared(niftiHeaderBytes(values->size(), geometry, description));
      into.files.push_back({name + ".nii", [header, values](const std::string& path) {
                              const auto* voxels = reinterpret_cast<const std::uint8_t*>(values->data());
                              writeNewFile(path,
                                           {std::span<const std::uint8_t>(*header),
                                            std::span<const std::uint8_t>(voxels, values->size() * sizeof(double))});
                            }});
    }
    if (windowSized) {
      const bool gFactor = result.gFactor;
      into.files.push_back({name + ".map", [stored, gFactor](const std::string& path) {
                              auto map = std::make_unique<snr::Map>();
                              std::copy(stored->begin(), stored->end(), (*map)[0].data());
                              snr::saveDisplayMap(path, *map, gFactor);
                            }});
    }
    if (args.report || !args.logPath.empty()) record.values = *values;
  });

  std::vector<MapSummary> summary;
  std::vector<OutputFile> files;
  std::vector<MapRecord> records;
  for (Prepared& map : prepared) {
    const MapRecord& record = map.record;
    for (int s = 0; s < geometry.slices; ++s)
      summary.push_back({record.name, s, roi, record.slices[static_cast<std::size_t>(s)]});
    if (geometry.slices > 1) summary.push_back({record.name, -1, roi, record.volume});
    std::move(map.files.begin(), map.files.end(), std::back_inserter(files));
    if (args.report || !args.logPath.empty()) records.push_back(std::move(map.record));
  }
  RunInfo info{args.method == Method::Consecutive ? "consecutive" : "diffmap",       args.inputs, args.inputsPI,
               args.gFactorMode() ? std::optional<double>(numbers.R) : std::nullopt, kVersion,    startedAt};
  const std::string csv = summaryCsv(summary, info);
  files.push_back(bytesFile("summary.csv", shared(std::vector<std::uint8_t>(csv.begin(), csv.end()))));

  std::optional<RunRecord> record;
  if (args.report || !args.logPath.empty()) {
    std::vector<std::string> names;
    for (const OutputFile& file : files) names.push_back(file.name);
    if (args.report) names.push_back("report.html");
    record = recordOfRun(args, measurement, numbers.R, roi, std::move(records), startedAt, names);
  }
  const std::string report = args.report ? reportHtml(*record) : std::string();
  if (args.report) {
    files.push_back({"report.html", [&report](const std::string& path) {
                       writeNewFile(path, std::vector<std::uint8_t>(report.begin(), report.end()));
                     }});
  }

  writeOutputFolder(args.outDir, files);
  if (!args.logPath.empty()) {
    try {
      appendToQaLog(args.logPath, *record);
    } catch (const QaLogError& error) {
      throw QaLogError(std::string(error.what()) + " (the results are in " + args.outDir + ", but not logged)");
    }
  }
  if (args.json) out << summaryJson(summary, info) << std::flush;
  if (!out) throw standardOutputFailure();
  return kExitDone;
}

}  // namespace

int runSnrmap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  if (!args.empty() && args.front() == "trend") return runTrend({args.begin() + 1, args.end()}, out, err);
  if (!args.empty() && args.front() == "batch") return runBatch({args.begin() + 1, args.end()}, out, err);
  Arguments parsed;
  return runCommand(snrmapCommand(parsed), args, out, err, [&](Language language) {
    if (!parsed.sampleData.empty()) {
      copySampleData(findSampleData(), parsed.sampleData);
      return kExitDone;
    }
    return run(parsed, out, err, errIsTerminal, language);
  });
}

}  // namespace cli
