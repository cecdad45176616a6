// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli_outcome.h"
#include "support/test_files.h"

extern char** environ;

// The built program run as a process of its own, with the fault shim
// (tests/cli/fault_shim.cpp) preloaded, which can slow, fail and interrupt
// its file operations; for the end-to-end tests of snrmap and its batch.
namespace cli {

using Env = std::vector<std::string>;  // NAME=value, on top of the test's own environment

struct Finished {
  int status;  // the exit status, or 128 + the signal that ended it, as a shell reports it
  std::string out;
  std::string err;
};

class Program {
 public:
  // stdoutPath: where standard output goes; empty for a file of its own.
  Program(const test_support::TempDir& io, const std::vector<std::string>& args, const Env& env = {},
          const std::string& cwd = "", const std::string& stdoutPath = "") {
    static int serial = 0;
    const std::string tag = std::to_string(++serial);
    outPath_ = stdoutPath.empty() ? io.file("stdout" + tag) : stdoutPath;
    errPath_ = io.file("stderr" + tag);

    std::vector<std::string> argv = {SNRMAP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    const auto setHere = [&env](const std::string& text) {
      for (const std::string& setting : env) {
        if (text.starts_with(setting.substr(0, setting.find('=') + 1))) return true;
      }
      return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!text.starts_with("LD_PRELOAD=") && !text.starts_with("ASAN_OPTIONS=") && !setHere(text)) {
        envp.push_back(text);
      }
    }
    envp.push_back(std::string("LD_PRELOAD=") + SNRMAP_FAULT_SHIM);
    // The shim comes before the sanitizer's runtime in an instrumented build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    envp.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                   "verify_asan_link_order=0");
    envp.insert(envp.end(), env.begin(), env.end());
    std::vector<char*> argvPointers, envpPointers;
    for (std::string& text : argv) argvPointers.push_back(text.data());
    for (std::string& text : envp) envpPointers.push_back(text.data());
    argvPointers.push_back(nullptr);
    envpPointers.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      // The signals as a terminal's foreground job has them, whatever the
      // test runner was started with.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
      const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      ::execve(argvPointers[0], argvPointers.data(), envpPointers.data());
      ::_exit(127);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (pid_ > 0) finish();
  }

  void kill(int signal) const { ::kill(pid_, signal); }

  // As finish, waiting at most limit; a program still running then is
  // killed, and the outcome says so (status 128 + SIGKILL).
  Finished finishWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
        return finish();
      }
      ::usleep(20000);
    }
    kill(SIGKILL);
    return finish();
  }

  Finished finish() {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    return {status, outPath_ == "/dev/full" ? "" : readText(outPath_), readText(errPath_)};
  }

 private:
  pid_t pid_ = -1;
  std::string outPath_;
  std::string errPath_;
};

// The staging folders of snrmap in folder.
inline std::vector<std::string> stagingIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    if (entry.path().filename().string().starts_with(".snrmap-")) found.push_back(entry.path());
  }
  return found;
}

// What the loser of two runs into one OUTDIR may say, whichever step it had
// reached when the winner's files appeared.
inline std::set<std::string> lostOutDirLines(const std::string& out) {
  return {"snrmap: " + out + ": no longer empty: another run wrote into it first\n",
          "snrmap: " + out + ": the output folder is not empty\n",
          "snrmap: " + out + ": the output folder is in use by another snrmap run\n"};
}

}  // namespace cli
