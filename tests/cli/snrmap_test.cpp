#include "cli/snrmap.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nifti2_io.h>
#include <QImage>

#include "common/map_file.h"
#include "common/render.h"
#include "consecutive/consecutive_engine.h"
#include "diffmap/difference_engine.h"
#include "phantom.h"
#include "support/test_files.h"

namespace cli {
namespace {

using snr::Map;
using test_support::constantBlock;
using test_support::TempDir;
using Args = std::vector<std::string>;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome runCli(const Args& args, bool terminal = false) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runSnrmap(args, out, err, terminal);
  return {status, out.str(), err.str()};
}

std::set<std::string> entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

std::string readText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test_support::readBytes(path);
  return {bytes.begin(), bytes.end()};
}

// A result map as the window lists it: name, Map and how the window shows it.
enum class Kind { Image, Snr, GFactor };
struct Listed {
  std::string name;
  const Map* map;
  Kind kind;
};

std::vector<Listed> consecutiveList(const consecutive::ConsecutiveState& s, bool withPI) {
  std::vector<Listed> list = {{"repImage", &s.repImage, Kind::Image},
                              {"signalMap", &s.signalMap, Kind::Image},
                              {"noiseMap", &s.noiseMap, Kind::Image},
                              {"snrMap", &s.snrMap, Kind::Snr}};
  if (withPI) {
    list.insert(list.end(), {{"repImagePI", &s.repImagePI, Kind::Image},
                             {"signalMapPI", &s.signalMapPI, Kind::Image},
                             {"noiseMapPI", &s.noiseMapPI, Kind::Image},
                             {"snrMapPI", &s.snrMapPI, Kind::Snr},
                             {"gFactorMap", &s.gFactorMap, Kind::GFactor}});
  }
  return list;
}

std::vector<Listed> diffMapList(const diffmap::DiffMapState& s, bool withPI) {
  std::vector<Listed> list = {{"image1", &s.image1, Kind::Image},
                              {"image2", &s.image2, Kind::Image},
                              {"signalMap", &s.signalMap, Kind::Image},
                              {"noiseMap", &s.noiseMap, Kind::Image},
                              {"snrMap", &s.snrMap, Kind::Snr}};
  if (withPI) {
    list.insert(list.end(), {{"image1PI", &s.image1PI, Kind::Image},
                             {"image2PI", &s.image2PI, Kind::Image},
                             {"signalMapPI", &s.signalMapPI, Kind::Image},
                             {"noiseMapPI", &s.noiseMapPI, Kind::Image},
                             {"snrMapPI", &s.snrMapPI, Kind::Snr},
                             {"gFactorMap", &s.gFactorMap, Kind::GFactor}});
  }
  return list;
}

// The window the window programs set when the entry is chosen.
snr::WindowState entryWindow(bool consecutiveProgram, const Listed& listed) {
  if (listed.kind == Kind::GFactor) {
    return consecutiveProgram ? snr::WindowState{200, 400} : snr::WindowState{100, 200};
  }
  if (listed.kind == Kind::Snr && consecutiveProgram) return {160, 460};
  snr::WindowState window;
  snr::applyDefaultWindow(*listed.map, window);
  return window;
}

// What the NIfTI file holds: the Map, and g itself for the g-factor map.
Map niftiValues(const Listed& listed) {
  Map values = *listed.map;
  if (listed.kind == Kind::GFactor) {
    for (auto& row : values) {
      for (double& value : row) value /= 100.0;
    }
  }
  return values;
}

