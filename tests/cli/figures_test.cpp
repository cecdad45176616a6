// SPDX-License-Identifier: Apache-2.0
// The figures of snrmap's runs over their ROIs, against a phantom whose
// signal, noise and g-factor are known, and the warnings about inputs that
// do not match.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_outcome.h"
#include "phantom.h"
#include "qa/qa_log.h"
#include "support/python.h"
#include "support/test_files.h"

namespace cli {
namespace {

using test_support::TempDir;
using Args = std::vector<std::string>;

constexpr double kSignal = 1000;
constexpr double kSigma = 20;
constexpr double kG = 1.25;
constexpr double kR = 2;

// The protocol each image's header gives, TR aside.
phantom::DicomImage withProtocol(const std::string& tr) {
  phantom::DicomImage header;
  header.protocol.repetitionTime = tr;
  header.protocol.echoTime = "10";
  header.protocol.flipAngle = "70";
  header.protocol.pixelBandwidth = "200";
  header.protocol.averages = "2";
  header.protocol.acquisitionMatrix = "0\\256\\256\\0";
  header.protocol.phaseEncodingDirection = "ROW";
  header.protocol.phaseEncodingSteps = "256";
  return header;
}

// The figures of figures.csv by "roi,slice,pi,key".
std::map<std::string, double> figuresOf(const std::string& path) {
  std::map<std::string, double> figures;
  std::stringstream csv(readText(path));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "roi,slice,r0,c0,r1,c1,pi,key,value,method,r,inputs,inputs_pi,version,time");
  while (std::getline(csv, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    figures[fields[0] + "," + fields[1] + "," + fields[6] + "," + fields[7]] = std::strtod(fields[8].c_str(), nullptr);
  }
  return figures;
}

class FiguresTest : public ::testing::Test {
 protected:
  TempDir dir;

