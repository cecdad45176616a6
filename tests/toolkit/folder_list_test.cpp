// SPDX-License-Identifier: Apache-2.0
#include "toolkit/folder_list.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <filesystem>

#include "support/qt_app.h"
#include "support/test_files.h"
#include "toolkit/dialogs.h"

namespace toolkit {
namespace {

class FolderListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::qtApp();
    saved = QDir::currentPath();
    for (const char* sub : {"series/a", "series/b", "series/.hidden", "other"}) {
      std::filesystem::create_directories(dir.path() / sub);
    }
    QDir::setCurrent(QString::fromStdString(dir.file("series")));
  }
  void TearDown() override { QDir::setCurrent(saved); }

  static QTreeWidgetItem* entry(FolderList& list, const QString& name) {
    const auto items = list.findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.front();
  }

  test_support::TempDir dir;
  QString saved;
};

TEST_F(FolderListTest, OpensInTheCurrentFolderAndShowsItsVisibleSubFolders) {
  FolderList list(nullptr);
  EXPECT_EQ(list.directory(), QString::fromStdString(dir.file("series")));
  EXPECT_NE(entry(list, "a"), nullptr);
  EXPECT_NE(entry(list, "b"), nullptr);
  EXPECT_EQ(entry(list, ".hidden"), nullptr);
  EXPECT_EQ(entry(list, "other"), nullptr);  // a sibling, not a sub-folder
  EXPECT_NE(entry(list, "/"), nullptr);      // the path up to the root
}

TEST_F(FolderListTest, OnlyOpeningAnEntryChangesTheFolder) {
  FolderList first(nullptr);
  FolderList second(nullptr);
  first.resize(200, 300);
  first.show();
  const QString series = first.directory();

  // Highlighting by a single click or an arrow key changes nothing.
  QTreeWidgetItem* a = entry(first, "a");
  ASSERT_NE(a, nullptr);
  const QRect rect = first.visualItemRect(a);
  QTest::mouseClick(first.viewport(), Qt::LeftButton, {}, rect.center());
  QTest::keyClick(&first, Qt::Key_Down);
  EXPECT_EQ(first.directory(), series);
  EXPECT_EQ(QDir::currentPath(), series);

  // A double click opens it and makes it the current folder; the other list
  // keeps its own.
  a = entry(first, "a");
  QTest::mouseDClick(first.viewport(), Qt::LeftButton, {}, first.visualItemRect(a).center());
  EXPECT_EQ(first.directory(), QString::fromStdString(dir.file("series/a")));
  EXPECT_EQ(QDir::currentPath(), first.directory());
  EXPECT_EQ(second.directory(), series);

  // Enter on the parent entry goes back up.
  first.setCurrentItem(entry(first, "series"));
  QTest::keyClick(&first, Qt::Key_Return);
  EXPECT_EQ(first.directory(), series);
}

TEST_F(FolderListTest, AFolderThatVanishedIsNotOpened) {
  FolderList list(nullptr);
  const QString before = list.directory();
  std::filesystem::remove(dir.path() / "series" / "b");
  list.openFolder(QString::fromStdString(dir.file("series/b")));
  EXPECT_EQ(list.directory(), before);
  EXPECT_EQ(entry(list, "b"), nullptr);  // refreshed
}

TEST_F(FolderListTest, ANameCutShortShowsWhole) {
  const QString name = QStringLiteral("2026-12-16_頭部32ch_連続撮像_32回_PIあり_R2_再撮像");
  std::filesystem::create_directories(dir.path() / "series" / name.toStdString());
  FolderList list(nullptr);
  list.resize(169, 201);  // as in the window
  list.show();
  QTreeWidgetItem* item = entry(list, name);
  ASSERT_NE(item, nullptr);
  const QRect rect = list.visualItemRect(item);
  ASSERT_LT(rect.right(), list.fontMetrics().horizontalAdvance(name));  // it is cut

  // Resting the pointer on it shows the whole name.
  QHelpEvent help(QEvent::ToolTip, rect.center(), list.viewport()->mapToGlobal(rect.center()));
  QApplication::sendEvent(list.viewport(), &help);
  EXPECT_EQ(QToolTip::text(), name);
  QToolTip::hideText();
}

// Opening a series folder makes it the working folder; the save dialog must
// not open there, where a saved map would be read as an image of the series.
TEST_F(FolderListTest, TheSaveDialogOpensAtHomeThenWhereTheLastSaveWent) {
  FolderList list(nullptr);
  list.openFolder(QString::fromStdString(dir.file("series/a")));
  ASSERT_EQ(QDir::currentPath(), QString::fromStdString(dir.file("series/a")));
  QtDialogs dialogs;
  EXPECT_EQ(dialogs.saveFolder(), QDir::homePath());
  dialogs.rememberSave(QString::fromStdString(dir.file("other/map.raw")));
  EXPECT_EQ(dialogs.saveFolder(), QString::fromStdString(dir.file("other")));
}

}  // namespace
}  // namespace toolkit
