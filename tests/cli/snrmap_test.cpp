// SPDX-License-Identifier: Apache-2.0
#include "cli/snrmap.h"

#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nifti2_io.h>
#include <QImage>

#include "cli_outcome.h"
#include "common/render.h"
#include "layers.h"
#include "measure/consecutive_engine.h"
#include "measure/difference_engine.h"
#include "output/map_file.h"
#include "phantom.h"
#include "program.h"
#include "support/test_files.h"

namespace cli {
namespace {

using snr::Map;
using test_support::constantBlock;
using test_support::TempDir;
using Args = std::vector<std::string>;

// The pixel spacing phantom::DicomImage writes.
constexpr double kPhantomPixelSpacing = 0.9375;

// Lists one level only, and the set makes comparisons independent of the order in which the file
// system returns names. The iterator throws if the folder is missing, so callers that may meet a
// missing folder check for it first.
std::set<std::string> entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A result map as the window lists it: name, Map and how the window shows it.
enum class Kind { Image, Snr, GFactor };
// The pointer refers to a Map inside an engine state, so a list must not outlive the state it was
// built from. The tests keep the state on the heap in the same scope for as long as they use the
// list.
struct Listed {
  std::string name;
  const Map* map;
  Kind kind;
};

// The order is part of the expectation: expectResults reads the rows of summary.csv in the order
// of this list. It has four entries without PI and nine with it, the count that the JSON test
// expects in its rows.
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

// Same contract as consecutiveList, with both source images in place of the single repetition
// image: five entries without PI, eleven with it. The Python check relies on that eleven in its
// closing line.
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
  // A window is a level and a width, and the g-factor Map holds g x 100. Level 200 and width 400
  // therefore span 0 to 400, g from 0 to 4, while level 100 and width 200 span g from 0 to 2.
  if (listed.kind == Kind::GFactor) {
    return consecutiveProgram ? snr::WindowState{200, 400} : snr::WindowState{100, 200};
  }
  // Only the consecutive program has a fixed window for SNR maps. The SNR map of the difference
  // program falls through to the default window, which is worked out from the map's own values, as
  // are the image, signal and noise maps of both programs.
  if (listed.kind == Kind::Snr && consecutiveProgram) return {160, 460};
  snr::WindowState window;
  snr::applyDefaultWindow(*listed.map, window);
  return window;
}

// What the NIfTI file holds: the Map, and g itself for the g-factor map.
Map niftiValues(const Listed& listed) {
  // Works on a copy, because the same Map is compared afterwards with the .map and .png files,
  // which take g x 100. The result is compared bit for bit, so the division by 100.0 matters:
  // multiplying by 0.01 could differ in the last bit.
  Map values = *listed.map;
  if (listed.kind == Kind::GFactor) {
    for (auto& row : values) {
      for (double& value : row) value /= 100.0;
    }
  }
  return values;
}

// Reads a NIfTI file of a 256 x 256 slice with the NIfTI library and checks
// its layout; pixelSpacing: the pixels' size in the source's header (1 mm
// where it has none).
Map readNifti(const std::string& path, double pixelSpacing = 1.0) {
  // Zeros are what the caller gets when the file cannot be read or has the wrong size. The
  // comparison that follows then fails as well, instead of reading undefined values.
  Map values{};
  // The second argument asks the library to load the voxels along with the header. The library
  // allocates the image, so its own free function is the deleter and runs on every return path.
  const std::unique_ptr<nifti_image, decltype(&nifti_image_free)> image(nifti_image_read(path.c_str(), 1),
                                                                        nifti_image_free);
  EXPECT_NE(image, nullptr) << path;
  // EXPECT_NE records a failure but does not leave the function, so this return is what keeps the
  // checks below from dereferencing null.
  if (!image) return values;
  EXPECT_EQ(image->nifti_type, NIFTI_FTYPE_NIFTI1_1);
  EXPECT_EQ(image->dim[0], 3);
  EXPECT_EQ(image->nx, 256);
  EXPECT_EQ(image->ny, 256);
  EXPECT_EQ(image->nz, 1);
  EXPECT_EQ(image->datatype, DT_FLOAT64);
  EXPECT_NEAR(image->dx, pixelSpacing, 1e-9);
  EXPECT_NEAR(image->dy, pixelSpacing, 1e-9);
  EXPECT_EQ(image->xyz_units, NIFTI_UNITS_MM);
  // In a single-file NIfTI-1 image the voxels start after the 348-byte header and 4 bytes that
  // flag extensions: 348 + 4 = 352. With 256 x 256 doubles of 8 bytes the whole file is 352 +
  // 524288 = 524640 bytes.
  EXPECT_EQ(image->iname_offset, 352);
  EXPECT_EQ(std::filesystem::file_size(path), 352u + sizeof(Map));
  // The expectations above do not stop the function, so the sizes are tested again before the
  // copy. A file with fewer voxels or narrower ones would otherwise make memcpy read past the
  // library's buffer.
  if (image->nvox == snr::kMapCells && image->nbyper == 8) std::memcpy(values.data(), image->data, sizeof(Map));
  return values;
}

// Comparing bytes is stricter than comparing doubles: 0.0 and -0.0 count as different. It is also
// usable where == is not, since two NaNs with the same bits count as equal.
bool sameBits(const Map& a, const Map& b) { return std::memcmp(a.data(), b.data(), sizeof(Map)) == 0; }

// The grey levels of a PNG file, row after row.
std::vector<std::uint8_t> readPng(const std::string& path) {
  // If the load fails the image stays null with height 0, so the result is an empty vector and the
  // caller's comparison fails too.
  QImage image;
  EXPECT_TRUE(image.load(QString::fromStdString(path), "png")) << path;
  EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
  std::vector<std::uint8_t> grey;
  for (int i = 0; i < image.height(); ++i) {
    // QImage pads each row to a multiple of four bytes, so rows are fetched one at a time and only
    // width() bytes are taken from each. Copying the pixel buffer in one piece would depend on
    // there being no padding.
    const uchar* line = image.constScanLine(i);
    grey.insert(grey.end(), line, line + image.width());
  }
  return grey;
}

// Gives the reference for readPng: the map is rendered by the shared renderer and the first byte
// of each pixel is kept as its grey level. The bitmap is allocated on the heap because of its
// size.
std::vector<std::uint8_t> renderedGrey(const Map& map, snr::WindowState window) {
  auto bitmap = std::make_unique<snr::Bitmap24>();
  snr::renderMapToBitmap(map, window, *bitmap);
  std::vector<std::uint8_t> grey;
  for (std::size_t k = 0; k < bitmap->size(); k += snr::kBitmapBytesPerPixel) grey.push_back((*bitmap)[k]);
  return grey;
}

// Every file of OUTDIR against the Maps of the engine run with the same
// inputs, and nothing else in it.
void expectResults(const std::string& outDir, const std::vector<Listed>& list, bool consecutiveProgram,
                   double pixelSpacing) {
  // Two CSV files plus three files per map: a run with nine maps must leave 2 + 9 x 3 = 29 names.
  // The sets are compared for equality, so a stray temporary file fails the test just as a missing
  // result does.
  std::set<std::string> expected = {"summary.csv", "figures.csv"};
  for (const Listed& listed : list) {
    for (const char* extension : {".nii", ".map", ".png"}) expected.insert(listed.name + extension);
  }
  EXPECT_EQ(entries(outDir), expected);

  // The reference .map files go to a folder of their own, so that they never count among the
  // entries of OUTDIR. One file name is enough, as each map is compared before the next one is
  // saved.
  TempDir scratch;
  for (const Listed& listed : list) {
    SCOPED_TRACE(listed.name);
    const std::string base = outDir + "/" + listed.name;
    EXPECT_TRUE(sameBits(readNifti(base + ".nii", pixelSpacing), niftiValues(listed)));
    snr::saveDisplayMap(scratch.file("saved"), *listed.map, listed.kind == Kind::GFactor);
    EXPECT_EQ(test_support::readBytes(base + ".map"), test_support::readBytes(scratch.file("saved")));
    EXPECT_EQ(readPng(base + ".png"), renderedGrey(*listed.map, entryWindow(consecutiveProgram, listed)));
  }
  // The first line is the header, then one row per map in list order, then the end of the file.
  // The comma is included in the comparison because one name can begin another: "snrMap" alone
  // would also match a row of "snrMapPI".
  std::stringstream csv(readText(outDir + "/summary.csv"));
  std::string line;
  std::getline(csv, line);
  for (const Listed& listed : list) {
    std::getline(csv, line);
    EXPECT_EQ(line.substr(0, listed.name.size() + 1), listed.name + ",");
  }
  EXPECT_FALSE(std::getline(csv, line));
}

// Common ground of the tests here: a temporary folder and helpers that put input series and images
// into it. GoogleTest builds a new fixture object for each test, so names such as "a" or "out" can
// be used again without meeting another test's files.
class SnrmapTest : public ::testing::Test {
 protected:
  // Messages in English whatever the locale the tests run in; the programs
  // the tests start inherit it.
  void SetUp() override { ::setenv("LC_ALL", "C", 1); }

