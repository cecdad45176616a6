// SPDX-License-Identifier: Apache-2.0
#include "measure/consecutive_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "common/errors.h"
#include "common/scale_bar.h"
#include "phantom.h"
#include "support/test_files.h"

namespace consecutive {
namespace {

using snr::Map;
using test_support::constantBlock;
using test_support::constantMap;
using test_support::TempDir;

struct ProgressCall {
  Pass pass;
  int passCount;
  int fileCount;
  bool operator==(const ProgressCall&) const = default;
};

class ConsecutiveEngineTest : public ::testing::Test {
 protected:
  // The state is 5 MiB: on the heap, fresh for every test.
  std::unique_ptr<ConsecutiveState> state = std::make_unique<ConsecutiveState>();
  TempDir dir;
  std::vector<ProgressCall> calls;

  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir.path() / name);
    return dir.file(name);
  }

  // One image file per value, named so that listing order is the order given.
  std::string series(const std::string& name, const std::vector<std::int16_t>& values) {
    const std::string path = folder(name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      test_support::writeImage(path + "/img" + std::to_string(100 + i), constantBlock(values[i]), 300);
    }
    return path;
  }

  void run(const std::string& noPI, const std::string& withPI, bool gFactorMode, double R = 2.0) {
    ConsecutiveInputs inputs{noPI, withPI, gFactorMode, R, 60.0, 20.0};
    runConsecutiveEngine(*state, inputs, [&](Pass pass, int passCount, int fileCount) {
      calls.push_back({pass, passCount, fileCount});
    });
  }

