// SPDX-License-Identifier: Apache-2.0
#include "dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>
#include <QWidget>

namespace toolkit {

namespace {

// Qt sizes its file dialog for short English texts; the Japanese ones and
// the window font need more room.
constexpr QSize kFileDialogSize(780, 460);

// The file chosen in dialog, or nothing when it was cancelled.
std::optional<QString> chosenFile(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
  return files.front();
}

}  // namespace

std::unique_ptr<QFileDialog> makeFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& folder) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString(), folder);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog->resize(dialog->sizeHint().expandedTo(kFileDialogSize));
  // Present only where Qt draws the dialog; a desktop's own dialog sizes itself.
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  return dialog;
}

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
  const std::unique_ptr<QFileDialog> dialog = makeFileDialog(window_, QFileDialog::AcceptOpen);
  return chosenFile(*dialog);
}

std::optional<QString> QtDialogs::askSaveFileName() {
  // The name is taken as typed: no extension is added, and replacing an
  // existing file is not asked about.
  const std::unique_ptr<QFileDialog> dialog = makeFileDialog(window_, QFileDialog::AcceptSave, saveFolder_);
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  const std::optional<QString> path = chosenFile(*dialog);
  if (path) rememberSave(*path);
  return path;
}

}  // namespace toolkit
