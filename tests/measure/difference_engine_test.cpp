// SPDX-License-Identifier: Apache-2.0
#include "measure/difference_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/scale_bar.h"
#include "support/test_files.h"

namespace diffmap {
namespace {

using snr::Map;
using test_support::constantBlock;
using test_support::constantMap;
using test_support::TempDir;

// A cell away from the scale bar.
constexpr int kR = 20;
constexpr int kC = 30;

// Samples spread over most of the 16-bit range, so that window sums and
// deviations need every bit the arithmetic carries.
snr::PixelBlock randomBlock(std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  snr::PixelBlock block;
  for (auto& sample : block) sample = static_cast<std::int16_t>(static_cast<int>(engine() % 40001) - 20000);
  return block;
}

bool isBorder(int r, int c) { return r < 3 || r > 252 || c < 3 || c > 252; }

class DifferenceEngineTest : public ::testing::Test {
 protected:
  // The state is 7 MiB: on the heap, fresh for every test.
  std::unique_ptr<DiffMapState> state = std::make_unique<DiffMapState>();
  TempDir dir;

  std::string image(const std::string& name, const snr::PixelBlock& block) {
    test_support::writeImage(dir.file(name), block, 132);
    return dir.file(name);
  }

  void run(const std::string& a, const std::string& b, const std::string& aPI = "", const std::string& bPI = "",
           double R = 2.0) {
    runDifferenceEngine(*state, {a, b, aPI, bPI, !aPI.empty(), R, 60.0, 20.0});
  }

