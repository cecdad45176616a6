// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "errors.h"
#include "map.h"

namespace snr {

// Number of bytes of the trailing pixel block of an image file.
inline constexpr std::size_t kBlockBytes = 2 * static_cast<std::size_t>(kMapCells);

// Translates a failed system call's errno into the error the user sees, about
// path.
// path is the file the call was about; it tells a missing file (its folder
// exists) from a missing folder on the way.
IoError ioErrorFromErrno(int errorNumber, const std::string& path);

// The error of one of IoError's codes, about the file or folder at path.
IoError ioErrorAt(int code, const std::string& path);

// An open file descriptor that is closed on every way out of a scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded; errno tells why not.
  bool close();

 private:
  int fd_;
};

// Opens an existing regular file for reading. Anything that is not a regular
// file (a folder, a pipe, a device, a socket) is refused as access denied, so
// that a pipe or a terminal can never block the program.
FileDescriptor openRegularFileForReading(const std::string& path);

// Reads the last 65536 little-endian signed 16-bit units of the file at path
// into block (for a file of odd length the block ends one byte before the end
// of the file). Raises IoError; the file is closed on every way out. A read
// that fails part-way leaves the samples read before the failure in the front
// of block, and their number in *samplesRead when it is given.
void readPixelBlock(const std::string& path, PixelBlock& block, std::size_t* samplesRead = nullptr);

}  // namespace snr
