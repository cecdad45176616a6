// SPDX-License-Identifier: Apache-2.0
// Preloaded into snrmap by the end-to-end tests (LD_PRELOAD), never part of
// the program: slows, fails and interrupts the file operations of its write
// phase, which begins when the first staging folder is made. Set by
// environment variables:
//
//   SNRMAP_SHIM_SIGNAL_AT=N:SIG  before the Nth file operation of the write
//                                phase, send signal SIG to the process
//   SNRMAP_SHIM_COUNT_FILE=PATH  at exit, write the number of file operations
//                                of the write phase into PATH
//   SNRMAP_SHIM_DELAY_US=US      sleep US microseconds before each of them
//   SNRMAP_SHIM_FULL_AFTER=BYTES the disk is full once BYTES have been written
//                                to files in the write phase
//   SNRMAP_SHIM_DENY=PATH        listing the folder PATH and making a staging
//                                folder in it are refused, as permission bits
//                                would refuse them (also for root)
//   SNRMAP_SHIM_SHARE=1          renames behave as on some network shares:
//                                no renaming without replacing (EINVAL), and
//                                no renaming of a folder over another (EEXIST)
//   SNRMAP_SHIM_NO_LINK=1        hard links are refused (EPERM), as on FAT
//   SNRMAP_SHIM_CHANGE=PATH      each time the file PATH is opened, in any
//                                phase, its time of change moves on a second,
//                                as if it had been written again
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Settings {
  long signalAt = 0;
  int signal = 0;
  const char* countFile = nullptr;
  long delayMicroseconds = 0;
  long long fullAfter = -1;
  std::string deny;
  bool share = false;
  bool noLink = false;
  bool change = false;
  dev_t changeDevice = 0;
  ino_t changeInode = 0;

  Settings() {
    if (const char* text = std::getenv("SNRMAP_SHIM_SIGNAL_AT")) std::sscanf(text, "%ld:%d", &signalAt, &signal);
    countFile = std::getenv("SNRMAP_SHIM_COUNT_FILE");
    if (const char* text = std::getenv("SNRMAP_SHIM_DELAY_US")) delayMicroseconds = std::atol(text);
    if (const char* text = std::getenv("SNRMAP_SHIM_FULL_AFTER")) fullAfter = std::atoll(text);
    if (const char* text = std::getenv("SNRMAP_SHIM_DENY")) deny = text;
    while (deny.size() > 1 && deny.back() == '/') deny.pop_back();
    share = std::getenv("SNRMAP_SHIM_SHARE") != nullptr;
    noLink = std::getenv("SNRMAP_SHIM_NO_LINK") != nullptr;
    struct stat file {};
    if (const char* text = std::getenv("SNRMAP_SHIM_CHANGE"); text != nullptr && ::stat(text, &file) == 0) {
      change = true;
      changeDevice = file.st_dev;
      changeInode = file.st_ino;
    }
  }
};

const Settings& settings() {
  static const Settings instance;
  return instance;
}

std::atomic<bool> writing{false};
std::atomic<long> operations{0};
std::atomic<long long> bytesWritten{0};

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// One file operation of the write phase.
void operation() {
  if (!writing) return;
  const long count = ++operations;
  const Settings& s = settings();
  if (count == s.signalAt && s.signal != 0) ::kill(::getpid(), s.signal);
  if (s.delayMicroseconds > 0) ::usleep(static_cast<useconds_t>(s.delayMicroseconds));
}

// Moves the time of change of the file just opened on, if it is the one.
int opened(int fd) {
  const Settings& s = settings();
  struct stat file {};
  if (fd >= 0 && s.change && ::fstat(fd, &file) == 0 && file.st_dev == s.changeDevice &&
      file.st_ino == s.changeInode) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {file.st_mtim.tv_sec + 1, file.st_mtim.tv_nsec}};
    ::futimens(fd, times);
  }
  return fd;
}

bool denied(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return !settings().deny.empty() && path == settings().deny;
}

std::string folderOf(const char* path) {
  const std::string text = path;
  const auto slash = text.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : text.substr(0, slash);
}

// A share that renames no folder over another.
bool refusedOnShare(int fromFolder, const char* from, int toFolder, const char* to) {
  struct stat source {};
  struct stat target {};
  return settings().share && ::fstatat(fromFolder, from, &source, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(source.st_mode) && ::fstatat(toFolder, to, &target, AT_SYMLINK_NOFOLLOW) == 0;
}

mode_t modeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

__attribute__((destructor)) void writeCount() {
  const char* path = settings().countFile;
  if (path == nullptr) return;
  static const auto realOpen = real<int (*)(const char*, int, ...)>("open");
  const int fd = realOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ::dprintf(fd, "%ld\n", operations.load());
  ::close(fd);
}

}  // namespace

extern "C" {

char* mkdtemp(char* pattern) {
  static const auto next = real<char* (*)(char*)>("mkdtemp");
  if (std::strstr(pattern, ".snrmap-") != nullptr) writing = true;
  operation();
  if (denied(folderOf(pattern))) {
    errno = EACCES;
    return nullptr;
  }
  return next(pattern);
}

DIR* opendir(const char* path) {
  static const auto next = real<DIR* (*)(const char*)>("opendir");
  if (denied(path)) {
    errno = EACCES;
    return nullptr;
  }
  return next(path);
}

int open(const char* path, int flags, ...) {
  static const auto next = real<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  operation();
  return opened(next(path, flags, mode));
}

// The same call as open where files have 64-bit offsets anyway.
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return open(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  operation();
  return opened(next(folder, path, flags, mode));
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > STDERR_FILENO && writing) {
    operation();
    const long long limit = settings().fullAfter;
    if (limit >= 0) {
      const long long room = limit - bytesWritten.load();
      if (room <= 0) {
        errno = ENOSPC;
        return -1;
      }
      if (static_cast<long long>(size) > room) size = static_cast<size_t>(room);
    }
    const ssize_t put = next(fd, data, size);
    if (put > 0) bytesWritten += put;
    return put;
  }
  return next(fd, data, size);
}

int mkdir(const char* path, mode_t mode) {
  static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
  operation();
  return next(path, mode);
}

int chmod(const char* path, mode_t mode) {
  static const auto next = real<int (*)(const char*, mode_t)>("chmod");
  operation();
  return next(path, mode);
}

int chown(const char* path, uid_t owner, gid_t group) {
  static const auto next = real<int (*)(const char*, uid_t, gid_t)>("chown");
  operation();
  return next(path, owner, group);
}

int flock(int fd, int operationKind) {
  static const auto next = real<int (*)(int, int)>("flock");
  operation();
  return next(fd, operationKind);
}

int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  operation();
  if (refusedOnShare(AT_FDCWD, from, AT_FDCWD, to)) {
    errno = EEXIST;
    return -1;
  }
  return next(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  static const auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  operation();
  if (settings().share && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  if (refusedOnShare(fromFolder, from, toFolder, to)) {
    errno = EEXIST;
    return -1;
  }
  return next(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("link");
  operation();
  if (settings().noLink) {
    errno = EPERM;
    return -1;
  }
  return next(from, to);
}

int unlink(const char* path) {
  static const auto next = real<int (*)(const char*)>("unlink");
  operation();
  return next(path);
}

int unlinkat(int folder, const char* path, int flags) {
  static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
  operation();
  return next(folder, path, flags);
}

int rmdir(const char* path) {
  static const auto next = real<int (*)(const char*)>("rmdir");
  operation();
  return next(path);
}

}  // extern "C"
