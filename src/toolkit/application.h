// SPDX-License-Identifier: Apache-2.0
#pragma once

class QApplication;
class QTranslator;

namespace toolkit {

// True when a window can be shown. Otherwise prints, for the named program,
// what to do instead, and returns false.
bool checkDisplay(const char* programName);

// The look every window shares: the window font at 12 pixels.
void applyApplicationLook(QApplication& application);

// Qt's own texts (the file dialogs, the buttons of message boxes) in
// Japanese, as the windows' own are, whatever the locale: Qt's translation of
// its base module from where the Qt installation keeps its translations
// (Debian package qt6-translations-l10n). Returns the installed translator,
// owned by application, or null when it is not installed: Qt's texts then
// stay English.
QTranslator* installQtTranslations(QApplication& application);

}  // namespace toolkit
