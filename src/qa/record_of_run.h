// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "measure/method.h"
#include "run_record.h"

// The record of a run, for the report and the QA log.
namespace qa {

// What a run measured: the maps given (each with its statistics over each
// ROI of every slice and of all slices), the figures over the ROIs
// (measure/figures.h, the overall ones after them), the warnings, and the
// header's identifiers of the first input of each series.
RunRecord recordOfRun(const measure::Method& method, const measure::Request& request,
                      const measure::Measurement& measurement, const std::vector<snr::NamedRoi>& rois,
                      std::vector<MapRecord> maps, std::vector<RoiFigure> figures, const std::string& startedAt,
                      const std::string& outDir, const std::vector<std::string>& outputFiles);

}  // namespace qa
