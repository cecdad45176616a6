// SPDX-License-Identifier: Apache-2.0
#include "measure_series.h"

namespace node {

// Fills in one series' inputs and output paths; every other option stays as the rule set it, and
// planMeasurements adds supersedes afterwards.
measure::RunRequest seriesRequest(const Rule& rule, std::vector<std::string> inputs, std::vector<std::string> inputsPI,
                                  const std::string& outDir, const std::string& logPath) {
  // Copied because the same rule serves later series too.
  measure::RunRequest request = rule.request;
  request.request.inputs = std::move(inputs);
  request.request.inputsPI = std::move(inputsPI);
  request.outputs.outDir = outDir;
  request.outputs.logPath = logPath;
  return request;
}

}  // namespace node