  TempDir dir;

  // Succeeds when the folder exists already, and returns the path as a string ready for a command
  // line.
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir.path() / name);
    return dir.file(name);
  }

  // A head phantom series, noise sigma per image.
  std::string series(const std::string& name, int count, double sigma, std::uint64_t seed) {
    // The seed fixes the noise, so a test sees the same pixels on each run. Callers give every
    // input its own seed: two inputs drawn from the same seed would carry the same noise, and a
    // difference of two such images would show none.
    const std::string path = folder(name);
    snr::Map sigmaMap{};
    snr::fillMap(sigmaMap, sigma);
    phantom::writeSeries(path, "img", count, phantom::headPhantom(600), sigmaMap, true, seed);
    return path;
  }

  // The counterpart of series() for the difference method: one noisy image of the same head
  // phantom. The noise generator is made anew from the seed, so an image does not depend on which
  // images were written before it.
  std::string image(const std::string& name, double sigma, std::uint64_t seed) {
    snr::Map sigmaMap{};
    snr::fillMap(sigmaMap, sigma);
    phantom::Gaussian noise(seed);
    phantom::writeImageFile(dir.file(name), phantom::noisyImage(phantom::headPhantom(600), sigmaMap, true, noise));
    return dir.file(name);
  }

  // One image file per value, every sample that value, in listing order.
  std::string constantSeries(const std::string& name, const std::vector<std::int16_t>& values) {
    // Numbering from 100 keeps the names the same length, so sorting by name gives the order of
    // the values. With plain indices, img10 would sort before img2; eleven values give img100 to
    // img110.
    const std::string path = folder(name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      test_support::writeImage(path + "/img" + std::to_string(100 + i), constantBlock(values[i]), 300);
    }
    return path;
  }
};

// Runs the command, then calls the engine directly with the same inputs and settings and compares
// each output file with the Maps in its state. The correctness of the engines' numbers is not at
// issue here; the tests with known g-factors look at that.
TEST_F(SnrmapTest, EveryFileHoldsWhatTheEnginesGive) {
  const std::string nopi = series("nopi", 10, 12, 1);
  const std::string pi = series("pi", 11, 20, 2);
  const std::string image1 = image("i1.dcm", 12, 3);
  const std::string image2 = image("i2.dcm", 12, 4);
  const std::string image1PI = image("i1pi.dcm", 20, 5);
  const std::string image2PI = image("i2pi.dcm", 20, 6);

  // scaleMin and scaleStep are what the engine must be given, and scaleOptions what the command
  // line says. A case with the scale bar but without options therefore pins the defaults 60 and
  // 20. The padded " 2.5e1 " must be read as 25, so spaces and exponents are accepted.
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
    // The assertion on the status ends the whole test at the first failing run, as the folder
    // comparison below would have nothing to read. The two empty streams show that a successful
    // run without --json stays silent.
    const Outcome outcome = runCli(args);
    ASSERT_EQ(outcome.status, kExitDone) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");

    if (c.consecutiveProgram) {
      // A state holds many Maps of 512 KiB each, more than 4 MiB for the nine listed ones alone,
      // so it is kept off the stack. The engine is given the PI path even when withPI is false,
      // and the list then leaves the PI maps out.
      const auto state = std::make_unique<consecutive::ConsecutiveState>();
      consecutive::runConsecutiveEngine(*state, {nopi, pi, c.withPI, 2.0, c.scaleMin, c.scaleStep, c.scaleBar},
                                        [](consecutive::Pass, int, int) {});
      expectResults(out, consecutiveList(*state, c.withPI), true, kPhantomPixelSpacing);
    } else {
      const auto state = std::make_unique<diffmap::DiffMapState>();
      diffmap::runDifferenceEngine(
          *state, {image1, image2, image1PI, image2PI, c.withPI, 2.0, c.scaleMin, c.scaleStep, c.scaleBar});
      expectResults(out, diffMapList(*state, c.withPI), false, kPhantomPixelSpacing);
    }
  }
}

// The deviations divide by n - 1. For 10 and 14 the squares sum to 8, so the SD is sqrt 8 and the
// SNR 12 / 2.83 = 4.24. For 10, 12 and 14 it is sqrt(8 / 2) = 2 and the SNR 6. With R = 2, g =
// 4.24 / (6 x 1.414) = 0.5.
TEST_F(SnrmapTest, TheGFactorOfKnownSeriesWithAndWithoutTheScaleBar) {
  // SNR 12 / sqrt 8 without PI (10, 14) and 6 with PI (10, 12, 14) in every
  // cell: g = (12 / sqrt 8) / (6 sqrt 2) = 0.5.
  const std::string a = constantSeries("a", {10, 14});
  const std::string b = constantSeries("b", {10, 12, 14});
  // The ROI is given as first row, first column, last row, last column. Rows 40 to 220 and columns
  // 200 to 255 include the area of the scale bar, so one ROI serves both runs: uniform without the
  // bar, and reaching its values with it.
  const Args common = {"consecutive", a, "--pi", b, "--r", "2", "--roi", "40,200,220,255"};

  Args plain = common;
  plain.insert(plain.end(), {"--out", dir.file("plain")});
  ASSERT_EQ(runCli(plain).status, kExitDone);
  const Map g = readNifti(dir.file("plain/gFactorMap.nii"));
  for (const auto& row : g) {
    for (const double value : row) ASSERT_NEAR(value, 0.5, 1e-15);  // the band area too
  }
  // Of the five values, index 0 is checked as the mean, 1 as the standard deviation and 3 as the
  // median. In a uniform map the mean and the median are both 0.5 and the deviation is 0.
  const std::vector<double> gRow = summaryRow(dir.file("plain/summary.csv"), "gFactorMap", "1");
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
  // The labels run in steps of 20 from the minimum of 60: 240 is 60 + 9 x 20, and this cell lies
  // one step below the minimum. The Map holds 100 times these values, and the NIfTI file's
  // division by 100 brings them back to 240 and 40.
  EXPECT_EQ(gBanded[202][240], 40.0);
  // The frame is burned as a plain 300, not multiplied by 100 like the steps, so dividing by 100
  // leaves 3.
  EXPECT_EQ(gBanded[52][234], 3.0);
  // A cell away from the bar must keep the measured value.
  EXPECT_NEAR(gBanded[20][30], 0.5, 1e-15);
  const std::vector<double> bandedRow = summaryRow(dir.file("banded/summary.csv"), "gFactorMap", "1");
  EXPECT_EQ(bandedRow[4], 240.0);  // the ROI takes in the band
  // An SNR map through WL 160, WW 460: the band's 240 and 60 are grey 172
  // and 72, the frame's 300 grey 205.
  const std::vector<std::uint8_t> snr = readPng(dir.file("banded/snrMap.png"));
  // The PNG is a flat list, so row 53, column 240 is at 53 x 256 + 240. The window runs from 160 -
  // 230 = -70 to 390: the value 240 lies (240 + 70) / 460 = 0.674 of the way, about 172 of 255,
  // and 60 lies 130 / 460 = 0.283 of the way, about 72.
  EXPECT_EQ(snr[53 * 256 + 240], 172);
  EXPECT_EQ(snr[187 * 256 + 240], 72);
  EXPECT_EQ(snr[52 * 256 + 234], 205);
}

