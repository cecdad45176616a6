// SPDX-License-Identifier: Apache-2.0
#include "signal_hold.h"

namespace output {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;
SignalHold* innermost = nullptr;  // holds are made and ended on one thread, innermost last

void recordSignal(int signal) {
  if (caughtSignal == 0) caughtSignal = signal;
}

}  // namespace

SignalHold::SignalHold(Waits waits) : outer_(innermost) {
  innermost = this;
  // A signal an outer hold has recorded is this one's too: it still ends
  // what this one holds, and then the outer's.
  if (outer_ == nullptr) caughtSignal = 0;
  struct sigaction action {};
  action.sa_handler = recordSignal;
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
  if (innermost == this) innermost = outer_;
  for (std::size_t k = 0; k < std::size(kHeldSignals); ++k) {
    if (installed_[k]) ::sigaction(kHeldSignals[k], &previous_[k], nullptr);
  }
  const int signal = caughtSignal;
  caughtSignal = 0;
  if (signal != 0) ::raise(signal);
}

int SignalHold::caught() { return caughtSignal; }

void SignalHold::releaseInCopy() {
  SignalHold* outermost = innermost;
  while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
  if (outermost != nullptr) {
    for (std::size_t k = 0; k < std::size(kHeldSignals); ++k) {
      if (outermost->installed_[k]) ::sigaction(kHeldSignals[k], &outermost->previous_[k], nullptr);
    }
  }
  for (SignalHold* hold = innermost; hold != nullptr; hold = hold->outer_) {
    for (bool& installed : hold->installed_) installed = false;
  }
  innermost = nullptr;
  caughtSignal = 0;
}

}  // namespace output
