// SPDX-License-Identifier: Apache-2.0
#include "qt_app.h"

#include <cstdlib>

#include "toolkit/application.h"

namespace test_support {

QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = nullptr;
  if (application != nullptr) return *application;
  application = [] {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto* app = new QApplication(argc, argv);
    toolkit::applyApplicationLook(*app);
    // Kept to the end of the process: destroying it at exit races with the
    // static objects of Qt's test library.
    return app;
  }();
  return *application;
}

std::optional<QString> ScriptedDialogs::next(std::deque<QString>& queue) {
  if (queue.empty()) return std::nullopt;
  const QString path = queue.front();
  queue.pop_front();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace test_support
