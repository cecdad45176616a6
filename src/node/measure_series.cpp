// SPDX-License-Identifier: Apache-2.0
#include "measure_series.h"

namespace node {

std::vector<std::string> measurementArguments(const Measurement& measurement, const Features& features) {
  std::vector<std::string> arguments = {measurement.method};
  arguments.insert(arguments.end(), measurement.inputs.begin(), measurement.inputs.end());
  if (!measurement.inputsPI.empty()) {
    arguments.push_back("--pi");
    arguments.insert(arguments.end(), measurement.inputsPI.begin(), measurement.inputsPI.end());
    arguments.insert(arguments.end(), {"--r", measurement.r});
  }
  if (!measurement.roi.empty() && (measurement.roi != "auto" || features.roiAuto)) {
    arguments.insert(arguments.end(), {"--roi", measurement.roi});
  }
  if (measurement.report) arguments.push_back("--report");
  if (measurement.dicom && features.dicom) arguments.push_back("--dicom");
  arguments.insert(arguments.end(), {"--out", measurement.outDir});
  if (!measurement.logPath.empty()) arguments.insert(arguments.end(), {"--log", measurement.logPath});
  return arguments;
}

}  // namespace node