// Noise with PI is 20 x 1.25 x 1.414 = 35.4, so the SNRs are 1000 / 20 = 50 and 1000 / 35.4 =
// 28.3. Then g = 50 / (28.3 x 1.414) = 1.25, the value the run has to recover from noisy series.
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

  // Both ends of the ROI are included: rows 108 to 147 and columns 100 to 139 make 40 x 40 = 1600
  // cells.
  const Outcome outcome = runCli({"consecutive", dir.file("nopi"), "--pi", dir.file("pi"), "--r", "2", "--roi",
                                  "108,100,147,139", "--out", dir.file("out")});
  ASSERT_EQ(outcome.status, kExitDone) << outcome.err;
  const std::vector<double> signal = summaryRow(dir.file("out/summary.csv"), "signalMap", "1");
  // The mean over 1600 cells of 16 images each has a standard error of 20 / sqrt(25600) = 0.125,
  // so the tolerance of 0.5 is four standard errors. The fixed seeds keep the outcome the same
  // from run to run.
  EXPECT_NEAR(signal[0], 1000, 0.5);
  const std::vector<double> g = summaryRow(dir.file("out/summary.csv"), "gFactorMap", "1");
  EXPECT_NEAR(g[3], kG, 0.04);  // about 4 standard errors of the median over 1600 cells
}

// Each case is one command line with its complete message on standard error. The inputs are
// prepared first, and after that the listing of the test's folder must not change, whatever fails.
TEST_F(SnrmapTest, AFailureNamesWhatItIsAboutAndWritesNothing) {
  const std::string good = constantSeries("good", {10, 14});
  const std::string image1 = image("i1.dcm", 12, 3);
  const std::string image2 = image("i2.dcm", 12, 4);
  const std::string empty = folder("empty");
  const std::string single = constantSeries("single", {10});
  // Names the second file of the series. Only that one is cut short below, so the message must
  // point at the file and not at the folder.
  const std::string shortFile = constantSeries("short", {10, 14}) + "/img101";
  // One byte fewer than 256 x 256 samples of two bytes, 131072, which is the smallest file
  // accepted as an image without a header.
  test_support::writeBytes(shortFile, std::vector<std::uint8_t>(131071));
  // Long enough for an image without a header but not DICOM. The consecutive method therefore
  // takes it as a series of one repetition and complains about the count, while the difference
  // method refuses it as not DICOM.
  test_support::writeBytes(dir.file("plain.img"), std::vector<std::uint8_t>(200000, 1));
  // Too short for either kind of image. The letters DICM at its start do not change the message,
  // which is about the length.
  test_support::writeBytes(dir.file("tiny.dcm"), {'D', 'I', 'C', 'M', 2, 0});
  folder("full");
  test_support::writeBytes(dir.file("full/old.csv"), {});
  const std::string oneRepetition = ": holds 1 repetition(s) of each slice; the noise needs at least 2";
  const std::string badR = "snrmap: --r: the reduction factor R must be a number above 0";

  // When several things are wrong the first check decides the message, so some cases combine two
  // faults to pin the order. An R of 0 with a bad scale field reports the scale field in the
  // consecutive method and R in the difference method.
  const struct {
    Args args;  // --out follows
    std::string message;
  } cases[] = {
      {{"consecutive", empty}, "snrmap: " + empty + ": holds no image files"},
      // A run that fails on its input makes no QA log.
      {{"consecutive", empty, "--log", dir.file("QA.sqlite")}, "snrmap: " + empty + ": holds no image files"},
      {{"consecutive", single}, "snrmap: " + single + oneRepetition},
      {{"consecutive", good, "--pi", empty, "--r", "2"}, "snrmap: " + empty + ": holds no image files"},
      {{"consecutive", dir.file("short")},
       "snrmap: " + shortFile + ": too short for an image without a header (fewer than 131072 bytes)"},
      {{"consecutive", dir.file("missing")}, "snrmap: " + dir.file("missing") + ": no such file or folder"},
      {{"consecutive", good, "--pi", dir.file("plain.img"), "--r", "2"},
       "snrmap: " + dir.file("plain.img") + oneRepetition},
      {{"consecutive", good, "--pi", good, "--r", "0"}, badR},
      {{"consecutive", good, "--pi", good, "--r", "two"}, "snrmap: --r: 'two' is not a number"},
      // Any R of 0 or below, before anything is read.
      {{"consecutive", good, "--pi", good, "--r", "0.0"}, badR},
      {{"consecutive", good, "--pi", good, "--r", "-2"}, badR},
      {{"consecutive", good, "--scale-bar", "--scale-step", "1e999"}, "snrmap: --scale-step: floating-point overflow"},
      // The consecutive window reads the scale fields before R, the
      // difference-map window after it.
      {{"consecutive", good, "--pi", good, "--r", "0", "--scale-bar", "--scale-min", "x"},
       "snrmap: --scale-min: 'x' is not a number"},
      {{"diffmap", image1, image2, "--pi", image1, image2, "--r", "0", "--scale-bar", "--scale-min", "x"}, badR},
      {{"diffmap", image1, image2, "--scale-bar", "--scale-min", ""}, "snrmap: --scale-min: '' is not a number"},
      {{"diffmap", image1, dir.file("plain.img")}, "snrmap: " + dir.file("plain.img") + ": is not a DICOM image"},
      {{"diffmap", image1, image2, "--pi", image1, dir.file("plain.img"), "--r", "2"},
       "snrmap: " + dir.file("plain.img") + ": is not a DICOM image"},
      {{"diffmap", image1, dir.file("none.dcm")}, "snrmap: " + dir.file("none.dcm") + ": no such file or folder"},
      {{"diffmap", image1, dir.file("tiny.dcm")},
       "snrmap: " + dir.file("tiny.dcm") + ": too short for an image without a header (fewer than 131072 bytes)"},
      {{"diffmap", image1, image2, "--pi", image1, image2, "--r", "0.0"}, badR},
  };
  // Taken after all inputs exist and compared after each case. It covers OUTDIR itself, anything
  // left beside it, and the QA log that one case asks for in this same folder.
  const std::set<std::string> before = entries(dir.path());
  for (const auto& c : cases) {
    Args args = c.args;
    // All cases can share one OUTDIR name, because none of them may create it.
    args.insert(args.end(), {"--out", dir.file("out")});
    const Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.status, kExitFailed) << c.message;
    EXPECT_EQ(outcome.err, c.message + "\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(entries(dir.path()), before) << c.message;  // no OUTDIR, no staging folder
  }

  // In a Japanese locale the reasons are the windows' texts.
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  // The command runs inside the test process, so changing the environment here is enough to change
  // its language. One message of each kind is checked: a bad option value, a short file and a file
  // of the wrong type.
  EXPECT_EQ(runCli({"consecutive", good, "--pi", good, "--r", "0", "--out", dir.file("out")}).err,
            "snrmap: --r: reduction factorが不正です\n");
  EXPECT_EQ(runCli({"consecutive", dir.file("short"), "--out", dir.file("out")}).err,
            "snrmap: " + shortFile + ": I/O エラー (131)\n");
  EXPECT_EQ(runCli({"diffmap", image1, dir.file("plain.img"), "--out", dir.file("out")}).err,
            "snrmap: " + dir.file("plain.img") + ": plain.imgはdicom画像ではありません!!\n");
  ::setenv("LC_ALL", "C", 1);

  // An existing OUTDIR: still empty after a failure; one that is not empty
  // is refused before anything is measured.
  folder("kept");
  // The series has a single repetition, so the failure comes from the input while OUTDIR is
  // acceptable. The folder must survive, still empty, rather than be removed in the clean-up.
  EXPECT_EQ(runCli({"consecutive", single, "--out", dir.file("kept")}).status, kExitFailed);
  EXPECT_EQ(entries(dir.file("kept")), std::set<std::string>{});
  // The series is a good one, which leaves the contents of OUTDIR as the only reason to refuse.
  // The old file has to be there afterwards.
  const Outcome full = runCli({"consecutive", good, "--out", dir.file("full")});
  EXPECT_EQ(full.status, kExitFailed);
  EXPECT_EQ(full.err, "snrmap: " + dir.file("full") + ": the output folder is not empty\n");
  EXPECT_EQ(entries(dir.file("full")), std::set<std::string>{"old.csv"});
}

