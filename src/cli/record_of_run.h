#pragma once

#include <string>
#include <vector>

#include "arguments.h"
#include "consecutive/consecutive_engine.h"
#include "diffmap/difference_engine.h"
#include "run_record.h"

// The record of a run of the 256 x 256 engines, for the report and the QA
// log.
namespace cli {

// What a run measured: every map its program's table lists for the mode
// (the g-factor map as g itself) with its ROI statistics, the ROI figures
// (the difference method: the NEMA two-image SNR over the ROI and the
// median of the SNR map; the consecutive method: the mean and median of the
// SNR map), and the header's identifiers of the first input of each
// series. Exactly one of the states is given. Raises snr::IoError or
// input::ImageError when the header of an input cannot be read, naming it.
RunRecord recordOfRun(const Arguments& args, const consecutive::ConsecutiveState* consecutiveState,
                      const diffmap::DiffMapState* diffMapState, const std::string& startedAt,
                      const std::vector<std::string>& outputFiles);

}  // namespace cli
