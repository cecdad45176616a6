// SPDX-License-Identifier: Apache-2.0
#include "library_output.h"

#include <fcntl.h>
#include <unistd.h>

namespace input {

std::mutex& standardErrorLock() {
  static std::mutex lock;
  return lock;
}

LibraryOutputGuard::LibraryOutputGuard() : lock_(standardErrorLock()) {
  // The copy takes the lowest free descriptor from 3 up, so it cannot land on a closed standard
  // stream, and a program started meanwhile does not inherit it.
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0) return;  // nothing to put back: the libraries may then print
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
  // Descriptor 2 is a duplicate of its own by now.
  if (null >= 0) ::close(null);
}

LibraryOutputGuard::~LibraryOutputGuard() {
  if (saved_ < 0) return;
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

}  // namespace input
