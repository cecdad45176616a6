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
  double settle = 30;    // seconds without an instance before a series is complete
  double pairWait = 60;  // seconds a complete series waits for the partners its rule asks for
  // Measures one series, and waits for it: a run of snrmap's measurement of
  // request, into its OUTDIR (there whole once it succeeded, or not at all).
  // running holds the process it runs in meanwhile (0 otherwise), so that a
  // stop can pass SIGTERM on.
  std::function<MeasureOutcome(const measure::RunRequest& request, std::atomic<pid_t>& running)> measure;
};

// What the node tells its operator: a line about path (a series, a folder),
// a warning or a notice.
using Report = std::function<void(const std::string& path, const snr::messages::Text& reason, bool warning)>;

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
// Measured when its output folder is there, else Complete again (with its
// partners) to be measured anew.
void resumeSpool(Spool& spool);

// Runs the node until stopRequested() (polled) says so; returns once the
// associations under way have finished and the running measurement has
// ended (passed SIGTERM). Raises NetworkError when the port cannot be
// opened, SpoolError or snr::IoError for a spool that cannot be used.
void runNode(const NodeSettings& settings, const std::vector<Rule>& rules, const Report& report,
             const std::function<bool()>& stopRequested);

}  // namespace node
