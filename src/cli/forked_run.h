// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages.h"

// Measurements in forked copies of this process. A copy starts with what the
// parent has loaded (libraries, the data dictionary, the program's
// start-up), so a run costs its own work only; and it is still a process of
// its own, so a run that crashes, runs out of memory or is killed ends alone
// and takes nothing of the others with it.
namespace cli {

// What a run does in its copy: the arguments of snrmap after its name, and
// the streams it writes to; returns the exit status.
using RunProgram = std::function<int(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)>;

// A run's exit status, as snrmap itself measures (runSnrmap).
int runMeasurement(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// How a run ended.
struct RunOutcome {
  bool done = false;            // exited with status 0
  snr::messages::Text failure;  // how it ended otherwise
  std::string errors;           // what it wrote to standard error, up to 16 KiB
};

// One run under way.
class ForkedRun {
 public:
  // Starts run(arguments) in a forked copy of this process: standard input
  // and output /dev/null, standard error kept in memory, no signal blocked,
  // SIGINT, SIGTERM and SIGHUP handled as before any output::SignalHold
  // held them, and SIGTERM sent to it when this process ends. The copy ends
  // with run's status and never returns here. Fork only from a process with
  // a single thread: a copy of a process with others could find a lock held
  // by a thread it does not have. Raises snr::IoError when it cannot start.
  ForkedRun(const std::vector<std::string>& arguments, const RunProgram& run);
  ForkedRun(ForkedRun&& other) noexcept;
  ForkedRun& operator=(ForkedRun&& other) noexcept;
  ForkedRun(const ForkedRun&) = delete;
  ForkedRun& operator=(const ForkedRun&) = delete;
  ~ForkedRun();

  pid_t pid() const { return pid_; }

  // How it ended, from the status waitpid gave for it.
  RunOutcome outcome(int status) const;

  // Waits for it to end (going on after signals) and says how it ended.
  RunOutcome wait();

 private:
  pid_t pid_ = -1;
  int errors_ = -1;  // a memory file holding its standard error
};

}  // namespace cli
