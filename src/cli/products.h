// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "measure/request.h"
#include "measure/run_result.h"
#include "output/output_folder.h"
#include "qa/run_record.h"

// The products of a measuring run, every one written from its result: each
// map's files through output's table of writers (picture, NIfTI, map file,
// Parametric Map), the colour pictures as DICOM, summary.csv and figures.csv
// (output/summary.h), report.html and the QA log's record (qa/).
namespace cli {

struct RunProducts {
  std::vector<output::OutputFile> files;  // for OUTDIR, in the order above
  std::optional<qa::RunRecord> record;    // formed when a report or a log is asked for
  // The source's attributes left out of the DICOM files as their VR does
  // not allow their values (output::DicomRun::dropped).
  std::vector<std::string> dicomDropped;
};

// When and where the run is, for what its products say of it.
struct RunPlace {
  std::string startedAt;                                                // local time, ISO 8601 (qa::localTimeText)
  std::string uidRoot;                                                  // of the DICOM UIDs (uidRootOf)
  snr::messages::Language language = snr::messages::Language::English;  // of the report
};

// The products outputs asks for of result. The pictures are encoded here, on
// the machine's cores, the other files when they are written. The report of
// a run that is logged holds its tests, judged against the runs of
// outputs.judgedAgainst and outputs.logPath (where they are). Raises
// snr::Failure when a DICOM object or the report cannot be formed, and
// qa::QaLogError when a log cannot be read.
RunProducts runProducts(const measure::RunResult& result, const measure::Outputs& outputs, const RunPlace& place);

}  // namespace cli
