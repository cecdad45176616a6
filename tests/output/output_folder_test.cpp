// SPDX-License-Identifier: Apache-2.0
#include "output/output_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "output/signal_hold.h"
#include "support/test_files.h"

namespace output {
namespace {

using test_support::TempDir;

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

TEST(OutputFolderTest, AnExistingEmptyFolderKeepsItsPermissions) {
  TempDir dir;
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  ::chmod(out.c_str(), 02750);
  checkOutputFolder(out);
  writeOutputFolder(out, results(false));
  EXPECT_EQ(entries(out), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
  struct stat info {};
  ASSERT_EQ(::stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 02750u);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out"});  // no staging left beside it
}

// Staging folders as runs leave them: a kill leaves one whose lock nobody
// holds; a running one holds its lock.
TEST(OutputFolderTest, StagingThatAKillLeftNeverBlocksALaterRun) {
  enum class Leftover { Unlocked, Locked, NoLockEmptyOld, NoLockEmptyNew, NoLockWithContent };
  const struct {
    const char* label;
    Leftover leftover;
    bool inside;   // in OUTDIR, else beside it
    bool removed;  // by the check
    bool refused;  // OUTDIR is not taken
  } cases[] = {
      {"unlocked beside", Leftover::Unlocked, false, true, false},
      {"unlocked inside", Leftover::Unlocked, true, true, false},
      {"empty, lock-less and old inside", Leftover::NoLockEmptyOld, true, true, false},
      {"running beside", Leftover::Locked, false, false, false},
      {"running inside", Leftover::Locked, true, false, true},
      {"being set up inside", Leftover::NoLockEmptyNew, true, false, true},
      {"someone's folder with content inside", Leftover::NoLockWithContent, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    const std::string staging = (c.inside ? out : dir.path().string()) + "/.snrmap-Ab3dE9";
    std::filesystem::create_directories(staging + "/out");
    test_support::writeBytes(staging + "/out/snrMap.nii", std::vector<std::uint8_t>(100, 1));
    int lock = -1;  // held as a running run holds it
    if (c.leftover == Leftover::Unlocked || c.leftover == Leftover::Locked) {
      test_support::writeBytes(staging + "/snrmap.lock", {});
      if (c.leftover == Leftover::Locked) {
        lock = ::open((staging + "/snrmap.lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
      }
    } else if (c.leftover != Leftover::NoLockWithContent) {
      std::filesystem::remove_all(staging + "/out");
    }
    if (c.leftover != Leftover::NoLockEmptyNew) {
      std::filesystem::last_write_time(staging,
                                       std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
    }

    if (c.refused) {
      EXPECT_THROW(checkOutputFolder(out), OutputError);
    } else {
      EXPECT_NO_THROW(checkOutputFolder(out));
      writeOutputFolder(out, results(false));
      EXPECT_EQ(entries(out), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));
    }
    EXPECT_EQ(std::filesystem::exists(staging), !c.removed);
    if (lock >= 0) ::close(lock);
  }
}

TEST(OutputFolderTest, NamesAsLongAsTheFileSystemTakes) {
  TempDir dir;
  const std::string longest = dir.file(std::string(255, 'x'));
  checkOutputFolder(longest);
  writeOutputFolder(longest, results(false));
  EXPECT_EQ(entries(longest), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));

  const std::string existing = dir.file(std::string(254, 'y') + "/");
  std::filesystem::create_directory(existing);
  checkOutputFolder(existing);
  writeOutputFolder(existing, results(false));
  EXPECT_EQ(entries(existing), (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));

  EXPECT_THROW(checkOutputFolder(dir.file(std::string(256, 'z'))), OutputError);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{std::string(255, 'x'), std::string(254, 'y')}));
}

// Files in sub-folders, as the sample data have them: renamed into place
// with their folders, or moved into the working folder (which cannot be
// replaced) a top-level entry at a time, all of them or none.
TEST(OutputFolderTest, FilesInSubFoldersArriveWithTheirFolders) {
  const std::vector<OutputFile> files = {textFile("series/1.dcm", "one"), textFile("series/PI/1.dcm", "pi"),
                                         textFile("pair/a.dcm", "a"), textFile("top.txt", "top")};
  const auto expectAll = [](const std::string& out) {
    EXPECT_EQ(entries(out), (std::set<std::string>{"pair", "series", "top.txt"}));
    EXPECT_EQ(entries(out + "/series"), (std::set<std::string>{"1.dcm", "PI"}));
    EXPECT_EQ(test_support::readBytes(out + "/series/PI/1.dcm"), (std::vector<std::uint8_t>{'p', 'i'}));
    EXPECT_EQ(test_support::readBytes(out + "/pair/a.dcm"), (std::vector<std::uint8_t>{'a'}));
  };
  TempDir dir;
  writeOutputFolder(dir.file("new"), files);
  expectAll(dir.file("new"));

  const std::string working = dir.file("working");
  std::filesystem::create_directory(working);
  struct WorkingFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit WorkingFolder(const std::string& path) { std::filesystem::current_path(path); }
    ~WorkingFolder() { std::filesystem::current_path(before); }
  } inWorking(working);
  // A name taken while the command runs: the folders moved before it go again.
  test_support::writeBytes(dir.file("working/top.txt"), {'o', 'l', 'd'});
  EXPECT_THROW(writeOutputFolder(working, files), OutputError);
  EXPECT_EQ(entries(working), std::set<std::string>{"top.txt"});
  std::filesystem::remove(dir.file("working/top.txt"));
  writeOutputFolder(working, files);
  expectAll(working);
}

// What others write into a StagedOutput (a folder per run and a summary, as
// a batch's runs and the batch do) appears in OUTDIR only on commit, whole,
// whether OUTDIR is new, empty, or filled in place as the working folder.
TEST(OutputFolderTest, AStagedResultAppearsWholeOnCommitOrNotAtAll) {
  enum class State { New, Empty, WorkingFolder };
  for (const State state : {State::New, State::Empty, State::WorkingFolder}) {
    SCOPED_TRACE(static_cast<int>(state));
    TempDir dir;
    const std::string out = dir.file("out");
    if (state != State::New) std::filesystem::create_directory(out);
    const std::filesystem::path before = std::filesystem::current_path();
    if (state == State::WorkingFolder) std::filesystem::current_path(out);
    const auto fill = [](const StagedOutput& staged, const std::string& run) {
      std::filesystem::create_directory(staged.path() + "/" + run);
      writeNewFile(staged.path() + "/" + run + "/map.nii", {'m'});
      writeNewFile(staged.path() + "/summary.csv", std::vector<std::uint8_t>(run.begin(), run.end()));
    };
    // Nothing of a result given up, nor of one not yet committed, shows.
    const auto visible = [&] {
      std::set<std::string> names;
      std::error_code missing;
      for (const auto& entry : std::filesystem::directory_iterator(out, missing)) {
        if (!entry.path().filename().string().starts_with(".snrmap-")) names.insert(entry.path().filename());
      }
      return names;
    };
    {
      StagedOutput given(out, SignalHold::Waits::GoOn);
      fill(given, "given-up");
    }
    StagedOutput first(out, SignalHold::Waits::GoOn);
    StagedOutput second(out, SignalHold::Waits::GoOn);
    fill(first, "first");
    fill(second, "second");
    EXPECT_EQ(std::filesystem::exists(out), state != State::New);
    EXPECT_EQ(visible(), std::set<std::string>{});

    first.commit();
    EXPECT_THROW(second.commit(), OutputError);
    EXPECT_EQ(visible(), (std::set<std::string>{"first", "summary.csv"}));
    EXPECT_EQ(test_support::readBytes(out + "/summary.csv"), (std::vector<std::uint8_t>{'f', 'i', 'r', 's', 't'}));
    if (state == State::WorkingFolder) std::filesystem::current_path(before);
  }
}

// A hold around the move into place and what must go with it (a QA log's
// append): a signal that comes between them waits for both, and one that
// came before the move stops the move.
TEST(OutputFolderTest, AnOuterHoldKeepsTheMoveAndWhatFollowsTogether) {
  const test_support::TempDir dir;
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before);
    const std::string out = dir.file(before ? "before" : "between");
    const std::string marker = out + ".logged";
    const pid_t child = ::fork();
    if (child == 0) {
      {
        const SignalHold commit(SignalHold::Waits::GoOn);
        if (before) ::raise(SIGTERM);
        try {
          writeOutputFolder(out, results(false));
        } catch (...) {
          ::_exit(3);
        }
        if (!before) ::raise(SIGTERM);
        textFile("logged", "").write(marker);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (before) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;  // interrupted
      EXPECT_FALSE(std::filesystem::exists(out));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_TRUE(std::filesystem::exists(out + "/a.txt"));
      EXPECT_TRUE(std::filesystem::exists(marker));
    }
  }
}

}  // namespace
}  // namespace output
