// SPDX-License-Identifier: Apache-2.0
#include "common/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/test_files.h"

namespace snr {
namespace {

using test_support::constantMap;

TEST(GreyLevelTest, WindowTable) {
  // The rule is (v - WL + WW / 2) * 256 / WW on the truncated value, held to 0..255. For 160/460
  // and 60 that is 130 * 256 / 460 = 72. The rows with -32768 and 32767 take the 16-bit settings
  // to their limits.
  const struct {
    int WL;
    int WW;
    double value;
    int grey;
  } cases[] = {
      {150, 300, 150.0, 128},
      {150, 300, 300.0, 255},
      {150, 300, 0.0, 0},
      {150, 300, -5.0, 0},
      {150, 301, 301.0, 255},
      {150, 301, 300.0, 255},
      {150, 301, 1.0, 0},  // 1*256/301 = 0
      {0, 1, 1.0, 255},
      {0, 1, 0.99, 0},
      {0, 1, -0.9, 0},
      {0, 1, 1e9, 255},
      {160, 460, -70.0, 0},
      {160, 460, 0.0, 38},
      {160, 460, 160.0, 128},
      {160, 460, 300.0, 205},
      {160, 460, 388.0, 254},
      {160, 460, 389.0, 255},
      {160, 460, 60.0, 72},
      {160, 460, 240.0, 172},
      {200, 400, 200.0, 128},
      {200, 400, 399.0, 255},
      {100, 200, 100.0, 128},
      {100, 200, 200.0, 255},
      {200, 400, 1e8, 255},
      {200, 400, -1e8, 0},
      {200, 400, 1e300, 255},
      {200, 400, -1e300, 0},
      {200, 400, 2.9, 1},
      {200, 400, 1.9, 0},  // truncation: 2 gives 512 div 400 = 1
      {-32768, 1, -32768.0, 0},
      {-32768, 1, -32767.0, 255},
      {32767, 32767, 65534.0, 255},
      {32767, 32767, 16384.0, 0},
      {-32768, 32767, -16385.0, 255},
  };
  for (const auto& c : cases) {
    const WindowState window{static_cast<std::int16_t>(c.WL), static_cast<std::int16_t>(c.WW)};
    // reference: the integer rule written out
    const auto v = static_cast<std::int64_t>(std::trunc(std::clamp(c.value, -2147483648.0, 2147483647.0)));
    // Formed in 64 bits, since a value near 2^31 times 256 doesn't fit in 32. The multiplication
    // comes before the division, or most of the grey steps would be lost.
    std::int64_t g = (v - c.WL + c.WW / 2) * 256 / c.WW;
    // The upper edge itself gives 256: with 150/300 the value 300 yields 300 * 256 / 300, which
    // has to become 255.
    g = std::clamp<std::int64_t>(g, 0, 255);
    EXPECT_EQ(greyLevel(c.value, window), g) << c.WL << "/" << c.WW << " " << c.value;
    // The table is checked apart from the formula, so a mistake shared by greyLevel and the
    // reference still shows.
    EXPECT_EQ(greyLevel(c.value, window), c.grey) << c.WL << "/" << c.WW << " " << c.value;
  }
}

TEST(GreyLevelTest, AgreesWithIntegerDivisionForEveryWidth) {
  // The fast path divides in double; it must truncate exactly as integer
  // division does, for every width and every value in and around the window.
  for (int WW = 1; WW <= 32767; WW += (WW < 600 ? 1 : 97)) {
    const int WL = WW / 3;
    // Starts two values below the window and ends two above it, so both clamps are crossed. For a
    // width of 300 the level is 100 and v runs from -52 to 252.
    for (int v = WL - WW / 2 - 2; v <= WL - WW / 2 + WW + 2; v += (WW < 600 ? 1 : 7)) {
      std::int64_t g = (static_cast<std::int64_t>(v) - WL + WW / 2) * 256 / WW;
      g = std::clamp<std::int64_t>(g, 0, 255);
      // An ASSERT, so that one wrong rounding stops the test at its first width and value instead
      // of reporting thousands.
      ASSERT_EQ(greyLevel(v, WindowState{static_cast<std::int16_t>(WL), static_cast<std::int16_t>(WW)}), g)
          << WL << "/" << WW << " " << v;
    }
  }
}

TEST(RenderMapToBitmapTest, WritesEachRowToItsScanLineInAllThreeBytes) {
  Map map = constantMap(0.0);
  map[0][0] = 300.0;
  map[0][255] = 150.0;
  map[1][0] = 300.0;
  map[255][255] = 150.0;
  Bitmap24 bitmap;
  // A marker: this map and window give only the greys 0, 128 and 255, so a 7 left at the end is a
  // byte that was never written.
  bitmap.fill(7);
  renderMapToBitmap(map, WindowState{150, 300}, bitmap);
  auto pixel = [&](int line, int j) { return bitmap.data() + line * kBitmapBytesPerLine + j * 3; };
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(pixel(0, 0)[b], 255);
    EXPECT_EQ(pixel(0, 255)[b], 128);
    EXPECT_EQ(pixel(1, 0)[b], 255);
    EXPECT_EQ(pixel(0, 1)[b], 0);
    EXPECT_EQ(pixel(255, 255)[b], 128);
  }
  for (const std::uint8_t byte : bitmap) ASSERT_NE(byte, 7);
}

TEST(ApplyDefaultWindowTest, FollowsTheLargestValue) {
  // The window is the truncated maximum as width and half of it as level, each cut to 16 signed
  // bits, with a width below 1 raised to 1. For 65536 the half, 32768, reads as -32768, and the
  // width reads as 0 and becomes 1.
  const struct {
    double max;
    int WL;
    int WW;
  } cases[] = {
      {0.0, 0, 1},          {0.5, 0, 1},         {300.0, 150, 300},
      {301.0, 150, 301},    {1001.7, 500, 1001}, {40000.0, 20000, 1},  // the width's low 16 bits read -25536
      {65536.0, -32768, 1}, {131072.0, 0, 1},    {1e300, 0, 1},
  };
  for (const auto& c : cases) {
    Map map = constantMap(-3.0);
    map[100][7] = c.max;
    // Neither 99 is an expected result, so a field left unset is noticed.
    WindowState window{99, 99};
    applyDefaultWindow(map, window);
    EXPECT_EQ(window.WL, c.WL) << c.max;
    EXPECT_EQ(window.WW, c.WW) << c.max;
  }
  WindowState window{};
  // A map without positive values gets the window of a maximum of 0, not a negative level.
  applyDefaultWindow(constantMap(-50.0), window);
  EXPECT_EQ(window.WL, 0);
  EXPECT_EQ(window.WW, 1);
}

TEST(WindowTextTest, ThreeFormsInBothPrograms) {
  const WindowState w{150, 300};
  EXPECT_EQ(windowText(kConsecutiveWindowText, WindowTextForm::Start, w), "(wl,ww) = (150,300)");
  EXPECT_EQ(windowText(kConsecutiveWindowText, WindowTextForm::Integer, w), "( WL,WW ) = ( 150 , 300 )");
  EXPECT_EQ(windowText(kDiffMapWindowText, WindowTextForm::Start, w), "  ( WL,WW ) = ( 150 , 300 )");
  EXPECT_EQ(windowText(kDiffMapWindowText, WindowTextForm::Integer, w), "  ( WL,WW ) = ( 150 , 300 )");
  // g-factor maps hold hundredths of g, so this form divides both settings by 100: 200 and 400
  // show as 2.00 and 4.00.
  EXPECT_EQ(windowText(kConsecutiveWindowText, WindowTextForm::GFactor, WindowState{200, 400}),
            "( WL,WW ) = ( 2.00 , 4.00 )");
  EXPECT_EQ(windowText(kDiffMapWindowText, WindowTextForm::GFactor, WindowState{100, 200}),
            "  ( WL,WW ) = ( 1.00 , 2.00 )");
  EXPECT_EQ(windowText(kConsecutiveWindowText, WindowTextForm::Start, WindowState{-5, 1}), "(wl,ww) = (-5,1)");
  EXPECT_EQ(windowText(kConsecutiveWindowText, WindowTextForm::GFactor, WindowState{-250, 1}),
            "( WL,WW ) = ( -2.50 , 0.01 )");
}

}  // namespace
}  // namespace snr
