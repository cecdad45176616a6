/*
 * Exercises checkOutputFolder and writeOutputFolder on real folders under a TempDir. The check
 * accepts or refuses a path, and the write fills it from a list of OutputFile entries, each a name
 * and a function that writes the file at the path it is handed. Shared helpers build a three-file
 * result whose last entry can be made to fail, and list a folder so that stray names show up. Two
 * tests write again to the place of a failed attempt, so their steps build on each other.
 */
#include "cli/output_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "support/test_files.h"

namespace cli {
namespace {

using test_support::TempDir;

// The listing goes one level deep and includes hidden names, so a staging folder left behind shows
// up as an extra name. A missing folder makes directory_iterator throw, which fails the test.
std::set<std::string> entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

OutputFile textFile(const std::string& name, const std::string& text) {
  return {name, [text](const std::string& path) { writeNewFile(path, {text.begin(), text.end()}); }};
}

// Three files, the third of which fails when failing is set.
std::vector<OutputFile> results(bool failing) {
  std::vector<OutputFile> files = {textFile("a.txt", "first"), textFile("b.txt", "second")};
  // The byte is written before the throw, so the failure strikes with c.txt already on disk, not
  // before anything was made.
  files.push_back({"c.txt", [failing](const std::string& path) {
                     writeNewFile(path, {'x'});
                     if (failing) throw snr::IoError::fromCode(snr::IoError::kDiskFull);
                   }});
  return files;
}

TEST(OutputFolderTest, ANewFolderAppearsOnlyOnceEveryFileIsWritten) {
  TempDir dir;
  const std::string out = dir.file("out");
  checkOutputFolder(out);
  EXPECT_THROW(writeOutputFolder(out, results(true)), snr::IoError);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{});  // no folder, no staging left beside it

  writeOutputFolder(out + "/", results(false));
  EXPECT_EQ(entries(out), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out"});
  EXPECT_EQ(test_support::readBytes(out + "/b.txt"), (std::vector<std::uint8_t>{'s', 'e', 'c', 'o', 'n', 'd'}));
  // The permissions of a folder made the ordinary way, not of a private
  // temporary one.
  std::filesystem::create_directory(dir.file("plain"));
  EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::status(dir.file("plain")).permissions());
}

TEST(OutputFolderTest, AnExistingEmptyFolderIsFilledOrLeftEmpty) {
  TempDir dir;
  checkOutputFolder(dir.path());
  EXPECT_THROW(writeOutputFolder(dir.path(), results(true)), snr::IoError);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{});

  // A file that appears in the folder while the command runs is neither
  // replaced nor joined by a part of the results.
  test_support::writeBytes(dir.file("b.txt"), {'o', 'l', 'd'});
  // results(false) has no failure of its own, so the refusal comes from b.txt being there. a.txt
  // stands before it in the list: files put straight into the folder one by one would leave a.txt
  // behind.
  EXPECT_THROW(writeOutputFolder(dir.path(), results(false)), OutputError);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"b.txt"});
  EXPECT_EQ(test_support::readBytes(dir.file("b.txt")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

  std::filesystem::remove(dir.file("b.txt"));
  writeOutputFolder(dir.path(), results(false));
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST(OutputFolderTest, OnlyAnEmptyFolderOrANewNameInAFolderIsTaken) {
  TempDir dir;
  test_support::writeBytes(dir.file("file"), {1});
  std::filesystem::create_directory(dir.file("hidden"));
  test_support::writeBytes(dir.file("hidden/.keep"), {});

  EXPECT_THROW(checkOutputFolder(dir.file("file")), OutputError);
  // One hidden entry is enough for a folder to count as not empty.
  EXPECT_THROW(checkOutputFolder(dir.file("hidden")), OutputError);
  try {
    checkOutputFolder(dir.file("missing/out"));
    FAIL() << "a missing parent folder was accepted";
  } catch (const snr::IoError& error) {
    EXPECT_STREQ(error.what(), "ファイル名の指定が間違っています");
  }
  EXPECT_THROW(checkOutputFolder(dir.file("file/out")), snr::IoError);
  EXPECT_NO_THROW(checkOutputFolder(dir.file("new")));
  EXPECT_NO_THROW(checkOutputFolder(dir.file("new/")));
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"file", "hidden"}));  // checking creates nothing
}

}  // namespace
}  // namespace cli
