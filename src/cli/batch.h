// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "common/errors.h"
#include "common/messages.h"
#include "forked_run.h"
#include "measure/request_options.h"

// snrmap batch: one measurement per row of a manifest, in parallel, each
// into its own folder, with one summary for all.
namespace cli {

// The usage of the batch command, ending in a newline.
extern const char* const kBatchUsage;

struct BatchArguments {
  std::string manifest;
  std::string outDir;
  int jobs = 0;  // 0: as many as the process may use processors
  // --report, --dicom, --uid-root and --log, as a measurement declares them
  // (measure::RequestOption::passedOn): its outputs are every row's.
  measure::RequestDraft passedOn;
};

// The declaration of the batch command line, storing into into.
Command batchCommand(BatchArguments& into);

// A manifest that cannot be run, about the file or "MANIFEST, line N".
class ManifestError : public snr::Failure {
 public:
  ManifestError(const std::string& where, const snr::messages::Text& reason) : snr::Failure(where, reason) {}
};

// One row of the manifest: a measurement.
struct BatchRow {
  int line = 0;
  std::string label;            // the folder under OUTDIR: one safe path component
  measure::RunRequest request;  // its method, inputs and options; its outputs the batch's
};

// The manifest: a CSV file with a header line naming its columns, in any
// order, from label, method, input1, input2, pi1, pi2, r and roi (label,
// method and input1 required); r and roi are read as the options of those
// names (measure::RequestOption::column). Relative paths are taken from the
// manifest's folder. Every row is checked as a request is: raises
// input::CsvError or ManifestError for a file that cannot be read, an
// unknown or missing column, a row with more fields than the header, a
// label that is empty, not a single safe name (no "/", not beginning with
// ".", no control characters, at most 255 bytes, not "summary.csv") or given
// twice, a method that is not one of the measurements (measure::methods()),
// inputs other than the method takes, a value an option refuses (naming
// "MANIFEST, line N, column C"), and options that do not go together (r
// without pi1).
std::vector<BatchRow> readManifest(const std::string& path);

// The request that measures row into folder, whose results the report and
// the QA log name as knownAs (where the batch puts them), with the outputs
// the batch passes on.
measure::RunRequest rowRequest(const BatchRow& row, const std::string& folder, const std::string& knownAs,
                               const BatchArguments& args);

// Runs "snrmap batch" with the arguments that follow "batch": every row of
// the manifest as a run of snrmap's measurement (run, with the row's
// request) in a forked copy of this process (ForkedRun), into LABEL/ of a
// staging folder of the batch's own (output::StagedOutput), at most jobs at a
// time; then summary.csv beside them with the records of every run's summary
// that completed, a label field in front, written and read with libcsv; then
// the whole moves into OUTDIR in one step. The copies share the batch's
// start-up and dictionary, and each is a process of its own: a row that
// crashes or runs out of memory fails alone. OUTDIR must be new or empty, and
// is either as it was or holds every row measured and the summary: of two
// batches into one OUTDIR one wins, the other fails. A failing row is
// reported with what its run wrote to standard error, and the others go on;
// when none completed OUTDIR is left as it was. SIGINT, SIGTERM and SIGHUP
// are passed on to the runs; once they have ended the staging folder is
// removed and the signal takes its course. Every failure is "snrmap:
// PATH: reason" (a row's: "MANIFEST, line N: row 'LABEL' failed: ...", then
// what its run said), and the last line counts the rows, in the locale's
// language. Returns kExitDone when every row completed, kExitFailed when one
// did not (or the manifest cannot be run, or OUTDIR was taken), kExitUsage.
// Call it while the process has one thread.
int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const RunProgram& run = runMeasurement);

}  // namespace cli
