// SPDX-License-Identifier: Apache-2.0
#include "cli/batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/snrmap.h"
#include "cli_outcome.h"
#include "layers.h"
#include "phantom.h"
#include "qa/qa_log.h"
#include "support/test_files.h"

namespace cli {
namespace {

using test_support::TempDir;
using Args = std::vector<std::string>;

// The batch as snrmap runs it, its rows run by the built snrmap.
Outcome runBatchOf(const Args& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runBatch(args, out, err, SNRMAP_BINARY);
  return {status, out.str(), err.str()};
}

class QaRunTest : public ::testing::Test {
 protected:
  TempDir dir;

  // A uniform disk of signal 1000 with Gaussian noise of SD 20: series of
  // four and two images, and a pair.
  void SetUp() override {
    const snr::Map truth = phantom::uniformDisk(1000, 100);
    snr::Map sigma{};
    snr::fillMap(sigma, 20);
    std::filesystem::create_directories(dir.path() / "data/nopi");
    std::filesystem::create_directories(dir.path() / "data/pi");
    phantom::writeSeries(dir.file("data/nopi"), "a", 4, truth, sigma, false, 1);
    phantom::writeSeries(dir.file("data/pi"), "b", 3, truth, sigma, false, 2);
    phantom::Gaussian noise(3);
    phantom::writeImageFile(dir.file("data/i1.dcm"), phantom::noisyImage(truth, sigma, false, noise));
    phantom::writeImageFile(dir.file("data/i2.dcm"), phantom::noisyImage(truth, sigma, false, noise));
  }
};

TEST_F(QaRunTest, ARunWithReportAndLogMeasuresTheKnownSnrOfThePhantom) {
  // Signal 1000 over noise 20: SNR 50 by both the NEMA figure and the map.
  // Over 1600 pixels the NEMA SD is good to about 2 %; the map's median of
  // 7 x 7 estimates to about 1 %, plus its slight upward pull.
  const std::string out = dir.file("out");
  const std::string log = dir.file("QA.sqlite");
  std::ostringstream stdOut;
  std::ostringstream stdErr;
  ASSERT_EQ(runSnrmap({"diffmap", dir.file("data/i1.dcm"), dir.file("data/i2.dcm"), "--roi", "108,100,147,139",
                       "--report", "--log", log, "--out", out},
                      stdOut, stdErr, false),
            kExitDone)
      << stdErr.str();
  const std::vector<LoggedRun> runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].outDir, out);
  EXPECT_EQ(runs[0].coil, "HeadCoil");  // from the DICOM header the phantom writer gives
  ASSERT_EQ(runs[0].figures.size(), 2u);
  EXPECT_EQ(runs[0].figures[0].name, "SNR (NEMA two-image)");
  EXPECT_NEAR(runs[0].figures[0].value, 50, 50 * 0.06);
  EXPECT_EQ(runs[0].figures[1].name, "median of the SNR map");
  EXPECT_NEAR(runs[0].figures[1].value, 50, 50 * 0.04);