  // A round object off centre (centre row 140, column 110, radius 90) of
  // signal 1000, Gaussian noise of SD 20; the pair with PI has the noise of
  // g = 1.25 at R = 2.
  void SetUp() override {
    snr::Map truth{};
    for (int r = 0; r < snr::kMapSize; ++r) {
      for (int c = 0; c < snr::kMapSize; ++c) truth[r][c] = std::hypot(r - 140.0, c - 110.0) <= 90 ? kSignal : 0.0;
    }
    snr::Map sigma{};
    snr::fillMap(sigma, kSigma);
    snr::Map sigmaPI{};
    snr::fillMap(sigmaPI, kSigma * kG * std::sqrt(kR));
    phantom::Gaussian noise(21);
    const phantom::DicomImage header = withProtocol("500");
    phantom::writeImageFile(dir.file("i1.dcm"), phantom::noisyImage(truth, sigma, false, noise), header);
    phantom::writeImageFile(dir.file("i2.dcm"), phantom::noisyImage(truth, sigma, false, noise), header);
    phantom::writeImageFile(dir.file("p1.dcm"), phantom::noisyImage(truth, sigmaPI, false, noise), header);
    phantom::writeImageFile(dir.file("p2.dcm"), phantom::noisyImage(truth, sigmaPI, false, noise), header);
    // The second image of another pair acquired otherwise: sagittal, TR 600.
    phantom::DicomImage other = withProtocol("600");
    other.orientation = {0, 1, 0, 0, 0, -1};
    phantom::writeImageFile(dir.file("other.dcm"), phantom::noisyImage(truth, sigma, false, noise), other);
  }
};

TEST_F(FiguresTest, AutoRoisGiveTheKnownSnrAndGFactorInEveryOutput) {
  const std::string out = dir.file("out");
  const std::string log = dir.file("QA.sqlite");
  const Outcome run =
      runCli({"diffmap", dir.file("i1.dcm"), dir.file("i2.dcm"), "--pi", dir.file("p1.dcm"), dir.file("p2.dcm"), "--r",
              "2", "--roi", "auto", "--json", "--report", "--log", log, "--out", out});
  ASSERT_EQ(run.status, kExitDone) << run.err;
  EXPECT_EQ(run.err, "");  // uniform ROIs, matching inputs

  const std::map<std::string, double> figures = figuresOf(out + "/figures.csv");
  const char* rois[] = {"centre", "upper-left", "upper-right", "lower-left", "lower-right"};
  // 400 pixels estimate the SD of the difference to 1 / sqrt(2 x 399), 3.5 %:
  // within four of those; the mean of the five, 2000 pixels, within 6 %.
  const double snr = kSignal / kSigma;
  const double snrPI = snr / (kG * std::sqrt(kR));
  for (const char* roi : rois) {
    SCOPED_TRACE(roi);
    const std::string at = std::string(roi) + ",1,";
    EXPECT_NEAR(figures.at(at + "0,nema_snr"), snr, 0.14 * snr);
    EXPECT_NEAR(figures.at(at + "1,nema_snr"), snrPI, 0.14 * snrPI);
    // g of each pixel from two 7 x 7 windows scatters by some 14 %; the
    // median of 400 of them lies within a few per cent.
    EXPECT_NEAR(figures.at(at + "1,g_median"), kG, 0.05 * kG);
    EXPECT_NEAR(figures.at(at + "1,inv_g_median"), 1 / kG, 0.05 / kG);
    EXPECT_GT(figures.at(at + "1,g_max"), figures.at(at + "1,g_median"));
    EXPECT_GT(figures.at(at + "1,inv_g_max"), figures.at(at + "1,inv_g_median"));
    EXPECT_GT(figures.at(at + "0,snrMap_median"), 0);
  }
  double sum = 0;
  for (const char* roi : rois) sum += figures.at(std::string(roi) + ",1,0,nema_snr");
  EXPECT_NEAR(figures.at("overall,all,0,nema_snr"), sum / 5, 1e-9 * sum);
  EXPECT_NEAR(figures.at("overall,all,0,nema_snr"), snr, 0.06 * snr);

  // The normalised SNR from the header as written: voxel 0.9375 x 0.9375 x 5
  // mm, bandwidth 200 Hz x 256 / 2, 2 averages, 256 steps, TR 0.5 s.
  const double factor =
      std::sqrt(200.0 * 256 / 2 / 1000 / 30) / (0.9375 * 0.9375 * 5 / 1000 * std::sqrt(2.0 * 256 * 0.5));
  for (const char* roi : rois) {
    const std::string at = std::string(roi) + ",1,0,";
    EXPECT_NEAR(figures.at(at + "normalised_snr"), figures.at(at + "nema_snr") * factor, 1e-9 * factor * snr);
  }

  // Each SNR and g figure with its bias removed and its interval, through
  // figures.csv; the difference method's mean of the SNR map reads 1.6 %
  // high (c(48)), its corrected figure does not. 20 x 20 pixels scatter
  // the NEMA figure by 3.5 %: the mean of five, overall, by some 1.6 %.
  for (const std::string roi : {"centre", "upper-left", "overall"}) {
    SCOPED_TRACE(roi);
    const std::string at = roi + (roi == "overall" ? ",all," : ",1,");
    for (const std::string key : {"0,nema_snr", "1,nema_snr", "0,snr_mean", "0,snr_median", "0,normalised_snr",
                                  "1,g_mean", "1,g_median", "1,inv_g_mean", "1,inv_g_median"}) {
      SCOPED_TRACE(key);
      const double corrected = figures.at(at + key + "_corrected");
      EXPECT_LT(figures.at(at + key + "_ci_low"), corrected);
      EXPECT_GT(figures.at(at + key + "_ci_high"), corrected);
    }
    // (and 0.03 % for the magnitude images the phantom's type says they are)
    EXPECT_NEAR(figures.at(at + "0,snr_mean_corrected"), figures.at(at + "0,snr_mean") / 1.01599, 0.001 * snr);
    EXPECT_EQ(figures.count(at + "1,g_max_corrected"), 0u);
  }
  EXPECT_NEAR(figures.at("overall,all,0,nema_snr_corrected"), snr, 0.05 * snr);
  EXPECT_NEAR(figures.at("overall,all,1,g_median_corrected"), kG, 0.05 * kG);
  // The interval of the mean of five ROIs that share no pixel is some
  // 1 / sqrt(5) of one's.
  const auto width = [&](const std::string& at) {
    return std::log(figures.at(at + "nema_snr_ci_high") / figures.at(at + "nema_snr_ci_low"));
  };
  EXPECT_NEAR(width("overall,all,0,") / width("centre,1,0,"), 1 / std::sqrt(5.0), 0.02);

  // The JSON: one object, today's run and maps, an entry of figures per ROI
  // and slice with its bounds and figures, and the overall figures.
  const std::string python = test_support::pythonWith("json");
  if (!python.empty()) {
    writeText(dir.file("out.json"), run.out);
    std::string shape;
    ASSERT_EQ(test_support::runPython(python,
                                      "import json\n"
                                      "d = json.load(open('" +
                                          dir.file("out.json") +
                                          "'))\n"
                                          "print(sorted(d))\n"
                                          "print([f['roi'] for f in d['figures']])\n"
                                          "f = d['figures'][1]\n"
                                          "print(f['slice'], f['r1'] - f['r0'], f['c1'] - f['c0'])\n"
                                          "keys = ['nema_snr', 'nema_snr_pi', 'snr_mean', 'snr_median', 'g_mean', "
                                          "'g_median', 'g_max', 'inv_g_mean', 'inv_g_median', 'inv_g_max', "
                                          "'normalised_snr', 'normalised_snr_pi', 'nema_snr_corrected', "
                                          "'nema_snr_ci_low_pi', 'g_median_ci_high']\n"
                                          "print(all(k in f and k in d['overall'] for k in keys))\n"
                                          "print(sorted(d['maps'][0]))\n",
                                      &shape),
              0);
    EXPECT_EQ(shape,
              "['figures', 'maps', 'overall', 'run', 'warnings']\n"
              "['centre', 'upper-left', 'upper-right', 'lower-left', 'lower-right']\n"
              "1 19 19\n"
              "True\n"
              "['c0', 'c1', 'map', 'max', 'mean', 'median', 'min', 'pixels', 'r0', 'r1', 'roi', 'sd', 'slice']\n");
  }

  // The log: the ROIs by name, the figures of each and their mean.
  const std::vector<qa::LoggedRun> runs = qa::readQaLog(log);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].rois.size(), 5u);
  EXPECT_EQ(runs[0].rois[4].first, "lower-right");
  int overall = 0;
  for (const qa::LoggedFigure& figure : runs[0].figures) {
    if (figure.roi == "overall" && figure.key == "nema_snr" && !figure.pi) {
      EXPECT_EQ(figure.value, figures.at("overall,all,0,nema_snr"));
      ++overall;
    }
  }
  EXPECT_EQ(overall, 1);

