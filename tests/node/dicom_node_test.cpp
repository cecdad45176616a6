// SPDX-License-Identifier: Apache-2.0
#include "node/dicom_node.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "node_fixture.h"
#include "support/test_files.h"

namespace node {
namespace {

namespace fs = std::filesystem;

// A node's Storage SCP on a free loopback port, stopped when the test ends.
class Server : public ::testing::Test {
 protected:
  // Must run before destination() or any forwarding, since it picks the port. The spool is built
  // before the server that refers to it, and the thread starts last, when both exist. With the
  // default empty allow set, the calling title SCANNER is accepted.
  void start(std::set<std::string> allow = {}) {
    settings_.aet = "NODE";
    settings_.port = freePort();
    settings_.allow = std::move(allow);
    settings_.acseTimeout = 5;
    settings_.dimseTimeout = 5;
    spool_ = std::make_unique<Spool>(dir_.file("spool"), readInstanceHeader);
    server_ = std::make_unique<StorageServer>(settings_, *spool_);
    thread_ = std::thread([this] { server_->run(); });
    // run() occupies its own thread and nothing here reports that it is listening, so the pause
    // gives it time before the first connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  void TearDown() override {
    // Stop comes before join, because join waits until run() returns. Both checks let a test that
    // never called start() finish, and joining is needed because destroying a joinable std::thread
    // terminates the process.
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  Destination destination() const { return {"NODE", "127.0.0.1", settings_.port}; }
  std::vector<std::string> files(int count, const std::string& series, const std::string& sopClass = "") {
    fs::create_directories(dir_.file("send"));
    std::vector<std::string> paths;
    for (int k = 0; k < count; ++k) {
      const std::string path = dir_.file("send/" + series + "-" + std::to_string(k) + ".dcm");
      // The UIDs follow from the arguments: files(3, "7") gives instances 1.2.3.7.0 to 1.2.3.7.2
      // in series 1.2.3.7. Calling again with the same series yields the same paths and UIDs.
      writeMrFile(path, "1.2.3." + series + "." + std::to_string(k), "1.2.3." + series, "QA", 1, "MR1", sopClass);
      paths.push_back(path);
    }
    return paths;
  }

  // Members are destroyed in reverse order, so the server goes before the spool it refers to, and
  // the folder goes last.
  test_support::TempDir dir_;
  ScpSettings settings_;
  std::unique_ptr<Spool> spool_;
  std::unique_ptr<StorageServer> server_;
  std::thread thread_;
};

TEST_F(Server, StoredInstancesAreSpooledOnceEach) {
  start();
  const auto sent = files(3, "7");
  EXPECT_EQ(forwardFiles(sent, destination(), "SCANNER"), 3u);
  // The repeat still counts as one file forwarded, yet the series stays at 3 instances below.
  EXPECT_EQ(forwardFiles({sent[0]}, destination(), "SCANNER"), 1u);  // a second copy
  const auto all = spool_->allSeries();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].uid, "1.2.3.7");
  EXPECT_EQ(all[0].instances, 3);
  // What was spooled is what was sent, as an independent read shows.
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(spool_->seriesFolder(all[0].id))) {
    const auto header = readInstanceHeader(entry.path().string());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->seriesUid, "1.2.3.7");
    EXPECT_EQ(header->info.station, "MR1");
    ++count;
  }
  // Counting the folder's entries also rules out a second file for the repeated instance.
  EXPECT_EQ(count, 3u);
}

TEST_F(Server, AnArrivalIsTimedAsFinelyAsTheSettling) {
  // Taken in whole seconds, an instance that came a moment ago would look
  // up to a second old, and its series settle while it is still being sent.
  start();
  const double sent = wallClock();
  EXPECT_EQ(forwardFiles(files(1, "10"), destination(), "SCANNER"), 1u);
  const double back = wallClock();
  const auto all = spool_->allSeries();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_GE(all[0].lastArrival, sent);
  EXPECT_LE(all[0].lastArrival, back);
  EXPECT_NE(all[0].lastArrival, std::floor(all[0].lastArrival)) << "a time in whole seconds";
  spool_->settle(all[0].lastArrival, back);  // settled only what came before it
  EXPECT_EQ(spool_->allSeries()[0].state, SeriesState::Open);
}

TEST_F(Server, OtherSopClassesAndCallersAreRefused) {
  start({"SCANNER"});
  // No presentation context for CT: the association carries none for it.
  EXPECT_THROW(forwardFiles(files(1, "8", UID_CTImageStorage), destination(), "SCANNER"), NetworkError);
  // INTRUDER is not in the allow set; the next call has a permitted caller but addresses OTHER,
  // while the node is named NODE.
  EXPECT_THROW(forwardFiles(files(1, "9"), destination(), "INTRUDER"), NetworkError);
  EXPECT_THROW(forwardFiles(files(1, "9"), {"OTHER", "127.0.0.1", settings_.port}, "SCANNER"), NetworkError);
  EXPECT_TRUE(spool_->allSeries().empty());
  // The series that was just refused twice goes through with the right titles, so the titles
  // caused the refusals and the server keeps serving after them.
  EXPECT_EQ(forwardFiles(files(1, "9"), destination(), "SCANNER"), 1u);
}

TEST(Destination, ParsedAsAeAtHostAndPort) {
  const auto parsed = parseDestination("PACS@127.0.0.1:4242");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->aet, "PACS");
  EXPECT_EQ(parsed->host, "127.0.0.1");
  EXPECT_EQ(parsed->port, 4242);
  // The bad values sit just past the limits: ports 0 and 65536 around the range 1 to 65535, and a
  // title of 17 characters where DICOM permits 16. In 12x the port starts with digits, but the
  // trailing letter must still reject it.
  for (const char* bad : {"PACS", "PACS@host", "@host:1", "PACS@:1", "PACS@host:0", "PACS@host:65536",
                          "AVERYLONGAETITLEX@h:1", "PACS@host:12x"}) {
    EXPECT_FALSE(parseDestination(bad)) << bad;
  }
}

}  // namespace
}  // namespace node
