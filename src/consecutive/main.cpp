// SPDX-License-Identifier: Apache-2.0
#include <QApplication>

#include "common/parallel.h"
#include "consective_method.h"
#include "input/dicom_toolkit.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"

// Starts the window of the consecutive-acquisition program and hands control to Qt's event loop,
// or returns 1 before a QApplication is made when the display check fails.
int main(int argc, char** argv) {
  snr::keepFreedMemory();
  // While the process has one thread: loading it sets the environment.
  input::prepareDicomToolkit();
  if (!toolkit::checkDisplay("consecutive_snr")) return 1;
  QApplication application(argc, argv);
  toolkit::applyApplicationLook(application);
  toolkit::installQtTranslations(application);
  toolkit::QtDialogs dialogs;
  consecutive::TForm1 form(consecutive::programState(), dialogs);
  // The form's constructor needs the dialogs, so their parent can be set only afterwards.
  dialogs.setParentWindow(&form);
  form.show();
  return QApplication::exec();
}
