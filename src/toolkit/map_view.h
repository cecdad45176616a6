// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <array>
#include <string>

#include "common/map_entry.h"
#include "common/render.h"
#include "common/scale_bar.h"
#include "image_control.h"
#include "view/map_viewer.h"

// What both windows do alike to show results: the map list's selection, the
// legend, drawing a map into the image control, and the wiring of the
// viewing handlers.
namespace toolkit {

// The selected row of a list, -1 for none.
int selectedRow(const QListWidget* list);

// Refills the map list with the entries a start command offers (map_entry.h),
// none selected. Refilling must not run the list's click handler, so the
// list's signals are blocked meanwhile.
template <typename Entry, std::size_t N>
void fillMapList(QListWidget* list, const std::array<Entry, N>& table, bool gFactorMode) {
  const QSignalBlocker blocker(list);
  list->clear();
  const int entries = snr::entryCount(table, gFactorMode);
  for (int i = 0; i < entries; ++i) {
    list->addItem(QString::fromUtf8(snr::listLabel(table[static_cast<std::size_t>(i)], gFactorMode)));
  }
  list->setCurrentRow(-1);
}

// The legend: one caption for each step of the scale band, top to bottom,
// each facing its step (15 pixels apart), named Label_scale1 ... 10 and
// reading "0" until the first selection.
using LegendLabels = std::array<QLabel*, snr::kBandSteps>;
LegendLabels makeLegend(QWidget* panel);

// Puts the captions into the legend, top to bottom.
void showLegend(const LegendLabels& labels, const std::array<std::string, snr::kBandSteps>& texts);

// Draws map through the window into bitmap and shows bitmap in the image
// control, replacing whatever it showed.
void drawMap(const snr::Map& map, snr::WindowState window, snr::Bitmap24& bitmap, ImageControl* image);

// The controls both windows name alike, lent to their viewer
// (view/map_viewer.h): the map list, the scale fields, the legend, the
// readout's value, the window label and the image, drawn through the
// program's displayBitmap. The window adds the rest (where the band, the
// readout caption and the position go) and its selectedIndex.
template <typename Form>
class FormSurface : public view::ViewSurface {
 protected:
  int listedCount() const override { return form().ListBox1->count(); }
  std::string scaleMinText() const override { return form().Edit_min->text().toStdString(); }
  std::string scaleStepText() const override { return form().Edit_dis->text().toStdString(); }
  void setScaleTexts(const char* minText, const char* stepText) override {
    form().Edit_min->setText(QString::fromUtf8(minText));
    form().Edit_dis->setText(QString::fromUtf8(stepText));
  }
  void setLegend(const view::LegendTexts& texts) override { showLegend(form().Label_scale, texts); }
  void setReadoutValue(const std::string& text) override { form().label_SI->setText(QString::fromStdString(text)); }
  void setWindowText(const std::string& text) override { form().label_window->setText(QString::fromStdString(text)); }
  void drawMap(const snr::Map& map, snr::WindowState window) override {
    toolkit::drawMap(map, window, form().state().displayBitmap, form().Image1);
  }

 private:
  Form& form() { return static_cast<Form&>(*this); }
  const Form& form() const { return static_cast<const Form&>(*this); }
};

// Connects the viewing handlers of a window: a selection in the map list
// (only one made by the user: refills block the list's signals, and focusing
// the list selects nothing), a change of either scale field (a text set by the
// program runs it at once, as typing does; setting the text a field already
// holds emits nothing) and the pointer on the image. Each runs through guard.
template <typename Form, typename Guard>
void connectViewHandlers(Form* form, Guard guard) {
  QObject::connect(form->ListBox1, &QListWidget::itemSelectionChanged, form, [form, guard] {
    if (form->selectedIndex() >= 0) guard([form] { form->ListBox1Click(); });
  });
  QObject::connect(form->Edit_min, &QLineEdit::textChanged, form,
                   [form, guard] { guard([form] { form->Edit_minChange(); }); });
  QObject::connect(form->Edit_dis, &QLineEdit::textChanged, form,
                   [form, guard] { guard([form] { form->Edit_disChange(); }); });
  form->Image1->onMouseDown(
      [form, guard](Qt::MouseButton button, int x, int y) { guard([&] { form->Image1MouseDown(button, x, y); }); });
  form->Image1->onMouseMove(
      [form, guard](Qt::MouseButton, int x, int y) { guard([&] { form->Image1MouseMove(x, y); }); });
  form->Image1->onMouseUp(
      [form, guard](Qt::MouseButton button, int x, int y) { guard([&] { form->Image1MouseUp(button, x, y); }); });
}

}  // namespace toolkit
