// SPDX-License-Identifier: Apache-2.0
#include "form_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <algorithm>

#include "common/numbers.h"

namespace toolkit {

namespace {

void place(QWidget* widget, const char* name, const QRect& geometry) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
}

void setBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The layouts measure text by its em box: a 13-pixel text fits a 13-pixel
// row. The substitute face has a much taller line spacing than its em box, so
// text is placed by the em box, centred in its space (ideographs sit 0.88 em
// above the baseline and 0.12 em below it).
int emBoxBaseline(int top, int height, int em) { return top + (height - em) / 2 + (em * 88 + 50) / 100; }

// The font condensed so that text fits width, if it does not already.
QFont fittedFont(QFont font, const QString& text, int width) {
  const int advance = QFontMetrics(font).horizontalAdvance(text);
  if (advance > width && advance > 0) font.setStretch(std::max(60, width * 100 / advance));
  return font;
}

// A one-line label drawn the way the layouts measure text: the em box of the
// font centred in the label, so that a 13-pixel text fits a 13-pixel label
// (the line spacing of the substitute face is much taller than its em box).
// A text wider than a fixed-size label is condensed to fit rather than cut.
class FormLabel final : public QLabel {
 public:
  using QLabel::QLabel;

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 1, font().pixelSize() + 1};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(fittedFont(font(), text(), width()));
    const int textWidth = std::min(QFontMetrics(painter.font()).horizontalAdvance(text()), width());
    const int baseline = emBoxBaseline(0, height(), font().pixelSize());
    int x = 0;
    if (alignment() & Qt::AlignHCenter) x = (width() - textWidth) / 2;
    if (alignment() & Qt::AlignRight) x = width() - textWidth;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(x, baseline, text());
  }
};

// Rows of a fixed height with their text placed by the em box; a text wider
// than its row is condensed to fit rather than cut short.
class FixedRowDelegate final : public QStyledItemDelegate {
 public:
  FixedRowDelegate(QObject* parent, int height) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    item.text.clear();  // the style draws the row, we draw its text
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    constexpr int kMargin = 2;
    const QRect& row = item.rect;
    painter->save();
    painter->setClipRect(row);
    painter->setFont(fittedFont(item.font, text, row.width() - 2 * kMargin));
    const bool selected = item.state.testFlag(QStyle::State_Selected);
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(row.left() + kMargin, emBoxBaseline(row.top(), row.height(), item.font.pixelSize()), text);
    painter->restore();
  }

 private:
  int height_;
};

// A list whose selection the user can move but never clear: there is always
// exactly the entry last chosen, as the map on screen relies on.
class SelectionList final : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
    const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
    if (flags.testFlag(QItemSelectionModel::Deselect) || flags.testFlag(QItemSelectionModel::Toggle)) {
      return index.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate;
    }
    return flags;
  }
};

}  // namespace

QFont pixelFont(int pixels, bool bold) {
  QFont font(QString::fromLatin1(kWindowFontFamily));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

void placeWindow(QWidget* window, const QString& caption, const QRect& outer) {
  window->setObjectName(QStringLiteral("Form1"));
  window->setWindowTitle(caption);
  window->setFont(pixelFont(12));
  window->move(outer.topLeft());
  window->resize(outer.width() - kFrameExtraWidth, outer.height() - kFrameExtraHeight);
}

void setOuterWidth(QWidget* window, int width) { window->resize(width - kFrameExtraWidth, window->height()); }

double numberIn(const QLineEdit* edit) { return snr::parseNumber(edit->text().toStdString()); }

std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QFrame* makePanel(QWidget* parent, const char* name, const QRect& geometry, const QColor& color, bool flat) {
  auto* panel = new QFrame(parent);
  place(panel, name, geometry);
  setBackground(panel, color);
  if (!flat) {
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setLineWidth(1);
  }
  return panel;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                  const LabelLook& look) {
  auto* label = new FormLabel(text, parent);
  place(label, name, geometry);
  label->setFont(pixelFont(look.pixelSize, look.bold));
  label->setAlignment(look.alignment);
  label->setTextFormat(Qt::PlainText);
  label->setContentsMargins(0, 0, 0, 0);
  label->setIndent(0);
  setTextColor(label, look.text);
  if (look.background) setBackground(label, *look.background);
  if (geometry.width() <= 0 || geometry.height() <= 0) {
    label->adjustSize();
    label->move(geometry.topLeft());
  }
  return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                        std::optional<QColor> textColor) {
  auto* button = new QPushButton(text, parent);
  place(button, name, geometry);
  if (textColor) setTextColor(button, *textColor);
  return button;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* edit = new QLineEdit(text, parent);
  place(edit, name, geometry);
  edit->setTextMargins(0, 0, 0, 0);
  return edit;
}

QGroupBox* makeFrame(QWidget* parent, const char* name, const QRect& geometry) {
  auto* frame = new QGroupBox(parent);
  place(frame, name, geometry);
  frame->setFlat(false);
  return frame;
}

QCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& text, const QRect& geometry, bool checked,
                        std::optional<QColor> textColor) {
  auto* box = new QCheckBox(text, parent);
  place(box, name, geometry);
  box->setChecked(checked);
  // The caption is condensed where the substitute face is too wide for it.
  const QStyle* style = box->style();
  const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                        style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
  box->setFont(fittedFont(box->font(), text, geometry.width() - indicator - 2));
  if (textColor) setTextColor(box, *textColor);
  return box;
}

QProgressBar* makeProgressBar(QWidget* parent, const char* name, const QRect& geometry) {
  auto* bar = new QProgressBar(parent);
  place(bar, name, geometry);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

QListWidget* makeList(QWidget* parent, const char* name, const QRect& geometry, int pixelSize, int rowHeight) {
  auto* list = new SelectionList(parent);
  place(list, name, geometry);
  list->setFont(pixelFont(pixelSize));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setUniformItemSizes(true);
  list->setItemDelegate(new FixedRowDelegate(list, rowHeight));
  return list;
}

}  // namespace toolkit
