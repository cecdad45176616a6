// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"

// snrmap batch: one measurement per row of a manifest, in parallel, each
// into its own folder, with one summary for all.
namespace cli {

// The usage of the batch command, ending in a newline.
extern const char* const kBatchUsage;

struct BatchArguments {
  std::string manifest;
  std::string outDir;
  int jobs = 0;  // 0: as many as the process may use processors
  bool report = false;
  std::string logPath;  // empty: no QA log
};

// The declaration of the batch command line, storing into into.
Command batchCommand(BatchArguments& into);

// A manifest that cannot be run; the message names the file and the line.
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row of the manifest: a measurement.
struct BatchRow {
  int line = 0;
  std::string label;  // the folder under OUTDIR: one safe path component
  std::string method;
  std::vector<std::string> inputs;    // input1, input2: the paths as given, made absolute
  std::vector<std::string> inputsPI;  // pi1, pi2
  std::string r;
  std::string roi;
};

// The manifest: a CSV file with a header line naming its columns, in any
// order, from label, method, input1, input2, pi1, pi2, r and roi (label,
// method and input1 required). Relative paths are taken from the
// manifest's folder. Raises CsvError or ManifestError for a file that
// cannot be read, an unknown or missing column, a row with more fields than
// the header, and a label that is empty, not a single safe name (no "/",
// not beginning with ".", no control characters, at most 255 bytes, not
// "summary.csv") or given twice. What a row asks of the measurement is left
// to its run.
std::vector<BatchRow> readManifest(const std::string& path);

// The arguments of snrmap that measure row into folder.
std::vector<std::string> rowArguments(const BatchRow& row, const std::string& folder, const BatchArguments& args);

// Runs "snrmap batch" with the arguments that follow "batch": every row of
// the manifest as a run of program (snrmap itself) into OUTDIR/<label>/, at
// most jobs at a time, then OUTDIR/summary.csv with the rows of every
// run's summary that completed, a label column in front. A failing row is
// reported with what its run wrote to standard error, and the others go
// on. OUTDIR must be new or empty. SIGINT, SIGTERM and SIGHUP are passed on
// to the runs; once they have ended the signal takes its course. Returns
// kExitDone when every row completed, kExitFailed when one did not (or the
// manifest cannot be run), kExitUsage.
int runBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const std::string& program = "/proc/self/exe");

}  // namespace cli
