// SPDX-License-Identifier: Apache-2.0
#include "signal_hold.h"

namespace output {

namespace {

// The handler receives nothing but a signal number, so the record is static and shared by the
// whole process. Each new hold clears it, so two holds must not overlap.
volatile std::sig_atomic_t caughtSignal = 0;

void recordSignal(int signal) {
  if (caughtSignal == 0) caughtSignal = signal;
}

}  // namespace

SignalHold::SignalHold(Waits waits) {
  caughtSignal = 0;
  struct sigaction action {};
  action.sa_handler = recordSignal;
  // All signals are blocked while the handler runs, so a second one cannot come between its test
  // and its store.
  sigfillset(&action.sa_mask);
  action.sa_flags = waits == Waits::GoOn ? SA_RESTART : 0;
  for (std::size_t k = 0; k < std::size(kHeldSignals); ++k) {
    installed_[k] = false;
    if (::sigaction(kHeldSignals[k], nullptr, &previous_[k]) != 0) continue;
    if ((previous_[k].sa_flags & SA_SIGINFO) == 0 && previous_[k].sa_handler == SIG_IGN) continue;
    installed_[k] = ::sigaction(kHeldSignals[k], &action, nullptr) == 0;
  }
}

SignalHold::~SignalHold() {
  for (std::size_t k = 0; k < std::size(kHeldSignals); ++k) {
    if (installed_[k]) ::sigaction(kHeldSignals[k], &previous_[k], nullptr);
  }
  // Read once the old handlers are back, so a signal recorded during the loop above still counts.
  const int signal = caughtSignal;
  caughtSignal = 0;
  if (signal != 0) ::raise(signal);
}

int SignalHold::caught() { return caughtSignal; }

}  // namespace output
