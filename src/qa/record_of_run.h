// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "measure/method.h"
#include "run_record.h"

// The record of a run, for the report and the QA log.
namespace qa {

// What a run measured: the maps given (each with its statistics over the ROI
// of every slice and of all slices), the standard figures over the ROI, per
// slice and (for a volume) over all slices: the method's own figure and the
// median of the SNR map; and the header's
// identifiers of the first input of each series.
RunRecord recordOfRun(const measure::Method& method, const measure::Request& request,
                      const measure::Measurement& measurement, const Roi& roi, std::vector<MapRecord> maps,
                      const std::string& startedAt, const std::string& outDir,
                      const std::vector<std::string>& outputFiles);

}  // namespace qa