TEST_F(SnrmapTest, UsageErrorsAndHelp) {
  // The compared 30 characters are the message of 22, its line break and the 7 of "usage: ", so
  // the usage text follows directly without being pinned here. Usage errors have a status of their
  // own, distinct from that of a run that failed.
  const Outcome missingR = runCli({"consecutive", dir.path(), "--pi", dir.path(), "--out", dir.file("out")});
  EXPECT_EQ(missingR.status, kExitUsage);
  EXPECT_EQ(missingR.err.substr(0, 30), "snrmap: --pi needs --r\nusage: ");
  EXPECT_EQ(missingR.out, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("out")));

  // Help that was asked for is a success and goes to standard output; the usage text after an
  // error goes to standard error.
  const Outcome help = runCli({"--help"});
  EXPECT_EQ(help.status, kExitDone);
  EXPECT_EQ(help.out.substr(0, 7), "usage: ");
  EXPECT_EQ(help.err, "");
}

// Reads the CSV file and the JSON output side by side, one line of each per map, and then runs
// again as if on a terminal to check the progress text. The JSON is compared as text, so its
// layout in lines is part of what is fixed.
TEST_F(SnrmapTest, JsonRepeatsTheSummaryAndProgressShowsOnATerminalOnly) {
  // An SNR of some 50: no warning about the noise of magnitude images.
  const std::string a = constantSeries("a", {100, 104, 100, 104, 100, 104, 100, 104, 100, 104});
  const std::string b = constantSeries("b", {100, 102, 104, 99, 100, 102, 104, 99, 100, 102, 104});
  const Args args = {"consecutive", a, "--pi", b, "--r", "2", "--json", "--roi", "0,0,9,9"};

  Args quiet = args;
  quiet.insert(quiet.end(), {"--out", dir.file("quiet")});
  const Outcome outcome = runCli(quiet);
  ASSERT_EQ(outcome.status, kExitDone);
  EXPECT_EQ(outcome.err, "");
  // Each CSV row's fields, under the header's keys, in the JSON line of the
  // same map; what was measured once, before the maps.
  std::stringstream csv(readText(dir.file("quiet/summary.csv")));
  std::stringstream json(outcome.out);
  std::string header, row, jsonLine;
  std::getline(csv, header);
  std::getline(json, jsonLine);
  // The expected order of lines is the run object, the opening of "maps", one line per map, the
  // closing bracket and the opening of "figures". Each getline moves one line on, so an added line
  // would shift all the checks that follow.
  EXPECT_TRUE(jsonLine.starts_with("{\"run\": {\"method\": \"consecutive\", \"r\": 2, \"inputs\": [")) << jsonLine;
  EXPECT_NE(jsonLine.find("\"version\": \"" + std::string(kVersion) + "\""), std::string::npos);
  std::getline(json, jsonLine);
  EXPECT_EQ(jsonLine, "\"maps\": [");
  std::vector<std::string> keys;
  std::stringstream headerFields(header);
  for (std::string key; std::getline(headerFields, key, ',');) keys.push_back(key);
  int rows = 0;
  // Rows and JSON lines advance together; the assertion ends the test if the JSON runs out first.
  while (std::getline(csv, row)) {
    ASSERT_TRUE(std::getline(json, jsonLine));
    std::stringstream fields(row);
    std::string field;
    // Only the first twelve columns are matched as key and value. The first is the map's name,
    // quoted in JSON, and the other eleven are written without quotes. Splitting at commas works
    // because the test's fields contain none.
    for (std::size_t k = 0; k < 12 && std::getline(fields, field, ','); ++k) {
      const std::string pair = k == 0 ? "\"map\": \"" + field + "\"" : "\"" + keys[k] + "\": " + field;
      EXPECT_NE(jsonLine.find(pair), std::string::npos) << pair << " in " << jsonLine;
    }
    // The columns after the twelve are checked in one piece: method, R, both input folders and the
    // version. The comma after the version shows that a further column follows, the time of the
    // run, which cannot be predicted.
    EXPECT_NE(row.find(",consecutive,2," + a + "," + b + "," + kVersion + ","), std::string::npos) << row;
    ++rows;
  }
  // Four maps without PI and five with it. The count also shows that the loop above did not pass
  // on an empty file.
  EXPECT_EQ(rows, 9);
  ASSERT_TRUE(std::getline(json, jsonLine));
  EXPECT_EQ(jsonLine, "],");
  ASSERT_TRUE(std::getline(json, jsonLine));
  EXPECT_EQ(jsonLine, "\"figures\": [");

  Args shown = args;
  shown.insert(shown.end(), {"--out", dir.file("shown")});
  // The second argument makes the run treat standard error as a terminal, the only case in which
  // progress is shown. Each figure starts with a carriage return so that it overwrites the one
  // before, and a line break ends the last.
  const Outcome terminal = runCli(shown, true);
  ASSERT_EQ(terminal.status, kExitDone);
  // Read, then measured and written.
  EXPECT_EQ(terminal.err, "\rsnrmap: 0%\rsnrmap: 50%\rsnrmap: 100%\n");

  // A failure's message starts on a line of its own.
  const Outcome failed =
      runCli({"consecutive", dir.file("a"), "--pi", folder("none"), "--r", "2", "--out", dir.file("failed")}, true);
  EXPECT_EQ(failed.status, kExitFailed);
  EXPECT_EQ(failed.err, "\rsnrmap: 0%\nsnrmap: " + dir.file("none") + ": holds no image files\n");

  // Fewer than ten repetitions: measured, with a warning.
  const Outcome few = runCli({"consecutive", constantSeries("few", {10, 14, 12}), "--out", dir.file("few-out")});
  // For three values the SD has two degrees of freedom, which gives a relative uncertainty of 1 /
  // sqrt(2 x 2) = 50 %. The mean of true SD over measured SD is then sqrt(pi) = 1.77, hence 77 %
  // high. The warning does not change the exit status.
  EXPECT_EQ(few.status, kExitDone);
  EXPECT_EQ(few.err, "snrmap: " + dir.file("few") +
                         ": warning: only 3 repetitions: the noise of each pixel, an SD of 3 values, is uncertain by "
                         "about 50 %; a pixel's SNR lies between 0.52 and 6.3 times its true value in 95 % of pixels, "
                         "and the mean of the SNR map over an ROI reads about 77 % high (its _corrected figure removes "
                         "this, and _ci_low and _ci_high give its 95 % interval) (use 10 or more)\n");
}