  std::unique_ptr<DiffMapState> snapshot() const { return std::make_unique<DiffMapState>(*state); }
};

// The Maps a run computes from one pair.
struct ResultMaps {
  Map DiffMapState::*signal;
  Map DiffMapState::*noise;
  Map DiffMapState::*snr;
};
constexpr ResultMaps kPlain{&DiffMapState::signalMap, &DiffMapState::noiseMap, &DiffMapState::snrMap};
constexpr ResultMaps kPI{&DiffMapState::signalMapPI, &DiffMapState::noiseMapPI, &DiffMapState::snrMapPI};

TEST_F(DifferenceEngineTest, WorkedWindowExample) {
  // Image 1 is 100 everywhere, image 2 differs by 49 in one cell: every window
  // holding that cell has 48 zero differences and one 49.
  snr::PixelBlock second = constantBlock(100);
  second[kR * 256 + kC] = 51;
  run(image("a", constantBlock(100)), image("b", second));

  const double expectedSnr = static_cast<double>(100.0L / (7.0L / std::sqrt(2.0L)));
  for (const auto& [r, c] : {std::pair{kR, kC}, {kR - 3, kC + 3}, {kR + 3, kC - 3}}) {
    EXPECT_EQ(state->diffMeanMap[r][c], 1.0);
    EXPECT_EQ(state->signalMap[r][c], 100.0);
    EXPECT_EQ(state->noiseMap[r][c], 7.0);
    EXPECT_EQ(state->snrMap[r][c], expectedSnr);
  }
  EXPECT_NEAR(state->snrMap[kR][kC], 20.2031, 1e-4);
  // One cell further the window no longer reaches the difference.
  EXPECT_EQ(state->noiseMap[kR + 4][kC], 0.0);
  EXPECT_EQ(state->snrMap[kR + 4][kC], 0.0);
  EXPECT_EQ(state->diffMap[kR][kC], 49.0);
  EXPECT_EQ(state->displayMap, state->image1);
}

TEST_F(DifferenceEngineTest, NoDifferenceOrAConstantOneGivesNoNoise) {
  // Only the scale bar is written into the SNR map of a first run.
  Map expectedSnr{};
  snr::burnScaleBar(expectedSnr, 60.0, 20.0, true);
  const std::string a = image("a", randomBlock(1));
  snr::PixelBlock offset = randomBlock(1);
  for (auto& sample : offset) sample = static_cast<std::int16_t>(sample + 37);
  for (const std::string& b : {a, image("b", offset)}) {
    state = std::make_unique<DiffMapState>();
    run(a, b);
    EXPECT_EQ(state->noiseMap, constantMap(0.0)) << b;
    EXPECT_EQ(state->snrMap, expectedSnr) << b;
    EXPECT_NE(state->signalMap[kR][kC], 0.0);
  }
}

TEST_F(DifferenceEngineTest, SamplesAreSignedAndOnlyImageOneIsDisplayed) {
  snr::PixelBlock first = constantBlock(0);
  first[0] = -1;      // bytes 0xFF 0xFF
  first[1] = -32768;  // bytes 0x00 0x80
  first[65535] = 32767;
  run(image("a", first), image("b", constantBlock(5)));
  EXPECT_EQ(state->image1[0][0], -1.0);
  EXPECT_EQ(state->image1[0][1], -32768.0);
  EXPECT_EQ(state->image1[255][255], 32767.0);
  EXPECT_EQ(state->image2, constantMap(5.0));
  EXPECT_EQ(state->displayMap, state->image1);
  EXPECT_EQ(state->diffMap[0][0], -6.0);
}

// Every inner cell against the arithmetic the measurement prescribes, written
// out independently: the window's 49 values gathered row by row, the mean
// from their exact integer sum, each squared deviation formed in extended
// precision and added to a double sum, the division, root and SNR quotient in
// extended precision. Border cells are never written.
TEST_F(DifferenceEngineTest, EveryInnerCellFollowsTheWindowArithmetic) {
  run(image("a", randomBlock(11)), image("b", randomBlock(12)), image("c", randomBlock(13)),
      image("d", randomBlock(14)), 3.0);
  // Run twice over different data: the border stays 0.0, the rest follows
  // the second run.
  run(image("a", randomBlock(21)), image("b", randomBlock(22)), image("c", randomBlock(23)),
      image("d", randomBlock(24)), 3.0);

  const long double root2 = std::sqrt(2.0L);
  int plainDoubleDiffers = 0;
  for (const auto& [maps, first, second] : {std::tuple{kPlain, &DiffMapState::image1, &DiffMapState::image2},
                                            std::tuple{kPI, &DiffMapState::image1PI, &DiffMapState::image2PI}}) {
    const Map& a = (*state).*first;
    const Map& b = (*state).*second;
    const Map& signal = (*state).*(maps.signal);
    const Map& noise = (*state).*(maps.noise);
    const Map& snrMap = (*state).*(maps.snr);
    for (int r = 0; r < 256; ++r) {
      for (int c = 0; c < 256; ++c) {
        if (isBorder(r, c)) {
          ASSERT_EQ(signal[r][c], 0.0);
          ASSERT_EQ(noise[r][c], 0.0);
          ASSERT_EQ(snrMap[r][c], 0.0);
          ASSERT_EQ(state->diffMeanMap[r][c], 0.0);
          ASSERT_EQ(state->gFactorMap[r][c], 0.0);
          continue;
        }
        std::int64_t imageSum = 0;
        std::int64_t differenceSum = 0;
        double differences[49];
        for (int k = 0; k < 49; ++k) {
          const int i = r - 3 + k / 7;
          const int j = c - 3 + k % 7;
          imageSum += static_cast<std::int64_t>(a[i][j]);
          differences[k] = a[i][j] - b[i][j];
          differenceSum += static_cast<std::int64_t>(differences[k]);
        }
        const double mean = static_cast<double>(static_cast<long double>(differenceSum) / 49);
        double squares = 0;
        double plainSquares = 0;
        for (const double d : differences) {
          const long double deviation = static_cast<long double>(mean) - d;
          squares = static_cast<double>(squares + deviation * deviation);
          plainSquares += (mean - d) * (mean - d);
        }
        const double expectedSignal = static_cast<double>(static_cast<long double>(imageSum) / 49);
        const double expectedNoise = static_cast<double>(std::sqrt(static_cast<long double>(squares) / 48));
        if (first == &DiffMapState::image1PI) {
          ASSERT_EQ(state->diffMeanMap[r][c], mean);
        }
        ASSERT_EQ(signal[r][c], expectedSignal) << r << "," << c;
        ASSERT_EQ(noise[r][c], expectedNoise) << r << "," << c;
        if (snr::kFrameFirstRow <= r && r <= snr::kFrameLastRow && snr::kFrameFirstColumn <= c &&
            c <= snr::kFrameLastColumn) {
          continue;  // the scale bar
        }
        const double expectedSnr = static_cast<double>(expectedSignal / (expectedNoise / root2));
        ASSERT_EQ(snrMap[r][c], expectedSnr) << r << "," << c;
        plainDoubleDiffers += std::sqrt(plainSquares / 48) != expectedNoise ||
                              expectedSignal / (expectedNoise / std::sqrt(2.0)) != expectedSnr;
      }
    }
  }
  // The data are such that plain double arithmetic would give other values.
  EXPECT_GT(plainDoubleDiffers, 1000);

  // The g-factor map from the two SNR maps, in the same inner region.
  const long double expectedG = 100.0L * state->snrMap[kR][kC] / (std::sqrt(3.0L) * state->snrMapPI[kR][kC]);
  EXPECT_EQ(state->gFactorMap[kR][kC], static_cast<double>(expectedG));
  EXPECT_EQ(state->gFactorMap[53][240], 24000.0);
  EXPECT_EQ(state->gFactorMap[202][240], 4000.0);
  EXPECT_EQ(state->gFactorMap[52][234], 300.0);
  // The working Maps hold the pair with parallel imaging.
  EXPECT_EQ(state->diffMap[kR][kC], state->image1PI[kR][kC] - state->image2PI[kR][kC]);
  EXPECT_EQ(state->displayMap, state->image1);
}

TEST(WindowMeanTest, FractionalValuesAreSummedInExtendedStepsRoundedToDouble) {
  // 1 + 2^-53 (1 + 2^-52) lies just above the midpoint between 1 and the next
  // double, so plain double addition rounds it up; formed in extended
  // precision it first becomes the midpoint itself and then rounds to even,
  // to 1. The window of (3, 3) starts with these two terms, the rest are 0.
  const double tiny = 0x1.0000000000001p-53;
  ASSERT_NE(1.0 + tiny, static_cast<double>(1.0L + tiny));
  auto source = std::make_unique<Map>();
  auto target = std::make_unique<Map>();
  (*source)[0][0] = 1.0;
  (*source)[0][1] = tiny;
  windowMean(*source, *target);
  EXPECT_EQ((*target)[3][3], static_cast<double>(1.0L / 49));
  EXPECT_NE((*target)[3][3], static_cast<double>((1.0L + tiny) / 49));
  EXPECT_EQ((*target)[3][4], static_cast<double>(static_cast<long double>(tiny) / 49));  // the 1 is outside
  EXPECT_EQ((*target)[2][2], 0.0);
}

// Fractional values of many magnitudes, on planes whose inner width is and is
// not a multiple of the cells the sums run side by side: every inner cell is
// its own chain of 49 extended additions, each rounded to double, in window
// order, as written out here; border cells are left alone.
TEST(WindowMeanTest, EveryCellOfFractionalValuesIsItsOwnChainOfExtendedSteps) {
  std::mt19937_64 engine(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const auto& [rows, columns] : {std::pair{19, 37}, std::pair{12, 14}, std::pair{256, 256}}) {
    std::vector<double> source(static_cast<std::size_t>(rows * columns));
    for (double& value : source) value = std::ldexp(unit(engine), static_cast<int>(engine() % 60) - 30);
    std::vector<double> target(source.size(), -1.0);
    windowMean(ConstPlane{source.data(), rows, columns}, Plane{target.data(), rows, columns});
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const double got = target[static_cast<std::size_t>(r * columns + c)];
        if (r < 3 || r >= rows - 3 || c < 3 || c >= columns - 3) {
          ASSERT_EQ(got, -1.0);
          continue;
        }
        double sum = 0.0;
        for (int i = r - 3; i <= r + 3; ++i) {
          for (int j = c - 3; j <= c + 3; ++j) {
            sum = static_cast<double>(static_cast<long double>(sum) +
                                      static_cast<long double>(source[static_cast<std::size_t>(i * columns + j)]));
          }
        }
        ASSERT_EQ(got, static_cast<double>(static_cast<long double>(sum) / 49))
            << rows << "x" << columns << " " << r << "," << c;
      }
    }
  }
}