// Reads a NIfTI file with the NIfTI library and checks its layout.
Map readNifti(const std::string& path) {
  Map values{};
  const std::unique_ptr<nifti_image, decltype(&nifti_image_free)> image(nifti_image_read(path.c_str(), 1),
                                                                        nifti_image_free);
  EXPECT_NE(image, nullptr) << path;
  if (!image) return values;
  EXPECT_EQ(image->nifti_type, NIFTI_FTYPE_NIFTI1_1);
  EXPECT_EQ(image->dim[0], 3);
  EXPECT_EQ(image->nx, 256);
  EXPECT_EQ(image->ny, 256);
  EXPECT_EQ(image->nz, 1);
  EXPECT_EQ(image->datatype, DT_FLOAT64);
  EXPECT_EQ(image->dx, 1.0);
  EXPECT_EQ(image->dy, 1.0);
  EXPECT_EQ(image->dz, 1.0);
  EXPECT_EQ(image->xyz_units, NIFTI_UNITS_MM);
  EXPECT_EQ(image->iname_offset, 352);
  EXPECT_EQ(std::filesystem::file_size(path), 352u + sizeof(Map));
  if (image->nvox == snr::kMapCells && image->nbyper == 8) std::memcpy(values.data(), image->data, sizeof(Map));
  return values;
}

bool sameBits(const Map& a, const Map& b) { return std::memcmp(a.data(), b.data(), sizeof(Map)) == 0; }

// The grey levels of a PNG file, row after row.
std::vector<std::uint8_t> readPng(const std::string& path) {
  QImage image;
  EXPECT_TRUE(image.load(QString::fromStdString(path), "png")) << path;
  EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
  std::vector<std::uint8_t> grey;
  for (int i = 0; i < image.height(); ++i) {
    const uchar* line = image.constScanLine(i);
    grey.insert(grey.end(), line, line + image.width());
  }
  return grey;
}

std::vector<std::uint8_t> renderedGrey(const Map& map, snr::WindowState window) {
  auto bitmap = std::make_unique<snr::Bitmap24>();
  snr::renderMapToBitmap(map, window, *bitmap);
  std::vector<std::uint8_t> grey;
  for (std::size_t k = 0; k < bitmap->size(); k += snr::kBitmapBytesPerPixel) grey.push_back((*bitmap)[k]);
  return grey;
}

// Every file of OUTDIR against the Maps of the engine run with the same
// inputs, and nothing else in it.
void expectResults(const std::string& outDir, const std::vector<Listed>& list, bool consecutiveProgram) {
  std::set<std::string> expected = {"summary.csv"};
  for (const Listed& listed : list) {
    for (const char* extension : {".nii", ".map", ".png"}) expected.insert(listed.name + extension);
  }
  EXPECT_EQ(entries(outDir), expected);

  TempDir scratch;
  for (const Listed& listed : list) {
    SCOPED_TRACE(listed.name);
    const std::string base = outDir + "/" + listed.name;
    EXPECT_TRUE(sameBits(readNifti(base + ".nii"), niftiValues(listed)));
    snr::saveDisplayMap(scratch.file("saved"), *listed.map, listed.kind == Kind::GFactor);
    EXPECT_EQ(test_support::readBytes(base + ".map"), test_support::readBytes(scratch.file("saved")));
    EXPECT_EQ(readPng(base + ".png"), renderedGrey(*listed.map, entryWindow(consecutiveProgram, listed)));
  }
  std::stringstream csv(readText(outDir + "/summary.csv"));
  std::string line;
  std::getline(csv, line);
  for (const Listed& listed : list) {
    std::getline(csv, line);
    EXPECT_EQ(line.substr(0, listed.name.size() + 1), listed.name + ",");
  }
  EXPECT_FALSE(std::getline(csv, line));
}

class SnrmapTest : public ::testing::Test {
 protected:
  TempDir dir;

  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir.path() / name);
    return dir.file(name);
  }

  // A head phantom series, noise sigma per image.
  std::string series(const std::string& name, int count, double sigma, std::uint64_t seed) {
    const std::string path = folder(name);
    snr::Map sigmaMap{};
    snr::fillMap(sigmaMap, sigma);
    phantom::writeSeries(path, "img", count, phantom::headPhantom(600), sigmaMap, true, seed);
    return path;
  }

  std::string image(const std::string& name, double sigma, std::uint64_t seed) {
    snr::Map sigmaMap{};
    snr::fillMap(sigmaMap, sigma);
    phantom::Gaussian noise(seed);
    phantom::writeImageFile(dir.file(name), phantom::noisyImage(phantom::headPhantom(600), sigmaMap, true, noise));
    return dir.file(name);
  }

  // One image file per value, every sample that value, in listing order.
  std::string constantSeries(const std::string& name, const std::vector<std::int16_t>& values) {
    const std::string path = folder(name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      test_support::writeImage(path + "/img" + std::to_string(100 + i), constantBlock(values[i]), 300);
    }
    return path;
  }
};