  const std::string html = readText(out + "/report.html");
  for (const char* part : {"HeadCoil", "Phantom Synthetic", "2026-12-01 12:00:00", "rows 108–147, columns 100–139",
                           "id=\"map-snrMap\"", "SNR (NEMA two-image)"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }

  // A log that is not one is refused before anything is measured.
  writeText(dir.file("notes.txt"), "not a database, but notes\n");
  std::ostringstream ignored;
  std::ostringstream refusal;
  EXPECT_EQ(runSnrmap({"diffmap", dir.file("data/i1.dcm"), dir.file("data/i2.dcm"), "--log", dir.file("notes.txt"),
                       "--out", dir.file("refused")},
                      ignored, refusal, false),
            kExitFailed);
  EXPECT_NE(refusal.str().find("QA log " + dir.file("notes.txt")), std::string::npos) << refusal.str();
  EXPECT_FALSE(std::filesystem::exists(dir.file("refused")));
}

TEST_F(QaRunTest, EveryRowRunsIntoItsFolderAndAFailingRowIsReportedWhileTheOthersGoOn) {
  // Paths from the manifest's folder; the ROI quoted, as a spreadsheet
  // writes a cell with commas; columns in an order of the user's.
  writeText(dir.file("data/manifest.csv"),
            "label,method,input1,input2,roi,pi1,r\r\n"
            "week 1,consecutive,nopi,,,,\r\n"
            "pair,diffmap,i1.dcm,i2.dcm,\"108,100,147,139\",,\r\n"
            "missing input,consecutive,absent,,,,\r\n"
            "with PI,consecutive,nopi,,,pi,2\r\n"
            "bad roi,diffmap,i1.dcm,i2.dcm,\"1,2,3\",,\r\n");
  const std::string out = dir.file("out");
  const std::string log = dir.file("QA.sqlite");
  const Outcome outcome =
      runBatchOf({dir.file("data/manifest.csv"), "--out", out, "--jobs", "2", "--report", "--log", log});
  EXPECT_EQ(outcome.status, kExitFailed);

  // The failures with what their runs said, and the count.
  EXPECT_NE(outcome.err.find("row 'missing input' (line 4) failed: exit status 1\n  snrmap: " +
                             dir.file("data/absent") + ": no such file or folder"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("row 'bad roi' (line 6) failed: exit status 2\n  snrmap: --roi takes"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("3 of 5 rows measured; failed: missing input bad roi\n"), std::string::npos);

  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(out)) entries.insert(entry.path().filename());
  EXPECT_EQ(entries, (std::set<std::string>{"week 1", "pair", "with PI", "summary.csv"}));

  // One summary: each run's own lines behind its label, in manifest order.
  std::string expected;
  for (const std::string label : {"week 1", "pair", "with PI"}) {
    EXPECT_TRUE(std::filesystem::exists(out + "/" + label + "/report.html")) << label;
    std::istringstream lines(readText(out + "/" + label + "/summary.csv"));
    std::string line;
    std::getline(lines, line);
    if (expected.empty()) expected = "label," + line + "\n";
    while (std::getline(lines, line)) expected += label + "," + line + "\n";
  }
  EXPECT_EQ(readText(out + "/summary.csv"), expected);
  EXPECT_NE(expected.find("\npair,snrMap,1,108,100,147,139,1600,"), std::string::npos);
  EXPECT_NE(expected.find("\nwith PI,gFactorMap,1,0,0,255,255,"), std::string::npos);

  // The runs logged at the same time all landed.
  const std::vector<LoggedRun> runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 3u);
  std::set<std::string> folders;
  for (const LoggedRun& run : runs) folders.insert(run.outDir);
  EXPECT_EQ(folders, (std::set<std::string>{out + "/week 1", out + "/pair", out + "/with PI"}));
}

TEST_F(QaRunTest, AManifestThatCannotBeRunIsRefusedBeforeAnythingRuns) {
  const std::string manifest = dir.file("data/m.csv");
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"label,method,input1,colour\nx,consecutive,nopi,red\n", "line 1: unknown column 'colour'"},
      {"method,input1\nconsecutive,nopi\n", "the header has no column 'label'"},
      {"label,method,input1,label\nx,consecutive,nopi,y\n", "line 1: column 'label' is given twice"},
      {"label,method,input1\n../up,consecutive,nopi\n", "line 2: the label '../up' holds a '/'"},
      {"label,method,input1\n.hidden,consecutive,nopi\n", "line 2: the label '.hidden' begins with '.'"},
      {"label,method,input1\n,consecutive,nopi\n", "line 2: the label '' is empty"},
      {"label,method,input1\nsummary.csv,consecutive,nopi\n", "is the name of the summary"},
      {"label,method,input1\n\"a\nb\",consecutive,nopi\n", "line 2: the label 'a\\nb' holds a control character"},
      {"label,method,input1\na,consecutive,nopi\nb,consecutive,nopi\na,diffmap,i1.dcm\n",
       "line 4: the label 'a' is given twice"},
      {"label,method,input1,roi\na,diffmap,i1.dcm,1,2,3,4\n", "line 2: more fields than the header has columns"},
      {"label,method,input1\na,\"consecutive\"x,nopi\n", "line 2: "},
      {"label,method,input1\n", "no rows to measure"},
      {"", "no header line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    writeText(manifest, c.text);
    const Outcome outcome = runBatchOf({manifest, "--out", dir.file("out")});
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_NE(outcome.err.find("snrmap batch: " + manifest), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  }

  const struct {
    Args args;
    std::string message;
  } usage[] = {
      {{manifest}, "--out OUTDIR is required"},
      {{manifest, "--out", dir.file("out"), "--jobs", "0"}, "--jobs takes a whole number"},
      {{"--out", dir.file("out")}, "batch takes one manifest"},
  };
  for (const auto& c : usage) {
    const Outcome outcome = runBatchOf(c.args);
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  writeText(manifest, "label,method,input1\na,consecutive,nopi\n");
  std::filesystem::create_directory(dir.file("full"));
  writeText(dir.file("full/x"), "");
  const Outcome full = runBatchOf({manifest, "--out", dir.file("full")});
  EXPECT_EQ(full.status, kExitFailed);
  EXPECT_NE(full.err.find("snrmap batch: " + dir.file("full") + ": the output folder is not empty"), std::string::npos)
      << full.err;
}

}  // namespace
}  // namespace cli
