// SPDX-License-Identifier: Apache-2.0
#include "node/node.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "measure/methods.h"
#include "node_fixture.h"
#include "support/test_files.h"

// Runs the whole node once over real DICOM associations: a sender stores three files, a stub takes
// the place of the measurement, and DCMTK's storescp receives what is forwarded. The node runs in
// its own thread while the test polls with waitFor, first until the node accepts files, then until
// both maps have arrived. The vectors filled by the callbacks belong to the test and are looked at
// only after that thread is joined.
extern char** environ;

namespace node {
namespace {

namespace fs = std::filesystem;

// DCMTK's storescp as the node the results go to, stopped by its pid.
class StoreScp {
 public:
  // The argument strings are all in place before their pointers are taken, since a growing vector
  // would move them. argv ends in a null pointer, as posix_spawnp requires. A failed spawn leaves
  // pid_ at 0, which started() and the destructor read as no child.
  StoreScp(const std::string& folder, std::uint16_t port) {
    fs::create_directories(folder);
    std::vector<std::string> args = {"storescp", "-aet", "PACS", "-od", folder, std::to_string(port)};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "storescp", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  // The child is waited for after the kill so that no zombie process stays behind.
  ~StoreScp() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

// Polls every 100 ms against the steady clock, which changes to the system time do not move. The
// limit is checked between calls only, so a slow predicate can overrun it.
template <typename Predicate>
bool waitFor(Predicate predicate, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last try, for a condition that came true during the final sleep.
  return predicate();
}

// A folder that does not exist sets the error code and counts as 0, so this can be polled before
// anything is written.
std::size_t filesIn(const std::string& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    if (entry->is_regular_file()) ++count;
  }
  return count;
}

TEST(Node, ReceivesMeasuresAndForwardsTheDicomFilesOfTheResults) {
  const test_support::TempDir dir;
  const std::uint16_t pacsPort = freePort();
  const StoreScp pacs(dir.file("pacs"), pacsPort);
  ASSERT_TRUE(pacs.started());

  NodeSettings settings;
  settings.scp.aet = "NODE";
  settings.scp.port = freePort();
  settings.scp.acseTimeout = settings.scp.dimseTimeout = 5;
  settings.spool = dir.file("spool");
  settings.out = dir.file("out");
  settings.forward = Destination{"PACS", "127.0.0.1", pacsPort};
  settings.settle = 0.5;
  settings.pairWait = 1;
  std::vector<measure::RunRequest> measured;
  // In place of snrmap: results with two DICOM maps in a sub-folder, as a
  // measurement that writes its maps as DICOM leaves them.
  settings.measure = [&](const measure::RunRequest& request, std::atomic<pid_t>&) {
    measured.push_back(request);
    const std::string& outDir = request.outputs.outDir;
    fs::create_directories(outDir + "/dicom");
    writeMrFile(outDir + "/dicom/snr.dcm", "1.2.9.1", "1.2.9", "SNR map", 99);
    writeMrFile(outDir + "/dicom/noise.dcm", "1.2.9.2", "1.2.9", "noise map", 99);
    return MeasureOutcome{.done = true};
  };
  Rule weekly;
  weekly.name = "weekly";
  weekly.match = "QA*";
  weekly.request.method = &measure::consecutiveMethod();
  std::vector<std::string> lines;
  std::atomic<bool> stop{false};
  std::thread running([&] {
    runNode(
        settings, {weekly}, [&](const std::string& path, const auto&, bool) { lines.push_back(path); },
        [&] { return stop.load(); });
  });

  fs::create_directories(dir.file("send"));
  std::vector<std::string> files;
  for (int k = 0; k < 3; ++k) {
    files.push_back(dir.file("send/" + std::to_string(k) + ".dcm"));
    writeMrFile(files.back(), "1.2.8." + std::to_string(k), "1.2.8", "QA head", 5);
  }
  // The node's thread may not listen yet, so a NetworkError means another try.
  ASSERT_TRUE(waitFor(
      [&] {
        try {
          return forwardFiles(files, {"NODE", "127.0.0.1", settings.scp.port}, "SCANNER") == 3;
        } catch (const NetworkError&) {
          return false;  // not listening yet
        }
      },
      std::chrono::seconds(20)));
  // Two files, one for each map the stub writes. The outcome is kept and checked only after the
  // thread has been stopped and joined.
  const bool forwarded = waitFor([&] { return filesIn(dir.file("pacs")) == 2; }, std::chrono::seconds(30));
  stop = true;
  running.join();

  EXPECT_TRUE(forwarded);
  ASSERT_EQ(measured.size(), 1u);
  // The last part is the rule's name and the series number, weekly and 5.
  EXPECT_EQ(measured[0].outputs.outDir, dir.file("out") + "/MR1/2026-12-16/weekly-5");
  EXPECT_EQ(filesIn(measured[0].request.inputs.at(0)), 3u);
  // A second Spool opened on the same folder shows that the state outlives the node's own.
  const Spool spool(settings.spool, readInstanceHeader);
  EXPECT_EQ(spool.series(1)->state, SeriesState::Forwarded);
}

}  // namespace
}  // namespace node
