// SPDX-License-Identifier: Apache-2.0
#include "output/png_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "png_reading.h"

namespace output {
namespace {

// Checks the PNG encoders by decoding what they produce and comparing size, channels and samples
// with the input. Samples come from generators with fixed seeds, so a failing picture can be made
// again. Grey pictures are encoded from a whole buffer or from a callback that hands over one row
// at a time. The last tests tell three failures apart: sizes libpng refuses, buffers that are too
// short, and exceptions thrown by the callback.
std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 engine(seed);
  std::vector<std::uint8_t> bytes(count);
  // The standard fixes the engine's sequence but not that of its distributions, so taking the top
  // eight bits directly gives the same bytes on every platform.
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(engine() >> 24);
  return bytes;
}

// Noise, flat runs (0 and 255) and rows that repeat the row above: what the
// filter and the Huffman coding of each kind of picture meet.
std::vector<std::uint8_t> picture(int width, int height, int channels, unsigned seed) {
  std::vector<std::uint8_t> bytes = randomBytes(static_cast<std::size_t>(width) * height * channels, seed);
  const std::size_t row = static_cast<std::size_t>(width) * channels;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = bytes.data() + row * y;
    // Row 0 never gets here, so there is always a row above to copy.
    if (y % 3 == 1) std::copy(line - row, line, line);
    // Comes after the copy, so row 7 first repeats row 6 and then has its left half set to 255.
    // Rows 2 and 12 get 0.
    if (y % 5 == 2) std::fill(line, line + row / 2, static_cast<std::uint8_t>(y % 2 == 0 ? 0 : 255));
  }
  return bytes;
}

TEST(PngFileTest, PicturesReadBackAsWritten) {
  const struct {
    int width;
    int height;
  } sizes[] = {{1, 1}, {3, 2}, {2, 3}, {257, 5}, {1280, 1024}, {600, 40}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    const std::vector<std::uint8_t> grey = picture(size.width, size.height, 1, 1);
    const DecodedPng greyRead = decodePng(encodeGreyPng(grey, size.width, size.height));
    EXPECT_EQ(greyRead.channels, 1);
    EXPECT_EQ(greyRead.width, size.width);
    EXPECT_EQ(greyRead.height, size.height);
    EXPECT_EQ(greyRead.pixels, grey);

    const std::vector<std::uint8_t> rgb = picture(size.width, size.height, 3, 2);
    const DecodedPng rgbRead = decodePng(encodeRgbPng(rgb, size.width, size.height));
    EXPECT_EQ(rgbRead.channels, 3);
    EXPECT_EQ(rgbRead.width, size.width);
    EXPECT_EQ(rgbRead.height, size.height);
    EXPECT_EQ(rgbRead.pixels, rgb);
  }
}

TEST(PngFileTest, RowsAreAskedForOnceEachFromTheTop) {
  const int width = 5;
  const int height = 7;
  std::vector<int> asked;
  std::vector<std::uint8_t> line(width);
  // Every call returns a view of the same buffer, so the encoder has to finish with a row before
  // it asks for the next. The largest sample is 6 * 10 + 4 = 64, well within a byte.
  const DecodedPng read = decodePng(encodeGreyPng(width, height, [&](int row) {
    asked.push_back(row);
    for (int x = 0; x < width; ++x) line[x] = static_cast<std::uint8_t>(row * 10 + x);
    return std::span<const std::uint8_t>(line);
  }));
  EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(read.pixels.size(), std::size_t{width * height});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) EXPECT_EQ(read.pixels[y * width + x], y * 10 + x);
  }
}

// libpng's refusals come out as the catalogue's failure with libpng's
// reason, from either encoder; sizes beyond its limits never reach the
// samples.
TEST(PngFileTest, RefusedPicturesRaiseTheCataloguesFailure) {
  const struct {
    int width;
    int height;
  } sizes[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -3}, {1000001, 1}};
  // 1000001 x 1 x 3 samples, enough for the widest case even in RGB, so it is the size that is
  // refused and not the count.
  const std::vector<std::uint8_t> samples(3000003);
  const snr::messages::Text expected = snr::messages::pngNotEncoded("Invalid IHDR data");
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    for (const bool rgb : {false, true}) {
      try {
        if (rgb) {
          encodeRgbPng(samples, size.width, size.height);
        } else {
          encodeGreyPng(samples, size.width, size.height);
        }
        ADD_FAILURE() << "encoded";
      } catch (const snr::Failure& failure) {
        EXPECT_EQ(failure.english(), expected.english);
        EXPECT_STREQ(failure.what(), expected.japanese.c_str());
        // Encoding happens in memory, so there is no file to name.
        EXPECT_EQ(failure.path(), "");
      }
    }
  }
}

TEST(PngFileTest, WhatTheRowsRaiseIsPassedOn) {
  std::vector<std::uint8_t> line(8, 7);
  EXPECT_THROW(encodeGreyPng(8, 6,
                             [&](int row) {
                               // Rows 0 to 2 have been handed over by then, so the exception
                               // leaves an encoding already under way.
                               if (row == 3) throw std::runtime_error("no row");
                               return std::span<const std::uint8_t>(line);
                             }),
               std::runtime_error);
  // Samples too few for the picture are refused before libpng reads them.
  EXPECT_THROW(encodeGreyPng(std::vector<std::uint8_t>(47), 8, 6), std::invalid_argument);
  // One sample short in both cases: 8 x 6 = 48 for grey and 8 x 6 x 3 = 144 for RGB.
  EXPECT_THROW(encodeRgbPng(std::vector<std::uint8_t>(143), 8, 6), std::invalid_argument);
}

}  // namespace
}  // namespace output