  // The report: every ROI named on the pictures, the parameters of both
  // halves, the bandwidths by their names, the formula of the normalised SNR.
  const std::string html = readText(out + "/report.html");
  for (const char* part : {"class=\"roi-label\"", ">upper-right</span>", "Acquisition parameters", "500 ms",
                           "Receive bandwidth (pixel bandwidth × ", "51.2 kHz",
                           "Half the receive bandwidth, as the normalised SNR takes it", "25.6 kHz",
                           "√(half the receive bandwidth in kHz / 30)", "Placed on the phantom"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
}

// A logged run's report says pass or fail against the log: a single run's
// against its log, a batch row's against the QA log the batch joins, not
// only the batch's own runs; in the language --lang asks for.
TEST_F(FiguresTest, TheReportOfALoggedRunIsJudgedAgainstTheLogItJoins) {
  const std::string log = dir.file("QA.sqlite");
  const Args pair = {"diffmap",
                     dir.file("i1.dcm"),
                     dir.file("i2.dcm"),
                     "--pi",
                     dir.file("p1.dcm"),
                     dir.file("p2.dcm"),
                     "--r",
                     "2",
                     "--roi",
                     "auto",
                     "--report",
                     "--log",
                     log};
  const auto run = [&](const std::string& out, const Args& more = {}) {
    Args args = pair;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--out", dir.file(out)});
    const Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.status, kExitDone) << outcome.err;
    return readText(dir.file(out) + "/report.html");
  };
  // The first run: no reference yet.
  EXPECT_NE(run("week1").find("Not judged yet: no test of this run has a reference yet (4 tests)."), std::string::npos);
  for (int week = 2; week <= 5; ++week) run("week" + std::to_string(week));
  // The same images once more: every test at its reference.
  const std::string sixth = run("week6");
  EXPECT_NE(sixth.find("Pass: all 4 tests are OK in this run."), std::string::npos);
  EXPECT_NE(sixth.find("Judged against the QA log " + log), std::string::npos);
  const std::string japanese = run("week7", {"--lang", "ja"});
  EXPECT_NE(japanese.find("<html lang=\"ja\">"), std::string::npos);
  EXPECT_NE(japanese.find("合格: この測定の 4 件の試験はすべて OK です。"), std::string::npos);

  writeText(dir.file("weeks.csv"), "label,method,input1,input2,pi1,pi2,r,roi\nweek8,diffmap," + dir.file("i1.dcm") +
                                       "," + dir.file("i2.dcm") + "," + dir.file("p1.dcm") + "," + dir.file("p2.dcm") +
                                       ",2,auto\n");
  const Outcome batch = runCli({"batch", dir.file("weeks.csv"), "--out", dir.file("batch"), "--report", "--log", log});
  ASSERT_EQ(batch.status, kExitDone) << batch.err;
  const std::string row = readText(dir.file("batch/week8/report.html"));
  EXPECT_NE(row.find("Pass: all 4 tests are OK in this run."), std::string::npos);
  EXPECT_NE(row.find("Judged against the QA log " + log), std::string::npos);
  EXPECT_EQ(qa::readQaLog(log).size(), 8u);
}

TEST_F(FiguresTest, SeveralNamedRoisThroughTheSummaryAndTheLog) {
  const std::string out = dir.file("out");
  const std::string log = dir.file("QA.sqlite");
  const Outcome run = runCli({"diffmap", dir.file("i1.dcm"), dir.file("i2.dcm"), "--roi", "water=120,90,159,129",
                              "--roi", "100,60,119,79", "--log", log, "--out", out});
  ASSERT_EQ(run.status, kExitDone) << run.err;

  // summary.csv keeps its columns; each map's rows come once per ROI.
  std::stringstream summary(readText(out + "/summary.csv"));
  std::string line;
  std::getline(summary, line);
  EXPECT_EQ(line, "map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time");
  std::getline(summary, line);
  EXPECT_TRUE(line.starts_with("image1,1,120,90,159,129,1600,")) << line;
  std::getline(summary, line);
  EXPECT_TRUE(line.starts_with("image1,1,100,60,119,79,400,")) << line;

  const std::map<std::string, double> figures = figuresOf(out + "/figures.csv");
  EXPECT_NEAR(figures.at("water,1,0,nema_snr"), 50, 50 * 0.08);  // 1600 pixels: 1.8 % each
  EXPECT_NEAR(figures.at("roi2,1,0,nema_snr"), 50, 50 * 0.14);
  EXPECT_EQ(figures.at("overall,all,0,nema_snr"),
            (figures.at("water,1,0,nema_snr") + figures.at("roi2,1,0,nema_snr")) / 2);
  EXPECT_EQ(figures.count("water,1,0,normalised_snr"), 1u);

  const std::vector<qa::LoggedRun> runs = qa::readQaLog(log);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].rois.size(), 2u);
  EXPECT_EQ(runs[0].rois[0], (std::pair<std::string, snr::Roi>{"water", {120, 90, 159, 129}}));
  EXPECT_EQ(runs[0].rois[1], (std::pair<std::string, snr::Roi>{"roi2", {100, 60, 119, 79}}));
  EXPECT_EQ(runs[0].roi, (snr::Roi{120, 90, 159, 129}));  // the first, for older readers
  std::map<std::string, int> byRoi;
  for (const qa::LoggedFigure& figure : runs[0].figures) ++byRoi[figure.roi];
  EXPECT_EQ(byRoi.size(), 3u);
  EXPECT_EQ(byRoi["water"], byRoi["overall"]);
}

