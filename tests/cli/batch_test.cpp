// SPDX-License-Identifier: Apache-2.0
#include "cli/batch.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/snrmap.h"
#include "cli_outcome.h"
#include "input/csv_file.h"
#include "layers.h"
#include "output/output_folder.h"
#include "phantom.h"
#include "program.h"
#include "qa/qa_log.h"
#include "support/test_files.h"

namespace cli {
namespace {

using test_support::TempDir;
using Args = std::vector<std::string>;

// The batch as snrmap runs it, its rows measured in copies of this process.
Outcome runBatchOf(const Args& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runBatch(args, out, err);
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
  // The method's figure first, then the SNR map's mean and median, then the
  // maps' own means and medians, all of the one ROI.
  ASSERT_GE(runs[0].figures.size(), 3u);
  EXPECT_EQ(runs[0].figures[0].name, "SNR (NEMA two-image)");
  EXPECT_EQ(runs[0].figures[0].key, "nema_snr");
  EXPECT_EQ(runs[0].figures[0].roi, "roi");
  EXPECT_NEAR(runs[0].figures[0].value, 50, 50 * 0.06);
  EXPECT_EQ(runs[0].figures[2].name, "median of the SNR map");
  EXPECT_EQ(runs[0].figures[2].key, "snr_median");
  EXPECT_NEAR(runs[0].figures[2].value, 50, 50 * 0.04);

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
  EXPECT_EQ(refusal.str().rfind("snrmap: " + dir.file("notes.txt") + ": ", 0), 0u) << refusal.str();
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
            "with PI,consecutive,nopi,,,pi,2\r\n");
  const std::string out = dir.file("out");
  const std::string log = dir.file("QA.sqlite");
  const Outcome outcome =
      runBatchOf({dir.file("data/manifest.csv"), "--out", out, "--jobs", "2", "--report", "--log", log});
  EXPECT_EQ(outcome.status, kExitFailed);

