// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <csignal>
#include <iterator>

namespace output {

// Holds SIGINT, SIGTERM and SIGHUP back while it lives: they are only
// recorded. A signal that whoever started us ignores (nohup, a background
// job) stays ignored. When the hold ends, the handling each had before is put
// back and a recorded signal is raised again with it, which by default ends
// the process with the status of that signal (128 + signal in a shell).
class SignalHold {
 public:
  // Whether a wait for a system call goes on after a signal (its caller
  // checks caught() between steps) or returns EINTR (its caller waits for
  // the signal too).
  enum class Waits { GoOn, Interrupted };

  explicit SignalHold(Waits waits);
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  ~SignalHold();

  // The first signal recorded since the hold began; 0 for none.
  static int caught();

  // In a forked copy of a process that holds the signals: puts back the
  // handling they had before the outermost hold, and forgets what was
  // recorded, so that the copy's own holds (and a signal's default action)
  // work as in a process of its own. The copy never ends the holds it
  // inherited.
  static void releaseInCopy();

 private:
  static constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[std::size(kHeldSignals)]{};
  bool installed_[std::size(kHeldSignals)] = {};
  SignalHold* outer_ = nullptr;  // the hold that was innermost when this one began
};

}  // namespace output
