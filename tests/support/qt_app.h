// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QApplication>
#include <QString>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "toolkit/dialogs.h"

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace test_support {

// The one application object of a test binary, created on first use. Without
// a display the widgets are drawn offscreen.
QApplication& qtApp();

// Dialogs that a test scripts: the paths the file dialogs return (an empty
// text, or nothing left in the queue, for cancel) and a record of every
// message and error shown.
class ScriptedDialogs final : public toolkit::Dialogs {
 public:
  void showMessage(const QString& text) override { messages.push_back(text); }
  void showError(const QString& text) override { errors.push_back(text); }
  std::optional<QString> askOpenFileName() override { return next(openPaths); }
  std::optional<QString> askSaveFileName() override { return next(savePaths); }

  std::deque<QString> openPaths;
  std::deque<QString> savePaths;
  std::vector<QString> messages;
  std::vector<QString> errors;

 private:
  static std::optional<QString> next(std::deque<QString>& queue);
};

}  // namespace test_support
