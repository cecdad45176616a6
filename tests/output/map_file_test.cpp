// SPDX-License-Identifier: Apache-2.0
#include "output/map_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "common/file_io.h"
#include "support/test_files.h"

namespace snr {
namespace {

using test_support::TempDir;

// Covers saving a 256 x 256 map as raw 16-bit values. Each value is rounded down, in one mode
// multiplied by ten, and wrapped to a signed 16-bit number; the records are then written row after
// row, low byte first. The tests go from single values to the bytes of a whole file, and then to
// the error codes of saves that fail.
TEST(MapFileRecordTest, FloorScaleAndWrap) {
  const struct {
    double x;
    bool g;
    int record;
  } cases[] = {
      {2.7, false, 2},        {-0.5, false, -1},     {-2.0, false, -2},      {0.0, false, 0},     {123.7, true, 1230},
      {240.0, true, 2400},    {300.0, true, 3000},   {32768, false, -32768}, {65535, false, -1},  {65536, false, 0},
      {-32769, false, 32767}, {3276.9, true, 32760}, {3277.0, true, -32766}, {-0.001, true, -10}, {1e300, false, 0},
  };
  // Rounding comes before the factor: 123.7 gives 123 and then 1230, not 1237. Wrapping comes
  // last: 3277 gives 32770, which is 65536 too many for the signed range and becomes -32766.
  for (const auto& c : cases) EXPECT_EQ(mapFileRecord(c.x, c.g), c.record) << c.x << (c.g ? " g" : "");
}

// Returns the error code of a save, or 0 when it succeeds. Exceptions of other types pass through
// and fail the test.
int ioCodeOfSave(const std::string& path, const Map& map) {
  try {
    saveDisplayMap(path, map, false);
  } catch (const IoError& error) {
    return error.code();
  }
  return 0;
}

TEST(SaveDisplayMapTest, WritesExactly131072BytesRowAfterRow) {
  TempDir dir;
  Map map{};
  map[0][0] = 4660.2;  // 0x1234
  // One above the largest signed value, so it wraps to -32768, the bytes 00 80 at offset 2 x 255 =
  // 510.
  map[0][255] = 32768;
  map[1][0] = -1;
  map[255][255] = 7;
  // A longer file of the same name is replaced, not overwritten in front.
  test_support::writeBytes(dir.file("out"), std::vector<std::uint8_t>(200000, 0xAB));
  saveDisplayMap(dir.file("out"), map, false);
  const auto bytes = test_support::readBytes(dir.file("out"));
  // 256 x 256 records of 2 bytes each, with no header.
  ASSERT_EQ(bytes.size(), 131072u);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0x12);
  EXPECT_EQ(bytes[510], 0x00);
  EXPECT_EQ(bytes[511], 0x80);
  EXPECT_EQ(bytes[512], 0xFF);
  EXPECT_EQ(bytes[513], 0xFF);
  EXPECT_EQ(bytes[131070], 7);
  EXPECT_EQ(bytes[131071], 0);

  // The file reads back whole as a pixel block.
  PixelBlock block{};
  readPixelBlock(dir.file("out"), block);
  EXPECT_EQ(block[0], 4660);
  EXPECT_EQ(block[255], -32768);
  // Index 256 is the first column of the second row.
  EXPECT_EQ(block[256], -1);
  EXPECT_EQ(block[65535], 7);
}

TEST(SaveDisplayMapTest, FailuresAndWhatTheyLeave) {
  TempDir dir;
  const Map map{};
  // A missing parent folder is an error and is not created on the way.
  EXPECT_EQ(ioCodeOfSave(dir.file("no-such-folder/out"), map), IoError::kPathNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
  EXPECT_EQ(ioCodeOfSave(dir.path().string(), map), IoError::kAccessDenied);
  // On Linux every write to this device fails as if the disk were full.
  EXPECT_EQ(ioCodeOfSave("/dev/full", map), IoError::kDiskFull);
  try {
    saveDisplayMap("/dev/full", map, false);
  } catch (const IoError& error) {
    EXPECT_STREQ(error.what(), "ディスクがいっぱいです");
  }
  // A pipe nobody reads fails at once instead of blocking.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Only some error is required here, not a certain code; what matters is that the call returns.
  EXPECT_NE(ioCodeOfSave(dir.file("fifo"), map), 0);
  // The next save works.
  EXPECT_EQ(ioCodeOfSave(dir.file("ok"), map), 0);
}

}  // namespace
}  // namespace snr
