// SPDX-License-Identifier: Apache-2.0
#include "record_of_run.h"

#include "snr_version.h"

namespace qa {

// Gathers a run's result, start time and output paths into one RunRecord, stamped with
// SNR_VERSION.
RunRecord recordOfRun(const measure::RunResult& result, const std::string& startedAt, const std::string& outDir,
                      const std::vector<std::string>& outputFiles) {
  return {result, SNR_VERSION, startedAt, outDir, outputFiles};
}

}  // namespace qa