// Runs the built program with a shell command line; its output is left in
// files.
int runProgram(const TempDir& dir, const std::string& arguments, std::string& out, std::string& err) {
  // Paths are put in single quotes for the shell, so they must not contain one. The arguments are
  // inserted as they are, which leaves their quoting to the caller. Both output files are
  // overwritten on each call.
  const std::string command = std::string("'") + SNRMAP_BINARY + "' " + arguments + " >'" + dir.file("stdout") +
                              "' 2>'" + dir.file("stderr") + "'";
  const int raw = std::system(command.c_str());
  out = readText(dir.file("stdout"));
  err = readText(dir.file("stderr"));
  // std::system returns a wait status, not an exit code. A shell that did not exit normally gives
  // -1, which no expected status equals.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST_F(SnrmapTest, TheProgramGivesItsExitStatus) {
  // Separate from dir, so the captured output does not mix with the inputs and results.
  TempDir io;
  const std::string a = constantSeries("a", {10, 14, 10, 14, 10, 14, 10, 14, 10, 14});
  std::string out, err;
  EXPECT_EQ(runProgram(io, "consecutive '" + a + "' --json --out '" + dir.file("out") + "'", out, err), 0);
  EXPECT_EQ(out.substr(0, 10), "{\"run\": {\"");
  EXPECT_EQ(err, "");  // not a terminal: no progress
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/snrMap.nii")));

  // The three runs cover the three statuses: 0 for a finished run, 1 for a run that fails on a
  // value, and 2 for a command line that does not make sense, here a single image for diffmap.
  EXPECT_EQ(runProgram(io, "consecutive '" + a + "' --pi '" + a + "' --r 0 --out '" + dir.file("o2") + "'", out, err),
            1);
  EXPECT_EQ(err, "snrmap: --r: the reduction factor R must be a number above 0\n");
  EXPECT_EQ(runProgram(io, "diffmap '" + a + "' --out '" + dir.file("o3") + "'", out, err), 2);
  EXPECT_EQ(err.substr(0, 8), "snrmap: ");
  EXPECT_NE(err.find("usage: snrmap consecutive"), std::string::npos);
}

// A Python 3 with nibabel and numpy, or nothing.
std::string pythonWithNibabel() {
  // Each candidate is tried by importing both modules with its output discarded; only exit status
  // 0 counts. An interpreter that is missing and one that lacks a module look the same, and the
  // next is tried.
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string probe = std::string(python) + " -c 'import nibabel, numpy' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

// Checks the files with a reader independent of the C library used in readNifti. The command
// writes the maps twice, as 64-bit and as 32-bit floats, the engine supplies the expected values,
// and a small script compares them. Without a suitable Python the test is skipped, not failed.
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
  // The folder name matters: the script is told only the first folder and finds this one by
  // appending 32 to its path.
  ASSERT_EQ(runCli({"diffmap", image1, image2, "--pi", image1PI, image2PI, "--r", "2", "--float32", "--out",
                    dir.file("out32")})
                .status,
            kExitDone);
  const auto state = std::make_unique<diffmap::DiffMapState>();
  // The scale bar is off in both command runs, so it is off here too; 60 and 20 are the default
  // settings.
  diffmap::runDifferenceEngine(*state, {image1, image2, image1PI, image2PI, true, 2.0, 60, 20, false});

  // The values each file must hold, as raw little-endian doubles row after
  // row, for the reader to compare with.
  folder("expected");
  std::string names;
  for (const Listed& listed : diffMapList(*state, true)) {
    const Map values = niftiValues(listed);
    // The stream is closed at the end of each pass, so the file is complete before the script
    // reads it. The bytes are written in the machine's own order while the script reads them as
    // little-endian, so the test presumes a little-endian host.
    std::ofstream raw(dir.file("expected/" + listed.name + ".f64"), std::ios::binary);
    raw.write(reinterpret_cast<const char*>(values.data()), sizeof(Map));
    names += " " + listed.name;
  }
  // The temporary stream is closed at the end of this statement, which puts the whole script on
  // disk before it is started.
  std::ofstream(dir.file("check.py")) << R"(import sys
import nibabel as nib
import numpy as np
out, expected, names = sys.argv[1], sys.argv[2], sys.argv[3:]
for name in names:
    # --float32: each value rounded to the nearest 32-bit float, by up to
    # 2^-24 of itself
    narrow = nib.load(f"{out}32/{name}.nii")
    assert narrow.get_data_dtype() == np.float32, (name, narrow.get_data_dtype())
    want = np.fromfile(f"{expected}/{name}.f64", dtype="<f8").reshape(256, 256)
    got = np.asanyarray(narrow.dataobj)[:, :, 0].T
    assert np.array_equal(got, want.astype(np.float32)), name
    assert np.all(np.abs(got.astype(np.float64) - want) <= np.abs(want) * 2.0**-24), name
    assert np.array_equal(narrow.affine, nib.load(f"{out}/{name}.nii").affine), name
    image = nib.load(f"{out}/{name}.nii")
    assert type(image) is nib.Nifti1Image, (name, type(image))
    assert image.shape == (256, 256, 1), (name, image.shape)
    assert image.get_data_dtype() == np.float64, (name, image.get_data_dtype())
    # the phantom's pixels and slice thickness
    assert tuple(float(z) for z in image.header.get_zooms()) == (0.9375, 0.9375, 5.0), name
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
  // Each name in the list carries a leading space, so the list can follow the last quote directly
  // and every map becomes an argument of its own.
  const std::string command =
      python + " '" + dir.file("check.py") + "' '" + dir.file("out") + "' '" + dir.file("expected") + "'" + names;
  const int raw = std::system((command + " >'" + io.file("stdout") + "' 2>'" + io.file("stderr") + "'").c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << readText(io.file("stderr"));
  // The script prints this only after its last assertion, so the line proves that all eleven maps
  // were compared, not just that Python ended without an error.
  EXPECT_EQ(readText(io.file("stdout")), "checked 11\n");
}

// --- The built program under attack -------------------------------------------
//
// Each run starts the built program with the fault shim preloaded
// (tests/cli/fault_shim.cpp), which can slow, fail and interrupt its file
// operations. Whatever happens, OUTDIR must hold either nothing new or the
// complete result, and no staging folder may be left behind.

// Makes what a kill left behind look as it would a while later.
void ageStaging(const std::string& folder) {
  // Sets the modification time of each staging folder back by five minutes, so a later run meets
  // it as an old leftover without the test having to wait.
  for (const std::string& path : stagingIn(folder)) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
  }
}