  // The failures with what their runs said, and the count.
  const std::string manifest = dir.file("data/manifest.csv");
  EXPECT_NE(outcome.err.find("snrmap: " + manifest + ", line 4: row 'missing input' failed: exit status 1\n  snrmap: " +
                             dir.file("data/absent") + ": no such file or folder"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("3 of 4 rows measured; failed: missing input\n"), std::string::npos);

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

TEST_F(QaRunTest, ARowWhoseRunIsKilledFailsAloneAndTheOthersAreMeasured) {
  // As the kernel ends a run that takes too much memory, or a crash ends it.
  writeText(dir.file("data/manifest.csv"),
            "label,method,input1\n"
            "before,consecutive,nopi\n"
            "after,consecutive,nopi\n"
            "killed,consecutive,nopi\n");
  // The row is killed half-way through writing its folder: what it leaves
  // must not reach OUTDIR.
  const RunProgram killedRow = [](const measure::RunRequest& request, std::ostream& out, std::ostream& err) {
    const std::string& folder = request.outputs.outDir;
    if (std::filesystem::path(folder).filename() == "killed") {
      err << "snrmap: half-way\n" << std::flush;
      output::writeOutputFolder(folder, {{"summary.csv", [](const std::string&) { ::raise(SIGKILL); }}});
    }
    return runMeasurement(request, out, err);
  };
  const std::string out = dir.file("out");
  std::ostringstream ignored;
  std::ostringstream err;
  // One at a time: no run after it sweeps what it left.
  EXPECT_EQ(runBatch({dir.file("data/manifest.csv"), "--out", out, "--jobs", "1"}, ignored, err, killedRow),
            kExitFailed);
  EXPECT_NE(err.str().find(", line 4: row 'killed' failed: ended by signal 9\n  snrmap: half-way\n"), std::string::npos)
      << err.str();
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(out)) entries.insert(entry.path().filename());
  EXPECT_EQ(entries, (std::set<std::string>{"before", "after", "summary.csv"}));
  EXPECT_EQ(stagingIn(dir.path()), std::vector<std::string>{});
}

TEST_F(QaRunTest, AManifestRowIsTheRequestItsColumnsGive) {
  const std::string manifest = dir.file("data/m.csv");
  writeText(manifest,
            "label,image-type,method,input1,input2,pi1,pi2,r,roi,echo,b-value\n"
            "a,M,diffmap,i1.dcm,i2.dcm,p1.dcm,p2.dcm,2.5,\"w=1,2,3,4\",2,1000\n"
            "b,,consecutive,nopi,,,,,auto,,\n");
  const std::vector<BatchRow> rows = readManifest(manifest);
  ASSERT_EQ(rows.size(), 2u);
  const measure::RunRequest& a = rows[0].request;
  EXPECT_EQ(a.method, &diffMapMethod());
  EXPECT_EQ(a.request.inputs, (Args{dir.file("data/i1.dcm"), dir.file("data/i2.dcm")}));
  EXPECT_EQ(a.request.inputsPI, (Args{dir.file("data/p1.dcm"), dir.file("data/p2.dcm")}));
  EXPECT_EQ(a.request.R, 2.5);
  EXPECT_EQ(a.request.rois, (std::vector<snr::NamedRoi>{{"w", {1, 2, 3, 4}}}));
  EXPECT_EQ(a.request.frames.echo, 2);
  EXPECT_EQ(a.request.frames.bValue, 1000.0);
  EXPECT_EQ(a.request.frames.imageType, "M");
  const measure::RunRequest& b = rows[1].request;
  EXPECT_TRUE(b.request.autoRoi);
  EXPECT_TRUE(b.request.frames.empty());
  EXPECT_FALSE(b.request.gFactorMode());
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
      // Only measurements: another command in a row could run this very
      // batch again, or write elsewhere.
      {"label,method,input1\na,consecutive,nopi\nb,batch,m.csv\n",
       "line 3: the method 'batch' is not a measurement (the methods are consecutive, diffmap)"},
      {"label,method,input1\na,trend,QA.sqlite\n", "line 2: the method 'trend' is not a measurement"},
      {"label,method,input1\na,nonsense,nopi\n", "line 2: the method 'nonsense' is not a measurement"},
      {"label,method,input1\na,,nopi\n", "line 2: the method '' is not a measurement"},
      {"", "no header line"},
      // Each row is a request, checked as a command line is: its inputs,
      // its values (named by line and column) and the rules between them.
      {"label,method,input1,input2\na,consecutive,nopi,x\n", "line 2: the method 'consecutive' takes input1"},
      {"label,method,input1\na,diffmap,i1.dcm\n", "line 2: the method 'diffmap' takes input1 and input2"},
      {"label,method,input1,input2,pi1,r\na,diffmap,i1.dcm,i2.dcm,i1.dcm,2\n",
       "line 2: the method 'diffmap' takes pi1 and pi2, or none of them"},
      {"label,method,input1,pi1\na,consecutive,nopi,pi\n", "line 2: pi1 needs r"},
      {"label,method,input1,r\na,consecutive,nopi,2\n", "line 2: r is used with pi1 only"},
      {"label,method,input1,pi1,r\na,consecutive,nopi,pi,abc\n", "line 2, column r: 'abc' is not a number"},
      {"label,method,input1,pi1,r\na,consecutive,nopi,pi,0\n",
       "line 2, column r: the reduction factor R must be a number above 0"},
      {"label,method,input1,roi\na,consecutive,nopi,\"1,2,3\"\nb,consecutive,nopi,\n",
       "line 2, column roi: --roi takes R0,C0,R1,C1"},
      {"label,method,input1,roi\na,consecutive,nopi,bad!=1\n", "line 2, column roi: --roi name \"bad!\" is not one"},
      {"label,method,input1,echo\na,consecutive,nopi,0\n", "line 2, column echo: --echo takes the number of an echo"},
      {"label,method,input1,b-value\na,consecutive,nopi,-5\n", "line 2, column b-value: --b-value takes a b-value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    writeText(manifest, c.text);
    const Outcome outcome = runBatchOf({manifest, "--out", dir.file("out")});
    EXPECT_EQ(outcome.status, kExitFailed);
    EXPECT_NE(outcome.err.find("snrmap: " + manifest), std::string::npos) << outcome.err;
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
  // A folder for the manifest.
  const Outcome folder = runBatchOf({dir.file("data"), "--out", dir.file("out")});
  EXPECT_EQ(folder.status, kExitFailed);
  EXPECT_EQ(folder.err, "snrmap: " + dir.file("data") + ": is a folder, not a CSV file\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));

  writeText(manifest, "label,method,input1\na,consecutive,nopi\n");
  std::filesystem::create_directory(dir.file("full"));
  writeText(dir.file("full/x"), "");
  const Outcome full = runBatchOf({manifest, "--out", dir.file("full")});
  EXPECT_EQ(full.status, kExitFailed);
  EXPECT_NE(full.err.find("snrmap: " + dir.file("full") + ": the output folder is not empty"), std::string::npos)
      << full.err;
}

// The fields of the CSV file at path, read back with the library.
std::vector<std::vector<std::string>> csvRecords(const std::string& path) {
  std::vector<std::vector<std::string>> records;
  for (input::CsvRow& row : input::readCsvFile(path)) records.push_back(std::move(row.fields));
  return records;
}

TEST_F(QaRunTest, TheSummaryHoldsAnyLabelAndPathAsTheRowsWroteThem) {
  // A series in a folder whose name holds a line break, a comma and quotes,
  // and labels with commas and quotes.
  const std::string odd = "se\nries, \"one\"";
  std::filesystem::copy(dir.path() / "data/nopi", dir.path() / "data" / odd);
  writeText(dir.file("data/manifest.csv"),
            "label,method,input1,input2\n"
            "\"a, \"\"first\"\"\",consecutive,\"se\nries, \"\"one\"\"\",\n"
            "plain,diffmap,i1.dcm,i2.dcm\n"
            "\"\"\"\",consecutive,nopi,\n");
  const std::string out = dir.file("out");
  const Outcome outcome = runBatchOf({dir.file("data/manifest.csv"), "--out", out});
  ASSERT_EQ(outcome.status, kExitDone) << outcome.err;

  // Each run's own records behind its label, field by field.
  std::vector<std::vector<std::string>> expected;
  for (const std::string label : {"a, \"first\"", "plain", "\""}) {
    std::vector<std::vector<std::string>> own = csvRecords(out + "/" + label + "/summary.csv");
    ASSERT_GT(own.size(), 1u) << label;
    if (expected.empty()) {
      own.front().insert(own.front().begin(), "label");
      expected.push_back(own.front());
    }
    for (auto record = own.begin() + 1; record != own.end(); ++record) {
      record->insert(record->begin(), label);
      expected.push_back(*record);
    }
  }
  const std::vector<std::vector<std::string>> summary = csvRecords(out + "/summary.csv");
  EXPECT_EQ(summary, expected);
  // The path as it is, not only as the runs' summaries have it.
  const auto inputs = std::find(summary.front().begin(), summary.front().end(), "inputs");
  ASSERT_NE(inputs, summary.front().end());
  EXPECT_EQ(summary[1][static_cast<std::size_t>(inputs - summary.front().begin())], dir.file("data/" + odd));
}

// Stands in for snrmap's measurement in a row: makes the run's folder and
// copies the row's first input into it as its summary.
int copyingRun(const measure::RunRequest& request, std::ostream&, std::ostream&) {
  const std::string& out = request.outputs.outDir;
  if (request.request.inputs.empty() || out.empty()) return 2;
  std::filesystem::create_directory(out);
  std::filesystem::copy_file(request.request.inputs.front(), out + "/summary.csv");
  return 0;
}

TEST_F(QaRunTest, ARowWhoseSummaryCannotBeTakenCountsAsFailed) {
  writeText(dir.file("data/good.csv"), "map,inputs\nsnrMap,\"a\nb\"\nnoiseMap,\"c,\"\"d\"\"\"\n");
  writeText(dir.file("data/other.csv"), "map,elsewhere\nsnrMap,x\n");
  writeText(dir.file("data/short.csv"), "map,inputs\nsnrMap\n");
  writeText(dir.file("data/broken.csv"), "map,inputs\nsnrMap,\"open\n");
  writeText(dir.file("data/manifest.csv"),
            "label,method,input1,input2\n"
            "first,consecutive,good.csv\n"
            "other,consecutive,other.csv\n"
            "short,consecutive,short.csv\n"
            "broken,consecutive,broken.csv\n"
            "last,diffmap,good.csv,good.csv\n");
  const std::string out = dir.file("out");
  std::ostringstream ignored;
  std::ostringstream err;
  EXPECT_EQ(runBatch({dir.file("data/manifest.csv"), "--out", out}, ignored, err, copyingRun), kExitFailed);
  const std::string where = "snrmap: " + dir.file("data/manifest.csv") + ", line ";
  for (const std::string& line :
       {where + "3: row 'other' failed: its summary.csv has other columns than the first row's\n",
        where + "4: row 'short' failed: its summary.csv has other columns than the first row's\n",
        where + "5: row 'broken' failed: its summary.csv cannot be read: ",
        std::string("snrmap: 2 of 5 rows measured; failed: other short broken\n")}) {
    EXPECT_NE(err.str().find(line), std::string::npos) << line << "\nin\n" << err.str();
  }
  // A row counted as failed leaves no folder.
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(out)) entries.insert(entry.path().filename());
  EXPECT_EQ(entries, (std::set<std::string>{"first", "last", "summary.csv"}));
  const std::vector<std::vector<std::string>> expected = {{"label", "map", "inputs"},
                                                          {"first", "snrMap", "a\nb"},
                                                          {"first", "noiseMap", "c,\"d\""},
                                                          {"last", "snrMap", "a\nb"},
                                                          {"last", "noiseMap", "c,\"d\""}};
  EXPECT_EQ(csvRecords(out + "/summary.csv"), expected);
}

// Sets the locale's variables for the messages while it lives.
class MessageLocale {
 public:
  explicit MessageLocale(const char* lang) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("LANG", lang, 1);
  }
  ~MessageLocale() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(QaRunTest, EveryLineIsInTheLocalesLanguage) {
  const std::string manifest = dir.file("data/manifest.csv");
  writeText(manifest, "label,method,input1\na,consecutive,nopi\n");
  // A run that fails as a measurement fails, with a line of its own.
  const RunProgram failing = [](const measure::RunRequest&, std::ostream&, std::ostream& err) {
    err << "snrmap: why\n";
    return 1;
  };
  const struct {
    const char* lang;
    std::string rowFailed;
    std::string count;
    std::string folder;
  } cases[] = {
      {"C.UTF-8", manifest + ", line 2: row 'a' failed: exit status 1", "0 of 1 rows measured; failed: a",
       "is a folder, not a CSV file"},
      {"en_GB.UTF-8", manifest + ", line 2: row 'a' failed: exit status 1", "0 of 1 rows measured; failed: a",
       "is a folder, not a CSV file"},
      {"ja_JP.UTF-8", manifest + ", line 2: 行 'a' は失敗しました: 終了ステータス 1",
       "1 行中 0 行を測定しました; 失敗: a", "CSV ファイルではなくフォルダです"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    const MessageLocale locale(c.lang);
    std::ostringstream ignored;
    std::ostringstream err;
    EXPECT_EQ(runBatch({manifest, "--out", dir.file("out")}, ignored, err, failing), kExitFailed);
    EXPECT_EQ(err.str(), "snrmap: " + c.rowFailed + "\n  snrmap: why\nsnrmap: " + c.count + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));  // nothing measured, nothing written
    EXPECT_EQ(runBatchOf({dir.file("data"), "--out", dir.file("out")}).err,
              "snrmap: " + dir.file("data") + ": " + c.folder + "\n");
  }
}

// --- Batches as processes of their own -------------------------------------

// The entries of folder; none for a folder that is not there.
std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> names;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    names.insert(entry.path().filename());
  }
  return names;
}

class BatchProcessTest : public QaRunTest {
 protected:
  TempDir io;  // the programs' standard output and error

