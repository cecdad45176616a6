// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <mutex>

namespace input {

// The codec libraries beneath the DICOM and NIfTI libraries print their own
// diagnostics on the standard error stream, which belongs to the program:
// snrmap must show nothing there but its own messages. While a guard lives,
// file descriptor 2 points to /dev/null; it is put back when the guard goes.
// The guard holds standardErrorLock(), which the program's own writers to
// standard error take too, so that no message of ours is ever swallowed.
class LibraryOutputGuard {
 public:
  LibraryOutputGuard();
  ~LibraryOutputGuard();
  LibraryOutputGuard(const LibraryOutputGuard&) = delete;
  LibraryOutputGuard& operator=(const LibraryOutputGuard&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
  int saved_ = -1;
};

std::mutex& standardErrorLock();

}  // namespace input
