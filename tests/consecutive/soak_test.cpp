// SPDX-License-Identifier: Apache-2.0
// Five hundred start commands in a row, with a failing one now and then: the
// results stay the same, the failures stay reported, and the memory the
// process holds stays flat. Run under the sanitizers, the same test shows
// that nothing leaks.
#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "consecutive/consective_method.h"
#include "phantom.h"
#include "support/process.h"
#include "support/qt_app.h"
#include "support/test_files.h"
#include "toolkit/folder_list.h"

namespace consecutive {
namespace {

using test_support::statusKiB;

namespace fs = std::filesystem;

TEST(ConsecutiveSoakTest, FiveHundredStartsInARow) {
  constexpr int kStarts = 500;
  constexpr int kWarmUp = 20;
  constexpr int kFailEvery = 10;

  test_support::qtApp();
  const QString savedCwd = QDir::currentPath();
  test_support::TempDir dir;
  const snr::Map truth = phantom::headPhantom(600);
  snr::Map sigma{};
  snr::fillMap(sigma, 12);
  fs::create_directories(dir.path() / "nopi");
  fs::create_directories(dir.path() / "pi");
  phantom::writeSeries(dir.file("nopi"), "a", 4, truth, sigma, true, 1);
  phantom::writeSeries(dir.file("pi"), "b", 4, truth, sigma, true, 2);
  // A series with a stray short file: the start refuses it by name.
  fs::create_directories(dir.path() / "broken");
  for (const auto& entry : fs::directory_iterator(dir.path() / "pi")) {
    fs::copy_file(entry.path(), dir.path() / "broken" / entry.path().filename());
  }
  test_support::writeBytes(dir.file("broken/zz-short"), std::vector<std::uint8_t>(1000));

  test_support::ScriptedDialogs dialogs;
  auto state = std::make_unique<ProgramState>();
  auto form = std::make_unique<TForm1>(*state, dialogs);
  form->show();
  form->DirectoryListBox1->openFolder(QString::fromStdString(dir.file("nopi")));

  std::unique_ptr<ConsecutiveState> first;
  long rssBefore = 0;
  long peakBefore = 0;
  int failures = 0;
  for (int i = 0; i < kStarts; ++i) {
    if (i == kWarmUp) {
      rssBefore = statusKiB("VmRSS");
      peakBefore = statusKiB("VmHWM");
    }
    const bool failing = i % kFailEvery == kFailEvery - 1;
    form->DirectoryListBox2->openFolder(QString::fromStdString(dir.file(failing ? "broken" : "pi")));
    form->Button1->click();
    if (failing) {
      ++failures;
      ASSERT_EQ(dialogs.messages.size(), static_cast<std::size_t>(failures)) << "start " << i;
      ASSERT_EQ(dialogs.messages.back(),
                QStringLiteral("zz-short は他のファイルと種類が異なります (DICOM 以外のファイル)"));
      continue;
    }
    ASSERT_TRUE(dialogs.errors.empty()) << "start " << i;
    ASSERT_EQ(dialogs.messages.size(), static_cast<std::size_t>(failures)) << "start " << i;
    ASSERT_EQ(state->engine.displayMap, state->engine.repImage);
    if (!first) {
      first = std::make_unique<ConsecutiveState>(state->engine);
    } else if (i % 50 == 0) {
      ASSERT_EQ(state->engine.snrMap, first->snrMap) << "start " << i;
      ASSERT_EQ(state->engine.gFactorMap, first->gFactorMap) << "start " << i;
    }
    // Look at one of the maps without a scale field of their own, as a user
    // does between starts.
    QListWidget* list = form->ListBox1;
    const int row = (i % 3) * 2;  // 0, 2, 4: images and noise
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  const long rssAfter = statusKiB("VmRSS");
  const long peakAfter = statusKiB("VmHWM");
  std::printf("consecutive_snr, %d starts (%d failing): resident %ld -> %ld kiB, peak %ld -> %ld kiB\n", kStarts,
              failures, rssBefore, rssAfter, peakBefore, peakAfter);
  RecordProperty("resident_before_kib", std::to_string(rssBefore));
  RecordProperty("resident_after_kib", std::to_string(rssAfter));
  RecordProperty("peak_before_kib", std::to_string(peakBefore));
  RecordProperty("peak_after_kib", std::to_string(peakAfter));
#ifndef SNR_UNDER_ASAN
  // A Map leaked per start would add 240 MiB, a picture 90 MiB; the
  // allocator's own slack stays far below this. (The address sanitizer holds
  // freed memory back on purpose; it reports leaks itself.)
  EXPECT_LT(rssAfter - rssBefore, 8 * 1024);
#endif

  form.reset();
  QDir::setCurrent(savedCwd);
}

}  // namespace
}  // namespace consecutive