  // A manifest of count rows of the series, labelled prefix1, prefix2, ...
  std::string manifestOf(const std::string& name, const std::string& prefix, int count) {
    std::string text = "label,method,input1\n";
    for (int k = 1; k <= count; ++k) text += prefix + std::to_string(k) + ",consecutive,nopi\n";
    writeText(dir.file("data/" + name), text);
    return dir.file("data/" + name);
  }

  // OUTDIR holds the rows labelled and a summary of exactly them.
  void expectBatchResult(const std::string& out, const std::set<std::string>& labels) {
    std::set<std::string> expected = labels;
    expected.insert("summary.csv");
    EXPECT_EQ(entriesOf(out), expected);
    std::set<std::string> summarised;
    const std::vector<std::vector<std::string>> summary = csvRecords(out + "/summary.csv");
    for (auto record = summary.begin() + 1; record != summary.end(); ++record) summarised.insert(record->front());
    EXPECT_EQ(summarised, labels);
  }
};

TEST_F(BatchProcessTest, OfTwoBatchesIntoOneOutdirOneWinsWhole) {
  const struct {
    const char* name;
    bool existing;
    bool share;  // on a network share's renames: no folder over another, OUTDIR filled in place
  } cases[] = {{"both-new", false, false}, {"both-empty", true, false}, {"both-share", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(c.name);
    if (c.existing) std::filesystem::create_directory(out);
    // Slowed writes, so that the two are running at the same time.
    Env slow = {"SNRMAP_SHIM_DELAY_US=1000"};
    if (c.share) slow.push_back("SNRMAP_SHIM_SHARE=1");
    Program first(io, {"batch", manifestOf("first.csv", "first", 3), "--out", out, "--jobs", "2"}, slow);
    Program second(io, {"batch", manifestOf("second.csv", "second", 2), "--out", out, "--jobs", "2"}, slow);
    const Finished a = first.finishWithin(std::chrono::minutes(2));
    const Finished b = second.finishWithin(std::chrono::minutes(2));
    ASSERT_EQ((a.status == 0) + (b.status == 0), 1) << a.err << b.err;
    const Finished& loser = a.status == 0 ? b : a;
    EXPECT_EQ(loser.status, 1);
    EXPECT_TRUE(lostOutDirLines(out).contains(loser.err.substr(loser.err.find("snrmap: " + out)))) << loser.err;
    if (a.status == 0) {
      expectBatchResult(out, {"first1", "first2", "first3"});
    } else {
      expectBatchResult(out, {"second1", "second2"});
    }
    EXPECT_EQ(stagingIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(stagingIn(out), std::vector<std::string>{});
  }
}

TEST_F(BatchProcessTest, AnInterruptLeavesOutdirAsItWas) {
  const std::string manifest = manifestOf("many.csv", "row", 12);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an empty OUTDIR" : "a new OUTDIR");
    const std::string out = dir.file(existing ? "interrupted-empty" : "interrupted-new");
    const std::string log = out + ".sqlite";
    if (existing) std::filesystem::create_directory(out);
    Program batch(io, {"batch", manifest, "--out", out, "--jobs", "1", "--log", log}, {"SNRMAP_SHIM_DELAY_US=3000"});
    // Once the first row's folder is in the batch's staging folder, the
    // others are still to run.
    const auto rowsDone = [&] {
      for (const std::string& staging : stagingIn(dir.path())) {
        for (const std::string& name : entriesOf(staging + "/out")) {
          if (!name.starts_with(".")) return true;
        }
      }
      return false;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!rowsDone() && std::chrono::steady_clock::now() < limit) ::usleep(10000);
    ASSERT_TRUE(rowsDone()) << "no row was measured within a minute";
    batch.kill(SIGINT);
    const Finished interrupted = batch.finishWithin(std::chrono::minutes(1));
    EXPECT_EQ(interrupted.status, 128 + SIGINT) << interrupted.err;
    EXPECT_EQ(std::filesystem::exists(out), existing);
    EXPECT_EQ(entriesOf(out), std::set<std::string>{});
    EXPECT_EQ(stagingIn(dir.path()), std::vector<std::string>{});
    // The rows measured before the interrupt are not logged: their folders
    // never came.
    EXPECT_FALSE(std::filesystem::exists(log));

    // The next batch into the same OUTDIR runs as if nothing had happened,
    // and logs every row with the folder it is in.
    const Finished next = Program(io, {"batch", manifest, "--out", out, "--jobs", "2", "--log", log})
                              .finishWithin(std::chrono::minutes(2));
    EXPECT_EQ(next.status, 0) << next.err;
    std::set<std::string> labels;
    for (int k = 1; k <= 12; ++k) labels.insert("row" + std::to_string(k));
    expectBatchResult(out, labels);
    std::set<std::string> logged;
    for (const qa::LoggedRun& run : qa::readQaLog(log)) {
      EXPECT_EQ(std::filesystem::path(run.outDir).parent_path(), out);
      logged.insert(std::filesystem::path(run.outDir).filename());
      EXPECT_FALSE(run.figures.empty());
    }
    EXPECT_EQ(logged, labels);
  }
}

TEST_F(BatchProcessTest, TheLogFolderOfABatchKilledOutrightIsRemovedByTheNext) {
  const std::string manifest = manifestOf("killed.csv", "row", 6);
  const std::string temp = dir.file("tmp");
  std::filesystem::create_directory(temp);
  const std::string out = dir.file("killed");
  const std::string log = out + ".sqlite";
  const auto logFolders = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
      if (entry.path().filename().string().starts_with("snrmap-batch-log-")) found.push_back(entry.path());
    }
    return found;
  };
  Program batch(io, {"batch", manifest, "--out", out, "--jobs", "1", "--log", log},
                {"SNRMAP_SHIM_DELAY_US=3000", "TMPDIR=" + temp});
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (logFolders().empty() && std::chrono::steady_clock::now() < limit) ::usleep(10000);
  ASSERT_EQ(logFolders().size(), 1u);
  batch.kill(SIGKILL);
  batch.finishWithin(std::chrono::minutes(1));
  EXPECT_EQ(logFolders().size(), 1u);  // nothing could remove it
  const Finished next =
      Program(io, {"batch", manifest, "--out", dir.file("next"), "--jobs", "2", "--log", log}, {"TMPDIR=" + temp})
          .finishWithin(std::chrono::minutes(2));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(logFolders(), std::vector<std::string>{});
}

}  // namespace
}  // namespace cli
