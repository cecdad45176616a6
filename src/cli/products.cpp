// SPDX-License-Identifier: Apache-2.0
#include "products.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>

#include "arguments.h"
#include "common/numbers.h"
#include "common/parallel.h"
#include "dicom_results.h"
#include "output/map_writers.h"
#include "output/summary.h"
#include "qa/qa_log.h"
#include "qa/record_of_run.h"
#include "qa/report.h"
#include "qa/trend.h"
#include "view/interaction.h"

namespace cli {

namespace {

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

output::OutputFile textFile(const std::string& name, const std::string& text) {
  return output::bytesFile(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

template <typename T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  std::move(from.begin(), from.end(), std::back_inserter(to));
}

// The runs the run's tests are judged against: those of the logs it joins,
// in the order they were measured; none of a log not made yet.
std::vector<qa::LoggedRun> loggedBefore(const measure::Outputs& outputs) {
  std::vector<qa::LoggedRun> runs;
  for (const std::string* log : {&outputs.judgedAgainst, &outputs.logPath}) {
    std::error_code ignored;
    if (log->empty() || !std::filesystem::exists(*log, ignored)) continue;
    std::vector<qa::LoggedRun> some = qa::readQaLog(*log);
    std::move(some.begin(), some.end(), std::back_inserter(runs));
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const qa::LoggedRun& a, const qa::LoggedRun& b) { return a.when() < b.when(); });
  return runs;
}

}  // namespace

RunProducts runProducts(const measure::RunResult& result, const measure::Outputs& outputs, const RunPlace& place) {
  RunProducts products;
  // The run's DICOM identity and every map's UIDs, made in one thread,
  // before the maps' files are prepared side by side.
  std::optional<DicomResults> dicom;
  if (outputs.dicom) {
    dicom.emplace(place.uidRoot, result, kVersion);
    products.dicomDropped = dicom->run().dropped;
  }

  // Each map's files, and its colour picture for DICOM: the maps do not
  // depend on one another. The picture and the map file show the map as the
  // window holds it; the NIfTI file and the Parametric Map hold g itself.
  std::vector<std::vector<output::OutputFile>> mapFiles(result.maps.size());
  snr::parallelFor(result.maps.size(), [&](std::size_t i) {
    const measure::MapResult& map = result.maps[i];
    const output::MapToWrite toWrite{std::string(map.id()),
                                     entryWindow(map.description->display, *map.stored),
                                     map.gFactor(),
                                     result.geometry,
                                     map.stored,
                                     map.values,
                                     dicom ? dicom->map(i) : nullptr};
    mapFiles[i] = output::mapFiles(toWrite, {.gzip = outputs.gzip, .float32 = outputs.float32});
    if (dicom) dicom->renderPicture(i, result);
  });
  for (std::vector<output::OutputFile>& files : mapFiles) append(products.files, std::move(files));
  if (dicom) append(products.files, dicom->pictureFiles());

  const output::RunInfo info = output::runInfo(result, kVersion, place.startedAt);
  products.files.push_back(textFile("summary.csv", output::summaryCsv(result, info)));
  products.files.push_back(textFile("figures.csv", output::figuresCsv(result, info)));

  if (outputs.report || !outputs.logPath.empty()) {
    std::vector<std::string> names;
    for (const output::OutputFile& file : products.files) names.push_back(file.name);
    if (outputs.report) names.push_back("report.html");
    products.record = qa::recordOfRun(result, place.startedAt, outputs.resultsAt(), names);
    products.record->supersedes = outputs.supersedes;
  }
  if (outputs.report) {
    qa::ReportOptions options{.language = place.language};
    if (!outputs.logPath.empty()) {
      options.log = outputs.judgedAgainst.empty() ? outputs.logPath : outputs.judgedAgainst;
      options.tests = qa::testsOfRun(loggedBefore(outputs), qa::loggedRunOf(*products.record));
    }
    products.files.push_back(textFile("report.html", qa::reportHtml(*products.record, options)));
  }
  return products;
}

}  // namespace cli
