// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "measure/run_result.h"

// Everything one run of snrmap measured, as the report and the QA log
// describe it: the run's result and where and when it was measured.
namespace qa {

using measure::RoiFigure;
using snr::Roi;
using snr::RoiStatistics;

struct RunRecord {
  measure::RunResult result;             // what was asked and measured: maps, ROIs, figures, warnings, headers
  std::string version;                   // of snrmap
  std::string startedAt;                 // local time with its offset, ISO 8601: 2026-12-15T09:30:00+09:00
  std::string outDir;                    // where the results are to be found; empty: not said
  std::vector<std::string> outputFiles;  // names inside outDir
  std::string supersedes;                // the results folder of the earlier run this one replaces; empty: none
};

}  // namespace qa
