// SPDX-License-Identifier: Apache-2.0
#include "map_view.h"

#include "common/scale_bar.h"
#include "form_widgets.h"

namespace toolkit {

// Reads the list's selection, builds and fills the legend, and puts a map on screen. The labels
// makeLegend returns are the ones showLegend later writes to, in the same order, top to bottom.
int selectedRow(const QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.front());
}

LegendLabels makeLegend(QWidget* panel) {
  const LabelLook look{
      .pixelSize = 12, .text = colors::kWhite, .background = colors::kNavy, .alignment = Qt::AlignCenter};
  LegendLabels labels;
  for (int k = 0; k < snr::kBandSteps; ++k) {
    const QByteArray name = "Label_scale" + QByteArray::number(k + 1);
    // The last caption is one pixel taller, to the panel's edge.
    const int height = k == snr::kBandSteps - 1 ? 13 : 12;
    labels[static_cast<std::size_t>(k)] =
        makeLabel(panel, name.constData(), QStringLiteral("0"), {1, 5 + snr::kBandStepRows * k, 30, height}, look);
  }
  return labels;
}

void showLegend(const LegendLabels& labels, const std::array<std::string, snr::kBandSteps>& texts) {
  for (std::size_t k = 0; k < labels.size(); ++k) labels[k]->setText(QString::fromStdString(texts[k]));
}

void drawMap(const snr::Map& map, snr::WindowState window, snr::Bitmap24& bitmap, ImageControl* image) {
  snr::renderMapToBitmap(map, window, bitmap);
  // The QImage wraps the bitmap's memory without copying it, so bitmap must outlive its use as the
  // control's picture.
  image->setPicture(
      QImage(bitmap.data(), snr::kMapSize, snr::kMapSize, snr::kBitmapBytesPerLine, QImage::Format_RGB888));
  // setPicture only schedules a repaint; this call paints before drawMap returns.
  image->repaint();
}

}  // namespace toolkit