TEST_F(SnrmapTest, EveryFileHoldsWhatTheEnginesGive) {
  const std::string nopi = series("nopi", 4, 12, 1);
  const std::string pi = series("pi", 3, 20, 2);
  const std::string image1 = image("i1.dcm", 12, 3);
  const std::string image2 = image("i2.dcm", 12, 4);
  const std::string image1PI = image("i1pi.dcm", 20, 5);
  const std::string image2PI = image("i2pi.dcm", 20, 6);

  const struct {
    const char* label;
    bool consecutiveProgram;
    bool withPI;
    bool scaleBar;
    Args scaleOptions;  // with the scale bar
    double scaleMin;
    double scaleStep;
  } cases[] = {
      {"consecutive", true, false, false, {}, 60, 20},
      {"consecutive-pi", true, true, false, {}, 60, 20},
      {"consecutive-pi-bar", true, true, true, {"--scale-min", "50", "--scale-step", " 2.5e1 "}, 50, 25},
      {"diffmap-bar", false, false, true, {}, 60, 20},
      {"diffmap-pi", false, true, false, {}, 60, 20},
      {"diffmap-pi-bar", false, true, true, {"--scale-step", "10"}, 60, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = dir.file(c.label);
    Args args = c.consecutiveProgram ? Args{"consecutive", nopi} : Args{"diffmap", image1, image2};
    if (c.withPI) {
      if (c.consecutiveProgram) {
        args.insert(args.end(), {"--pi", pi, "--r", "2"});
      } else {
        args.insert(args.end(), {"--pi", image1PI, image2PI, "--r", "2"});
      }
    }
    if (c.scaleBar) args.push_back("--scale-bar");
    args.insert(args.end(), c.scaleOptions.begin(), c.scaleOptions.end());
    args.insert(args.end(), {"--out", out});
    const Outcome outcome = runCli(args);
    ASSERT_EQ(outcome.status, kExitDone) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");

    if (c.consecutiveProgram) {
      const auto state = std::make_unique<consecutive::ConsecutiveState>();
      consecutive::runConsecutiveEngine(*state, {nopi, pi, c.withPI, 2.0, c.scaleMin, c.scaleStep, c.scaleBar},
                                        [](consecutive::Pass, int, int) {});
      expectResults(out, consecutiveList(*state, c.withPI), true);
    } else {
      const auto state = std::make_unique<diffmap::DiffMapState>();
      diffmap::runDifferenceEngine(
          *state, {image1, image2, image1PI, image2PI, c.withPI, 2.0, c.scaleMin, c.scaleStep, c.scaleBar});
      expectResults(out, diffMapList(*state, c.withPI), false);
    }
  }
}

// The numbers of the summary row of a map: mean, sd, min, median, max.
std::vector<double> summaryRow(const std::string& csvPath, const std::string& name) {
  std::stringstream csv(readText(csvPath));
  for (std::string line; std::getline(csv, line);) {
    if (line.rfind(name + ",", 0) != 0) continue;
    std::vector<double> numbers;
    std::stringstream fields(line);
    std::string field;
    for (int k = 0; std::getline(fields, field, ','); ++k) {
      if (k >= 6) numbers.push_back(std::strtod(field.c_str(), nullptr));
    }
    return numbers;
  }
  ADD_FAILURE() << "no row " << name;
  return {};
}

TEST_F(SnrmapTest, TheGFactorOfKnownSeriesWithAndWithoutTheScaleBar) {
  // SNR 12 / sqrt 8 without PI (10, 14) and 6 with PI (10, 12, 14) in every
  // cell: g = (12 / sqrt 8) / (6 sqrt 2) = 0.5.
  const std::string a = constantSeries("a", {10, 14});
  const std::string b = constantSeries("b", {10, 12, 14});
  const Args common = {"consecutive", a, "--pi", b, "--r", "2", "--roi", "40,200,220,255"};

  Args plain = common;
  plain.insert(plain.end(), {"--out", dir.file("plain")});
  ASSERT_EQ(runCli(plain).status, kExitDone);
  const Map g = readNifti(dir.file("plain/gFactorMap.nii"));
  for (const auto& row : g) {
    for (const double value : row) ASSERT_NEAR(value, 0.5, 1e-15);  // the band area too
  }
  const std::vector<double> gRow = summaryRow(dir.file("plain/summary.csv"), "gFactorMap");
  ASSERT_EQ(gRow.size(), 5u);
  EXPECT_NEAR(gRow[0], 0.5, 1e-15);
  EXPECT_NEAR(gRow[1], 0.0, 1e-15);
  EXPECT_NEAR(gRow[3], 0.5, 1e-15);

  Args banded = common;
  banded.insert(banded.end(), {"--scale-bar", "--out", dir.file("banded")});
  ASSERT_EQ(runCli(banded).status, kExitDone);
  const Map gBanded = readNifti(dir.file("banded/gFactorMap.nii"));
  // The band as the start command burns it: 100 x the settings, in g x 100.
  EXPECT_EQ(gBanded[53][240], 240.0);
  EXPECT_EQ(gBanded[202][240], 40.0);
  EXPECT_EQ(gBanded[52][234], 3.0);
  EXPECT_NEAR(gBanded[20][30], 0.5, 1e-15);
  const std::vector<double> bandedRow = summaryRow(dir.file("banded/summary.csv"), "gFactorMap");
  EXPECT_EQ(bandedRow[4], 240.0);  // the ROI takes in the band
  // An SNR map through WL 160, WW 460: the band's 240 and 60 are grey 172
  // and 72, the frame's 300 grey 205.
  const std::vector<std::uint8_t> snr = readPng(dir.file("banded/snrMap.png"));
  EXPECT_EQ(snr[53 * 256 + 240], 172);
  EXPECT_EQ(snr[187 * 256 + 240], 72);
  EXPECT_EQ(snr[52 * 256 + 234], 205);
}

TEST_F(SnrmapTest, MeasuresTheKnownGFactorOfAPhantom) {
  // A uniform disk, Gaussian noise 20 without PI and 1.25 * sqrt 2 * 20 with
  // PI, R = 2: the g-factor is 1.25 everywhere in the disk. Per cell the
  // estimate is a ratio of two sample deviations of 16 images, whose median
  // is the true ratio.
  constexpr double kG = 1.25;
  const Map truth = phantom::uniformDisk(1000, 100);
  Map sigma{};
  snr::fillMap(sigma, 20);
  Map sigmaPI{};
  snr::fillMap(sigmaPI, 20 * kG * std::sqrt(2.0));
  phantom::writeSeries(folder("nopi"), "a", 16, truth, sigma, false, 11);
  phantom::writeSeries(folder("pi"), "b", 16, truth, sigmaPI, false, 12);

  const Outcome outcome = runCli({"consecutive", dir.file("nopi"), "--pi", dir.file("pi"), "--r", "2", "--roi",
                                  "108,100,147,139", "--out", dir.file("out")});
  ASSERT_EQ(outcome.status, kExitDone) << outcome.err;
  const std::vector<double> signal = summaryRow(dir.file("out/summary.csv"), "signalMap");
  EXPECT_NEAR(signal[0], 1000, 0.5);
  const std::vector<double> g = summaryRow(dir.file("out/summary.csv"), "gFactorMap");
  EXPECT_NEAR(g[3], kG, 0.04);  // about 4 standard errors of the median over 1600 cells
}

TEST_F(SnrmapTest, AFailureGivesTheWindowsMessageAndWritesNothing) {
  const std::string good = constantSeries("good", {10, 14});
  const std::string image1 = image("i1.dcm", 12, 3);
  const std::string image2 = image("i2.dcm", 12, 4);
  folder("empty");
  constantSeries("single", {10});
  constantSeries("short", {10, 14});
  test_support::writeBytes(dir.file("short/img101"), std::vector<std::uint8_t>(131071));
  test_support::writeBytes(dir.file("plain.img"), std::vector<std::uint8_t>(200000, 1));
  test_support::writeBytes(dir.file("tiny.dcm"), {'D', 'I', 'C', 'M', 2, 0});
  folder("full");
  test_support::writeBytes(dir.file("full/old.csv"), {});

  const struct {
    Args args;  // --out follows
    const char* message;
  } cases[] = {
      {{"consecutive", dir.file("empty")}, "不正な浮動小数点数演算命令"},
      {{"consecutive", dir.file("single")}, "不正な浮動小数点数演算命令"},
      {{"consecutive", good, "--pi", dir.file("empty"), "--r", "2"}, "不正な浮動小数点数演算命令"},
      {{"consecutive", dir.file("short")}, "I/O エラー (131)"},
      {{"consecutive", dir.file("missing")}, "ファイル名の指定が間違っています"},
      {{"consecutive", good, "--pi", dir.file("plain.img"), "--r", "2"}, "ファイル名の指定が間違っています"},
      {{"consecutive", good, "--pi", good, "--r", "0"}, "reduction factorが不正です"},
      {{"consecutive", good, "--pi", good, "--r", "two"}, "'two' は浮動小数点数ではありません"},
      {{"consecutive", good, "--pi", good, "--r", "0.0"}, "0 による浮動小数点数除算"},
      {{"consecutive", good, "--pi", good, "--r", "-2"}, "不正な浮動小数点数演算命令"},
      {{"consecutive", good, "--scale-bar", "--scale-step", "1e999"}, "浮動小数点数のオーバーフロー"},
      // The consecutive window reads the scale fields before R, the
      // difference-map window after it.
      {{"consecutive", good, "--pi", good, "--r", "0", "--scale-bar", "--scale-min", "x"},
       "'x' は浮動小数点数ではありません"},
      {{"diffmap", image1, image2, "--pi", image1, image2, "--r", "0", "--scale-bar", "--scale-min", "x"},
       "reduction factorが不正です"},
      {{"diffmap", image1, image2, "--scale-bar", "--scale-min", ""}, "'' は浮動小数点数ではありません"},
      {{"diffmap", image1, dir.file("plain.img")}, "plain.imgはdicom画像ではありません!!"},
      {{"diffmap", image1, image2, "--pi", image1, dir.file("plain.img"), "--r", "2"},
       "plain.imgはdicom画像ではありません!!"},
      {{"diffmap", image1, dir.file("none.dcm")}, "ファイルが見つかりません"},
      {{"diffmap", image1, dir.file("tiny.dcm")}, "I/O エラー (131)"},
      {{"diffmap", image1, image2, "--pi", image1, image2, "--r", "0.0"}, "0 による浮動小数点数除算"},
  };
  const std::set<std::string> before = entries(dir.path());
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.end(), {"--out", dir.file("out")});
    const Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.status, kExitFailed) << c.message;
    EXPECT_EQ(outcome.err, std::string(c.message) + "\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(entries(dir.path()), before) << c.message;  // no OUTDIR, no staging folder
  }

  // An existing OUTDIR: still empty after a failure; one that is not empty
  // is refused before anything is measured.
  folder("kept");
  EXPECT_EQ(runCli({"consecutive", dir.file("single"), "--out", dir.file("kept")}).status, kExitFailed);
  EXPECT_EQ(entries(dir.file("kept")), std::set<std::string>{});
  const Outcome full = runCli({"consecutive", good, "--out", dir.file("full")});
  EXPECT_EQ(full.status, kExitFailed);
  EXPECT_EQ(full.err, "snrmap: OUTDIR is not empty: " + dir.file("full") + "\n");
  EXPECT_EQ(entries(dir.file("full")), std::set<std::string>{"old.csv"});
}

