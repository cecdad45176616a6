// SPDX-License-Identifier: Apache-2.0
#include "common/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <exception>
#include <filesystem>
#include <vector>

#include "support/process.h"
#include "support/test_files.h"

namespace snr {
namespace {

using test_support::openDescriptorCount;

using test_support::TempDir;

// A file of n bytes whose byte i is (i * 7 + 3) & 0xFF, so every position is
// recognisable.
std::vector<std::uint8_t> patternBytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  // As 7 is odd, the bytes repeat only every 256 positions. The block offsets used below, 0, 2 and
  // 1000, differ modulo 256, so a block taken from the wrong one of them shows other values.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  return bytes;
}

std::int16_t unitAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  // Low byte first: 0x34 0x12 gives 0x1234, or 4660. The bytes are widened to int before the
  // shift, and the cast then turns 0x8000 into -32768. Both offset and offset + 1 must lie inside
  // the vector, as neither is checked.
  return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Returns 0 when the read succeeds, which works because no code expected here is 0. An exception
// of another type is not caught and fails the calling test.
int ioCodeOf(const std::string& path) {
  PixelBlock block{};
  try {
    readPixelBlock(path, block);
  } catch (const IoError& error) {
    return error.code();
  }
  return 0;
}

TEST(ReadPixelBlockTest, TakesTheTrailingBlockWhateverTheFileLength) {
  TempDir dir;
  // length -> byte offset of the block: the last 2-byte unit boundary such
  // that 65536 whole units fit, so an odd length leaves its last byte unread.
  const struct {
    std::size_t length;
    // Equals the length rounded down to an even number, less 131072: 131075 gives 131074 - 131072
    // = 2.
    std::size_t offset;
  } cases[] = {{131072, 0}, {131073, 0}, {131074, 2}, {131075, 2}, {131072 + 1000, 1000}};
  for (const auto& c : cases) {
    const auto bytes = patternBytes(c.length);
    const std::string path = dir.file("image" + std::to_string(c.length));
    test_support::writeBytes(path, bytes);
    PixelBlock block{};
    readPixelBlock(path, block);
    // The first and last samples, two neighbours across a multiple of 256, and one in between. An
    // error in the start offset or in the byte order shows at these.
    for (const std::size_t k : {0u, 255u, 256u, 30000u, 65535u}) {
      EXPECT_EQ(block[k], unitAt(bytes, c.offset + 2 * k)) << "length " << c.length << " sample " << k;
    }
  }
}

TEST(ReadPixelBlockTest, DecodesLittleEndianTwosComplement) {
  TempDir dir;
  PixelBlock samples{};
  samples[0] = 4660;      // bytes 0x34 0x12
  samples[255] = -32768;  // bytes 0x00 0x80
  samples[256] = -1;      // bytes 0xFF 0xFF
  samples[65535] = 32767;
  test_support::writeImage(dir.file("a"), samples, 10);
  // The raw bytes are checked before reading back. Otherwise a writer and a reader that both
  // swapped the bytes would cancel out and the round trip would still pass.
  const auto bytes = test_support::readBytes(dir.file("a"));
  EXPECT_EQ(bytes[10], 0x34);
  EXPECT_EQ(bytes[11], 0x12);
  EXPECT_EQ(bytes[10 + 510], 0x00);
  EXPECT_EQ(bytes[10 + 511], 0x80);

  PixelBlock block{};
  readPixelBlock(dir.file("a"), block);
  EXPECT_EQ(block, samples);
}

TEST(ReadPixelBlockTest, ReportsHowManySamplesItRead) {
  TempDir dir;
  test_support::writeImage(dir.file("a"), test_support::constantBlock(9));
  test_support::writeBytes(dir.file("short"), std::vector<std::uint8_t>(100));
  PixelBlock block{};
  // Starts at a value that neither outcome gives, so the checks prove that the count is written on
  // success and reset to 0 on failure.
  std::size_t samplesRead = 99;
  readPixelBlock(dir.file("a"), block, &samplesRead);
  EXPECT_EQ(samplesRead, 65536u);
  EXPECT_THROW(readPixelBlock(dir.file("short"), block, &samplesRead), IoError);
  EXPECT_EQ(samplesRead, 0u);
}

TEST(ReadPixelBlockTest, FailuresRaiseTheirCodesAndLeaveNoFileOpen) {
  TempDir dir;
  // One byte less than the 65536 two-byte samples need; "plain" below has exactly enough.
  test_support::writeBytes(dir.file("short"), std::vector<std::uint8_t>(131071));
  test_support::writeBytes(dir.file("empty"), {});
  test_support::writeBytes(dir.file("plain"), std::vector<std::uint8_t>(131072));
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.file("socket");
  // Strictly less, to leave room for the terminating zero. copy() does not write one; it comes
  // from the zero-initialised address.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Counted while the socket is open, so it is part of both counts and must not be closed before
  // the second.
  const int before = openDescriptorCount();
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {dir.file("missing"), IoError::kFileNotFound},
      {dir.file("dangling"), IoError::kFileNotFound},
      {dir.file("no-such-folder/image"), IoError::kPathNotFound},
      {dir.file("plain/image"), IoError::kPathNotFound},  // a file where a folder should be
      {dir.file("short"), IoError::kFileTooShort},
      {dir.file("empty"), IoError::kFileTooShort},
      {dir.file("folder"), IoError::kAccessDenied},
      {dir.file("fifo"), IoError::kAccessDenied},  // refused at once, never blocks
      {"/dev/zero", IoError::kAccessDenied},
      {socketPath, IoError::kAccessDenied},  // cannot even be opened
  };
  for (const auto& c : cases) EXPECT_EQ(ioCodeOf(c.path), c.code) << c.path;
  EXPECT_EQ(openDescriptorCount(), before);
  ::close(sock);

