// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QFileDialog>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace toolkit {

// The services a window asks of the desktop: message boxes and file dialogs.
// Windows receive them through this interface so that tests can script the
// chosen paths and record every message.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A message box with an OK button, for the checks a command makes itself.
  virtual void showMessage(const QString& text) = 0;
  // The error box: the message of an error that ended an event handler.
  virtual void showError(const QString& text) = 0;
  // The modal open-file dialog; the chosen full path, or nothing on cancel.
  virtual std::optional<QString> askOpenFileName() = 0;
  // The modal save-file dialog; the chosen full path, or nothing on cancel.
  virtual std::optional<QString> askSaveFileName() = 0;
};

// The file dialog of the open (AcceptOpen: an existing file) and save
// (AcceptSave: any name) commands, opening in folder (empty: where Qt's own
// file dialogs would open), with no filter, title or default extension. Where
// Qt draws it itself, it is wide enough and its columns of size, type and
// date sized to their contents, so that none is cut.
std::unique_ptr<QFileDialog> makeFileDialog(QWidget* parent, QFileDialog::AcceptMode mode,
                                            const QString& folder = QString());

// The real dialogs, modal over a window, with the window's caption as title.
class QtDialogs final : public Dialogs {
 public:
  QtDialogs();
  void setParentWindow(QWidget* window) { window_ = window; }
  void showMessage(const QString& text) override;
  void showError(const QString& text) override;
  std::optional<QString> askOpenFileName() override;
  std::optional<QString> askSaveFileName() override;

  // The folder the save dialog opens in: that of the last save, at first the
  // user's home folder, never the working folder, which is the series
  // folder the folder lists last opened (a map saved there would be read as
  // an image by the next start).
  const QString& saveFolder() const { return saveFolder_; }
  void rememberSave(const QString& path);

 private:
  QString title() const;
  QWidget* window_ = nullptr;
  QString saveFolder_;
};

}  // namespace toolkit
