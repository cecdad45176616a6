// SPDX-License-Identifier: Apache-2.0
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

namespace toolkit {

QString QtDialogs::title() const { return window_ != nullptr ? window_->windowTitle() : QString(); }

void QtDialogs::showMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title(), text, QMessageBox::Ok, window_);
  box.exec();
}

void QtDialogs::showError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok, window_);
  box.exec();
}

std::optional<QString> QtDialogs::askOpenFileName() {
  // No filter, no title and no default extension of our own.
  const QString path = QFileDialog::getOpenFileName(window_);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> QtDialogs::askSaveFileName() {
  // The name is taken as typed: no extension is added, and replacing an
  // existing file is not asked about.
  const QString path = QFileDialog::getSaveFileName(window_, QString(), QString(), QString(), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace toolkit
