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
#include "common/numbers.h"
#include "common/parallel.h"
#include "common/roi_statistics.h"
#include "common/text_safety.h"
#include "dicom_results.h"
#include "failure_text.h"
#include "input/library_output.h"
#include "measure/figures.h"
#include "measure/method.h"
#include "output/map_writers.h"
#include "output/output_folder.h"
#include "output/signal_hold.h"
#include "output/summary.h"
#include "qa/html_text.h"
#include "qa/qa_log.h"
#include "qa/record_of_run.h"
#include "qa/report.h"
#include "request.h"
#include "sample_data.h"
#include "subcommands.h"
#include "trend_command.h"
#include "view/interaction.h"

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
snr::WindowState entryWindow(const snr::EntryDisplay& display, std::span<const double> values) {
  // A window taken from the scale settings takes those the entry's field
  // texts give (the g-factor entry has a fixed window).
  view::ScaleSettings scale;
  if (display.windowRule == snr::WindowRule::FromScale) {
    scale = {snr::parseNumber(display.scaleMinText), snr::parseNumber(display.scaleStepText)};
  }
  return view::chosenWindow(display, values, scale);
}

int run(const Arguments& args, std::ostream& out, std::ostream& err, bool errIsTerminal, Language language) {
  const std::string startedAt = qa::localTimeText(std::time(nullptr));
  const std::string& knownAs = args.knownAs.empty() ? args.outDir : args.knownAs;
  output::checkOutputFolder(args.outDir);
  if (!args.logPath.empty()) qa::checkQaLog(args.logPath);
  const measure::Method& method = *args.method;
  const measure::Request request = requestOf(args);
  const std::string uidRoot = args.dicom ? uidRootOf(args) : std::string();

  ProgressLine progress(err, errIsTerminal);
  measure::Measurement measurement;
  try {
    measurement = method.measure(request, [&](int percent) { progress.show(percent); });
  } catch (...) {
    progress.finish();
    throw;
  }
  progress.finish();

  const input::VolumeGeometry& geometry = measurement.geometry;
  const snr::Shape shape{geometry.columns, geometry.rows, geometry.slices};
  const std::vector<snr::NamedRoi> rois = measure::roisOf(method, request, measurement);
  // The whole plane holds the background: only ROIs given or placed are
  // checked for uniformity.
  if (request.autoRoi || !request.rois.empty()) {
    const measure::MapValues values = [&measurement](std::string_view name) -> std::span<const double> {
      for (const measure::ResultMap& map : measurement.maps) {
        if (map.description->fileName == name) return map.values;
      }
      return {};
    };
    for (measure::Warning& warning :
         measure::uniformityWarnings(method, values, shape, rois, measurement.repetitions, request.inputs.front())) {
      measurement.warnings.push_back(std::move(warning));
    }
  }
  {
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    for (const measure::Warning& warning : measurement.warnings) {
      err << warningLine(warning.path, warning.reason, language) << "\n";
    }
    err << std::flush;
  }
  const bool recorded = args.report || !args.logPath.empty();

  // DICOM results: the run's identity and every map's UIDs, made here, in
  // one thread, before the maps are prepared side by side.
  std::optional<DicomResults> dicom;
  std::vector<snr::Roi> roiPlaces;
  for (const snr::NamedRoi& named : rois) roiPlaces.push_back(named.roi);
  if (args.dicom) {
    dicom.emplace(uidRoot, method, measurement, request.gFactorMode(), kVersion);
    if (const std::vector<std::string>& dropped = dicom->run().dropped; !dropped.empty()) {
      std::string names;
      for (const std::string& name : dropped) names += (names.empty() ? "" : ", ") + name;
      const std::lock_guard<std::mutex> lock(input::standardErrorLock());
      err << warningLine(request.inputs.front(), snr::messages::headerValuesDropped(names), language) << "\n"
          << std::flush;
    }
  }

  // What each map gives, prepared on the machine's cores: the maps do not
  // depend on one another. The picture and the map file show the map as the
  // window holds it; the NIfTI file, the statistics, the figures and the
  // report hold g itself. The values are shared by the writers, which run
  // later, so that no map is copied but the g-factor map.
  struct Prepared {
    std::vector<output::OutputFile> files;
    qa::MapRecord record;
    measure::MapStatistics statistics;
    std::shared_ptr<const std::vector<double>> values;
  };
  std::vector<Prepared> prepared(measurement.maps.size());
  snr::parallelFor(measurement.maps.size(), [&](std::size_t i) {
    measure::ResultMap& result = measurement.maps[i];
    const measure::MapDescription& description = *result.description;
    output::MapToWrite map{description.fileName,
                           entryWindow(description.display, result.values),
                           result.gFactor(),
                           geometry,
                           nullptr,
                           nullptr,
                           dicom ? dicom->map(i) : nullptr};
    map.stored = std::make_shared<const std::vector<double>>(std::move(result.values));
    map.values = map.stored;
    if (map.gFactor) {
      auto g = std::make_shared<std::vector<double>>(*map.stored);
      for (double& value : *g) value = snr::gFactorFromStored(value);
      map.values = std::move(g);
    }
    Prepared& into = prepared[i];
    into.files = output::mapFiles(map, {.gzip = args.gzip, .float32 = args.float32});
    into.values = map.values;
    measure::MapStatistics& statistics = into.statistics;
    statistics.description = &description;
    statistics.values = *map.values;
    for (const snr::NamedRoi& named : rois) {
      snr::SliceStatistics each = snr::roiStatisticsBySlice(*map.values, shape, named.roi);
      statistics.volume.push_back(each.volume);
      statistics.slices.push_back(std::move(each.slices));
    }
    qa::MapRecord& record = into.record;
    record = {
        map.name, description.title, description.kind, std::string(snr::unitOf(description.kind)), geometry, {}, {},
        {}};
    record.slices = statistics.slices.front();
    record.volume = statistics.volume.front();
    record.roiSlices = statistics.slices;
    record.roiVolumes = statistics.volume;
    if (recorded || args.dicom) record.values = *map.values;
    if (dicom) {
      dicom->renderPicture(i, record, roiPlaces);
      if (!recorded) record.values = {};
    }
  });

  // The rows of each map over each ROI, map by map; a run of one ROI gives
  // the rows it always gave.
  std::vector<output::MapSummary> summary;
  std::vector<output::OutputFile> files;
  std::vector<qa::MapRecord> records;
  std::vector<measure::MapStatistics> statistics;
  for (Prepared& map : prepared) {
    const qa::MapRecord& record = map.record;
    for (std::size_t k = 0; k < rois.size(); ++k) {
      const auto& slices = record.roiSlices[k];
      for (int s = 0; s < geometry.slices; ++s)
        summary.push_back({record.name, s, rois[k].roi, slices[static_cast<std::size_t>(s)], rois[k].name});
      if (geometry.slices > 1) summary.push_back({record.name, -1, rois[k].roi, record.roiVolumes[k], rois[k].name});
    }
    std::move(map.files.begin(), map.files.end(), std::back_inserter(files));
    statistics.push_back(map.statistics);
    if (recorded) records.push_back(std::move(map.record));
  }
  if (dicom) {
    std::vector<output::OutputFile> pictures = dicom->pictureFiles();
    std::move(pictures.begin(), pictures.end(), std::back_inserter(files));
  }

  const std::optional<double> normalisation = measure::normalisationFactor(measurement.identity, geometry);
  const std::optional<double> normalisationPI =
      measurement.identityPI ? measure::normalisationFactor(*measurement.identityPI, geometry) : std::nullopt;
  const measure::FigureRun figureRun{&method,
                                     shape,
                                     rois,
                                     statistics,
                                     normalisation,
                                     normalisationPI,
                                     measure::halfNoiseOf(method, measurement, false),
                                     measure::halfNoiseOf(method, measurement, true)};
  std::vector<measure::RoiFigure> figures = measure::roiFigures(figureRun);
  if (rois.size() > 1) {
    const std::vector<measure::RoiFigure> overall = measure::overallFigures(figureRun, figures);
    figures.insert(figures.end(), overall.begin(), overall.end());
  }
  // Only ROIs given or placed are judged: the whole plane holds the
  // background.
  if (request.autoRoi || !request.rois.empty()) {
    const std::vector<measure::Warning> noise = measure::noiseWarnings(
        figureRun, figures, request.inputs.front(), request.gFactorMode() ? request.inputsPI.front() : std::string());
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    for (const measure::Warning& warning : noise) {
      err << warningLine(warning.path, warning.reason, language) << "\n";
      measurement.warnings.push_back(warning);
    }
    err << std::flush;
  }
  // The outputs number a single slice 1, as the summary does; the figures of
  // its ROIs are those of "every slice together".
  std::vector<output::FigureRow> figureRows;
  for (const measure::RoiFigure& figure : figures) {
    const auto named = std::find_if(rois.begin(), rois.end(), [&](const auto& r) { return r.name == figure.roi; });
    const bool overall = figure.roi == snr::kOverallName;
    figureRows.push_back({figure.roi, geometry.slices == 1 && !overall ? 0 : figure.slice,
                          named == rois.end() ? std::nullopt : std::optional<snr::Roi>(named->roi), figure.pi,
                          figure.key, figure.value});
  }
  if (rois.size() == 1) {
    // The overall figures of a run of one ROI are its own, over every slice.
    for (const measure::RoiFigure& figure : figures) {
      if (figure.slice < 0) {
        figureRows.push_back({snr::kOverallName, -1, std::nullopt, figure.pi, figure.key, figure.value});
      }
    }
  }

  const output::RunInfo info{std::string(method.name),
                             request.inputs,
                             request.inputsPI,
                             request.gFactorMode() ? std::optional<double>(request.R) : std::nullopt,
                             kVersion,
                             startedAt};
  const std::string csv = output::summaryCsv(summary, info);
  files.push_back(output::bytesFile("summary.csv", std::vector<std::uint8_t>(csv.begin(), csv.end())));
  std::vector<output::FigureRow> figureFileRows;
  std::copy_if(figureRows.begin(), figureRows.end(), std::back_inserter(figureFileRows),
               [&rois](const output::FigureRow& row) { return row.roi != snr::kOverallName || rois.size() > 1; });
  const std::string figuresCsv = output::figuresCsv(figureFileRows, info);
  files.push_back(output::bytesFile("figures.csv", std::vector<std::uint8_t>(figuresCsv.begin(), figuresCsv.end())));

  std::optional<qa::RunRecord> record;
  if (recorded) {
    std::vector<std::string> names;
    for (const output::OutputFile& file : files) names.push_back(file.name);
    if (args.report) names.push_back("report.html");
    record =
        qa::recordOfRun(method, request, measurement, rois, std::move(records), figures, startedAt, knownAs, names);
  }
  if (args.report) {
    const std::string report = qa::reportHtml(*record);
    files.push_back(output::bytesFile("report.html", std::vector<std::uint8_t>(report.begin(), report.end())));
  }

  {
    // The move into OUTDIR and the log's append as one step: a stop signal
    // that comes between them waits until both are done.
    const output::SignalHold commit(output::SignalHold::Waits::GoOn);
    output::writeOutputFolder(args.outDir, files);
    if (!args.logPath.empty()) {
      try {
        qa::appendToQaLog(args.logPath, *record);
      } catch (const qa::QaLogError& error) {
        throw error.notLogged(knownAs);
      }
    }
  }
  if (args.json) {
    std::vector<output::WarningRow> warnings;
    for (const measure::Warning& warning : measurement.warnings) {
      warnings.push_back({warning.path, warning.kind, warning.reason.english});
    }
    out << output::summaryJson(summary, info, figureRows, warnings) << std::flush;
  }
  if (!out) throw standardOutputFailure();
  return kExitDone;
}

}  // namespace

int runSnrmap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  for (const Subcommand& subcommand : subcommands()) {
    if (!args.empty() && args.front() == subcommand.name)
      return subcommand.run({args.begin() + 1, args.end()}, out, err);
  }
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
