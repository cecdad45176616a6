// SPDX-License-Identifier: Apache-2.0
#include "logged_move.h"

#include <mutex>

#include "input/library_output.h"

namespace cli {

// Wraps the move between a pending append and a commit: log failures come back as the return
// value, while the move's own errors propagate.
std::optional<qa::QaLogError> moveLogged(
    const std::string& logPath,
    const std::function<std::vector<std::int64_t>(std::vector<snr::messages::Text>& repaired)>& appendPending,
    const std::function<void()>& move, std::ostream& err, Language language) {
  if (logPath.empty()) {
    move();
    return std::nullopt;
  }
  std::vector<std::int64_t> pending;
  std::optional<qa::QaLogError> failure;
  std::vector<snr::messages::Text> repaired;
  try {
    pending = appendPending(repaired);
  } catch (const qa::QaLogError& error) {
    failure = error;
  }
  {
    // This scope releases the lock before move runs; lines put in repaired before a failed append
    // are still printed.
    const std::lock_guard<std::mutex> lock(input::standardErrorLock());
    for (const snr::messages::Text& line : repaired) err << warningLine(logPath, line, language) << "\n";
    err << std::flush;
  }
  try {
    move();
  } catch (...) {
    // Swallowed so that the rethrow below carries the move's error, not the log's.
    try {
      qa::dropPendingRuns(logPath, pending);
    } catch (const qa::QaLogError&) {
    }
    throw;
  }
  // After a failed append pending is still empty, leaving nothing to commit.
  if (failure) return failure;
  try {
    qa::commitPendingRuns(logPath, pending);
  } catch (const qa::QaLogError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace cli
