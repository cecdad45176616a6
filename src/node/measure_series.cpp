// SPDX-License-Identifier: Apache-2.0
#include "measure_series.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include "common/errors.h"
#include "common/file_io.h"

// Builds the command line for one measurement, runs the program in a forked child and turns its
// exit status into a MeasureOutcome. The child's standard error goes to an anonymous memory file
// that the parent reads back after waitpid, so nobody has to drain a pipe while the child runs.
// The caller lends an atomic pid, set while the child is waited for, through which another thread
// can signal it.
extern char** environ;

namespace node {

namespace messages = snr::messages;

namespace {

messages::Text ioText(int number, const std::string& path) {
  const snr::IoError error = snr::ioErrorFromErrno(number, path);
  return {error.english(), error.what()};
}

constexpr std::size_t kMaxErrorBytes = 16384;

// Rewinds first because the child's writes moved the file offset, which fd shares with the
// descriptor the child inherited. A failed seek gives empty text; a failed read keeps what came
// before it.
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
  // The size is tested before each read, so short reads can overshoot: 16000 bytes held plus a
  // chunk of 4096 makes 20096, cut here to 16384.
  if (text.size() > kMaxErrorBytes) text.resize(kMaxErrorBytes);
  return text;
}

}  // namespace

std::vector<std::string> measurementArguments(const Measurement& measurement, const Features& features) {
  std::vector<std::string> arguments = {measurement.method};
  arguments.insert(arguments.end(), measurement.inputs.begin(), measurement.inputs.end());
  if (!measurement.inputsPI.empty()) {
    arguments.push_back("--pi");
    arguments.insert(arguments.end(), measurement.inputsPI.begin(), measurement.inputsPI.end());
    arguments.insert(arguments.end(), {"--r", measurement.r});
  }
  if (!measurement.roi.empty() && (measurement.roi != "auto" || features.roiAuto)) {
    arguments.insert(arguments.end(), {"--roi", measurement.roi});
  }
  if (measurement.report) arguments.push_back("--report");
  if (measurement.dicom && features.dicom) arguments.push_back("--dicom");
  arguments.insert(arguments.end(), {"--out", measurement.outDir});
  if (!measurement.logPath.empty()) arguments.insert(arguments.end(), {"--log", measurement.logPath});
  return arguments;
}

MeasureOutcome measureSeries(const std::string& program, const Measurement& measurement, const Features& features,
                             std::atomic<pid_t>& running) {
  MeasureOutcome outcome;
  std::vector<std::string> arguments = measurementArguments(measurement, features);
  arguments.insert(arguments.begin(), "snrmap");
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, which must not change until execve.
  // Building them before fork spares the child allocations, which could deadlock in a process with
  // several threads.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const int errors = ::memfd_create("snrmap-listen-stderr", MFD_CLOEXEC);
  if (errors < 0) {
    outcome.failure = messages::cannotStart(program, ioText(errno, program));
    return outcome;
  }
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = ::getpid();
  // fork rather than posix_spawn: the child asks to be ended with the node,
  // so that a node killed outright leaves no run that writes on.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the node died before prctl took effect, no signal would come; the changed parent pid
    // reveals that case.
    if (::getppid() != parent) ::_exit(127);
    // A signal mask survives fork and execve, so a SIGTERM blocked in the calling thread would
    // stay blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(errors, STDERR_FILENO);
    ::execve(program.c_str(), argv.data(), environ);
    ::_exit(127);
  }
  // Saved at once because close may overwrite errno.
  const int forkError = errno;
  if (devNull >= 0) ::close(devNull);
  if (pid < 0) {
    ::close(errors);
    outcome.failure = messages::cannotStart(program, ioText(forkError, program));
    return outcome;
  }
  running = pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  running = 0;
  outcome.errors = readAll(errors);
  ::close(errors);
  // A program that could not be executed also arrives here, as exit status 127 from the child.
  outcome.done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!outcome.done) {
    if (WIFEXITED(status))
      outcome.failure = messages::exitedWith(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
      outcome.failure = messages::endedBySignal(WTERMSIG(status));
    else
      outcome.failure = messages::ended();
  }
  return outcome;
}

}  // namespace node
