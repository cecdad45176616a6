// SPDX-License-Identifier: Apache-2.0
#include "toolkit/title_picture.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

#include "support/qt_app.h"

namespace toolkit {
namespace {

struct Rgb {
  int r;
  int g;
  int b;
};

Rgb at(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p)};
}

// The brightest channel, so that a tinted picture counts as bright as its
// strongest colour.
int brightness(Rgb c) { return std::max({c.r, c.g, c.b}); }

// Lettering: clearly green, which neither the head nor the backgrounds are.
bool isLettering(Rgb c) { return c.g >= 180 && c.g - std::max(c.r, c.b) >= 100; }

struct Box {
  int left = 1 << 20;
  int top = 1 << 20;
  int right = -1;
  int bottom = -1;
  bool empty() const { return right < 0; }
};

// The rows that hold lettering, as runs of consecutive rows.
std::vector<std::pair<int, int>> letteringBands(const QImage& image) {
  std::vector<std::pair<int, int>> bands;
  bool inBand = false;
  for (int y = 0; y < image.height(); ++y) {
    bool any = false;
    for (int x = 0; x < image.width() && !any; ++x) any = isLettering(at(image, x, y));
    if (any && !inBand) bands.push_back({y, y});
    if (any) bands.back().second = y;
    inBand = any;
  }
  return bands;
}

Box letteringBox(const QImage& image, int top, int bottom) {
  Box box;
  for (int y = top; y <= bottom; ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!isLettering(at(image, x, y))) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// The lettering of one band cut to its own box; two lines with the same text
// give the same mask wherever they were placed.
struct Mask {
  int width = 0;
  std::vector<bool> bits;
  bool operator==(const Mask&) const = default;
};

Mask letteringMask(const QImage& image, std::pair<int, int> band) {
  const Box box = letteringBox(image, band.first, band.second);
  Mask mask;
  if (box.empty()) return mask;
  mask.width = box.right - box.left + 1;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) mask.bits.push_back(isLettering(at(image, x, y)));
  }
  return mask;
}

struct Region {
  int left;
  int top;
  int right;  // exclusive
  int bottom;
};

struct Means {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double brightness = 0.0;
  int maxChannel = 0;
};

Means meansOf(const QImage& image, Region region) {
  Means m;
  int n = 0;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      const Rgb c = at(image, x, y);
      m.r += c.r;
      m.g += c.g;
      m.b += c.b;
      m.brightness += brightness(c);
      m.maxChannel = std::max({m.maxChannel, c.r, c.g, c.b});
      ++n;
    }
  }
  m.r /= n;
  m.g /= n;
  m.b /= n;
  m.brightness /= n;
  return m;
}

class TitlePictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_support::qtApp();  // fonts need the application object
    consecutive_ = new QImage(makeTitlePicture(TitleStyle::Consecutive));
    diffMap_ = new QImage(makeTitlePicture(TitleStyle::DifferenceMap));
  }
  static void TearDownTestSuite() {
    delete consecutive_;
    delete diffMap_;
  }

  struct Case {
    const char* name;
    TitleStyle style;
    const QImage* picture;
    int visible;  // the side of the control that shows the picture
  };
  static std::vector<Case> cases() {
    return {{"Consecutive", TitleStyle::Consecutive, consecutive_, 256},
            {"DifferenceMap", TitleStyle::DifferenceMap, diffMap_, 255}};
  }

  static inline QImage* consecutive_ = nullptr;
  static inline QImage* diffMap_ = nullptr;
};

TEST_F(TitlePictureTest, Is256Square24BitAndTheSameOnEveryCall) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.picture->size(), QSize(256, 256));
    EXPECT_EQ(c.picture->format(), QImage::Format_RGB888);
    EXPECT_EQ(makeTitlePicture(c.style), *c.picture);
  }
  EXPECT_NE(*consecutive_, *diffMap_);
}

// A head above and below the lettering, brighter than the dark corners but
// dimmed; grey in one style, tinted purple in the other.
TEST_F(TitlePictureTest, ShowsDimmedHeadOnDarkBackground) {
  const Region corners[] = {{0, 0, 16, 16}, {240, 0, 256, 16}, {0, 240, 16, 256}, {239, 239, 255, 255}};
  const Region head[] = {{100, 30, 156, 60}, {90, 200, 166, 235}};
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    double corner = 0.0;
    for (const Region& r : corners) {
      const Means m = meansOf(*c.picture, r);
      EXPECT_LT(m.brightness, 45.0);
      EXPECT_LT(m.maxChannel, 80);
      corner = std::max(corner, m.brightness);
    }
    for (const Region& r : head) {
      const Means m = meansOf(*c.picture, r);
      EXPECT_GT(m.brightness, corner + 15.0);
      EXPECT_LT(m.maxChannel, 170);  // dimmed
      if (c.style == TitleStyle::Consecutive) {
        EXPECT_NEAR(m.r, m.g, 1.0);
        EXPECT_NEAR(m.b, m.g, 1.0);
      } else {
        EXPECT_GT(m.r, 1.3 * m.g);
        EXPECT_GT(m.b, 1.6 * m.g);
      }
    }
  }
}

// Four lines of green lettering, centred in the part of the picture that the
// control shows and clear of its edges.
TEST_F(TitlePictureTest, FourCentredLinesOfGreenLettering) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto bands = letteringBands(*c.picture);
    ASSERT_EQ(bands.size(), 4u);
    for (const auto& band : bands) {
      const Box line = letteringBox(*c.picture, band.first, band.second);
      EXPECT_GE(band.second - band.first, 12);  // lettering, not stray dots
      EXPECT_NEAR((line.left + line.right) / 2.0, (c.visible - 1) / 2.0, 2.0);
    }
    const Box all = letteringBox(*c.picture, 0, 255);
    EXPECT_GE(all.left, 8);
    EXPECT_GE(all.top, 8);
    EXPECT_LE(all.right, c.visible - 9);
    EXPECT_LE(all.bottom, c.visible - 9);
    EXPECT_NEAR((all.top + all.bottom) / 2.0, (c.visible - 1) / 2.0, 8.0);
  }
}

// The first three lines read the same in both programs; the fourth names the
// program's method.
TEST_F(TitlePictureTest, OnlyTheFourthLineDiffersBetweenStyles) {
  const auto consecutiveBands = letteringBands(*consecutive_);
  const auto diffMapBands = letteringBands(*diffMap_);
  ASSERT_EQ(consecutiveBands.size(), 4u);
  ASSERT_EQ(diffMapBands.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(letteringMask(*consecutive_, consecutiveBands[i]), letteringMask(*diffMap_, diffMapBands[i]));
  }
  EXPECT_NE(letteringMask(*consecutive_, consecutiveBands[3]), letteringMask(*diffMap_, diffMapBands[3]));
}

// Without the face the Japanese lines come out as empty boxes.
TEST_F(TitlePictureTest, LetteringFaceIsInstalledWithTheJapaneseGlyphs) {
  const QString family = QStringLiteral("Noto Sans CJK JP");
  ASSERT_TRUE(QFontDatabase::families().contains(family)) << "install fonts-noto-cjk";
  QFont font(family);
  font.setStyleStrategy(QFont::NoFontMerging);
  const QFontMetrics metrics(font);
  for (const QChar ch : QStringLiteral("（連続撮像法差分マップ）")) {
    EXPECT_TRUE(metrics.inFont(ch)) << QString(ch).toStdString();
  }
}

}  // namespace
}  // namespace toolkit
