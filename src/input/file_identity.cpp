// SPDX-License-Identifier: Apache-2.0
#include "file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "common/messages.h"

namespace input {

// Reduces a file to device, inode, size and modification time in whole nanoseconds, so that two
// looks at a path compare with a plain ==. checkUnchanged stamps the path through stat, which
// follows links, and keeps the first stamp in the caller's optional. readAt works apart from the
// stamps, on a descriptor that is already open.
FileStamp stampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

FileStamp stampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  return stampOf(info);
}

void checkUnchanged(const std::string& path, std::optional<FileStamp>& seen) {
  const FileStamp now = stampOf(path);
  if (!seen) {
    seen = now;
  } else if (!(*seen == now)) {
    throw snr::Failure(path, snr::messages::seriesChanged());
  }
}

std::size_t readAt(const snr::FileDescriptor& file, const std::string& path, char* out, std::size_t count,
                   off_t offset) {
  std::size_t have = 0;
  while (have < count) {
    // pread may deliver less than asked, so each turn asks for the rest; its explicit offset
    // leaves the descriptor's own position alone.
    const ssize_t got = ::pread(file.get(), out + have, count - have, offset + static_cast<off_t>(have));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw snr::ioErrorFromErrno(errno, path);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return have;
}

}  // namespace input
