// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTest>
#include <memory>

#include "support/qt_app.h"
#include "support/test_files.h"
#include "toolkit/image_control.h"

namespace test_support {

// What the window tests of both programs share: for each test a fresh
// program state and window with scripted dialogs and a folder of its own,
// and the ways a test chooses a map and looks at the window. Form is a
// program's TForm1, State its ProgramState; both windows name the controls
// used here alike.
template <typename Form, typename State>
class WindowTest : public ::testing::Test {
 protected:
  // shown: the window is shown, as the program does; a test of the window
  // as created may leave it hidden.
  explicit WindowTest(bool shown = true) : shown_(shown) {}

  void SetUp() override {
    qtApp();
    savedCwd = QDir::currentPath();
    state = std::make_unique<State>();
    form = std::make_unique<Form>(*state, dialogs);
    if (shown_) form->show();
  }
  // A folder list changes the current folder; the next test starts where
  // this one did.
  void TearDown() override {
    form.reset();
    QDir::setCurrent(savedCwd);
  }

  // Chooses a list entry with the mouse, as the user does.
  void choose(int row) {
    QListWidget* list = form->ListBox1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    ASSERT_EQ(form->selectedIndex(), row);
  }

  QStringList listTexts() const {
    QStringList texts;
    for (int i = 0; i < form->ListBox1->count(); ++i) texts << form->ListBox1->item(i)->text();
    return texts;
  }

  // The captions of the legend, top to bottom.
  QStringList legend() const {
    QStringList texts;
    for (QLabel* label : form->Label_scale) texts << label->text();
    return texts;
  }

  QImage shownPicture() const { return form->Image1->picture().copy(); }
  // The grey level shown at a pixel of the image control.
  int shownGrey(int x, int y) const { return qRed(form->Image1->picture().pixel(x, y)); }
  bool visible(QWidget* widget) const { return widget->isVisibleTo(form.get()); }

  TempDir dir;
  ScriptedDialogs dialogs;
  std::unique_ptr<State> state;
  std::unique_ptr<Form> form;
  QString savedCwd;

 private:
  bool shown_;
};

}  // namespace test_support