  snr::FloatError::Kind runFault(const std::string& noPI, const std::string& withPI, bool gFactorMode, double R = 2.0) {
    try {
      run(noPI, withPI, gFactorMode, R);
    } catch (const snr::FloatError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "the run did not fail";
    return snr::FloatError::Kind::Overflow;
  }
};

// A cell away from the scale bar.
constexpr int kR = 20;
constexpr int kC = 30;

TEST_F(ConsecutiveEngineTest, WorkedExampleTwoImages) {
  run(series("s", {10, 14}), "", false);
  EXPECT_EQ(state->signalMap[kR][kC], 12.0);
  EXPECT_EQ(state->noiseMap[kR][kC], std::sqrt(8.0));
  EXPECT_NEAR(state->noiseMap[kR][kC], 2.828427, 1e-6);
  EXPECT_EQ(state->snrMap[kR][kC], 12.0 / std::sqrt(8.0));
  EXPECT_NEAR(state->snrMap[kR][kC], 4.242640, 1e-6);
  EXPECT_EQ(state->repImage[kR][kC], 14.0);  // the last file listed
  EXPECT_EQ(state->displayMap, state->repImage);
  EXPECT_EQ(state->fileCount, 2);
  EXPECT_EQ(state->passCount, 2);
}

TEST_F(ConsecutiveEngineTest, PerPixelStatisticsAndScaleBars) {
  // Three files whose pixels differ: mean, sample deviation and sign of SNR
  // are checked per pixel against direct arithmetic.
  const std::string path = folder("s");
  const std::int16_t values[3][3] = {{-100, -120, -80}, {5, 5, 5}, {1000, 1010, 1030}};
  for (int f = 0; f < 3; ++f) {
    snr::PixelBlock block = constantBlock(0);
    for (int p = 0; p < 3; ++p) block[static_cast<std::size_t>(kR * 256 + p)] = values[p][f];
    test_support::writeImage(path + "/f" + std::to_string(f), block);
  }
  run(path, "", false);
  for (int p = 0; p < 3; ++p) {
    const double mean = (values[p][0] + values[p][1] + values[p][2]) / 3.0;
    double squares = 0;
    for (int f = 0; f < 3; ++f) squares += (values[p][f] - mean) * (values[p][f] - mean);
    const double noise = std::sqrt(squares / 2);
    EXPECT_DOUBLE_EQ(state->signalMap[kR][p], mean);
    EXPECT_DOUBLE_EQ(state->noiseMap[kR][p], noise);
    EXPECT_DOUBLE_EQ(state->snrMap[kR][p], noise == 0 ? 0.0 : mean / noise);
  }
  EXPECT_LT(state->snrMap[kR][0], 0.0);  // negative mean, negative SNR
  EXPECT_EQ(state->snrMap[kR][1], 0.0);  // constant pixel: no noise, SNR stays 0
  EXPECT_EQ(state->snrMap[kR][5], 0.0);  // zeros in every file
  EXPECT_EQ(state->snrMap[53][240], 240.0);
  EXPECT_EQ(state->snrMap[202][240], 40.0);
  EXPECT_EQ(state->snrMap[52][234], 300.0);
}

TEST_F(ConsecutiveEngineTest, GFactorModeFillsThePIMapsAndTheGFactor) {
  // Without PI: 10, 14 (SNR 12 / sqrt 8); with PI: 10, 12, 14 (SNR 12 / 2).
  run(series("a", {10, 14}), series("b", {10, 12, 14}), true, 2.0);
  EXPECT_EQ(state->fileCountPI, 3);
  EXPECT_EQ(state->repImagePI[kR][kC], 14.0);
  EXPECT_EQ(state->signalMapPI[kR][kC], 12.0);
  EXPECT_EQ(state->noiseMapPI[kR][kC], 2.0);
  EXPECT_EQ(state->snrMapPI[kR][kC], 6.0);
  const long double snr = state->snrMap[kR][kC];
  EXPECT_EQ(state->gFactorMap[kR][kC], static_cast<double>(100.0L * snr / (std::sqrt(2.0L) * 6.0L)));
  // Bands: SNR maps in their own units, the g-factor band times 100.
  EXPECT_EQ(state->snrMapPI[53][240], 240.0);
  EXPECT_EQ(state->gFactorMap[53][240], 24000.0);
  EXPECT_EQ(state->gFactorMap[202][240], 4000.0);
  EXPECT_EQ(state->gFactorMap[203][251], 300.0);
  // The display shows the image without PI.
  EXPECT_EQ(state->displayMap, state->repImage);
}

TEST_F(ConsecutiveEngineTest, WithoutScaleBarsEveryCellKeepsItsMeasuredValue) {
  // Constant series: SNR 12 / sqrt 8 without PI and 6 with PI in every cell,
  // so g = (12 / sqrt 8) / (6 sqrt 2) = 0.5, band and frame cells included.
  const std::string a = series("a", {10, 14});
  const std::string b = series("b", {10, 12, 14});
  ConsecutiveInputs inputs{a, b, true, 2.0, 60.0, 20.0, false};
  runConsecutiveEngine(*state, inputs, [](Pass, int, int) {});
  EXPECT_EQ(state->snrMap, constantMap(12.0 / std::sqrt(8.0)));
  EXPECT_EQ(state->snrMapPI, constantMap(6.0));
  EXPECT_EQ(state->gFactorMap, constantMap(state->gFactorMap[0][0]));
  EXPECT_NEAR(state->gFactorMap[0][0], 50.0, 1e-12);

  // The bars change the cells of the frame rectangle and nothing else.
  const auto unburnt = std::make_unique<ConsecutiveState>(*state);
  inputs.burnScaleBars = true;
  runConsecutiveEngine(*state, inputs, [](Pass, int, int) {});
  for (Map ConsecutiveState::*map : {&ConsecutiveState::snrMap, &ConsecutiveState::snrMapPI,
                                     &ConsecutiveState::gFactorMap, &ConsecutiveState::signalMap}) {
    for (int r = 0; r < snr::kMapSize; ++r) {
      for (int c = 0; c < snr::kMapSize; ++c) {
        const bool inFrame = r >= snr::kFrameFirstRow && r <= snr::kFrameLastRow && c >= snr::kFrameFirstColumn &&
                             c <= snr::kFrameLastColumn;
        const bool banded = inFrame && map != &ConsecutiveState::signalMap;
        ASSERT_EQ(((*state).*map)[r][c] == ((*unburnt).*map)[r][c], !banded) << r << "," << c;
      }
    }
  }
}

TEST_F(ConsecutiveEngineTest, ARunWithoutGFactorModeClearsThePIMaps) {
  run(series("a", {10, 14}), series("b", {10, 12, 14}), true);
  ASSERT_NE(state->gFactorMap[kR][kC], 0.0);
  run(dir.file("a"), dir.file("b"), false);
  for (const Map* map :
       {&state->repImagePI, &state->signalMapPI, &state->noiseMapPI, &state->snrMapPI, &state->gFactorMap}) {
    EXPECT_EQ(*map, constantMap(0.0));
  }
}

TEST_F(ConsecutiveEngineTest, ProgressAfterEveryFileOfEveryPass) {
  run(series("a", {1, 2, 3, 4}), series("b", {1, 2, 3, 5}), true);
  std::vector<ProgressCall> expected;
  for (const Pass pass : {Pass::Sum, Pass::Deviation, Pass::SumPI, Pass::DeviationPI}) {
    for (int n = 1; n <= 4; ++n) expected.push_back({pass, n, 4});
  }
  EXPECT_EQ(calls, expected);
}

TEST_F(ConsecutiveEngineTest, OnlyVisiblePlainFilesAreImages) {
  const std::string path = series("s", {10, 14});
  std::filesystem::create_directory(dir.path() / "s" / "sub");
  test_support::writeImage(path + "/sub/inner", constantBlock(999));
  test_support::writeImage(path + "/.hidden", constantBlock(999));
  ASSERT_EQ(::mkfifo((path + "/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(path + "/img100", path + "/link");  // a link to a file is a file
  run(path, "", false);
  EXPECT_EQ(state->fileCount, 3);
  EXPECT_DOUBLE_EQ(state->signalMap[kR][kC], 34.0 / 3);
}

TEST_F(ConsecutiveEngineTest, AnEmptyFolderFailsAtTheMean) {
  run(series("a", {10, 14}), "", false);
  const Map display = state->displayMap;
  EXPECT_EQ(runFault(folder("empty"), "", false), snr::FloatError::Kind::InvalidOperation);
  EXPECT_EQ(state->fileCount, 0);
  EXPECT_EQ(state->snrMap, constantMap(0.0));
  EXPECT_EQ(state->displayMap, display);  // not past the mean step: untouched
  // A folder that does not exist lists no files either.
  EXPECT_EQ(runFault(dir.file("missing"), "", false), snr::FloatError::Kind::InvalidOperation);
}

TEST_F(ConsecutiveEngineTest, OneFileFailsAtTheNoise) {
  EXPECT_EQ(runFault(series("a", {77}), "", false), snr::FloatError::Kind::InvalidOperation);
  EXPECT_EQ(state->signalMap, constantMap(77.0));
  EXPECT_EQ(state->displayMap, constantMap(77.0));
  EXPECT_EQ(state->noiseMap, constantMap(0.0));
  EXPECT_EQ(state->snrMap, constantMap(0.0));
}

TEST_F(ConsecutiveEngineTest, AnEmptyOrSingleFilePISeriesFailsAfterTheFirstSeries) {
  EXPECT_EQ(runFault(series("a", {10, 14}), folder("empty"), true), snr::FloatError::Kind::InvalidOperation);
  EXPECT_EQ(state->snrMap[53][240], 240.0);  // the first series is complete
  EXPECT_EQ(runFault(dir.file("a"), series("one", {5}), true), snr::FloatError::Kind::InvalidOperation);
  EXPECT_EQ(state->signalMapPI, constantMap(5.0));
}

TEST_F(ConsecutiveEngineTest, AnRThatBreaksTheGFactorLeavesItCleared) {
  const std::string a = series("a", {10, 14});
  const std::string b = series("b", {10, 12, 14});
  EXPECT_EQ(runFault(a, b, true, 0.0), snr::FloatError::Kind::DivideByZero);
  EXPECT_EQ(state->gFactorMap, constantMap(0.0));
  EXPECT_EQ(state->snrMapPI[kR][kC], 6.0);
  EXPECT_EQ(runFault(a, b, true, -1.0), snr::FloatError::Kind::InvalidOperation);
  EXPECT_EQ(state->gFactorMap, constantMap(0.0));
}

TEST_F(ConsecutiveEngineTest, AnUnreadableFileStopsThePassAtThatFile) {
  const std::string path = series("s", {10, 14, 20});
  test_support::writeBytes(path + "/img101", std::vector<std::uint8_t>(1000));  // the second file is too short
  try {
    run(path, "", false);
    FAIL() << "the run did not fail";
  } catch (const snr::IoError& error) {
    EXPECT_EQ(error.code(), snr::IoError::kFileTooShort);
    EXPECT_STREQ(error.what(), "I/O エラー (131)");
  }
  EXPECT_EQ(state->fileCount, 3);
  EXPECT_EQ(state->passCount, 1);
  EXPECT_EQ(state->signalMap, constantMap(10.0));  // the sum of the file before it
  EXPECT_EQ(calls, (std::vector<ProgressCall>{{Pass::Sum, 1, 3}}));
}

TEST_F(ConsecutiveEngineTest, ANewRunStartsFromClearedMaps) {
  run(series("a", {10, 14}), series("b", {10, 12, 14}), true);
  run(series("c", {0, 0}), dir.file("b"), true);
  // No noise anywhere in the new series: SNR and g-factor hold only the bars.
  EXPECT_EQ(state->snrMap[kR][kC], 0.0);
  EXPECT_EQ(state->signalMap[kR][kC], 0.0);
  EXPECT_EQ(state->gFactorMap[kR][kC], 0.0);
}

// The same samples as DICOM files written by a scanner and as files without
// a header (read from their last 131072 bytes) give the same Maps bit for bit;
// a series with a rescale gives the Maps of its modality values.
TEST_F(ConsecutiveEngineTest, DicomAndHeaderlessFilesOfTheSameSamplesGiveTheSameMaps) {
  const snr::Map truth = phantom::headPhantom(600);
  const snr::Map sigma = constantMap(15);
  phantom::Gaussian noise(9);
  const std::string dicom = folder("dicom");
  const std::string plain = folder("plain");
  const std::string dicomPI = folder("dicomPI");
  const std::string plainPI = folder("plainPI");
  for (int i = 0; i < 11; ++i) {  // more than a batch
    for (const auto& [dicomFolder, plainFolder] : {std::pair{dicom, plain}, std::pair{dicomPI, plainPI}}) {
      const snr::PixelBlock block = phantom::noisyImage(truth, sigma, true, noise);
      phantom::writeImageFile(dicomFolder + "/im" + std::to_string(10 + i) + ".dcm", block);
      test_support::writeImage(plainFolder + "/im" + std::to_string(10 + i), block, 1000);
    }
  }
  run(dicom, dicomPI, true);
  const auto fromDicom = std::make_unique<ConsecutiveState>(*state);
  run(plain, plainPI, true);
  for (const Map ConsecutiveState::*map :
       {&ConsecutiveState::displayMap, &ConsecutiveState::repImage, &ConsecutiveState::signalMap,
        &ConsecutiveState::noiseMap, &ConsecutiveState::snrMap, &ConsecutiveState::repImagePI,
        &ConsecutiveState::signalMapPI, &ConsecutiveState::noiseMapPI, &ConsecutiveState::snrMapPI,
        &ConsecutiveState::gFactorMap}) {
    EXPECT_EQ((*state).*map, (*fromDicom).*map);
  }
}

// Whatever batches the engine applies its images in, its maps are those of
// adding the images one after the other in double: the sums of a series of
// whole numbers, of one of fractions (rescaled images) and of one that turns
// to fractions part way, over full batches and a partial last one.
TEST(MeasureSeriesTest, MapsAreThoseOfAddingTheImagesInTurn) {
  constexpr std::size_t kCells = 300;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> whole(-32768, 32767);
  std::uniform_real_distribution<double> fraction(-1000.0, 1000.0);
  struct Case {
    const char* name;
    int count;
    int firstFraction;  // the first image of fractions; count: none
  };
  for (const Case& c :
       {Case{"whole numbers", 2 * kImagesPerBatch + 3, 2 * kImagesPerBatch + 3},
        Case{"fractions", 2 * kImagesPerBatch + 3, 0}, Case{"fractions from the tenth", 2 * kImagesPerBatch + 3, 9},
        Case{"one full batch", kImagesPerBatch, kImagesPerBatch}}) {
    SCOPED_TRACE(c.name);
    std::vector<snr::Samples> samples;
    for (int i = 0; i < c.count; ++i) {
      if (i < c.firstFraction) {
        std::vector<std::int16_t> values(kCells);
        for (auto& v : values) v = static_cast<std::int16_t>(whole(random));
        samples.emplace_back(std::move(values));
      } else {
        std::vector<double> values(kCells);
        for (auto& v : values) v = fraction(random);
        samples.emplace_back(std::move(values));
      }
    }
    std::vector<SeriesImage> images;
    for (const snr::Samples& image : samples) images.push_back({snr::viewOf(image), nullptr});
    std::vector<double> rep(kCells), signal(kCells), noise(kCells), snrMap(kCells);
    std::int32_t fileCount = 0;
    std::int32_t passCount = 0;
    measureSeries(images, {rep, signal, noise, snrMap, {}}, fileCount, passCount, false, [](Pass, int, int) {});

    for (std::size_t cell = 0; cell < kCells; ++cell) {
      double sum = 0.0;
      for (const snr::Samples& image : samples) sum += image.at(cell);
      const double mean = sum / c.count;
      double squares = 0.0;
      for (const snr::Samples& image : samples) squares += (image.at(cell) - mean) * (image.at(cell) - mean);
      const double sd = std::sqrt(squares / (c.count - 1));
      ASSERT_EQ(signal[cell], mean) << "cell " << cell;
      ASSERT_EQ(noise[cell], sd) << "cell " << cell;
      ASSERT_EQ(snrMap[cell], mean / sd) << "cell " << cell;
      ASSERT_EQ(rep[cell], samples.back().at(cell));
    }
  }
}

// snrmap's measurement from exact sums: the mean as measureSeries forms it,
// the noise the root of the correctly rounded N S2 - S1^2 over N (N - 1).
// The truth is formed here in integers: the variance is correctly rounded
// when the exact quotient lies within half a unit in the last place of it.
bool correctlyRounded(double variance, std::int64_t s1, std::int64_t s2, std::int64_t n) {
  __extension__ using Signed = __int128;
  const Signed numerator = static_cast<Signed>(n) * s2 - static_cast<Signed>(s1) * s1;
  const Signed pairs = static_cast<Signed>(n) * (n - 1);
  if (numerator == 0) return variance == 0.0;
  // variance = m 2^e with m a 53-bit integer; |numerator / pairs - m 2^e|
  // <= 2^(e-1), scaled by 2^-e (the variances here are at least 2^-40, so
  // -e stays below 100 bits and every product within 128).
  int e = 0;
  const double fraction = std::frexp(variance, &e);
  const auto m = static_cast<std::int64_t>(std::ldexp(fraction, 53));
  e -= 53;
  if (e >= 0) return false;  // no variance here is that large
  const Signed scaledNumerator = numerator << -e;
  const Signed error = scaledNumerator - static_cast<Signed>(m) * pairs;
  const Signed twice = error < 0 ? -2 * error : 2 * error;
  if (twice < pairs) return true;
  return twice == pairs && m % 2 == 0;  // a tie goes to the even neighbour
}

TEST(ExactVarianceTest, IsTheCorrectlyRoundedQuotient) {
  std::mt19937_64 random(3);
  struct Case {
    const char* name;
    std::int64_t n;
    int low, high;  // the values' range
  };
  for (const Case& c :
       {Case{"two values", 2, -5, 5}, Case{"twelve-bit noise", 1000, 900, 1100},
        Case{"a count that is no power of two", 37, -32768, 32767}, Case{"beyond the double path", 5000, -32768, 32767},
        Case{"long series of extremes", 300000, -32768, -32760}}) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<int> value(c.low, c.high);
    for (int trial = 0; trial < (c.n > 10000 ? 10 : 200); ++trial) {
      std::int64_t s1 = 0, s2 = 0;
      for (std::int64_t i = 0; i < c.n; ++i) {
        const std::int64_t v = value(random);
        s1 += v;
        s2 += v * v;
      }
      const double variance = exactVariance(s1, s2, c.n);
      ASSERT_TRUE(correctlyRounded(variance, s1, s2, c.n)) << variance << " from " << s1 << ", " << s2;
      // The check tells the neighbours apart.
      if (variance == 0.0) continue;
      ASSERT_FALSE(correctlyRounded(std::nextafter(variance, 1e300), s1, s2, c.n));
      ASSERT_FALSE(correctlyRounded(std::nextafter(variance, 0.0), s1, s2, c.n));
    }
  }
  EXPECT_EQ(exactVariance(7 * 3, 7 * 9, 7), 0.0);  // one value: no variance
  EXPECT_EQ(exactVariance(10 + 14, 100 + 196, 2), 8.0);
}

struct ExactRun {
  std::vector<double> rep, signal, noise, snr;
  explicit ExactRun(std::size_t cells) : rep(cells), signal(cells), noise(cells), snr(cells) {}
  SeriesMaps maps() { return {rep, signal, noise, snr, {}}; }
};

std::vector<snr::Samples> wholeNumberImages(int count, std::size_t cells, int low, int high, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(low, high);
  std::vector<snr::Samples> images;
  for (int i = 0; i < count; ++i) {
    std::vector<std::int16_t> values(cells);
    for (auto& v : values) v = static_cast<std::int16_t>(value(random));
    images.emplace_back(std::move(values));
  }
  return images;
}

std::vector<SeriesImage> viewsOf(const std::vector<snr::Samples>& samples) {
  std::vector<SeriesImage> images;
  for (const snr::Samples& image : samples) images.push_back({snr::viewOf(image), nullptr});
  return images;
}

TEST(MeasureSeriesExactlyTest, NoiseFromExactSumsAndTheMeanAsBefore) {
  constexpr std::size_t kCells = 257;
  for (const int count : {2, 3, kImagesPerBatch, 2 * kImagesPerBatch + 3, 37, 2100}) {
    SCOPED_TRACE(count);
    const std::vector<snr::Samples> samples = wholeNumberImages(count, kCells, -32768, 32767, 5);
    ExactRun exact(kCells), twoPass(kCells);
    std::int32_t fileCount = 0, passCount = 0;
    measureSeriesExactly(viewsOf(samples), exact.maps(), fileCount, passCount);
    EXPECT_EQ(fileCount, count);
    EXPECT_EQ(passCount, count);
    // Read from a source, once per image.
    std::vector<int> reads(static_cast<std::size_t>(count), 0);
    ExactRun fromSource(kCells);
    measureSeriesExactly(
        count,
        [&](int i) {
          ++reads[static_cast<std::size_t>(i)];
          return samples[static_cast<std::size_t>(i)];
        },
        fromSource.maps(), fileCount, passCount);
    EXPECT_EQ(reads, std::vector<int>(static_cast<std::size_t>(count), 1));
    measureSeries(viewsOf(samples), twoPass.maps(), fileCount, passCount, false, [](Pass, int, int) {});
    for (std::size_t c = 0; c < kCells; ++c) {
      std::int64_t s1 = 0, s2 = 0;
      for (const snr::Samples& image : samples) {
        const auto v = static_cast<std::int64_t>(image.at(c));
        s1 += v;
        s2 += v * v;
      }
      const double variance = exactVariance(s1, s2, count);
      ASSERT_TRUE(correctlyRounded(variance, s1, s2, count));
      ASSERT_EQ(exact.noise[c], std::sqrt(variance)) << "cell " << c;
      ASSERT_EQ(exact.signal[c], twoPass.signal[c]) << "cell " << c;
      ASSERT_EQ(exact.snr[c], exact.signal[c] / exact.noise[c]);
      ASSERT_EQ(exact.rep[c], samples.back().at(c));
      ASSERT_EQ(fromSource.noise[c], exact.noise[c]);
      ASSERT_EQ(fromSource.signal[c], exact.signal[c]);
      // For a count of a power of two the squared deviations in double are
      // exact too, and both give the same bits.
      if ((count & (count - 1)) == 0) {
        ASSERT_EQ(exact.noise[c], twoPass.noise[c]) << "cell " << c;
      }
      // Elsewhere they differ by the roundings of that sum.
      ASSERT_NEAR(exact.noise[c], twoPass.noise[c], 1e-12 * exact.noise[c]) << "cell " << c;
    }
  }
}

TEST(MeasureSeriesExactlyTest, ConstantCellsAndSeriesThatNeedTwoPasses) {
  constexpr std::size_t kCells = 64;
  // Whole numbers: a cell of one value has it as its mean, noise 0, SNR 0.
  std::vector<snr::Samples> samples = wholeNumberImages(13, kCells, 0, 4095, 8);
  for (snr::Samples& image : samples) {
    std::vector<std::int16_t> values = image.small();
    values[5] = -32768;
    values[6] = 4095;
    image = snr::Samples(std::move(values));
  }
  ExactRun exact(kCells);
  std::int32_t fileCount = 0, passCount = 0;
  measureSeriesExactly(viewsOf(samples), exact.maps(), fileCount, passCount);
  EXPECT_EQ(exact.signal[5], -32768.0);
  EXPECT_EQ(exact.noise[5], 0.0);
  EXPECT_EQ(exact.snr[5], 0.0);
  EXPECT_EQ(exact.signal[6], 4095.0);
  EXPECT_EQ(exact.noise[6], 0.0);

  // Fractions from the first image, or from the tenth: measureSeries' maps,
  // bit for bit, the sources read twice.
  std::mt19937 random(9);
  std::uniform_real_distribution<double> fraction(-1000.0, 1000.0);
  for (const int firstFraction : {0, 9}) {
    SCOPED_TRACE(firstFraction);
    std::vector<snr::Samples> mixed = wholeNumberImages(19, kCells, -500, 500, 10);
    for (std::size_t i = static_cast<std::size_t>(firstFraction); i < mixed.size(); ++i) {
      std::vector<double> values(kCells);
      for (auto& v : values) v = fraction(random);
      values[3] = 0.1;  // a constant cell of fractions
      mixed[i] = snr::Samples(std::move(values));
    }
    ExactRun viaExact(kCells), twoPass(kCells);
    measureSeriesExactly(
        19, [&](int i) { return mixed[static_cast<std::size_t>(i)]; }, viaExact.maps(), fileCount, passCount);
    measureSeries(viewsOf(mixed), twoPass.maps(), fileCount, passCount, false, [](Pass, int, int) {});
    EXPECT_EQ(viaExact.signal, twoPass.signal);
    EXPECT_EQ(viaExact.noise, twoPass.noise);
    EXPECT_EQ(viaExact.snr, twoPass.snr);
    EXPECT_EQ(viaExact.rep, twoPass.rep);
    if (firstFraction == 0) {
      EXPECT_EQ(viaExact.signal[3], 0.1);
      EXPECT_EQ(viaExact.noise[3], 0.0);
    }
  }
}

TEST(MeasureSeriesExactlyTest, AFailedImageIsRaisedAndSeriesTooShortFailAsBefore) {
  constexpr std::size_t kCells = 16;
  const std::vector<snr::Samples> samples = wholeNumberImages(12, kCells, 0, 100, 4);
  ExactRun run(kCells);
  std::int32_t fileCount = 0, passCount = 0;
  EXPECT_THROW(measureSeriesExactly(
                   12,
                   [&](int i) {
                     if (i == 10) throw snr::IoError::fromCode(snr::IoError::kFileTooShort);
                     return samples[static_cast<std::size_t>(i)];
                   },
                   run.maps(), fileCount, passCount),
               snr::IoError);
  const auto faultOf = [&](int count) {
    run = ExactRun(kCells);
    try {
      measureSeriesExactly(
          count, [&](int i) { return samples[static_cast<std::size_t>(i)]; }, run.maps(), fileCount, passCount);
    } catch (const snr::FloatError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "no failure";
    return snr::FloatError::Kind::Overflow;
  };
  EXPECT_EQ(faultOf(0), snr::FloatError::Kind::InvalidOperation);
  EXPECT_EQ(faultOf(1), snr::FloatError::Kind::InvalidOperation);
  EXPECT_EQ(run.signal[0], samples[0].at(0));  // the mean of the one image, as before
}

}  // namespace
}  // namespace consecutive
