// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <array>

#include "common/interaction.h"
#include "common/map_entry.h"
#include "common/render.h"
#include "image_control.h"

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

// The legend captions from the texts of the two scale fields, for an SNR or
// the g-factor entry; for any other kind the captions are left as they are.
// Raises ConvertError for a field that is not a number.
void showLegend(const LegendLabels& labels, const QLineEdit* minField, const QLineEdit* stepField, snr::EntryKind kind);

// Draws map through the window into bitmap and shows bitmap in the image
// control, replacing whatever it showed.
void drawMap(const snr::Map& map, snr::WindowState window, snr::Bitmap24& bitmap, ImageControl* image);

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
