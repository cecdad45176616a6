// SPDX-License-Identifier: Apache-2.0
#include "forked_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
// A run's request travels in one message of at most this size.
constexpr std::size_t kMostRequestBytes = 65536;

// The server's answers: the process a run runs in, and how it ended.
struct Answer {
  char kind;  // 'S' started, 'E' ended
  int value;  // the process id, or the status waitpid gives
};

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The descriptor a server keeps its socket at, the first after the standard
// streams; it closes every other.
constexpr int kServerSocket = 3;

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

void sendAnswer(int socket, char kind, int value) {
  const Answer answer{kind, value};
  while (::send(socket, &answer, sizeof answer, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// Receives a request and the memory file its standard error goes to. False
// at the end (the maker has let the server go), or for a message that is no
// request (the maker is ours, so that cannot happen but for a fault).
bool receiveRequest(int socket, measure::RunRequest& request, int& errors) {
  std::vector<char> bytes(kMostRequestBytes);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  iovec part{bytes.data(), bytes.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  while ((got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return false;
  errors = -1;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      std::memcpy(&errors, CMSG_DATA(header), sizeof errors);
    }
  }
  std::optional<measure::RunRequest> decoded =
      measure::decodeRequest(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
  if (!decoded || errors < 0 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    if (errors >= 0) ::close(errors);
    return false;
  }
  request = std::move(*decoded);
  return true;
}

// Runs program with the standard streams of a run, the error stream into
// errors; returns its exit status.
int runHere(const RunProgram& program, const measure::RunRequest& request, int errors, int devNull) {
  ::dup2(errors, STDERR_FILENO);
  std::cout.clear();
  std::cerr.clear();
  int status = kExitFailed;
  try {
    status = program(request, std::cout, std::cerr);
  } catch (const std::exception& error) {
    // runRequest reports its own failures; this is a program's that did not.
    std::cerr << "snrmap: " << error.what() << "\n";
  }
  std::cout.flush();
  std::cerr.flush();
  ::dup2(devNull, STDERR_FILENO);
  return status;
}

// The server's side: it never returns.
[[noreturn]] void serve(int socket, const RunProgram& program, RunServer::Runs runs, pid_t maker) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != maker) ::_exit(kExitFailed);
  // Only its own end of its own socket: a copy that kept the maker's end of
  // another server's socket would keep that server from seeing its end.
  if (socket != kServerSocket) {
    if (::dup2(socket, kServerSocket) < 0) ::_exit(kExitFailed);
    socket = kServerSocket;
  }
  ::close_range(kServerSocket + 1, ~0U, 0);
  output::SignalHold::releaseInCopy();
  // A server that forks its runs holds the stop signals back for itself
  // (they are for the runs, and for its maker, which ends it); the runs
  // take them as they come.
  sigset_t none;
  sigemptyset(&none);
  sigset_t held = none;
  for (const int signal : kHeldSignals) sigaddset(&held, signal);
  ::sigprocmask(SIG_SETMASK, runs == RunServer::Runs::EachInFork ? &held : &none, nullptr);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) ::_exit(kExitFailed);
  ::dup2(devNull, STDIN_FILENO);
  ::dup2(devNull, STDOUT_FILENO);
  ::dup2(devNull, STDERR_FILENO);

  measure::RunRequest request;
  int errors = -1;
  while (receiveRequest(socket, request, errors)) {
    if (runs == RunServer::Runs::InServer) {
      sendAnswer(socket, 'S', ::getpid());
      const int status = runHere(program, request, errors, devNull);
      ::close(errors);
      sendAnswer(socket, 'E', W_EXITCODE(status & 0xff, 0));
      continue;
    }
    const pid_t server = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != server) ::_exit(kExitFailed);
      ::close(socket);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::_exit(runHere(program, request, errors, devNull));
    }
    ::close(errors);
    if (pid < 0) {
      sendAnswer(socket, 'E', W_EXITCODE(kExitFailed, 0));
      continue;
    }
    sendAnswer(socket, 'S', pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      status = W_EXITCODE(kExitFailed, 0);
      break;
    }
    sendAnswer(socket, 'E', status);
  }
  ::_exit(kExitDone);
}

}  // namespace

int runMeasurement(const measure::RunRequest& request, std::ostream& out, std::ostream& err) {
  return runRequest(request, out, err, false);
}

RunServer::RunServer(RunProgram program, Runs runs) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
    throw snr::ioErrorFromErrno(errno, "snrmap");
  }
  // What this process's streams hold is written once, by this process.
  std::cout.flush();
  std::cerr.flush();
  const pid_t maker = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(sockets[0]);
    serve(sockets[1], program, runs, maker);
  }
  const int error = errno;
  ::close(sockets[1]);
  if (pid_ < 0) {
    ::close(sockets[0]);
    throw snr::ioErrorFromErrno(error, "snrmap");
  }
  socket_ = sockets[0];
}

RunServer::~RunServer() {
  if (running_ && alive_) ::kill(pid_, SIGKILL);
  ::close(socket_);
  if (errors_ >= 0) ::close(errors_);
  if (alive_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void RunServer::start(const measure::RunRequest& request) {
  if (!alive_) throw snr::ioErrorFromErrno(ESRCH, "snrmap");
  const std::string bytes = measure::encodeRequest(request);
  if (bytes.size() > kMostRequestBytes) throw snr::ioErrorFromErrno(E2BIG, "snrmap");
  const int errors = ::memfd_create("snrmap-run-stderr", MFD_CLOEXEC);
  if (errors < 0) throw snr::ioErrorFromErrno(errno, "snrmap");
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &errors, sizeof errors);
  ssize_t sent = 0;
  while ((sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (sent < 0) {
    const int error = errno;
    ::close(errors);
    if (error == EPIPE || error == ECONNRESET) {
      // The server has gone: it is waited for here, as collect would.
      alive_ = false;
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    throw snr::ioErrorFromErrno(error, "snrmap");
  }
  errors_ = errors;
  running_ = true;
  runningPid_ = 0;
}

RunOutcome RunServer::ended(int status) {
  RunOutcome outcome;
  if (errors_ >= 0) {
    outcome.errors = readAll(errors_);
    ::close(errors_);
    errors_ = -1;
  }
  running_ = false;
  runningPid_ = 0;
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

std::optional<RunOutcome> RunServer::collect(bool wait) {
  while (running_) {
    Answer answer{};
    const ssize_t got = ::recv(socket_, &answer, sizeof answer, wait ? 0 : MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) {
      if (!wait) return std::nullopt;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (got != static_cast<ssize_t>(sizeof answer)) {
      // The server has gone: the run ended with it.
      alive_ = false;
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0) {
        if (errno == EINTR) continue;
        status = W_EXITCODE(kExitFailed, 0);
        break;
      }
      return ended(status);
    }
    if (answer.kind == 'S') {
      runningPid_ = answer.value;
      continue;
    }
    return ended(answer.value);
  }
  return std::nullopt;
}

RunOutcome RunServer::run(const measure::RunRequest& request, std::atomic<pid_t>& running) {
  start(request);
  while (true) {
    pollfd ready{socket_, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
      // Cannot wait by poll: wait in recv instead.
      std::optional<RunOutcome> outcome = collect(true);
      running = 0;
      return outcome ? *outcome : ended(W_EXITCODE(kExitFailed, 0));
    }
    std::optional<RunOutcome> outcome = collect(false);
    running = runningPid_;
    if (outcome) {
      running = 0;
      return *outcome;
    }
  }
}

}  // namespace cli
