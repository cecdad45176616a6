// SPDX-License-Identifier: Apache-2.0
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <bit>
#include <cerrno>

namespace snr {

namespace {

// Opens and reads image files and turns failed system calls into IoErrors that carry the path.
// openRegularFileForReading yields a FileDescriptor that closes itself, and readPixelBlock uses it
// to fetch the block at the end of a file. errno has to be passed on before another system call
// can change it; telling a missing file from a missing folder itself takes a stat call.
bool folderOfPathExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string folder;
  if (slash == std::string::npos) {
    folder = ".";
  } else if (slash == 0) {
    folder = "/";
  } else {
    folder = path.substr(0, slash);
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

IoError ioErrorOfErrno(int errorNumber, const std::string& path) {
  switch (errorNumber) {
    case ENOENT:
      return IoError::fromCode(folderOfPathExists(path) ? IoError::kFileNotFound : IoError::kPathNotFound);
    case ENOTDIR:
      return IoError::fromCode(IoError::kPathNotFound);
    case EMFILE:
    case ENFILE:
      return IoError::fromCode(IoError::kTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    // A socket, a device without its hardware, or a pipe nobody reads: an
    // entry that is no file, refused like a folder.
    case ENXIO:
      return IoError::fromCode(IoError::kAccessDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return IoError::fromCode(IoError::kDiskFull);
    default:
      return IoError::otherError(errorNumber);
  }
}

}  // namespace

IoError ioErrorAt(int code, const std::string& path) {
  IoError error = IoError::fromCode(code);
  error.setPath(path);
  return error;
}

IoError ioErrorFromErrno(int errorNumber, const std::string& path) {
  IoError error = ioErrorOfErrno(errorNumber, path);
  error.setPath(path);
  return error;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::close() {
  // Cleared before the call, so the destructor cannot close the same number again, even when this
  // close fails. A second call finds -1 and reports success.
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

FileDescriptor openRegularFileForReading(const std::string& path) {
  // O_NONBLOCK keeps open from waiting on a pipe that has no writer. The type is then checked on
  // the open descriptor, so the file checked is the one that gets read.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw ioErrorFromErrno(errno, path);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw ioErrorFromErrno(errno, path);
  if (!S_ISREG(info.st_mode)) throw ioErrorAt(IoError::kAccessDenied, path);
  return file;
}

void readPixelBlock(const std::string& path, PixelBlock& block, std::size_t* samplesRead) {
  if (samplesRead != nullptr) *samplesRead = 0;
  FileDescriptor file = openRegularFileForReading(path);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw ioErrorFromErrno(errno, path);
  // Halving drops an odd last byte: 200001 bytes make 100000 units, so the block starts at unit
  // 34464, which is byte 68928, and leaves out only the byte at offset 200000.
  const auto units = static_cast<std::int64_t>(info.st_size) / 2;
  const std::int64_t firstUnit = units - kMapCells;
  if (firstUnit < 0) throw ioErrorAt(IoError::kFileTooShort, path);

  auto* bytes = reinterpret_cast<char*>(block.data());
  const off_t start = static_cast<off_t>(2 * firstUnit);
  std::size_t have = 0;
  auto fail = [&](const IoError& error) {
    // have can be odd after a short read; halving it counts whole samples only.
    if (samplesRead != nullptr) *samplesRead = have / 2;
    return error;
  };
  while (have < kBlockBytes) {
    // pread may return less than asked for. have moves both the target and the file offset, so the
    // next round continues where this one stopped.
    const ssize_t got = ::pread(file.get(), bytes + have, kBlockBytes - have, start + static_cast<off_t>(have));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fail(ioErrorFromErrno(errno, path));
    }
    // Nothing more although the length promised it: the file got shorter.
    if (got == 0) throw fail(ioErrorAt(IoError::kReadPastEnd, path));
    have += static_cast<std::size_t>(got);
  }
  // The samples are little-endian in the file, so a big-endian machine swaps their bytes, 0x3412
  // becoming 0x1234. Going through uint16_t keeps the right shift from dragging in sign bits.
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& sample : block) {
      const auto unit = static_cast<std::uint16_t>(sample);
      sample = static_cast<std::int16_t>(static_cast<std::uint16_t>((unit << 8) | (unit >> 8)));
    }
  }
  if (samplesRead != nullptr) *samplesRead = kMapCells;
}

}  // namespace snr