// A complete result to compare OUTDIR with: the files of an undisturbed run.
class Reference {
 public:
  // Reads all files into memory at once, so later comparisons do not depend on the folder staying
  // as it was.
  explicit Reference(const std::string& folder) : folder_(folder) {
    for (const std::string& name : entries(folder)) files_[name] = contentOf(folder + "/" + name);
  }

  // A file's bytes; of the summary and the figures, without the time of
  // the run that closes every line (two runs differ in nothing else).
  static std::vector<std::uint8_t> contentOf(const std::string& path) {
    // The CSV files lose the last column of each line, header included: "a,b,time" becomes "a,b".
    // All other files are compared byte for byte.
    std::vector<std::uint8_t> bytes = test_support::readBytes(path);
    if (!path.ends_with("/summary.csv") && !path.ends_with("/figures.csv")) return bytes;
    std::string text(bytes.begin(), bytes.end()), kept;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) kept += line.substr(0, line.rfind(',')) + "\n";
    return {kept.begin(), kept.end()};
  }

  // OUTDIR holds the complete result, nothing else, or (when allowed)
  // nothing at all: missing when it was new, empty when it existed.
  void expectOutDir(const std::string& outDir, bool existed, bool nothingAllowed, bool completeAllowed) const {
    SCOPED_TRACE(outDir);
    std::error_code unreachable;  // such as a name that is too long
    // The form with an error code returns false for a name the file system refuses, where the
    // other form would throw and end the test.
    const bool there = std::filesystem::exists(outDir, unreachable);
    const std::set<std::string> names = there ? entries(outDir) : std::set<std::string>{};
    // Nothing new means the folder is as it was: still missing if it was new, still there and
    // empty if it existed. A new OUTDIR left behind empty, or an existing one that has gone, is
    // neither, and fails the comparison of names below.
    const bool nothing = there == existed && names.empty();
    if (nothing) {
      EXPECT_TRUE(nothingAllowed) << "OUTDIR holds nothing new";
      return;
    }
    EXPECT_TRUE(completeAllowed) << "OUTDIR holds results";
    std::set<std::string> expected;
    for (const auto& [name, bytes] : files_) expected.insert(name);
    // An assertion, because reading the files below makes sense only when all of them are there.
    // It leaves this function only; the calling test goes on.
    ASSERT_EQ(names, expected) << "OUTDIR holds neither nothing nor the complete result";
    for (const auto& [name, bytes] : files_) EXPECT_EQ(contentOf(outDir + "/" + name), bytes) << name;
  }

 private:
  std::string folder_;
  std::map<std::string, std::vector<std::uint8_t>> files_;
};

// New is a path that does not exist yet, Empty a folder that exists, and WorkingFolder one that
// exists and is also the current directory of the program, so replacing it would leave the caller
// in a folder that is gone.
enum class OutDir { New, Empty, WorkingFolder };

// Runs the built program as a separate process on one series and compares what it leaves with an
// undisturbed result. The tests differ in how they disturb it: settings of the shim, a signal at a
// chosen step or moment, or a second run.
class SnrmapAttackTest : public SnrmapTest {
 protected:
  TempDir io;  // the programs' output
  // Hides the helper series() of the base fixture; in these tests the name means the path of the
  // one input series.
  std::string series;
  std::unique_ptr<Reference> reference;
  int parentCount = 0;

  void SetUp() override {
    // Ten repetitions, so that no warning about few repetitions appears and standard error can be
    // compared exactly.
    series = constantSeries("series", {10, 14, 13, 9, 11, 12, 10, 14, 13, 9});
    const std::string done = dir.file("reference");
    // The reference comes from a run inside the test process. If it fails, the assertion keeps the
    // test body from running without a reference.
    ASSERT_EQ(runCli({"consecutive", series, "--out", done}).status, kExitDone);
    reference = std::make_unique<Reference>(done);
  }

  // A fresh OUTDIR in a folder of its own, in the state given; the folder
  // the program is to run in.
  std::string makeOutDir(const std::string& name, OutDir state, std::string& cwd) {
    // The counter gives each OUTDIR a parent of its own, so a staging folder found there can only
    // come from the runs into that OUTDIR, and taking access away from the parent affects no other
    // case.
    const std::string parent = folder("outdir-parent" + std::to_string(++parentCount));
    const std::string out = parent + "/" + name;
    if (state != OutDir::New) std::filesystem::create_directory(out);
    cwd = state == OutDir::WorkingFolder ? out : parent;
    return out;
  }

  // The program may stage its files beside OUTDIR or within it, so both places are searched.
  void expectNoStaging(const std::string& outDir) {
    EXPECT_EQ(stagingIn(std::filesystem::path(outDir).parent_path()), std::vector<std::string>{}) << "beside";
    EXPECT_EQ(stagingIn(outDir), std::vector<std::string>{}) << "inside";
  }
};

// Replaces "{out}" and "{parent}" in text.
std::string placed(std::string text, const std::string& out) {
  // Each key is replaced until it no longer occurs, searching from the start each time, so a path
  // must not contain the key it replaces. "SNRMAP_SHIM_DENY={parent}" becomes the setting for the
  // folder that holds OUTDIR.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{out}", out},
                                   {"{parent}", std::filesystem::path(out).parent_path().string()}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
  }
  return text;
}

