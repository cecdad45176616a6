// SPDX-License-Identifier: Apache-2.0
#include "node/spool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "node/dicom_node.h"
#include "node_fixture.h"
#include "support/test_files.h"

namespace node {
namespace {

namespace fs = std::filesystem;

// Tests the folder in which received instances are kept until they are measured. The caller passes
// a header, a function that writes the file and an arrival time, and the spool decides on names,
// duplicates and series states. This writer, which always succeeds, stands for a reception; its
// content is not DICOM, which does not matter while the spool stays open. Reopening is different:
// files the index does not know are read again, so that test writes real images.
bool writeText(const std::string& path) {
  std::ofstream(path) << "instance";
  return true;
}

// Lists hidden files as well, so leftover part files would show. Sorted because a directory is
// read in no fixed order.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Spool, KeepsEachInstanceOnceUnderItsOwnNames) {
  const test_support::TempDir dir;
  Spool spool(dir.file("spool"), readInstanceHeader);
  // UIDs that would be unsafe as paths are never used as names.
  const InstanceHeader first = headerFor("../../1", "../series", "QA", 1);
  EXPECT_EQ(spool.store(first, writeText, 100), Stored::Written);
  // The same instance again is reported as a duplicate and adds no file, so the folder ends with
  // two files after three calls.
  EXPECT_EQ(spool.store(first, writeText, 101), Stored::Duplicate);
  EXPECT_EQ(spool.store(headerFor("2", "../series", "QA", 1), writeText, 102), Stored::Written);
  const auto all = spool.allSeries();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].instances, 2);
  EXPECT_EQ(all[0].lastArrival, 102);
  // Folder and files are numbered by the spool, so the "../" in the UIDs never reaches a path.
  EXPECT_EQ(spool.seriesFolder(all[0].id), dir.file("spool") + "/series/1");
  EXPECT_EQ(namesIn(spool.seriesFolder(all[0].id)), (std::vector<std::string>{"1.dcm", "2.dcm"}));
}

TEST(Spool, AFailedWriteLeavesNothingAndIsNotAcknowledged) {
  const test_support::TempDir dir;
  Spool spool(dir.file("spool"), readInstanceHeader);
  const InstanceHeader header = headerFor("1", "s", "QA", 1);
  // Leaves a file behind and then reports failure, as a disk that fills up midway would.
  const auto halfWritten = [](const std::string& path) {
    std::ofstream(path) << "half";
    return false;
  };
  EXPECT_EQ(spool.store(header, halfWritten, 100), Stored::OutOfResources);
  EXPECT_TRUE(namesIn(spool.seriesFolder(1)).empty());
  // The sender tries again, and this time it is kept.
  EXPECT_EQ(spool.store(header, writeText, 101), Stored::Written);
  EXPECT_EQ(spool.allSeries().at(0).instances, 1);
}

TEST(Spool, ConcurrentCopiesOfOneInstanceAreKeptOnce) {
  const test_support::TempDir dir;
  Spool spool(dir.file("spool"), readInstanceHeader);
  std::vector<std::thread> senders;
  // Atomic because all four threads may add to it.
  std::atomic<int> written{0};
  for (int k = 0; k < 4; ++k) {
    senders.emplace_back([&] {
      if (spool.store(headerFor("1", "s", "QA", 1), writeText, 100) == Stored::Written) ++written;
    });
  }
  for (auto& sender : senders) sender.join();
  // However the threads interleave, exactly one of them may store the instance.
  EXPECT_EQ(written, 1);
  EXPECT_EQ(namesIn(spool.seriesFolder(1)).size(), 1u);
}

TEST(Spool, ARestartTakesUpTheSpoolAsItWas) {
  const test_support::TempDir dir;
  const std::string folder = dir.file("spool");
  std::string seriesFolder;
  {
    // The inner block ends the first spool before the folder is altered and opened again, as a
    // restart would.
    Spool spool(folder, readInstanceHeader);
    const InstanceHeader header = headerFor("1.1", "1.2", "QA", 3);
    ASSERT_EQ(spool.store(
                  header,
                  [](const std::string& path) {
                    // A real image, unlike the plain text in the other tests.
                    writeMrFile(path, "1.1", "1.2", "QA", 3);
                    return true;
                  },
                  100),
              Stored::Written);
    seriesFolder = spool.seriesFolder(1);
    spool.setState(1, SeriesState::Measuring, "weekly", "/out/x");
  }
  // What a stop mid-reception leaves: a part file, and a file renamed into
  // place that the index does not know yet.
  std::ofstream(seriesFolder + "/.7.part") << "half";
  writeMrFile(seriesFolder + "/5.dcm", "1.3", "1.2", "QA", 3);
  std::ofstream(seriesFolder + "/6.dcm") << "not DICOM";
  Spool spool(folder, readInstanceHeader);
  // On opening, the part file and the unreadable 6.dcm are removed, while 5.dcm is kept because
  // its header can be read.
  EXPECT_EQ(namesIn(seriesFolder), (std::vector<std::string>{"1.dcm", "5.dcm"}));
  const auto series = spool.series(1);
  ASSERT_TRUE(series);
  // One instance known from before plus 5.dcm, which was added to the index on opening.
  EXPECT_EQ(series->instances, 2);
  // Taking up the found file does not reopen the series; state and output folder survive
  // unchanged.
  EXPECT_EQ(series->state, SeriesState::Measuring);
  EXPECT_EQ(series->outDir, "/out/x");
  // New files are numbered past every file there was.
  ASSERT_EQ(spool.store(headerFor("1.4", "1.2", "QA", 3), writeText, 200), Stored::Written);
  // 6.dcm is gone, but its number still counts, so the next file is 7 and not 6.
  EXPECT_TRUE(fs::exists(seriesFolder + "/7.dcm"));
}

TEST(Spool, SeriesSettleAfterTheirLastInstance) {
  const test_support::TempDir dir;
  Spool spool(dir.file("spool"), readInstanceHeader);
  spool.store(headerFor("1", "a", "QA", 1), writeText, 100);
  spool.store(headerFor("2", "b", "QA", 2), writeText, 105);
  // The first argument is the latest arrival that counts as settled: series 1 ended at 100, before
  // 103, and series 2 at 105, after it. The result is the number of series completed.
  EXPECT_EQ(spool.settle(103, 110), 1);
  EXPECT_EQ(spool.series(1)->state, SeriesState::Complete);
  EXPECT_EQ(spool.series(2)->state, SeriesState::Open);
  // More of a complete series opens it again.
  spool.store(headerFor("3", "a", "QA", 1), writeText, 111);
  EXPECT_EQ(spool.series(1)->state, SeriesState::Open);
  const std::string listing = listSpool(dir.file("spool"));
  // The row holds id, state, station, date, series number and description; after an empty field
  // comes the count of 2 instances.
  EXPECT_NE(listing.find("1,open,MR1,20261216,1,QA,,2,"), std::string::npos) << listing;
}

}  // namespace
}  // namespace node
