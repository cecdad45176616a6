// SPDX-License-Identifier: Apache-2.0
#include "measure/dicom_marker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "support/process.h"
#include "support/test_files.h"

namespace diffmap {
namespace {

using test_support::openDescriptorCount;

using Bytes = std::vector<std::uint8_t>;
using test_support::TempDir;

// The left operand is taken by value, so a chain such as zeros(128) + text("DICM") + Bytes{0x02}
// builds up in its own copy and leaves the named operands unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes zeros(std::size_t n) { return Bytes(n, 0x00); }

// The cases pin down the scan: zero bytes are skipped, the letters D, I, C and M are collected,
// any other byte ends it, and the collected letters must then spell exactly DICM. So D 0 I 0 C M 2
// passes, while DDICM and DICMD fail on the extra D, and 0x7F in front fails because nothing has
// been collected yet.
TEST(IsDicomFileTest, ScansTheLeadingBytesForTheMarker) {
  TempDir dir;
  const struct {
    const char* name;
    Bytes bytes;
    bool passes;
  } cases[] = {
      {"empty file", {}, false},
      {"the marker alone, ended by the end of the file", text("DICM"), true},
      // The scan stops at 0x02 after 133 bytes; what follows would spoil the
      // marker if it were read.
      {"standard preamble", zeros(128) + text("DICM") + Bytes{0x02, 0x00} + text("DICM") + zeros(300), true},
      {"zero bytes between the letters", {'D', 0x00, 'I', 0x00, 'C', 'M', 0x02}, true},
      {"a letter in the preamble", zeros(127) + text("DDICM") + Bytes{0x02}, false},
      {"another byte first", Bytes{0x7F} + text("DICM"), false},
      {"lower case", text("dicm"), false},
      {"a fifth letter", text("DICMD") + Bytes{0x02}, false},
      {"letters out of order", text("MCID") + Bytes{0x02}, false},
      {"three letters", zeros(128) + text("DIC") + Bytes{0x02}, false},
      {"zero bytes only, read to the end", zeros(10000), false},
      // Positions around the size of one read request.
      {"marker across a read boundary", zeros(4094) + text("DICM") + Bytes{0x02, 'D'}, true},
      {"marker after a long preamble", zeros(9000) + text("DICM"), true},
      {"stop byte at a read boundary", zeros(4092) + text("DICM") + Bytes{'X'} + text("D"), true},
  };
  // Counted before the first call and compared after the last, so a descriptor left open by any
  // one case shows up.
  const int before = openDescriptorCount();
  for (const auto& c : cases) {
    const std::string path = dir.file("f");
    test_support::writeBytes(path, c.bytes);
    EXPECT_EQ(isDicomFile(path), c.passes) << c.name;
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

// An unreadable path has to raise, because a plain false would look the same as a readable file
// without the marker. /dev/zero matters here: it delivers zero bytes without end, which a scan
// that skips zeros would follow forever.
TEST(IsDicomFileTest, AFileThatCannotBeReadRaisesInsteadOfFailingTheCheck) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  // Asserted because without the pipe its row would test a missing path and fail on the wrong
  // error code.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {dir.file("missing"), snr::IoError::kFileNotFound},
      {dir.file("no-such-folder/image"), snr::IoError::kPathNotFound},
      {dir.file("folder"), snr::IoError::kAccessDenied},
      {dir.file("fifo"), snr::IoError::kAccessDenied},  // refused at once: a pipe without a writer never blocks
      {"/dev/zero", snr::IoError::kAccessDenied},
  };
  const int before = openDescriptorCount();
  for (const auto& c : cases) {
    try {
      isDicomFile(c.path);
      // Reached on either return value, true or false; an exception of another type is not caught
      // below and fails the test by itself.
      ADD_FAILURE() << c.path << " gave a verdict";
    } catch (const snr::IoError& error) {
      EXPECT_EQ(error.code(), c.code) << c.path;
    }
  }
  // The error paths must release their descriptors too, including for paths that can be opened
  // before they are refused, such as the folder.
  EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
}  // namespace diffmap
