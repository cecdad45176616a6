// SPDX-License-Identifier: Apache-2.0
#include "record_of_run.h"

#include "measure/figures.h"
#include "snr_version.h"

namespace qa {

// Gathers what the request, the measurement and the finished results hold into one RunRecord,
// copying plain values and moving in the maps and figures. The method is kept as a pointer, so it
// must outlive the record, and rois must not be empty because its first entry is read
// unconditionally.
RunRecord recordOfRun(const measure::Method& method, const measure::Request& request,
                      const measure::Measurement& measurement, const std::vector<snr::NamedRoi>& rois,
                      std::vector<MapRecord> maps, std::vector<RoiFigure> figures, const std::string& startedAt,
                      const std::string& outDir, const std::vector<std::string>& outputFiles) {
  RunRecord record;
  record.version = SNR_VERSION;
  record.startedAt = startedAt;
  record.method = &method;
  record.inputs = request.inputs;
  record.inputsPI = request.inputsPI;
  // R stays unset outside g-factor mode, and the report then leaves its row out.
  if (request.gFactorMode()) record.R = request.R;
  record.roi = rois.front().roi;
  record.rois = rois;
  record.autoRoi = request.autoRoi;
  record.identity = measurement.identity;
  record.identityPI = measurement.identityPI;
  record.outDir = outDir;
  record.outputFiles = outputFiles;
  record.maps = std::move(maps);
  record.figures = std::move(figures);
  record.geometry = measurement.geometry;
  // Both factors are formed with the one geometry of the measurement; the one with PI stays unset
  // when there is no second series.
  record.normalisation = measure::normalisationFactor(measurement.identity, measurement.geometry);
  if (measurement.identityPI) {
    record.normalisationPI = measure::normalisationFactor(*measurement.identityPI, measurement.geometry);
  }
  for (const measure::Warning& warning : measurement.warnings) {
    record.warnings.push_back({warning.path, warning.kind, warning.reason});
  }
  return record;
}

}  // namespace qa
