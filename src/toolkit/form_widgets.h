// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <optional>
#include <string>

class QWidget;
class QLabel;
class QFrame;
class QPushButton;
class QLineEdit;
class QGroupBox;
class QCheckBox;
class QProgressBar;
class QListWidget;

// Helpers that build the controls of a window at fixed pixel positions, with
// the looks the layouts ask for.
namespace toolkit {

// The face that stands in for the Japanese proportional Gothic of the layouts.
inline constexpr const char* kWindowFontFamily = "Noto Sans CJK JP";

namespace colors {
inline const QColor kMoneyGreen{192, 220, 192};
inline const QColor kSkyBlue{166, 202, 240};
inline const QColor kTeal{0, 128, 128};
inline const QColor kMediumGrey{160, 160, 164};
inline const QColor kNavy{0, 0, 128};
inline const QColor kGrey{128, 128, 128};
inline const QColor kSilver{192, 192, 192};
inline const QColor kWhite{255, 255, 255};
inline const QColor kBlack{0, 0, 0};
}  // namespace colors

// The window font at a size in pixels.
QFont pixelFont(int pixels, bool bold = false);

struct LabelLook {
  int pixelSize = 12;
  QColor text = colors::kBlack;
  std::optional<QColor> background;  // none: the parent shows through
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
  bool bold = false;
};

// A panel with a background colour and, unless flat, a raised bevel.
QFrame* makePanel(QWidget* parent, const char* name, const QRect& geometry, const QColor& color, bool flat = false);

// A label of fixed size; with an empty size it is sized to its text (call
// adjustSize() after changing the text of such a label).
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry, const LabelLook& look);

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                        std::optional<QColor> textColor = std::nullopt);
QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& text, const QRect& geometry);
// A frame without a title.
QGroupBox* makeFrame(QWidget* parent, const char* name, const QRect& geometry);
QCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& text, const QRect& geometry, bool checked,
                        std::optional<QColor> textColor = std::nullopt);
QProgressBar* makeProgressBar(QWidget* parent, const char* name, const QRect& geometry);
// A list with the given text size and row height. The user selects one entry
// at a time and cannot clear the selection.
QListWidget* makeList(QWidget* parent, const char* name, const QRect& geometry, int pixelSize, int rowHeight);

// Places a top-level window as a layout gives it: caption, font, and the
// outer position and size on the desktop the layout was drawn on, where the
// frame is 4 pixels on each side and the caption bar 30, so that the client
// area is 8 pixels narrower and 34 lower than the outer size.
inline constexpr int kFrameExtraWidth = 8;
inline constexpr int kFrameExtraHeight = 34;
void placeWindow(QWidget* window, const QString& caption, const QRect& outer);
// Gives a placed window a new outer width.
void setOuterWidth(QWidget* window, int width);

// The text of an edit field read as a number; raises ConvertError.
double numberIn(const QLineEdit* edit);
// A path as the file system names it.
std::string localPath(const QString& path);

// Sets a widget's text colour.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace toolkit
