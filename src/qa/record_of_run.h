// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "measure/run_result.h"
#include "run_record.h"

// The record of a run, for the report and the QA log.
namespace qa {

// The record of result, measured by this snrmap from startedAt, whose
// results are to be found in outDir as outputFiles.
RunRecord recordOfRun(const measure::RunResult& result, const std::string& startedAt, const std::string& outDir,
                      const std::vector<std::string>& outputFiles);

}  // namespace qa
