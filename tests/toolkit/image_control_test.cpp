// SPDX-License-Identifier: Apache-2.0
#include "toolkit/image_control.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "support/qt_app.h"

namespace toolkit {
namespace {

// Checks that the image control draws its picture pixel for pixel and passes on mouse positions
// even from outside its area. The drawing test grabs the control as an image and reads single
// pixels. In the mouse test three handlers append to one list of Event, so a single comparison
// covers kind, position and order.
struct Event {
  char kind;
  int x;
  int y;
  bool operator==(const Event&) const = default;
};

TEST(ImageControlTest, DrawsThePictureUnscaledAtTheTopLeftAndClipsIt) {
  test_support::qtApp();
  ImageControl control(nullptr);
  control.resize(255, 255);
  QImage picture(256, 256, QImage::Format_RGB888);
  picture.fill(Qt::black);
  picture.setPixelColor(0, 0, Qt::white);
  // With a control of 255 pixels a side, 254 is the last visible row and column; scaling the
  // 256-pixel picture to fit would disturb this lone pixel.
  picture.setPixelColor(254, 254, QColor(10, 20, 30));
  control.setPicture(picture);
  const QImage shown = control.grab().toImage();
  EXPECT_EQ(shown.size(), QSize(255, 255));
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(shown.pixelColor(254, 254), QColor(10, 20, 30));
  EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::black));
}

TEST(ImageControlTest, ReportsPressMoveAndReleaseAlsoOutsideWhileHeld) {
  test_support::qtApp();
  ImageControl control(nullptr);
  control.resize(256, 256);
  control.show();
  std::vector<Event> events;
  control.onMouseDown([&](Qt::MouseButton, int x, int y) { events.push_back({'d', x, y}); });
  control.onMouseMove([&](Qt::MouseButton, int x, int y) { events.push_back({'m', x, y}); });
  control.onMouseUp([&](Qt::MouseButton, int x, int y) { events.push_back({'u', x, y}); });

  // No button is down yet, and the move must still be reported.
  QTest::mouseMove(&control, QPoint(10, 20));
  QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(100, 100));
  // Positions left of the control stay negative and those beyond it stay large; nothing is clamped
  // to 0..255.
  QTest::mouseMove(&control, QPoint(-300, 130));
  QTest::mouseMove(&control, QPoint(400, 500));
  QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(400, 500));
  const std::vector<Event> expected = {
      {'m', 10, 20}, {'d', 100, 100}, {'m', -300, 130}, {'m', 400, 500}, {'u', 400, 500}};
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace toolkit
