// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/file_io.h"

struct stat;

// Which file a path names and whether it is still the file a pass read
// before: a series is read pass after pass, file by file, and a file that
// changes in between would mix two images into one map. And the reading of
// a file's bytes at a place in it.
namespace input {

// What tells that a file changed: its identity, length and time of change.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& info);

// The stamp of the file at path. Raises snr::IoError naming path.
FileStamp stampOf(const std::string& path);

// The check of a file read pass after pass: the first call records its
// stamp in seen, a later one raises snr::Failure (messages::seriesChanged)
// naming path when the file is not the one the first call saw. Raises
// snr::IoError naming path for a file that cannot be looked at.
void checkUnchanged(const std::string& path, std::optional<FileStamp>& seen);

// Reads up to count bytes of file from offset into out; fewer only at the
// end of the file. Raises snr::IoError naming path.
std::size_t readAt(const snr::FileDescriptor& file, const std::string& path, char* out, std::size_t count,
                   off_t offset);

}  // namespace input
