// SPDX-License-Identifier: Apache-2.0
#include "record_of_run.h"

#include "snr_version.h"

namespace qa {

namespace {

const MapRecord* findMap(const std::vector<MapRecord>& maps, const std::string& name) {
  for (const MapRecord& map : maps) {
    if (map.name == name) return &map;
  }
  return nullptr;
}

}  // namespace

RunRecord recordOfRun(const measure::Method& method, const measure::Request& request,
                      const measure::Measurement& measurement, const Roi& roi, std::vector<MapRecord> maps,
                      const std::string& startedAt, const std::string& outDir,
                      const std::vector<std::string>& outputFiles) {
  RunRecord record;
  record.version = SNR_VERSION;
  record.startedAt = startedAt;
  record.method = &method;
  record.inputs = request.inputs;
  record.inputsPI = request.inputsPI;
  if (request.gFactorMode()) record.R = request.R;
  record.roi = roi;
  record.identity = measurement.identity;
  record.identityPI = measurement.identityPI;
  record.outDir = outDir;
  record.outputFiles = outputFiles;
  record.maps = std::move(maps);

  const int slices = measurement.geometry.slices;
  std::vector<int> regions;  // each slice of a volume, then all of it
  if (slices > 1) {
    for (int s = 0; s < slices; ++s) regions.push_back(s);
  }
  regions.push_back(-1);
  const measure::MapValues values = [&record](std::string_view name) -> std::span<const double> {
    const MapRecord* map = findMap(record.maps, std::string(name));
    if (map == nullptr) return {};
    return map->values;
  };
  const snr::Shape shape{measurement.geometry.columns, measurement.geometry.rows, slices};
  for (const bool pi : {false, true}) {
    if (pi && !request.gFactorMode()) break;
    const MapRecord* snrMap = findMap(record.maps, pi ? "snrMapPI" : "snrMap");
    if (snrMap == nullptr) continue;
    for (const int slice : regions) {
      const RoiStatistics& stats = slice < 0 ? snrMap->volume : snrMap->slices[static_cast<std::size_t>(slice)];
      record.figures.push_back(method.figure(values, shape, roi, pi, slice, stats));
      record.figures.push_back({"median of the SNR map", "the median of the per-pixel SNR over the ROI", pi, slice,
                                stats.median, "", "snr_median"});
    }
  }
  return record;
}

}  // namespace qa
