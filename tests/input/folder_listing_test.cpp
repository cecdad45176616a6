// SPDX-License-Identifier: Apache-2.0
#include "input/folder_listing.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <filesystem>

#include "support/test_files.h"

namespace input {
namespace {

// Entries of several kinds share one folder, and only regular files and links that lead to one are
// expected back.
TEST(FolderListingTest, PlainVisibleFilesInByteOrder) {
  test_support::TempDir dir;
  for (const char* name : {"b", "B", "a10", "a9", "画像1", ".hidden", "_x"}) {
    test_support::writeBytes(dir.file(name), {1});
  }
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_symlink(dir.path() / "b", dir.path() / "link-to-file");
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "broken-link");
  std::filesystem::create_symlink(dir.path() / "sub", dir.path() / "link-to-folder");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.file("sock");
  // Strictly shorter, because copy() adds no terminator: the zeroed address must keep at least one
  // byte after the path.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Bytes decide, not locale or numeric value: 'B' (0x42) < '_' (0x5F) < 'a' (0x61), "a10"
  // precedes "a9" since '1' < '9', and the UTF-8 lead byte 0xE7 sorts last.
  const std::vector<std::string> expected = {"B", "_x", "a10", "a9", "b", "link-to-file", "画像1"};
  EXPECT_EQ(listFolderFiles(dir.path().string()), expected);
  EXPECT_EQ(listFolderFiles(dir.path().string() + "/"), expected);
  EXPECT_EQ(countFolderFiles(dir.path().string()), 7);
  ::close(sock);
}

TEST(FolderListingTest, MissingAndEmptyFoldersHoldNoFiles) {
  test_support::TempDir dir;
  EXPECT_EQ(countFolderFiles(dir.path().string()), 0);
  // A missing folder counts as 0, just like an empty one, rather than throwing.
  EXPECT_EQ(countFolderFiles(dir.file("missing")), 0);
}

TEST(FolderListingTest, JoinPath) {
  EXPECT_EQ(joinPath("/data/series", "img1"), "/data/series/img1");
  // The root already ends in a slash, so no second one is added.
  EXPECT_EQ(joinPath("/", "img1"), "/img1");
}

}  // namespace
}  // namespace input