// One run per case, each with a fresh OUTDIR. A case fixes the exit status, the text on standard
// error and whether the result is there, so a failure with half of the files in place cannot pass.
TEST_F(SnrmapAttackTest, AttacksGiveAClearFailureOrTheCompleteResult) {
  const std::string flat = constantSeries("flat", {10, 10});  // no SNR in any cell: R divides nowhere
  const std::string locked = constantSeries("locked", {10, 14});
  ::chmod(locked.c_str(), 0);                                // denies all but root; the shim denies root too
  const std::string full = "SNRMAP_SHIM_FULL_AFTER=300000";  // a few files fit
  const std::string parentDenied = "SNRMAP_SHIM_DENY={parent}";
  const std::string share = "SNRMAP_SHIM_SHARE=1";

  // Status and completeness are separate: with --json into a full device the run fails, yet OUTDIR
  // is complete, because the files were in place before the output failed. The names of 255 bytes
  // are the longest that common file systems take, so a staging name made by adding to them would
  // not fit.
  const struct {
    const char* label;
    Args args;  // "{out}" stands for OUTDIR, "{parent}" for the folder that holds it
    std::string name;
    OutDir state;
    Env env;
    int status;
    std::string err;  // what standard error says; "…" at the end: what it begins with
    bool complete;    // OUTDIR holds the complete result, else nothing new
    std::string stdoutPath = "";
  } cases[] = {
      // clang-format off
      {"R 0", {"consecutive", series, "--pi", flat, "--r", "0", "--out", "{out}"}, "r0", OutDir::New, {},
       1, "snrmap: --r: the reduction factor R must be a number above 0\n", false},
      {"R 0.0", {"consecutive", series, "--pi", flat, "--r", "0.0", "--out", "{out}"}, "r00", OutDir::New, {},
       1, "snrmap: --r: the reduction factor R must be a number above 0\n", false},
      {"R -2", {"consecutive", series, "--pi", flat, "--r", "-2", "--out", "{out}"}, "rneg", OutDir::Empty, {},
       1, "snrmap: --r: the reduction factor R must be a number above 0\n", false},
      {"R -0", {"consecutive", series, "--pi", flat, "--r", "-0", "--out", "{out}"}, "rnegzero", OutDir::New, {},
       1, "snrmap: --r: the reduction factor R must be a number above 0\n", false},
      {"an option for OUTDIR", {"consecutive", series, "--out", "--json"}, "optout", OutDir::New, {},
       2, "snrmap: --out needs a value\nusage: …", false},
      {"an option for R", {"consecutive", series, "--pi", flat, "--r", "--roi", "0,0,1,1", "--out", "{out}"}, "optr",
       OutDir::New, {},
       2, "snrmap: --r needs a value\nusage: …", false},
      {"--json into a full device", {"consecutive", series, "--json", "--out", "{out}"}, "json", OutDir::New, {},
       1, "snrmap: standard output: cannot be written\n", true, "/dev/full"},
      {"--help into a full device", {"--help"}, "help", OutDir::New, {},
       1, "snrmap: standard output: cannot be written\n", false, "/dev/full"},
      {"--version into a full device", {"--version"}, "version", OutDir::New, {},
       1, "snrmap: standard output: cannot be written\n", false, "/dev/full"},
      {"trend --help into a full device", {"trend", "--help"}, "trendhelp", OutDir::New, {},
       1, "snrmap: standard output: cannot be written\n", false, "/dev/full"},
      {"batch --help into a full device", {"batch", "--help"}, "batchhelp", OutDir::New, {},
       1, "snrmap: standard output: cannot be written\n", false, "/dev/full"},
      {"a new OUTDIR of 255 bytes", {"consecutive", series, "--out", "{out}"}, std::string(255, 'n'), OutDir::New, {},
       0, "", true},
      {"an empty OUTDIR of 255 bytes", {"consecutive", series, "--out", "{out}"}, std::string(255, 'e'), OutDir::Empty, {},
       0, "", true},
      {"an OUTDIR of 256 bytes", {"consecutive", series, "--out", "{out}"}, std::string(256, 'l'), OutDir::New, {},
       1, "snrmap: {out}: the name is too long for the file system\n", false},
      {"a full disk, new OUTDIR", {"consecutive", series, "--out", "{out}"}, "fullnew", OutDir::New, {full},
       1, "snrmap: {out}/repImage.nii: the disk is full\n", false},
      {"a full disk, empty OUTDIR", {"consecutive", series, "--out", "{out}"}, "fullempty", OutDir::Empty, {full},
       1, "snrmap: {out}/repImage.nii: the disk is full\n", false},
      {"a full disk, OUTDIR the working folder", {"consecutive", series, "--out", "{out}"}, "fullcwd",
       OutDir::WorkingFolder, {full},
       1, "snrmap: {out}/repImage.nii: the disk is full\n", false},
      {"a file of the series written again during the run", {"consecutive", series, "--out", "{out}"}, "changed",
       OutDir::New, {"SNRMAP_SHIM_CHANGE=" + series + "/img103"},
       1, "snrmap: " + series + "/img103: changed while the series was measured\n", false},
      {"an unreadable series folder", {"consecutive", locked, "--out", "{out}"}, "locked", OutDir::New,
       {"SNRMAP_SHIM_DENY=" + locked},
       1, "snrmap: " + locked + ": access denied\n", false},
      {"OUTDIR the working folder", {"consecutive", series, "--out", "{out}"}, "cwd", OutDir::WorkingFolder, {},
       0, "", true},
      {"a parent not writable, empty OUTDIR", {"consecutive", series, "--out", "{out}"}, "denied", OutDir::Empty,
       {parentDenied},
       0, "", true},
      {"a parent not writable, new OUTDIR", {"consecutive", series, "--out", "{out}"}, "deniednew", OutDir::New,
       {parentDenied},
       1, "snrmap: {out}: access denied\n", false},
      {"a network share, new OUTDIR", {"consecutive", series, "--out", "{out}"}, "sharenew", OutDir::New, {share},
       0, "", true},
      {"a network share, empty OUTDIR", {"consecutive", series, "--out", "{out}"}, "shareempty", OutDir::Empty, {share},
       0, "", true},
      {"a share without hard links, empty OUTDIR", {"consecutive", series, "--out", "{out}"}, "fat", OutDir::Empty,
       {share, "SNRMAP_SHIM_NO_LINK=1"},
       0, "", true},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string cwd;
    const std::string out = makeOutDir(c.name, c.state, cwd);
    Args args;
    // The paths are filled in only now, since the OUTDIR of a case does not exist when the table
    // is built.
    for (const std::string& arg : c.args) args.push_back(placed(arg, out));
    Env env;
    for (const std::string& setting : c.env) env.push_back(placed(setting, out));
    // Taken before the run for the comparison of inodes at the end. For a new OUTDIR the call
    // fails and the structure stays zero, which does no harm because only the working folder case
    // reads it.
    struct stat before {};
    ::stat(out.c_str(), &before);

    const Finished finished = Program(io, args, env, cwd, c.stdoutPath).finish();
    EXPECT_EQ(finished.status, c.status);
    const std::string more = "…";
    const std::string err = placed(c.err, out);
    // The mark is several bytes long in UTF-8, so its size() is subtracted instead of 1.
    if (err.ends_with(more)) {
      EXPECT_TRUE(finished.err.starts_with(err.substr(0, err.size() - more.size()))) << finished.err;
    } else {
      EXPECT_EQ(finished.err, err);
    }
    EXPECT_EQ(finished.out, "");
    // Exactly one of the two outcomes is allowed here, unlike in the signal tests, where either
    // may be right.
    reference->expectOutDir(out, c.state != OutDir::New, !c.complete, c.complete);
    expectNoStaging(out);
    // A program that took "--json" for the value of --out would create a folder of that name in
    // its working folder.
    EXPECT_EQ(entries(cwd).count("--json"), 0u);  // no folder named after an option
    if (c.state == OutDir::WorkingFolder) {
      // Filled in place: the folder the caller works in holds the results.
      struct stat after {};
      ASSERT_EQ(::stat(out.c_str(), &after), 0);
      // An equal inode number shows it is the same folder and not a new one moved into its place,
      // which would leave the caller's shell in a removed folder.
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
}

const char* stateName(OutDir state) {
  switch (state) {
    case OutDir::New:
      return "new";
    case OutDir::Empty:
      return "empty";
    case OutDir::WorkingFolder:
      return "cwd";
  }
  return "";
}

// The existence check comes first because entries() throws for a missing folder.
bool holdsFiles(const std::string& folder) { return std::filesystem::exists(folder) && !entries(folder).empty(); }

// First counts the file operations of an undisturbed run, then repeats the run once per operation
// with a signal just before it. That reaches each point of the writing without depending on
// timing.
TEST_F(SnrmapAttackTest, ASignalAtAnyStepOfTheWritingLeavesNothingOrTheResult) {
  const int catchable[] = {SIGINT, SIGTERM, SIGHUP};
  for (const OutDir state : {OutDir::New, OutDir::Empty, OutDir::WorkingFolder}) {
    const std::string label = stateName(state);
    SCOPED_TRACE(label);
    // The file operations of an undisturbed run, counted.
    std::string cwd;
    const std::string counted = makeOutDir(label + "-counted", state, cwd);
    const Finished undisturbed =
        Program(io, {"consecutive", series, "--out", counted}, {"SNRMAP_SHIM_COUNT_FILE=" + io.file("count")}, cwd)
            .finish();
    ASSERT_EQ(undisturbed.status, 0) << undisturbed.err;
    const int steps = std::stoi(readText(io.file("count")));
    // Four maps in three formats and two CSV files are 14 files, and creating and writing each
    // takes at least two operations. Without this check a shim that counted nothing would leave
    // the loop below empty and the test green.
    ASSERT_GT(steps, 26);  // at least each file created and written

    for (int step = 1; step <= steps; ++step) {
      // Filled in place, OUTDIR takes the files one by one, and a kill
      // there can leave a part; so only signals that can be caught.
      const bool kill = step % 4 == 0 && state != OutDir::WorkingFolder;
      // Where a kill is possible, every fourth step gets SIGKILL; the others rotate by the
      // remainder of three. Steps 1 to 4 get SIGTERM, SIGHUP, SIGINT and SIGKILL.
      const int signal = kill ? SIGKILL : catchable[step % 3];
      SCOPED_TRACE("signal " + std::to_string(signal) + " before step " + std::to_string(step));
      const std::string out = makeOutDir(label + "-" + std::to_string(step), state, cwd);
      const Finished interrupted =
          Program(io, {"consecutive", series, "--out", out},
                  {"SNRMAP_SHIM_SIGNAL_AT=" + std::to_string(step) + ":" + std::to_string(signal)}, cwd)
              .finish();
      // The shell's convention for a death by signal: 130 for SIGINT, 143 for SIGTERM, 129 for
      // SIGHUP and 137 for SIGKILL.
      EXPECT_EQ(interrupted.status, 128 + signal);
      EXPECT_EQ(interrupted.err, "");
      // Both outcomes are allowed, since a signal at a late step can arrive when the results are
      // already in place. A part of them is never accepted.
      reference->expectOutDir(out, state != OutDir::New, true, true);
      // A process cannot react to SIGKILL, so only the signals that can be caught oblige the
      // program to clear its staging folder itself.
      if (!kill) {
        expectNoStaging(out);
        continue;
      }
      // What the kill left behind, a while later, neither blocks nor joins
      // the next run into the same place (beside it, once the results are
      // in), and is gone after it.
      const std::string parent = std::filesystem::path(out).parent_path();
      ageStaging(parent);
      ageStaging(out);
      // If the kill came after the results were in place, OUTDIR is no longer empty and would be
      // refused, so the next run goes to a new name beside it. Otherwise it uses the same OUTDIR.
      const bool done = holdsFiles(out);
      const std::string next = done ? out + "-next" : out;
      const Finished later = Program(io, {"consecutive", series, "--out", next}, {}, parent).finish();
      EXPECT_EQ(later.status, 0) << later.err;
      // The name with "-next" did not exist before, so the folder counts as existing only when the
      // same OUTDIR is used again. This run was not disturbed, so only the complete result will
      // do.
      reference->expectOutDir(next, !done && state != OutDir::New, false, true);
      expectNoStaging(next);
      expectNoStaging(out);
    }
  }
}

TEST_F(SnrmapAttackTest, SignalsAtRandomMomentsOfASlowWrite) {
  // A fixed seed repeats the same waiting times on each run. Where in the writing the signal lands
  // still depends on the machine, so the checks below accept each legitimate outcome.
  std::mt19937 random(13);
  const int kinds[] = {SIGINT, SIGTERM, SIGHUP};
  for (int round = 0; round < 9; ++round) {
    // The remainder picks the state and the quotient the signal, so nine rounds meet each of the 3
    // x 3 pairs once. Round 5 is the working folder with SIGTERM.
    const OutDir state = round % 3 == 0 ? OutDir::New : round % 3 == 1 ? OutDir::Empty : OutDir::WorkingFolder;
    const int signal = kinds[(round / 3) % 3];
    SCOPED_TRACE(std::string(stateName(state)) + ", signal " + std::to_string(signal));
    std::string cwd;
    const std::string out = makeOutDir("slow" + std::to_string(round), state, cwd);
    // At 2 ms per delayed operation, and with more than 26 operations, the writing takes over 50
    // ms. Waiting between 0 and 120 ms can therefore hit the program before, during or after it.
    Program program(io, {"consecutive", series, "--out", out}, {"SNRMAP_SHIM_DELAY_US=2000"}, cwd);
    ::usleep(static_cast<useconds_t>(random() % 120000));
    program.kill(signal);
    const Finished finished = program.finish();
    EXPECT_TRUE(finished.status == 0 || finished.status == 128 + signal) << finished.status;
    EXPECT_EQ(finished.err, "");
    // Status 0 promises the complete result. After a signal either outcome is accepted, because
    // the program may have been stopped just after the files were in place.
    reference->expectOutDir(out, state != OutDir::New, finished.status != 0, true);
    expectNoStaging(out);
  }
}

// Two processes are started with the same OUTDIR and overlap in time. One must win and leave the
// complete result; the other must fail with a clear message and leave neither files nor staging
// folders.
TEST_F(SnrmapAttackTest, OfTwoRunsIntoOneOutdirExactlyOneSucceeds) {
  for (const OutDir state : {OutDir::New, OutDir::Empty, OutDir::WorkingFolder}) {
    for (int round = 0; round < 6; ++round) {
      // Half of the rounds on a network share's renames.
      const Env share = round % 2 == 1 ? Env{"SNRMAP_SHIM_SHARE=1"} : Env{};
      SCOPED_TRACE(std::string(stateName(state)) + " " + std::to_string(round));
      std::string cwd;
      const std::string out = makeOutDir(std::string(stateName(state)) + "-both" + std::to_string(round), state, cwd);
      // Slowed file operations, at different paces, so that the two are
      // writing at the same time.
      Env firstEnv = share, secondEnv = share;
      // The first run waits 0, 300, 600, 900, 1200 and 1500 microseconds per operation over the
      // rounds, against 700 for the second. It is the faster one in the first three rounds and the
      // slower one in the last three.
      firstEnv.push_back("SNRMAP_SHIM_DELAY_US=" + std::to_string(300 * round));
      secondEnv.push_back("SNRMAP_SHIM_DELAY_US=700");
      Program first(io, {"consecutive", series, "--out", out}, firstEnv, cwd);
      // Both are started before either is waited for; calling finish() on the first at this point
      // would run them one after the other.
      Program second(io, {"consecutive", series, "--out", out}, secondEnv, cwd);
      const Finished a = first.finish();
      const Finished b = second.finish();
      // The two comparisons add up to the number of successes. Which run wins is left open, as it
      // depends on scheduling.
      ASSERT_EQ((a.status == 0) + (b.status == 0), 1) << a.err << b.err;
      const Finished& loser = a.status == 0 ? b : a;
      EXPECT_EQ(loser.status, 1);
      // The loser can notice the other run at different points of its work, so any one of several
      // messages is accepted, but it must be the whole of its standard error.
      EXPECT_EQ(lostOutDirLines(out).count(loser.err), 1u) << loser.err;
      reference->expectOutDir(out, state != OutDir::New, false, true);
      expectNoStaging(out);
    }
  }
}

}  // namespace
}  // namespace cli