TEST_F(SnrmapTest, UsageErrorsAndHelp) {
  const Outcome missingR = runCli({"consecutive", dir.path(), "--pi", dir.path(), "--out", dir.file("out")});
  EXPECT_EQ(missingR.status, kExitUsage);
  EXPECT_EQ(missingR.err.substr(0, 30), "snrmap: --pi needs --r\nusage: ");
  EXPECT_EQ(missingR.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));

  const Outcome help = runCli({"--help"});
  EXPECT_EQ(help.status, kExitDone);
  EXPECT_EQ(help.out.substr(0, 7), "usage: ");
  EXPECT_EQ(help.err, "");
}

TEST_F(SnrmapTest, JsonRepeatsTheSummaryAndProgressShowsOnATerminalOnly) {
  const std::string a = constantSeries("a", {10, 14});
  const std::string b = constantSeries("b", {10, 12, 14, 9});
  const Args args = {"consecutive", a, "--pi", b, "--r", "2", "--json", "--roi", "0,0,9,9"};

  Args quiet = args;
  quiet.insert(quiet.end(), {"--out", dir.file("quiet")});
  const Outcome outcome = runCli(quiet);
  ASSERT_EQ(outcome.status, kExitDone);
  EXPECT_EQ(outcome.err, "");
  // Each CSV row's fields, under the header's keys, in the JSON line of the
  // same map.
  std::stringstream csv(readText(dir.file("quiet/summary.csv")));
  std::stringstream json(outcome.out);
  std::string header, row, jsonLine;
  std::getline(csv, header);
  std::getline(json, jsonLine);
  EXPECT_EQ(jsonLine, "{\"maps\": [");
  std::vector<std::string> keys;
  std::stringstream headerFields(header);
  for (std::string key; std::getline(headerFields, key, ',');) keys.push_back(key);
  int rows = 0;
  while (std::getline(csv, row)) {
    ASSERT_TRUE(std::getline(json, jsonLine));
    std::stringstream fields(row);
    std::string field;
    for (std::size_t k = 0; std::getline(fields, field, ','); ++k) {
      const std::string pair = k == 0 ? "\"map\": \"" + field + "\"" : "\"" + keys[k] + "\": " + field;
      EXPECT_NE(jsonLine.find(pair), std::string::npos) << pair << " in " << jsonLine;
    }
    ++rows;
  }
  EXPECT_EQ(rows, 9);
  ASSERT_TRUE(std::getline(json, jsonLine));
  EXPECT_EQ(jsonLine, "]}");

  Args shown = args;
  shown.insert(shown.end(), {"--out", dir.file("shown")});
  const Outcome terminal = runCli(shown, true);
  ASSERT_EQ(terminal.status, kExitDone);
  // After every file of the four passes, as the window's progress bar: 2
  // files in the first series and 4 in the second, 25 each.
  EXPECT_EQ(terminal.err,
            "\rsnrmap: reading images 0%\rsnrmap: reading images 12%\rsnrmap: reading images 25%"
            "\rsnrmap: reading images 37%\rsnrmap: reading images 50%\rsnrmap: reading images 56%"
            "\rsnrmap: reading images 62%\rsnrmap: reading images 68%\rsnrmap: reading images 75%"
            "\rsnrmap: reading images 81%\rsnrmap: reading images 87%\rsnrmap: reading images 93%"
            "\rsnrmap: reading images 100%\n");

  // A failure's message starts on a line of its own.
  const Outcome failed =
      runCli({"consecutive", dir.file("a"), "--pi", folder("none"), "--r", "2", "--out", dir.file("failed")}, true);
  EXPECT_EQ(failed.status, kExitFailed);
  EXPECT_TRUE(failed.err.ends_with("images 50%\n不正な浮動小数点数演算命令\n")) << failed.err;
}