TEST_F(DifferenceEngineTest, WithoutScaleBarsTheBandCellsHoldMeasuredValues) {
  const std::string a = image("a", randomBlock(1));
  const std::string b = image("b", randomBlock(2));
  const std::string c = image("c", randomBlock(3));
  const std::string d = image("d", randomBlock(4));
  runDifferenceEngine(*state, {a, b, c, d, true, 2.0, 60.0, 20.0, false});
  const auto unburnt = snapshot();
  run(a, b, c, d);
  for (int r = 0; r < snr::kMapSize; ++r) {
    for (int col = 0; col < snr::kMapSize; ++col) {
      const bool inFrame = r >= snr::kFrameFirstRow && r <= snr::kFrameLastRow && col >= snr::kFrameFirstColumn &&
                           col <= snr::kFrameLastColumn;
      for (Map DiffMapState::*map : {&DiffMapState::snrMap, &DiffMapState::snrMapPI, &DiffMapState::gFactorMap}) {
        ASSERT_EQ(((*state).*map)[r][col] == ((*unburnt).*map)[r][col], !inFrame) << r << "," << col;
      }
      if (!inFrame) continue;
      // The frame rectangle of the unburnt maps: the SNR and the g-factor
      // formulas, as in every other inner cell.
      const double noise = unburnt->noiseMap[r][col];
      ASSERT_NE(noise, 0.0);
      EXPECT_EQ(unburnt->snrMap[r][col],
                static_cast<double>(unburnt->signalMap[r][col] / (static_cast<long double>(noise) / std::sqrt(2.0L))));
      EXPECT_EQ(unburnt->gFactorMap[r][col],
                static_cast<double>(100.0L * unburnt->snrMap[r][col] /
                                    (std::sqrt(2.0L) * static_cast<long double>(unburnt->snrMapPI[r][col]))));
    }
  }
}

