// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

namespace toolkit {

// Shows a picture unscaled at its top-left corner, clipped to the control,
// and reports pointer presses, moves and releases with positions relative to
// the control. Moves arrive also when no button is held; while a button
// pressed on the control is held they keep arriving outside it, with
// positions that may be negative or beyond its size.
class ImageControl final : public QWidget {
 public:
  using PointerHandler = std::function<void(Qt::MouseButton button, int x, int y)>;

  explicit ImageControl(QWidget* parent);

  // Shows picture from now on. The image is not copied: one that wraps an
  // external buffer shows that buffer's current pixels at every repaint.
  void setPicture(const QImage& picture);
  const QImage& picture() const { return picture_; }

  void onMouseDown(PointerHandler handler) { mouseDown_ = std::move(handler); }
  void onMouseMove(PointerHandler handler) { mouseMove_ = std::move(handler); }
  void onMouseUp(PointerHandler handler) { mouseUp_ = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  PointerHandler mouseDown_;
  PointerHandler mouseMove_;
  PointerHandler mouseUp_;
};

}  // namespace toolkit
