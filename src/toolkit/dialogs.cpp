// SPDX-License-Identifier: Apache-2.0
#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace toolkit {

QtDialogs::QtDialogs() : saveFolder_(QDir::homePath()) {}

void QtDialogs::rememberSave(const QString& path) { saveFolder_ = QFileInfo(path).absolutePath(); }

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
  const QString path = QFileDialog::getSaveFileName(window_, QString(), saveFolder_, QString(), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) return std::nullopt;
  rememberSave(path);
  return path;
}

}  // namespace toolkit
