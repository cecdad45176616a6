// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "common/messages.h"
#include "measure/request.h"
#include "rules.h"

// What the node asks of a measurement: the request a rule builds for a
// series, measured by snrmap's own measurement in a process of its own, so
// that it stays the one a single run makes (output folder, report, QA log).
namespace node {

// The request rule makes for a series whose spool folders are inputs (and
// inputsPI, with parallel imaging), measured into outDir (new; its parent
// exists) and logged in logPath (empty: no QA log).
measure::RunRequest seriesRequest(const Rule& rule, std::vector<std::string> inputs, std::vector<std::string> inputsPI,
                                  const std::string& outDir, const std::string& logPath);

struct MeasureOutcome {
  bool done = false;
  snr::messages::Text failure;  // how the run ended, when it failed
  std::string errors;           // what it wrote to standard error (up to 16 KiB)
  // Not measured for a reason of the node's own (it can measure no more and
  // stops): the series is measured after the next start, not failed.
  bool abandoned = false;
};

}  // namespace node
