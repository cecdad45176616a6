// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QImage>

namespace toolkit {

// Which program's title picture to draw.
enum class TitleStyle {
  // A dimmed grey head slice on a dark, finely tiled background; fourth line
  // "（連続撮像法）".
  Consecutive,
  // A dim, purple-tinted head slice on small dark bevelled squares; fourth
  // line "（差分マップ法）". Its text stays clear of the last row and column,
  // which the 255 x 255 image control of that program cuts off.
  DifferenceMap,
};

// The side of the title picture in pixels.
inline constexpr int kTitlePictureSize = 256;

// The 256 x 256 picture with 24 bits per pixel (QImage::Format_RGB888) that
// the image control shows before the first result: a synthetic axial MR slice
// of a head over a dark background, with four centred lines of green lettering
// in "Noto Sans CJK JP". Every call gives the same pixels. Needs a
// QGuiApplication (or QApplication) for the fonts; throws std::logic_error
// without one.
QImage makeTitlePicture(TitleStyle style);

}  // namespace toolkit
