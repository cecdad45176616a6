#include "map_view.h"

#include "common/numbers.h"

namespace toolkit {

int selectedRow(const QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.front());
}

void showLegend(const std::array<QLabel*, 10>& labels, const QLineEdit* minField, const QLineEdit* stepField,
                snr::EntryKind kind) {
  const double min = snr::parseNumber(minField->text().toStdString());
  const double step = snr::parseNumber(stepField->text().toStdString());
  const auto texts = snr::legendTexts(min, step, kind);
  if (!texts) return;
  for (std::size_t k = 0; k < labels.size(); ++k) labels[k]->setText(QString::fromStdString((*texts)[k]));
}

void drawMap(const snr::Map& map, snr::WindowState window, snr::Bitmap24& bitmap, ImageControl* image) {
  snr::renderMapToBitmap(map, window, bitmap);
  image->setPicture(
      QImage(bitmap.data(), snr::kMapSize, snr::kMapSize, snr::kBitmapBytesPerLine, QImage::Format_RGB888));
  image->repaint();
}

}  // namespace toolkit
