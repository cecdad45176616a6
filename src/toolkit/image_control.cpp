// SPDX-License-Identifier: Apache-2.0
#include "image_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace toolkit {

namespace {

// Pointer positions are whole pixels of the control, rounded toward minus
// infinity so that -0.5 is pixel -1 and not 0.
int pixelOf(qreal coordinate) { return static_cast<int>(std::floor(coordinate)); }

}  // namespace

// Paints the last picture set and passes pointer presses, moves and releases on to the installed
// handlers as whole control pixels. An event whose handler is not set is dropped.
ImageControl::ImageControl(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Qt does not erase the widget before painting, so paintEvent must fill the whole area itself,
  // including what the picture leaves uncovered.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageControl::setPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void ImageControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (!picture_.isNull()) painter.drawImage(0, 0, picture_);
}

void ImageControl::mousePressEvent(QMouseEvent* event) {
  if (mouseDown_) mouseDown_(event->button(), pixelOf(event->position().x()), pixelOf(event->position().y()));
}

void ImageControl::mouseMoveEvent(QMouseEvent* event) {
  // No button causes a move, so the handler gets NoButton even while one is held.
  if (mouseMove_) mouseMove_(Qt::NoButton, pixelOf(event->position().x()), pixelOf(event->position().y()));
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event) {
  if (mouseUp_) mouseUp_(event->button(), pixelOf(event->position().x()), pixelOf(event->position().y()));
}

}  // namespace toolkit
