// SPDX-License-Identifier: Apache-2.0
#include "forked_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <iostream>
#include <utility>

#include "common/errors.h"
#include "common/file_io.h"
#include "exit_status.h"
#include "output/signal_hold.h"
#include "snrmap.h"

namespace cli {

namespace messages = snr::messages;

namespace {

// What a failing run wrote to standard error is reported up to this size.
constexpr std::size_t kMaxErrorBytes = 16384;

std::string readAll(int fd) {
  std::string text;
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  char chunk[4096];
  while (text.size() < kMaxErrorBytes) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (text.size() > kMaxErrorBytes) text.resize(kMaxErrorBytes);
  return text;
}

// The copy's side: it becomes a process of its own, runs, and ends.
[[noreturn]] void runInCopy(pid_t parent, int errors, int devNull, const std::vector<std::string>& arguments,
                            const RunProgram& run) {
  // Ended with its parent, so that no run writes on after the batch or the
  // node that started it was killed outright.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(kExitFailed);
  output::SignalHold::releaseInCopy();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::dup2(devNull, STDIN_FILENO);
  ::dup2(devNull, STDOUT_FILENO);
  ::dup2(errors, STDERR_FILENO);
  ::close(devNull);
  ::close(errors);
  int status = kExitFailed;
  try {
    status = run(arguments, std::cout, std::cerr);
  } catch (const std::exception& error) {
    // runSnrmap reports its own failures; this is a runner's.
    std::cerr << "snrmap: " << error.what() << "\n";
  }
  std::cout.flush();
  std::cerr.flush();
  // Not exit(): the parent's objects (its staging folder, its open log)
  // are the parent's to end.
  ::_exit(status);
}

}  // namespace

int runMeasurement(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  return runSnrmap(arguments, out, err, false);
}

ForkedRun::ForkedRun(const std::vector<std::string>& arguments, const RunProgram& run) {
  errors_ = ::memfd_create("snrmap-run-stderr", MFD_CLOEXEC);
  if (errors_ < 0) throw snr::ioErrorFromErrno(errno, "snrmap");
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    const int error = errno;
    ::close(errors_);
    throw snr::ioErrorFromErrno(error, "/dev/null");
  }
  // What the parent's streams hold is written once, by the parent.
  std::cout.flush();
  std::cerr.flush();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) runInCopy(parent, errors_, devNull, arguments, run);
  const int error = errno;
  ::close(devNull);
  if (pid_ < 0) {
    ::close(errors_);
    throw snr::ioErrorFromErrno(error, "snrmap");
  }
}

ForkedRun::ForkedRun(ForkedRun&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), errors_(std::exchange(other.errors_, -1)) {}

ForkedRun& ForkedRun::operator=(ForkedRun&& other) noexcept {
  if (this != &other) {
    if (errors_ >= 0) ::close(errors_);
    pid_ = std::exchange(other.pid_, -1);
    errors_ = std::exchange(other.errors_, -1);
  }
  return *this;
}

ForkedRun::~ForkedRun() {
  if (errors_ >= 0) ::close(errors_);
}

RunOutcome ForkedRun::outcome(int status) const {
  RunOutcome outcome;
  if (errors_ >= 0) outcome.errors = readAll(errors_);
  outcome.done = WIFEXITED(status) && WEXITSTATUS(status) == kExitDone;
  if (outcome.done) return outcome;
  if (WIFEXITED(status)) {
    outcome.failure = messages::exitedWith(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    outcome.failure = messages::endedBySignal(WTERMSIG(status));
  } else {
    outcome.failure = messages::ended();
  }
  return outcome;
}

RunOutcome ForkedRun::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno == EINTR) continue;
    RunOutcome lost;  // waited for elsewhere: how it ended is not known
    lost.failure = messages::ended();
    return lost;
  }
  return outcome(status);
}

}  // namespace cli
