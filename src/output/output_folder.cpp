// SPDX-License-Identifier: Apache-2.0
#include "output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/messages.h"
#include "signal_hold.h"

namespace output {

namespace {

// Staging folders have a short name of their own, never one made from
// OUTDIR's, so that an OUTDIR name as long as the file system allows works.
// Inside: the lock file, held locked for the life of the run, and the result
// folder that becomes OUTDIR.
constexpr char kStagingPrefix[] = ".snrmap-";
constexpr std::size_t kStagingNameLength = sizeof kStagingPrefix - 1 + 6;  // mkdtemp's six characters
constexpr char kLockName[] = "snrmap.lock";
constexpr char kResultName[] = "out";

// An empty staging folder without its lock file is being set up this very
// moment, or was left by a run killed in that moment; once it has not
// changed for this long, it is the latter.
constexpr std::time_t kUnlockedStagingSeconds = 60;

std::string childPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// --- Signals ---------------------------------------------------------------
//
// A signal handler may call only a few async-signal-safe functions, and the
// staging folder is removed with ordinary code. So the handler only records
// the signal, and the writing checks for it between its steps (before and
// after each file and each move) and unwinds with Interrupted, which removes
// the staging folder on the way. The handler is installed with SA_RESTART,
// so a system call under way completes and a step is never left half done.
// A signal waits at most for one file to be written.

OutputError notAFolder(const std::string& path) { return OutputError(path, snr::messages::notAFolder()); }

class Interrupted : public OutputError {
 public:
  explicit Interrupted(int signal) : OutputError({}, snr::messages::interrupted(signal)) {}
};

// Raises Interrupted once a signal held back has come.
void checkSignals() {
  if (const int signal = SignalHold::caught(); signal != 0) throw Interrupted(signal);
}

// --- Staging folders -------------------------------------------------------

class StagingFolder {
 public:
  // A private staging folder in folder, with its lock taken and an empty
  // result folder; nullptr with errno set when folder takes no new entry.
  static std::unique_ptr<StagingFolder> make(const std::string& folder) {
    std::string path = childPath(folder, std::string(kStagingPrefix) + "XXXXXX");
    if (::mkdtemp(path.data()) == nullptr) return nullptr;
    std::unique_ptr<StagingFolder> staging(new StagingFolder(path));
    // The lock file gets its name only once it is locked: another run that
    // found it named but not yet locked would take the folder for one a
    // killed run left, and remove it.
    const std::string unnamed = childPath(path, std::string(kLockName) + "-new");
    staging->lock_ = ::open(unnamed.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (staging->lock_ < 0 || ::flock(staging->lock_, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(unnamed.c_str(), childPath(path, kLockName).c_str()) != 0 ||
        ::mkdir(staging->resultPath().c_str(), 0777) != 0) {
      throw snr::ioErrorFromErrno(errno, staging->resultPath());
    }
    return staging;
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  // Removes the folder with what is left in it, the lock still held so that
  // no other run takes the folder for a stale one meanwhile.
  ~StagingFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (lock_ >= 0) ::close(lock_);
  }
  // Where the results are written; renamed away on success.
  std::string resultPath() const { return childPath(path_, kResultName); }

 private:
  explicit StagingFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
  int lock_ = -1;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isStagingName(const std::string& name) {
  return name.size() == kStagingNameLength && name.starts_with(kStagingPrefix);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in folder, without "." and "..".
std::vector<std::string> folderEntries(const std::string& folder) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) throw snr::ioErrorFromErrno(errno, folder);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) throw snr::ioErrorFromErrno(errno, folder);
  return names;
}

enum class Staging {
  Gone,     // removed, or no longer there
  Running,  // locked by a run that is going on, or being set up
  Foreign,  // another user's, or not a staging folder after all
};

// Removes the staging folder name in folder when the run that made it has
// ended: its lock can be taken, or it never got one, is empty and has not
// changed for a while. Only our own folders are removed.
Staging removeIfStale(const std::string& folder, const std::string& name) {
  const std::string path = childPath(folder, name);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Staging::Gone;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return Staging::Foreign;
  const std::string lockPath = childPath(path, kLockName);
  snr::FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (lock.get() < 0) {
    if (errno != ENOENT) return Staging::Foreign;
    if (std::time(nullptr) - info.st_mtime <= kUnlockedStagingSeconds) return Staging::Running;
    // A run killed before its lock got its name leaves the unnamed one, and
    // nothing else; other content without a lock is none of ours and stays.
    ::unlink(childPath(path, std::string(kLockName) + "-new").c_str());
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT ? Staging::Gone : Staging::Foreign;
  }
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return Staging::Running;
  // Taken: the owner has ended. The lock file must still be the one at the
  // path, not one that its owner removed on the way out.
  struct stat held {};
  struct stat current {};
  if (::fstat(lock.get(), &held) != 0 || ::lstat(lockPath.c_str(), &current) != 0 || !sameFile(held, current)) {
    return Staging::Gone;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  return Staging::Gone;
}

// What is in folder once the stale staging folders are removed (as far as
// they can be), apart from one called keep.
struct FolderContent {
  bool running = false;  // a staging folder of a run that is going on
  bool other = false;    // anything else
};

FolderContent sweepStaging(const std::string& folder, const std::string& keep = "") {
  FolderContent content;
  std::vector<std::string> names;
  try {
    names = folderEntries(folder);
  } catch (const snr::IoError&) {
    return content;  // nothing to sweep where nothing can be listed
  }
  for (const std::string& name : names) {
    if (name == keep) continue;
    const Staging state = isStagingName(name) ? removeIfStale(folder, name) : Staging::Foreign;
    if (state == Staging::Running) content.running = true;
    if (state == Staging::Foreign) content.other = true;
  }
  return content;
}

// --- OUTDIR ----------------------------------------------------------------

// outDir as a folder name inside a parent folder.
struct Target {
  std::string given;   // as the command line has it
  std::string parent;  // the folder that holds (or is to hold) it
  std::string name;
  bool exists = false;
  struct stat info {};  // when it exists

  std::string path() const { return childPath(parent, name); }
};

void splitPath(const std::string& path, std::string& parent, std::string& name) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    parent = ".";
    name = path;
  } else {
    parent = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

Target resolveTarget(const std::string& outDir) {
  Target target;
  target.given = outDir;
  std::string dir = outDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (::stat(dir.c_str(), &target.info) == 0) {
    if (!S_ISDIR(target.info.st_mode)) throw notAFolder(outDir);
    target.exists = true;
    // Through a link, or as "." or "..", the folder lives elsewhere than its
    // name says; the results go where it lives.
    const std::unique_ptr<char, FreeDeleter> real(::realpath(dir.c_str(), nullptr));
    if (!real) throw snr::ioErrorFromErrno(errno, dir);
    splitPath(real.get(), target.parent, target.name);
    if (target.name.empty()) target.name = ".";  // the root folder
    return target;
  }
  if (errno == ENAMETOOLONG) {
    throw OutputError(outDir, snr::messages::nameTooLong());
  }
  if (errno != ENOENT) throw snr::ioErrorFromErrno(errno, dir);
  splitPath(dir, target.parent, target.name);
  struct stat parent {};
  if (::stat(target.parent.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) {
    throw snr::IoError::fromCode(snr::IoError::kPathNotFound);
  }
  if (target.name == "." || target.name == "..") throw notAFolder(outDir);
  return target;
}

// Whether a new folder may take the place of the existing empty OUTDIR
// without anyone noticing but by its content.
bool mayReplace(const Target& target) {
  // Another user's folder stays, and with it its owner.
  if (target.info.st_uid != ::geteuid()) return false;
  // A mount point (or the root) cannot be renamed over.
  struct stat parent {};
  if (::stat(target.parent.c_str(), &parent) != 0 || parent.st_dev != target.info.st_dev ||
      sameFile(parent, target.info)) {
    return false;
  }
  // The working folder of this run, and most likely of the shell that
  // started it, which would be left in a removed folder.
  struct stat working {};
  if (::stat(".", &working) == 0 && sameFile(working, target.info)) return false;
  // Access control lists would not carry over to the new folder.
  const std::string path = target.path();
  for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"}) {
    if (::getxattr(path.c_str(), acl, nullptr, 0) >= 0) return false;
  }
  return true;
}

// Makes the sub-folders that name holds ("series/PI" of "series/PI/1.dcm")
// inside folder, as far as they are not there yet.
void makeSubFolders(const std::string& folder, const std::string& name) {
  for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string path = childPath(folder, name.substr(0, slash));
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) throw snr::ioErrorFromErrno(errno, path);
  }
}

// Writes the files into folder. A failure is reported about the file in
// OUTDIR (given as the user gave it) that it was to become, not about the
// hidden staging folder.
void writeFiles(const std::string& folder, const std::vector<OutputFile>& files, const std::string& given) {
  for (const OutputFile& file : files) {
    checkSignals();
    makeSubFolders(folder, file.name);
    try {
      file.write(childPath(folder, file.name));
    } catch (snr::AppError& error) {
      error.setPath(childPath(given, file.name));
      throw;
    }
  }
  checkSignals();
}

// What the files put directly into the result folder: the files themselves
// and the first sub-folder of those in sub-folders, each once, in order.
std::vector<std::string> topLevelNames(const std::vector<OutputFile>& files) {
  std::vector<std::string> names;
  for (const OutputFile& file : files) {
    const std::string name = file.name.substr(0, file.name.find('/'));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

[[noreturn]] void raiseTaken(const Target& target) { throw OutputError(target.given, snr::messages::noLongerEmpty()); }

// A staging folder beside OUTDIR, whose result folder has the permissions
// and group of an existing OUTDIR it is to replace. Returns null, having
// changed nothing, where an existing OUTDIR cannot be replaced that way.
std::unique_ptr<StagingFolder> stageBeside(const Target& target) {
  std::unique_ptr<StagingFolder> staging = StagingFolder::make(target.parent);
  if (!staging) {
    if (target.exists && (errno == EACCES || errno == EPERM || errno == EROFS)) return nullptr;
    throw snr::ioErrorFromErrno(errno, target.path());
  }
  if (target.exists) {
    // The replacement keeps the permissions and group of the folder the
    // user made.
    const std::string result = staging->resultPath();
    struct stat made {};
    if (::chmod(result.c_str(), target.info.st_mode & 07777) != 0 || ::stat(result.c_str(), &made) != 0) {
      throw snr::ioErrorFromErrno(errno, result);
    }
    if (made.st_gid != target.info.st_gid && ::chown(result.c_str(), static_cast<uid_t>(-1), target.info.st_gid) != 0) {
      return nullptr;
    }
  }
  return staging;
}

// Renames the complete result folder, staged beside OUTDIR, to OUTDIR.
// Returns false, having changed nothing, where an existing OUTDIR cannot be
// replaced that way.
bool renameToTarget(const Target& target, const std::string& result) {
  const std::string path = target.path();
  if (!target.exists) {
    if (::renameat2(AT_FDCWD, result.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EEXIST: the name was taken meanwhile, by another run's results or an
    // empty folder; the rename below replaces only the latter. EINVAL,
    // ENOSYS, EPERM: the file system (or a container's system call filter)
    // cannot rename without replacing, and the rename below never replaces
    // a folder that holds anything either.
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS && errno != EPERM) {
      throw snr::ioErrorFromErrno(errno, path);
    }
  }
  if (::rename(result.c_str(), path.c_str()) == 0) return true;
  if (errno == ENOTEMPTY || errno == EEXIST) {
    // Some network file systems refuse to rename over any folder, empty or
    // not: an OUTDIR that is still empty is filled in place instead.
    std::error_code unreadable;
    if (target.exists && std::filesystem::is_empty(path, unreadable) && !unreadable) return false;
    raiseTaken(target);
  }
  if (errno == ENOTDIR) throw notAFolder(target.given);
  if (target.exists && (errno == EXDEV || errno == EBUSY || errno == EPERM || errno == EACCES)) return false;
  throw snr::ioErrorFromErrno(errno, path);
}

// Stages beside OUTDIR and renames the complete result folder to OUTDIR.
// Returns false, having changed nothing, where an existing OUTDIR cannot be
// replaced that way.
bool stageBesideAndRename(const Target& target, const std::vector<OutputFile>& files) {
  const std::unique_ptr<StagingFolder> staging = stageBeside(target);
  if (!staging) return false;
  writeFiles(staging->resultPath(), files, target.given);
  return renameToTarget(target, staging->resultPath());
}

// Moves from to the new name to, never replacing a file that is there.
void moveWithoutReplacing(const std::string& from, const std::string& to, const Target& target) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) raiseTaken(target);
  if (errno != EINVAL && errno != ENOSYS && errno != EPERM) throw snr::ioErrorFromErrno(errno, to);
  // A file system that cannot rename without replacing: a hard link fails
  // on a name that is taken.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return;
  }
  if (errno == EEXIST) raiseTaken(target);
  if (errno != EPERM && errno != EOPNOTSUPP) throw snr::ioErrorFromErrno(errno, to);
  // Nor hard links (FAT, some network shares): look, then rename; only a
  // file that appears in between can be replaced.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) raiseTaken(target);
  if (::rename(from.c_str(), to.c_str()) != 0) throw snr::ioErrorFromErrno(errno, to);
}

// Moves the entries names of the folder from into OUTDIR one by one, a
// sub-folder as a whole; on failure what was moved so far is removed again.
void moveEntriesInto(const Target& target, const std::string& from, const std::vector<std::string>& names) {
  const std::string dir = target.path();
  std::vector<std::string> moved;
  try {
    for (const std::string& name : names) {
      checkSignals();
      const std::string to = childPath(dir, name);
      moveWithoutReplacing(childPath(from, name), to, target);
      moved.push_back(to);
    }
  } catch (...) {
    std::error_code ignored;
    for (const std::string& path : moved) std::filesystem::remove_all(path, ignored);
    throw;
  }
}

// Stages inside OUTDIR and moves the files into it one by one, a sub-folder
// as a whole; on failure what was moved so far is removed again.
void stageInsideAndMove(const Target& target, const std::vector<OutputFile>& files) {
  const std::string dir = target.path();
  const std::unique_ptr<StagingFolder> staging = StagingFolder::make(dir);
  if (!staging) throw snr::ioErrorFromErrno(errno, childPath(dir, kStagingPrefix));
  writeFiles(staging->resultPath(), files, target.given);
  moveEntriesInto(target, staging->resultPath(), topLevelNames(files));
}

}  // namespace

namespace {

void checkOutputFolderNamed(const std::string& outDir) {
  const Target target = resolveTarget(outDir);
  sweepStaging(target.parent, target.name);
  if (!target.exists) return;
  const std::string dir = target.path();
  // Listed once more, so that a folder that cannot be listed is an error.
  folderEntries(dir);
  const FolderContent content = sweepStaging(dir);
  if (content.other) throw OutputError(outDir, snr::messages::folderNotEmpty());
  if (content.running) {
    throw OutputError(outDir, snr::messages::folderInUse());
  }
}

}  // namespace

void checkOutputFolder(const std::string& outDir) {
  try {
    checkOutputFolderNamed(outDir);
  } catch (snr::AppError& error) {
    if (error.path().empty()) error.setPath(outDir);
    throw;
  }
}

void writeOutputFolder(const std::string& outDir, const std::vector<OutputFile>& files) {
  // Before any staging folder: the hold ends, and raises a signal held
  // back, only once the staging folder is gone.
  const SignalHold hold(SignalHold::Waits::GoOn);
  const Target target = resolveTarget(outDir);
  if (!target.exists || mayReplace(target)) {
    if (stageBesideAndRename(target, files)) return;
  }
  stageInsideAndMove(target, files);
}

struct StagedOutput::State {
  Target target;
  std::unique_ptr<StagingFolder> staging;
  bool beside = false;  // else inside OUTDIR
  std::string path;
};

StagedOutput::StagedOutput(const std::string& outDir, SignalHold::Waits waits)
    : hold_(waits), state_(std::make_unique<State>()) {
  State& state = *state_;
  try {
    state.target = resolveTarget(outDir);
    if (!state.target.exists || mayReplace(state.target)) state.staging = stageBeside(state.target);
    state.beside = state.staging != nullptr;
    if (!state.beside) {
      const std::string dir = state.target.path();
      state.staging = StagingFolder::make(dir);
      if (!state.staging) throw snr::ioErrorFromErrno(errno, childPath(dir, kStagingPrefix));
    }
  } catch (snr::AppError& error) {
    if (error.path().empty()) error.setPath(outDir);
    throw;
  }
  state.path = state.staging->resultPath();
}

StagedOutput::~StagedOutput() = default;

const std::string& StagedOutput::path() const { return state_->path; }

void StagedOutput::commit() {
  State& state = *state_;
  checkSignals();
  // What a writer killed outright left in the result (its staging folder)
  // is not part of it.
  sweepStaging(state.path);
  if (state.beside && renameToTarget(state.target, state.path)) return;
  moveEntriesInto(state.target, state.path, folderEntries(state.path));
}

void writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  writeNewFile(path, {std::span<const std::uint8_t>(bytes)});
}

void writeNewFile(const std::string& path, std::initializer_list<std::span<const std::uint8_t>> parts) {
  snr::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.get() < 0) throw snr::ioErrorFromErrno(errno, path);
  for (const std::span<const std::uint8_t> part : parts) {
    std::size_t written = 0;
    while (written < part.size()) {
      const ssize_t put = ::write(file.get(), part.data() + written, part.size() - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        throw snr::ioErrorFromErrno(errno, path);
      }
      if (put == 0) throw snr::ioErrorAt(snr::IoError::kDiskFull, path);
      written += static_cast<std::size_t>(put);
    }
  }
  if (!file.close()) throw snr::ioErrorFromErrno(errno, path);
}

}  // namespace output