// Runs the built program with a shell command line; its output is left in
// files.
int runProgram(const TempDir& dir, const std::string& arguments, std::string& out, std::string& err) {
  const std::string command = std::string("'") + SNRMAP_BINARY + "' " + arguments + " >'" + dir.file("stdout") +
                              "' 2>'" + dir.file("stderr") + "'";
  const int raw = std::system(command.c_str());
  out = readText(dir.file("stdout"));
  err = readText(dir.file("stderr"));
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST_F(SnrmapTest, TheProgramGivesItsExitStatus) {
  TempDir io;
  const std::string a = constantSeries("a", {10, 14});
  std::string out, err;
  EXPECT_EQ(runProgram(io, "consecutive '" + a + "' --json --out '" + dir.file("out") + "'", out, err), 0);
  EXPECT_EQ(out.substr(0, 10), "{\"maps\": [");
  EXPECT_EQ(err, "");  // not a terminal: no progress
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/snrMap.nii")));

  EXPECT_EQ(runProgram(io, "consecutive '" + a + "' --pi '" + a + "' --r 0 --out '" + dir.file("o2") + "'", out, err),
            1);
  EXPECT_EQ(err, "reduction factorが不正です\n");
  EXPECT_EQ(runProgram(io, "diffmap '" + a + "' --out '" + dir.file("o3") + "'", out, err), 2);
  EXPECT_EQ(err.substr(0, 8), "snrmap: ");
  EXPECT_NE(err.find("usage: snrmap consecutive"), std::string::npos);
}

// A Python 3 with nibabel and numpy, or nothing.
std::string pythonWithNibabel() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string probe = std::string(python) + " -c 'import nibabel, numpy' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

TEST_F(SnrmapTest, AStandardReaderOpensTheNiftiFiles) {
  const std::string python = pythonWithNibabel();
  if (python.empty()) GTEST_SKIP() << "no Python 3 with nibabel";

  const std::string image1 = image("i1.dcm", 12, 3);
  const std::string image2 = image("i2.dcm", 12, 4);
  const std::string image1PI = image("i1pi.dcm", 20, 5);
  const std::string image2PI = image("i2pi.dcm", 20, 6);
  ASSERT_EQ(
      runCli({"diffmap", image1, image2, "--pi", image1PI, image2PI, "--r", "2", "--out", dir.file("out")}).status,
      kExitDone);
  const auto state = std::make_unique<diffmap::DiffMapState>();
  diffmap::runDifferenceEngine(*state, {image1, image2, image1PI, image2PI, true, 2.0, 60, 20, false});

  // The values each file must hold, as raw little-endian doubles row after
  // row, for the reader to compare with.
  folder("expected");
  std::string names;
  for (const Listed& listed : diffMapList(*state, true)) {
    const Map values = niftiValues(listed);
    std::ofstream raw(dir.file("expected/" + listed.name + ".f64"), std::ios::binary);
    raw.write(reinterpret_cast<const char*>(values.data()), sizeof(Map));
    names += " " + listed.name;
  }
  std::ofstream(dir.file("check.py")) << R"(import sys
import nibabel as nib
import numpy as np
out, expected, names = sys.argv[1], sys.argv[2], sys.argv[3:]
for name in names:
    image = nib.load(f"{out}/{name}.nii")
    assert type(image) is nib.Nifti1Image, (name, type(image))
    assert image.shape == (256, 256, 1), (name, image.shape)
    assert image.get_data_dtype() == np.float64, (name, image.get_data_dtype())
    assert tuple(float(z) for z in image.header.get_zooms()) == (1.0, 1.0, 1.0), name
    assert image.header.get_xyzt_units()[0] == "mm", name
    data = np.asanyarray(image.dataobj)
    assert data.dtype == np.float64, (name, data.dtype)
    want = np.fromfile(f"{expected}/{name}.f64", dtype="<f8").reshape(256, 256)
    # voxel (i, j, 0) is row j, column i
    assert np.array_equal(data[:, :, 0].T, want), name
print("checked", len(names))
)";
  TempDir io;
  std::string out, err;
  const std::string command =
      python + " '" + dir.file("check.py") + "' '" + dir.file("out") + "' '" + dir.file("expected") + "'" + names;
  const int raw = std::system((command + " >'" + io.file("stdout") + "' 2>'" + io.file("stderr") + "'").c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << readText(io.file("stderr"));
  EXPECT_EQ(readText(io.file("stdout")), "checked 11\n");
}

}  // namespace
}  // namespace cli
