/*
 * Fills a destination folder by way of a temporary staging folder, so that results appear in it
 * only after every writer has returned. checkOutputFolder judges the destination up front;
 * writeOutputFolder looks at it again, since it may have changed in between, and picks between
 * moving single files and renaming the whole staging folder. The staging object owns the temporary
 * folder and deletes it during unwinding until release is called. Failed system calls become
 * exceptions built from errno, so errno is read right after the call.
 */
#include "output_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/errors.h"
#include "common/file_io.h"

namespace cli {

namespace {

// outDir without trailing "/", and the folder it is to be created in.
struct Target {
  std::string dir;
  std::string parent;
  std::string name;
};

// "a/b//" gives dir "a/b", parent "a" and name "b"; "/x" gives parent "/"; a bare "out" keeps the
// parent ".". The loop stops at one character so that "/" itself survives.
Target targetOf(const std::string& outDir) {
  Target target{outDir, ".", outDir};
  while (target.dir.size() > 1 && target.dir.back() == '/') target.dir.pop_back();
  const auto slash = target.dir.find_last_of('/');
  if (slash != std::string::npos) {
    target.parent = slash == 0 ? "/" : target.dir.substr(0, slash);
    target.name = target.dir.substr(slash + 1);
  } else {
    target.name = target.dir;
  }
  return target;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool isEmptyFolder(const std::string& path) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) throw snr::ioErrorFromErrno(errno, path);
  // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
  // the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") return false;
  }
  if (errno != 0) throw snr::ioErrorFromErrno(errno, path);
  return true;
}

// Removes the staging folder and what is in it, unless the results were
// moved out of it.
class StagingFolder {
 public:
  explicit StagingFolder(std::string pattern) : path_(std::move(pattern)) {
    // mkdtemp replaces the X's in place, so path_ then holds the real name. If it fails, the
    // constructor throws and the destructor does not run.
    if (::mkdtemp(path_.data()) == nullptr) throw snr::ioErrorFromErrno(errno, path_);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() {
    if (path_.empty()) return;
    // The error code overload keeps remove_all from throwing file system errors while another
    // exception may be unwinding.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

void moveOneByOne(const StagingFolder& staging, const std::string& dir, const std::vector<OutputFile>& files) {
  std::vector<std::string> moved;
  try {
    for (const OutputFile& file : files) {
      const std::string target = dir + "/" + file.name;
      // The folder was empty when the command began; a file that has
      // appeared since is not replaced.
      struct stat info {};
      // lstat does not follow links, so even a dangling symbolic link counts as a file that has
      // appeared.
      if (::lstat(target.c_str(), &info) == 0) throw OutputError("OUTDIR is no longer empty: " + dir);
      if (::rename((staging.path() + "/" + file.name).c_str(), target.c_str()) != 0) {
        throw snr::ioErrorFromErrno(errno, target);
      }
      // Recorded only after the rename succeeded, so the rollback does not unlink a file that
      // someone else put there.
      moved.push_back(target);
    }
  } catch (...) {
    for (const std::string& path : moved) ::unlink(path.c_str());
    throw;
  }
}

}  // namespace

void checkOutputFolder(const std::string& outDir) {
  const Target target = targetOf(outDir);
  struct stat info {};
  if (::stat(target.dir.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) throw OutputError("OUTDIR is not a folder: " + outDir);
    if (!isEmptyFolder(target.dir)) throw OutputError("OUTDIR is not empty: " + outDir);
    return;
  }
  // ENOENT means that either the name is free or a folder above it is missing; the parent check
  // below separates the two.
  if (errno != ENOENT) throw snr::ioErrorFromErrno(errno, target.dir);
  if (!isDirectory(target.parent)) throw snr::IoError::fromCode(snr::IoError::kPathNotFound);
}

void writeOutputFolder(const std::string& outDir, const std::vector<OutputFile>& files) {
  const Target target = targetOf(outDir);
  const bool exists = isDirectory(target.dir);
  // rename cannot cross file systems. Staging inside an existing folder, which may be a mount
  // point, or else beside the new name keeps source and target together.
  StagingFolder staging(exists ? target.dir + "/.snrmap-XXXXXX"
                               : target.parent + "/." + target.name + ".snrmap-XXXXXX");
  for (const OutputFile& file : files) file.write(staging.path() + "/" + file.name);

  if (exists) {
    moveOneByOne(staging, target.dir, files);
    ::rmdir(staging.path().c_str());
    staging.release();
    return;
  }
  // mkdtemp made the staging folder private; the results get the
  // permissions of a folder made the ordinary way.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0755.
  if (::chmod(staging.path().c_str(), 0777 & ~mask) != 0) throw snr::ioErrorFromErrno(errno, staging.path());
  // rename replaces an empty folder of that name but fails on one that has gained entries since.
  if (::rename(staging.path().c_str(), target.dir.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) throw OutputError("OUTDIR is no longer empty: " + outDir);
    throw snr::ioErrorFromErrno(errno, target.dir);
  }
  staging.release();
}

void writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // O_EXCL makes the open fail if the path already exists.
  snr::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.get() < 0) throw snr::ioErrorFromErrno(errno, path);
  std::size_t written = 0;
  // write may take fewer bytes than asked: after 4 of 10, the next call starts at offset 4 with 6
  // left.
  while (written < bytes.size()) {
    const ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw snr::ioErrorFromErrno(errno, path);
    }
    // Without this a write that takes nothing would loop forever.
    if (put == 0) throw snr::IoError::fromCode(snr::IoError::kDiskFull);
    written += static_cast<std::size_t>(put);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (!file.close()) throw snr::ioErrorFromErrno(errno, path);
}

}  // namespace cli