// A series at SNR 5 with magnitude noise: where its image type says so, the
// figures are corrected for the Rician noise; where nothing says (files
// without a header), a warning gives the bias they may have.
TEST_F(FiguresTest, MagnitudeNoiseAtLowSnrIsCorrectedOrWarnedAbout) {
  snr::Map truth{};
  snr::fillMap(truth, 100);
  snr::Map sigma{};
  snr::fillMap(sigma, 20);
  phantom::Gaussian noise(5);
  const std::string typed = dir.file("typed");
  const std::string untyped = dir.file("untyped");
  std::filesystem::create_directory(typed);
  std::filesystem::create_directory(untyped);
  for (int k = 0; k < 16; ++k) {
    const snr::PixelBlock image = phantom::noisyImage(truth, sigma, true, noise);
    const std::string name = "/img" + std::to_string(100 + k);
    phantom::writeImageFile(typed + name, image);  // Image Type ORIGINAL\PRIMARY\M\ND
    test_support::writeImage(untyped + name, image);
  }
  const std::string log = dir.file("QA.sqlite");
  const Args roi{"--roi", "28,28,227,227", "--log", log};
  Args typedRun{"consecutive", typed, "--out", dir.file("typed-out")};
  typedRun.insert(typedRun.end(), roi.begin(), roi.end());
  Args untypedRun{"consecutive", untyped, "--out", dir.file("untyped-out")};
  untypedRun.insert(untypedRun.end(), roi.begin(), roi.end());

  const Outcome corrected = runCli(typedRun);
  ASSERT_EQ(corrected.status, kExitDone) << corrected.err;
  EXPECT_EQ(corrected.err, "");
  const std::map<std::string, double> figures = figuresOf(dir.file("typed-out/figures.csv"));
  // 40000 pixels of 16 repetitions (the median to 0.15 %): corrected within
  // 0.6 % of the truth, 5; uncorrected 2.3 % (repetitions) and 3.1 %
  // (magnitude) high.
  EXPECT_NEAR(figures.at("roi,1,0,snr_median_corrected"), 5, 0.03);
  EXPECT_NEAR(figures.at("roi,1,0,snr_median"), 5 * 1.023 * 1.031, 0.03);
  EXPECT_LT(figures.at("roi,1,0,snr_median_ci_low"), figures.at("roi,1,0,snr_median_corrected"));
  EXPECT_GT(figures.at("roi,1,0,snr_median_ci_high"), figures.at("roi,1,0,snr_median_corrected"));

  const Outcome warned = runCli(untypedRun);
  ASSERT_EQ(warned.status, kExitDone) << warned.err;
  EXPECT_EQ(warned.err.find("snrmap: " + untyped +
                            ": warning: the image type does not say whether these are magnitude images; if they are, "
                            "their noise is not Gaussian at the SNR of ROI roi (5."),
            0u)
      << warned.err;
  EXPECT_NE(warned.err.find("its SNR figures read about 3."), std::string::npos) << warned.err;
  const std::string python = test_support::pythonWith("sqlite3");
  if (!python.empty()) {
    std::string rows;
    ASSERT_EQ(test_support::runPython(python,
                                      "import sqlite3\n"
                                      "for (kind,) in sqlite3.connect('" +
                                          log +
                                          "').execute('SELECT kind FROM warnings ORDER BY run_id, position'):\n"
                                          "    print(kind)\n",
                                      &rows),
              0);
    EXPECT_EQ(rows, "noise\n");
  }
}

