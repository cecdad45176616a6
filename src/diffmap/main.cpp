// SPDX-License-Identifier: Apache-2.0
#include <QApplication>

#include "common/parallel.h"
#include "input/dicom_toolkit.h"
#include "sub_map.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"

int main(int argc, char** argv) {
  snr::keepFreedMemory();
  // While the process has one thread: loading it sets the environment.
  input::prepareDicomToolkit();
  if (!toolkit::checkDisplay("diffmap_snr")) return 1;
  QApplication application(argc, argv);
  toolkit::applyApplicationLook(application);
  toolkit::installQtTranslations(application);
  toolkit::QtDialogs dialogs;
  diffmap::TForm1 form(diffmap::programState(), dialogs);
  dialogs.setParentWindow(&form);
  form.show();
  return QApplication::exec();
}
