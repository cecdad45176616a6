// SPDX-License-Identifier: Apache-2.0
#include "run_result.h"

#include "common/errors.h"
#include "common/g_factor.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "figures.h"

namespace measure {

namespace {

[[noreturn]] void refuseMissing(std::string_view id) { throw snr::Failure({}, snr::messages::mapMissing(id)); }

// The values of a measured map by identifier, before they are the result's.
MapValues measuredValues(const Measurement& measurement) {
  return [&measurement](std::string_view id) -> std::span<const double> {
    for (const ResultMap& map : measurement.maps) {
      if (map.description->name == id) return map.values;
    }
    refuseMissing(id);
  };
}

}  // namespace

const MapResult* RunResult::find(std::string_view id) const {
  for (const MapResult& map : maps) {
    if (map.id() == id) return &map;
  }
  return nullptr;
}

MapValues RunResult::values() const {
  return [this](std::string_view id) -> std::span<const double> {
    const MapResult* map = find(id);
    if (map == nullptr) refuseMissing(id);
    return *map->values;
  };
}

RunResult measureRun(const Method& method, const Request& request, const Progress& progress) {
  Measurement measurement = method.measure(request, progress);
  RunResult result;
  // Before the identities move into the result: the noise is told by the
  // inputs' image type.
  result.noise = halfNoiseOf(method, measurement, false);
  result.noisePI = halfNoiseOf(method, measurement, true);
  result.method = &method;
  result.request = request;
  result.geometry = measurement.geometry;
  result.identity = std::move(measurement.identity);
  result.identityPI = std::move(measurement.identityPI);
  result.dicom = std::move(measurement.dicom);
  result.dicomPI = std::move(measurement.dicomPI);
  result.repetitions = measurement.repetitions;
  result.repetitionsPI = measurement.repetitionsPI;

  const Shape shape = result.shape();

  result.rois = roisOf(method, request, measurement.geometry, measuredValues(measurement));
  // The whole plane holds the background: only ROIs given or placed are
  // checked for uniformity.
  if (request.autoRoi || !request.rois.empty()) {
    for (Warning& warning : uniformityWarnings(method, measuredValues(measurement), shape, result.rois,
                                               measurement.repetitions, request.inputs.front())) {
      measurement.warnings.push_back(std::move(warning));
    }
  }
  result.warnings = std::move(measurement.warnings);

  // Each map's statistics, on the machine's cores: the maps do not depend on
  // one another. The g-factor map's are of g itself, its only copy.
  result.maps.resize(measurement.maps.size());
  snr::parallelFor(measurement.maps.size(), [&](std::size_t i) {
    ResultMap& measured = measurement.maps[i];
    MapResult& map = result.maps[i];
    map.description = measured.description;
    map.stored = std::make_shared<const std::vector<double>>(std::move(measured.values));
    map.values = map.stored;
    if (map.gFactor()) {
      auto g = std::make_shared<std::vector<double>>(*map.stored);
      for (double& value : *g) value = snr::gFactorFromStored(value);
      map.values = std::move(g);
    }
    for (const snr::NamedRoi& named : result.rois) {
      snr::SliceStatistics each = snr::roiStatisticsBySlice(*map.values, shape, named.roi);
      map.volume.push_back(each.volume);
      map.slices.push_back(std::move(each.slices));
    }
  });

  result.normalisation = normalisationFactor(result.identity, result.geometry);
  if (result.identityPI) result.normalisationPI = normalisationFactor(*result.identityPI, result.geometry);
  result.figures = roiFigures(result);
  if (result.rois.size() > 1) {
    const std::vector<RoiFigure> overall = overallFigures(result, result.figures);
    result.figures.insert(result.figures.end(), overall.begin(), overall.end());
  }
  // Only ROIs given or placed are judged: the whole plane holds the
  // background.
  if (request.autoRoi || !request.rois.empty()) {
    for (Warning& warning : noiseWarnings(result, result.figures, request.inputs.front(),
                                          request.gFactorMode() ? request.inputsPI.front() : std::string())) {
      result.warnings.push_back(std::move(warning));
    }
  }
  return result;
}

}  // namespace measure