TEST_F(FiguresTest, InputsAcquiredOtherwiseAreWarnedAboutOrRefusedWithStrict) {
  const std::string out = dir.file("out");
  const std::string log = dir.file("QA.sqlite");
  const Outcome warned = runCli({"diffmap", dir.file("i1.dcm"), dir.file("other.dcm"), "--roi", "120,90,159,129",
                                 "--report", "--log", log, "--out", out});
  ASSERT_EQ(warned.status, kExitDone) << warned.err;
  const std::string line = "snrmap: " + dir.file("other.dcm") + ": warning: acquired otherwise than " +
                           dir.file("i1.dcm") + ", which it is measured with: orientation, TR (600 against 500 ms)";
  EXPECT_TRUE(warned.err.starts_with(line)) << warned.err;
  EXPECT_NE(readText(out + "/report.html").find("orientation, TR (600 against 500 ms)"), std::string::npos);
  const std::string python = test_support::pythonWith("sqlite3");
  if (!python.empty()) {
    std::string rows;
    ASSERT_EQ(test_support::runPython(python,
                                      "import sqlite3\n"
                                      "for kind, text in sqlite3.connect('" +
                                          log +
                                          "').execute('SELECT kind, text FROM warnings ORDER BY position'):\n"
                                          "    print(kind, text.startswith('" +
                                          dir.file("other.dcm") + ": '))\n",
                                      &rows),
              0);
    EXPECT_EQ(rows, "mismatch True\n");
  }

  // --strict refuses the run as other inputs are refused, naming the file
  // that differs, and writes nothing.
  const Outcome refused =
      runCli({"diffmap", dir.file("i1.dcm"), dir.file("other.dcm"), "--strict", "--out", dir.file("strict")});
  EXPECT_EQ(refused.status, kExitFailed);
  EXPECT_TRUE(refused.err.starts_with("snrmap: " + dir.file("other.dcm") + ": acquired otherwise than")) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("strict")));

  // Matching inputs pass --strict.
  EXPECT_EQ(runCli({"diffmap", dir.file("i1.dcm"), dir.file("i2.dcm"), "--strict", "--out", dir.file("fine")}).status,
            kExitDone);
}

}  // namespace
}  // namespace cli
