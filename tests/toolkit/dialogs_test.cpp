// SPDX-License-Identifier: Apache-2.0
#include "toolkit/dialogs.h"
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTranslator>
#include <QTreeView>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/qt_app.h"
#include "support/test_files.h"
#include "toolkit/application.h"

namespace toolkit {
namespace {

// Qt's own file dialog speaks Japanese, as the windows do, and none of its
// columns is cut short ("12…iB").
TEST(FileDialogTest, SpeaksJapaneseAndShowsEveryColumnWhole) {
  QApplication& application = test_support::qtApp();
  // Without this file the texts checked below could not be Japanese, so the test is skipped rather
  // than failed.
  if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm"))) {
    GTEST_SKIP() << "Qt's Japanese translations (qt6-translations-l10n) are not installed";
  }
  QTranslator* translator = installQtTranslations(application);
  ASSERT_NE(translator, nullptr);

  // Qt's dialog restores its columns as it last left them, from the user's
  // settings: start from none, and leave the user's alone.
  const test_support::TempDir settings;
  // The path is set for each format separately, and only QSettings objects created later follow
  // it, so this has to come before the first dialog is made.
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(settings.path().string()));
  }
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "series");
  // 123456 bytes are about 120.6 KiB, which gives the size column a text long enough to be cut in
  // a narrow column.
  test_support::writeBytes(dir.file("image0001.dcm"), std::vector<std::uint8_t>(123456));

  // Both modes are run because the accept button differs: Open in one, Save in the other, each
  // with its own standard button and caption.
  for (const auto mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
    SCOPED_TRACE(mode == QFileDialog::AcceptOpen ? "open" : "save");
    const std::unique_ptr<QFileDialog> dialog =
        makeFileDialog(nullptr, mode, QString::fromStdString(dir.path().string()));
    dialog->show();
    const auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    const QPushButton* accept =
        buttons->button(mode == QFileDialog::AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save);
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text(),
              mode == QFileDialog::AcceptOpen ? QStringLiteral("開く(&O)") : QStringLiteral("保存(&S)"));

    // This is the object name of the detail view inside Qt's own dialog; a native dialog would
    // have no such child.
    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    const QAbstractItemModel* model = details->model();
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("サイズ"));
    // The folder is read in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(details->rootIndex()) == 2; }));
    // The wait above ends as soon as both entries, the folder and the file, are in the model.
    // Events still pending then are handled here, before any width is measured.
    QApplication::processEvents();
    const QHeaderView* header = details->header();
    const QAbstractItemView* view = details;  // sizeHintForColumn is public here
    // Starts at 1, so the name column is not held to this rule. For the others, the section must
    // be at least as wide as the view says its contents need.
    for (int column = 1; column < header->count(); ++column) {
      SCOPED_TRACE(model->headerData(column, Qt::Horizontal).toString().toStdString());
      EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column));
    }
    EXPECT_GE(dialog->width(), 700);
  }

  // The application object is shared by the whole test binary, so the translator is taken out
  // again before it is deleted; later tests then run without it.
  QApplication::removeTranslator(translator);
  delete translator;
}

}  // namespace
}  // namespace toolkit