TEST_F(DifferenceEngineTest, AZeroNoiseCellKeepsTheEarlierRunsSnr) {
  snr::PixelBlock second = constantBlock(100);
  second[kR * 256 + kC] = 51;
  const std::string a = image("a", constantBlock(100));
  run(a, image("b", second));
  const double earlier = state->snrMap[kR][kC];
  ASSERT_NE(earlier, 0.0);
  run(image("c", constantBlock(400)), a);  // a constant difference: no noise anywhere
  EXPECT_EQ(state->noiseMap[kR][kC], 0.0);
  EXPECT_EQ(state->signalMap[kR][kC], 400.0);
  EXPECT_EQ(state->snrMap[kR][kC], earlier);
}

TEST_F(DifferenceEngineTest, ARunOutsideGFactorModeLeavesThePIMaps) {
  run(image("a", randomBlock(1)), image("b", randomBlock(2)), image("c", randomBlock(3)), image("d", randomBlock(4)));
  const auto before = snapshot();
  // The PI paths lead nowhere: outside g-factor mode they are not read.
  runDifferenceEngine(*state,
                      {image("e", randomBlock(5)), image("f", randomBlock(6)), dir.file("x"), dir.file("y"), false});
  for (Map DiffMapState::*map : {&DiffMapState::image1PI, &DiffMapState::image2PI, &DiffMapState::signalMapPI,
                                 &DiffMapState::noiseMapPI, &DiffMapState::snrMapPI, &DiffMapState::gFactorMap}) {
    EXPECT_EQ((*state).*map, (*before).*map);
  }
  EXPECT_NE(state->snrMap, before->snrMap);
}

