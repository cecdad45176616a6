// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "dicom_node.h"
#include "measure_series.h"
#include "rules.h"
#include "spool.h"

// The node as a whole: the Storage SCP receiving into the spool, a
// scheduler that settles series and matches them to the rules, and a worker
// that measures them one at a time, logs and forwards the results.
namespace node {

struct NodeSettings {
  ScpSettings scp;
  std::string spool;
  std::string out;      // absolute
  std::string logPath;  // absolute; empty: no QA log
  std::optional<Destination> forward;
  TlsFiles forwardTls;   // on: the destination is reached over TLS
  double settle = 30;    // seconds without an instance before a series is complete
  double pairWait = 60;  // seconds a complete series waits for the partners its rule asks for
  // The first wait before a measurement that failed for a reason of the
  // system, or a forward that failed, is tried again; doubled after each
  // failure, to an hour at most.
  double retryWait = 30;
  // Whether the QA log holds the run whose results are in a folder (only
  // asked with a log): a result the log lacks is measured again at start.
  std::function<bool(const std::string& outDir)> logged;
  // Measures one series, and waits for it: a run of snrmap's measurement of
  // request, into its OUTDIR (there whole once it succeeded, or not at all).
  // running holds the process it runs in meanwhile (0 otherwise), so that a
  // stop can pass SIGTERM on.
  std::function<MeasureOutcome(const measure::RunRequest& request, std::atomic<pid_t>& running)> measure;
};

using Report = Journal;

// The folder a series is measured into: OUT/<station>/<date>/<rule>-<number>,
// each part made safe for a file name; "-2", "-3", … behind it while the
// name is taken.
std::string outputFolderFor(const std::string& out, const SpooledSeries& series, const Rule& rule);

// One pass of the scheduler at time now: settles series, picks those ready
// to measure (returned, each with the request its rule makes, marked
// Measuring in the spool and their partners Partner), and marks those whose
// partners did not come (Unpaired) and those no rule matches (Unmatched),
// reporting both.
struct Planned {
  std::int64_t series = 0;
  measure::RunRequest request;
};
std::vector<Planned> planMeasurements(Spool& spool, const std::vector<Rule>& rules, const NodeSettings& settings,
                                      double now, const Report& report);

// Takes up a spool after a stop: a series whose measurement had begun is
// Measured when its output folder is there (and, with a QA log, the log
// holds its run), its files synced and queued for forwarding; else Complete
// again (with its partners) to be measured anew, an output folder the log
// lacks removed first. Both repairs are reported.
void resumeSpool(Spool& spool, const NodeSettings& settings, const Report& report);

// Whether a measurement that failed did so for a reason of the system (a
// full disk, too many open files, the process killed from outside), to be
// tried again, rather than of its data.
bool failedForTheSystem(const MeasureOutcome& outcome, const std::string& out);

// The wait before the attempt-th retry (from 1): base, doubled after each,
// an hour at most.
double retryDelay(double base, int attempt);

// Flushes the folder at path, every file and folder in it, and the folders
// above it up to top, to the disk. False when one cannot be.
bool syncTree(const std::string& path, const std::string& top);

// Runs the node until stopRequested() (polled) says so; returns once the
// associations under way have finished and the running measurement has
// ended (passed SIGTERM). Raises NetworkError when the port cannot be
// opened, SpoolError or snr::IoError for a spool that cannot be used.
void runNode(const NodeSettings& settings, const std::vector<Rule>& rules, const Report& report,
             const std::function<bool()>& stopRequested);

}  // namespace node
