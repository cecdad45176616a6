// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>
#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/messages.h"
#include "measure/request.h"

// Measurements in forked copies of this process. A copy starts with what the
// parent has loaded (libraries, the data dictionary, the program's
// start-up), so a run costs its own work only; and it is a process of its
// own, so a run that crashes, runs out of memory or is killed ends alone and
// takes nothing of its parent or of the other runs with it.
namespace cli {

// What a run does: the request it is given, and the streams it writes to;
// returns the exit status.
using RunProgram = std::function<int(const measure::RunRequest& request, std::ostream& out, std::ostream& err)>;

// snrmap's measurement of a request (runRequest), as a run.
int runMeasurement(const measure::RunRequest& request, std::ostream& out, std::ostream& err);

// How a run ended.
struct RunOutcome {
  bool done = false;            // exited with status 0
  snr::messages::Text failure;  // how it ended otherwise
  std::string errors;           // what it wrote to standard error, up to 16 KiB
};

// A process forked from this one that runs what it is given, one run after
// another: in itself (InServer), so that a run finds the memory the last one
// freed, or each in a fork of its own (EachInFork), so that nothing a run
// does can end the server. Every run has standard input and output
// /dev/null, its standard error kept in memory, no signal blocked, and
// SIGINT, SIGTERM and SIGHUP handled as before any output::SignalHold held
// them in the process that made the server. The server ends when its maker
// lets it go or ends (it is sent SIGKILL then; a run in a fork of its own is
// sent SIGTERM when the server goes).
//
// Make it while the process has one thread: a copy of a process with others
// could find a lock held by a thread it does not have. Its calls belong to
// one thread at a time.
class RunServer {
 public:
  enum class Runs { InServer, EachInFork };

  // Forks the server. Raises snr::IoError when it cannot.
  RunServer(RunProgram program, Runs runs);
  RunServer(const RunServer&) = delete;
  RunServer& operator=(const RunServer&) = delete;
  // Ends the server (SIGKILL while a run is under way) and waits for it.
  ~RunServer();

  // The server's process.
  pid_t pid() const { return pid_; }
  // Readable once the run under way has ended, or the server has.
  int socket() const { return socket_; }
  bool busy() const { return running_; }
  // Whether the server still runs (as far as its answers tell).
  bool alive() const { return alive_; }

  // Gives the server a run: the request travels whole (encodeRequest). Raises
  // snr::IoError when it cannot (the server has gone, or no memory file can
  // be made).
  void start(const measure::RunRequest& request);

  // The process the run under way runs in, once the server has said (0
  // before): the server's own for InServer.
  pid_t runningPid() const { return runningPid_; }

  // Takes the server's answers as far as they have come (blocking until one
  // comes when wait); returns the outcome once the run has ended. A server
  // that ended during the run is waited for, and its end is the run's.
  std::optional<RunOutcome> collect(bool wait);

  // Starts request and waits for its end; running holds the process it runs
  // in meanwhile (0 otherwise), so that a stop can pass a signal on.
  RunOutcome run(const measure::RunRequest& request, std::atomic<pid_t>& running);

 private:
  RunOutcome ended(int status);

  pid_t pid_ = -1;
  int socket_ = -1;
  int errors_ = -1;  // the run's standard error: a memory file
  bool running_ = false;
  bool alive_ = true;
  pid_t runningPid_ = 0;
};

}  // namespace cli