TEST_F(DifferenceEngineTest, AFileThatCannotBeReadEndsTheRunWithEarlierStagesKept) {
  run(image("a", randomBlock(1)), image("b", randomBlock(2)), image("c", randomBlock(3)), image("d", randomBlock(4)));
  const std::string newImage = image("e", randomBlock(5));
  test_support::writeBytes(dir.file("short"), std::vector<std::uint8_t>(131071));

  auto failingRun = [&](const DifferenceInputs& inputs, int code) {
    try {
      runDifferenceEngine(*state, inputs);
      ADD_FAILURE() << "the run did not fail";
    } catch (const snr::IoError& error) {
      EXPECT_EQ(error.code(), code);
    }
  };

  // A missing second file: image 1 and the display are new, nothing else.
  auto before = snapshot();
  failingRun({newImage, dir.file("missing"), "", "", false}, snr::IoError::kFileNotFound);
  EXPECT_EQ(state->image1[kR][kC], randomBlock(5)[kR * 256 + kC]);
  EXPECT_NE(state->image1, before->image1);
  EXPECT_EQ(state->displayMap, state->image1);
  before->image1 = state->image1;
  before->displayMap = state->displayMap;
  for (Map DiffMapState::*map :
       {&DiffMapState::image2, &DiffMapState::signalMap, &DiffMapState::noiseMap, &DiffMapState::snrMap,
        &DiffMapState::image1PI, &DiffMapState::image2PI, &DiffMapState::signalMapPI, &DiffMapState::noiseMapPI,
        &DiffMapState::snrMapPI, &DiffMapState::gFactorMap, &DiffMapState::diffMap, &DiffMapState::diffMeanMap}) {
    EXPECT_EQ((*state).*map, (*before).*map);
  }

  // A PI file too short for a block: the pair without PI is complete, the PI
  // Maps and the g-factor map are as before.
  before = snapshot();
  failingRun({dir.file("a"), newImage, newImage, dir.file("short"), true}, snr::IoError::kFileTooShort);
  EXPECT_NE(state->snrMap, before->snrMap);
  EXPECT_EQ(state->image1PI, state->image2);
  for (Map DiffMapState::*map : {&DiffMapState::image2PI, &DiffMapState::signalMapPI, &DiffMapState::noiseMapPI,
                                 &DiffMapState::snrMapPI, &DiffMapState::gFactorMap}) {
    EXPECT_EQ((*state).*map, (*before).*map);
  }
}

TEST_F(DifferenceEngineTest, AnRThatBreaksTheGFactorLeavesItUntouched) {
  const std::string a = image("a", randomBlock(1));
  const std::string b = image("b", randomBlock(2));
  const std::string c = image("c", randomBlock(3));
  const std::string d = image("d", randomBlock(4));
  run(a, b, c, d);
  const auto before = snapshot();
  ASSERT_NE(before->gFactorMap, constantMap(0.0));
  const struct {
    double R;
    snr::FloatError::Kind kind;
  } cases[] = {{0.0, snr::FloatError::Kind::DivideByZero}, {-1.0, snr::FloatError::Kind::InvalidOperation}};
  for (const auto& fault : cases) {
    try {
      run(b, a, d, c, fault.R);  // swapped pairs: new SNR maps
      ADD_FAILURE() << "R " << fault.R << " did not fail";
    } catch (const snr::FloatError& error) {
      EXPECT_EQ(error.kind(), fault.kind) << "R " << fault.R;
    }
    EXPECT_EQ(state->gFactorMap, before->gFactorMap) << "R " << fault.R;
    EXPECT_NE(state->snrMapPI, before->snrMapPI);  // the stages before it ran
  }
}

}  // namespace
}  // namespace diffmap
