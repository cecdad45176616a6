// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "measurement.h"
#include "run_record.h"

// The record of a run, for the report and the QA log.
namespace cli {

// What a run measured: the maps given (each with its statistics over the ROI
// of every slice and of all slices), the standard figures over the ROI, per
// slice and (for a volume) over all slices: for the difference method the
// NEMA two-image SNR and the median of the SNR map, for the consecutive
// method the mean and the median of the SNR map; and the header's
// identifiers of the first input of each series.
RunRecord recordOfRun(const Arguments& args, const Measurement& measurement, double R, const Roi& roi,
                      std::vector<MapRecord> maps, const std::string& startedAt,
                      const std::vector<std::string>& outputFiles);

}  // namespace cli
