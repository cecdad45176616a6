// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "common/messages.h"

// What the node asks of a measurement: a run of snrmap's own measurement per
// series, with the arguments a single run takes, so that it stays the one a
// single run makes (output folder, report, QA log).
namespace node {

// What the running snrmap's measurements accept beyond the options every
// version has.
struct Features {
  bool roiAuto = false;  // --roi auto
  bool dicom = false;    // --dicom (maps written as DICOM)
};

struct Measurement {
  std::string method;                 // "consecutive" or "diffmap"
  std::vector<std::string> inputs;    // the series' spool folders
  std::vector<std::string> inputsPI;  // with parallel imaging
  std::string r;
  std::string roi;  // "auto" or R0,C0,R1,C1; empty: the measurement's default
  bool report = false;
  bool dicom = false;
  std::string outDir;   // new; its parent exists
  std::string logPath;  // empty: no QA log
};

struct MeasureOutcome {
  bool done = false;
  snr::messages::Text failure;  // how the run ended, when it failed
  std::string errors;           // what it wrote to standard error (up to 16 KiB)
  // Not measured for a reason of the node's own (it can measure no more and
  // stops): the series is measured after the next start, not failed.
  bool abandoned = false;
};

// The arguments of snrmap after its name for measurement. Options the
// running snrmap does not have (features) are left out: a rule's
// "roi auto" then measures the whole plane and "dicom" writes no DICOM.
std::vector<std::string> measurementArguments(const Measurement& measurement, const Features& features);

}  // namespace node
