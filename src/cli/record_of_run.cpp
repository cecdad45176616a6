#include "record_of_run.h"

#include <cmath>

#include "common/g_factor.h"
#include "common/numbers.h"
#include "consecutive/map_table.h"
#include "diffmap/map_table.h"
#include "input/folder_listing.h"
#include "input/image_reader.h"
#include "snr_version.h"
#include "statistics.h"

namespace cli {

namespace {

template <typename Entry, std::size_t N, typename State>
void addMaps(RunRecord& record, const std::array<Entry, N>& table, const State& state, bool gFactorMode) {
  const int entries = snr::entryCount(table, gFactorMode);
  for (int i = 0; i < entries; ++i) {
    const Entry& entry = table[static_cast<std::size_t>(i)];
    const snr::Map& map = state.*entry.member;
    MapRecord result;
    result.name = entry.fileName;
    result.title = entry.title;
    result.kind = entry.kind;
    result.unit = std::string(snr::unitOf(entry.kind));
    result.geometry = {snr::kMapSize, snr::kMapSize, 1, std::nullopt};
    snr::Map values = map;
    for (auto& row : values) {
      for (double& value : row) {
        if (entry.kind == snr::MapKind::GFactor) value = snr::gFactorFromStored(value);
        result.values.push_back(value);
      }
    }
    result.volume = roiStatistics(values, record.roi);
    result.slices = {result.volume};
    record.maps.push_back(std::move(result));
  }
}

const MapRecord* findMap(const RunRecord& record, const std::string& name) {
  for (const MapRecord& map : record.maps) {
    if (map.name == name) return &map;
  }
  return nullptr;
}

// NEMA MS 1's two-image SNR over the ROI: the mean of the first image over
// the SD of the difference divided by the square root of 2; NaN where the
// difference does not vary.
double nemaTwoImageSnr(const snr::Map& first, const snr::Map& second, const Roi& roi) {
  long double sum = 0, difference = 0;
  long n = 0;
  for (int i = roi.firstRow; i <= roi.lastRow; ++i) {
    for (int j = roi.firstColumn; j <= roi.lastColumn; ++j) {
      sum += first[i][j];
      difference += static_cast<long double>(first[i][j]) - second[i][j];
      ++n;
    }
  }
  const long double meanDifference = difference / n;
  long double squares = 0;
  for (int i = roi.firstRow; i <= roi.lastRow; ++i) {
    for (int j = roi.firstColumn; j <= roi.lastColumn; ++j) {
      const long double d = static_cast<long double>(first[i][j]) - second[i][j] - meanDifference;
      squares += d * d;
    }
  }
  if (n < 2 || squares == 0) return std::nan("");
  const long double sd = std::sqrt(squares / (n - 1));
  return static_cast<double>((sum / n) / (sd / std::sqrt(2.0L)));
}

input::Identity identityOf(const std::string& path, bool folder) {
  std::string file = path;
  if (folder) {
    const std::vector<std::string> files = input::listFolderFilesOrRaise(path);
    if (files.empty()) return {};
    file = input::joinPath(path, files.front());
  }
  return input::readImage(file).identity;
}

}  // namespace

RunRecord recordOfRun(const Arguments& args, const consecutive::ConsecutiveState* consecutiveState,
                      const diffmap::DiffMapState* diffMapState, const std::string& startedAt,
                      const std::vector<std::string>& outputFiles) {
  RunRecord record;
  record.version = SNR_VERSION;
  record.startedAt = startedAt;
  record.method = args.method;
  record.inputs = args.inputs;
  record.inputsPI = args.inputsPI;
  if (args.gFactorMode()) record.R = snr::parseNumber(args.rText);
  record.roi = args.roi;
  const bool folders = args.method == Method::Consecutive;
  record.identity = identityOf(args.inputs.front(), folders);
  if (args.gFactorMode()) record.identityPI = identityOf(args.inputsPI.front(), folders);
  record.outDir = args.outDir;
  record.outputFiles = outputFiles;

  if (consecutiveState != nullptr) {
    addMaps(record, consecutive::kConsecutiveMaps, *consecutiveState, args.gFactorMode());
  } else {
    addMaps(record, diffmap::kDiffMapMaps, *diffMapState, args.gFactorMode());
  }

  for (const bool pi : {false, true}) {
    if (pi && !args.gFactorMode()) break;
    const MapRecord* snrMap = findMap(record, pi ? "snrMapPI" : "snrMap");
    if (snrMap == nullptr) continue;
    if (diffMapState != nullptr) {
      const snr::Map& first = pi ? diffMapState->image1PI : diffMapState->image1;
      const snr::Map& second = pi ? diffMapState->image2PI : diffMapState->image2;
      record.figures.push_back({"SNR (NEMA two-image)",
                                "the mean of image 1 over the ROI divided by the SD of image 1 − image 2 over the ROI "
                                "over √2",
                                pi, -1, nemaTwoImageSnr(first, second, args.roi)});
    } else {
      record.figures.push_back(
          {"mean of the SNR map", "the mean of the per-pixel SNR over the ROI", pi, -1, snrMap->volume.mean});
    }
    record.figures.push_back(
        {"median of the SNR map", "the median of the per-pixel SNR over the ROI", pi, -1, snrMap->volume.median});
  }
  return record;
}

}  // namespace cli
