// SPDX-License-Identifier: Apache-2.0
#include "application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "form_widgets.h"

namespace toolkit {

bool checkDisplay(const char* programName) {
  // A variable set to an empty string counts as unset, so DISPLAY="" alone still leads to the
  // message.
  const auto isSet = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  // One of the three is enough. QT_QPA_PLATFORM counts because it can name a Qt platform that
  // needs no display, such as offscreen. No connection is tried here.
  if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM")) return true;
  std::fprintf(stderr,
               "%s is a desktop program and needs a graphical display, but none is set (DISPLAY is empty).\n"
               "Start it from a desktop session, or with a virtual display:\n"
               "  xvfb-run -a %s\n"
               "(Debian package xvfb).\n",
               programName, programName);
  return false;
}

void applyApplicationLook(QApplication& application) { application.setFont(pixelFont(12)); }

QTranslator* installQtTranslations(QApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // The parent would otherwise keep the unloaded translator until the application ends.
    delete translator;
    return nullptr;
  }
  // Installing does not transfer ownership; the parent given above does that.
  QApplication::installTranslator(translator);
  return translator;
}

}  // namespace toolkit