  // The next read of a good file succeeds.
  EXPECT_EQ(ioCodeOf(dir.file("plain")), 0);
}

TEST(ReadPixelBlockTest, TooManyOpenFiles) {
  TempDir dir;
  test_support::writeImage(dir.file("a"), test_support::constantBlock(1));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  // Only the soft limit is lowered, so it can be raised again without privileges. The small margin
  // lets the loop below run out of descriptors after a few opens.
  low.rlim_cur = static_cast<rlim_t>(openDescriptorCount() + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> hogs;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) hogs.push_back(fd);
  // The error is looked at only once descriptors are free again: a sanitizer
  // runtime needs one to check the object's type.
  std::exception_ptr failure;
  try {
    PixelBlock block{};
    readPixelBlock(dir.file("a"), block);
  } catch (...) {
    failure = std::current_exception();
  }
  for (const int fd : hogs) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  int code = 0;
  try {
    // A null pointer means that the read did not fail. Rethrowing it would be undefined behaviour;
    // skipping it leaves the code at 0, which the expectation then reports.
    if (failure) std::rethrow_exception(failure);
  } catch (const IoError& error) {
    code = error.code();
  }
  EXPECT_EQ(code, IoError::kTooManyOpenFiles);
  EXPECT_EQ(ioCodeOf(dir.file("a")), 0);
}

TEST(ReadPixelBlockTest, ReadOnlyFilesAreReadAndUnreadableOnesRefused) {
  TempDir dir;
  test_support::writeImage(dir.file("a"), test_support::constantBlock(7));
  ::chmod(dir.file("a").c_str(), 0444);
  EXPECT_EQ(ioCodeOf(dir.file("a")), 0);
  // Placed after the read-only half, so that root still runs that part.
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not deny root";
  ::chmod(dir.file("a").c_str(), 0000);
  EXPECT_EQ(ioCodeOf(dir.file("a")), IoError::kAccessDenied);
}

TEST(IoErrorFromErrnoTest, MapsPlatformErrorsToTheirCodes) {
  TempDir dir;
  // ENOENT alone does not say whether the file or its folder is missing. The folder decides: it
  // exists here, while "gone" two lines below does not. A name without a folder counts as a
  // missing file.
  EXPECT_EQ(ioErrorFromErrno(ENOENT, dir.file("x")).code(), IoError::kFileNotFound);
  EXPECT_EQ(ioErrorFromErrno(ENOENT, "relative-name").code(), IoError::kFileNotFound);
  EXPECT_EQ(ioErrorFromErrno(ENOENT, dir.file("gone/x")).code(), IoError::kPathNotFound);
  EXPECT_EQ(ioErrorFromErrno(ENOTDIR, dir.file("x")).code(), IoError::kPathNotFound);
  EXPECT_EQ(ioErrorFromErrno(EMFILE, "x").code(), IoError::kTooManyOpenFiles);
  EXPECT_EQ(ioErrorFromErrno(EACCES, "x").code(), IoError::kAccessDenied);
  // Linux gives ENXIO when a Unix socket is opened as a file, the socket case of the failure test
  // above.
  EXPECT_EQ(ioErrorFromErrno(ENXIO, "x").code(), IoError::kAccessDenied);
  EXPECT_EQ(ioErrorFromErrno(ENOSPC, "x").code(), IoError::kDiskFull);
  const IoError other = ioErrorFromErrno(EIO, "x");
  // EIO is 5, the same number as the access-denied code, so the code cannot tell the two apart.
  // The generic text checked next does.
  EXPECT_EQ(other.code(), EIO);
  EXPECT_STREQ(other.what(), "I/O エラー (5)");
}

}  // namespace
}  // namespace snr
