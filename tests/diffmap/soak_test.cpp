// SPDX-License-Identifier: Apache-2.0
// Five hundred start commands in a row, with a failing one now and then: the
// results stay the same, the failures stay reported, and the memory the
// process holds stays flat. Run under the sanitizers, the same test shows
// that nothing leaks.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "diffmap/sub_map.h"
#include "phantom.h"
#include "support/process.h"
#include "support/qt_app.h"
#include "support/test_files.h"

namespace diffmap {
namespace {

using test_support::statusKiB;

namespace fs = std::filesystem;

TEST(DiffMapSoakTest, FiveHundredStartsInARow) {
  constexpr int kStarts = 500;
  constexpr int kWarmUp = 20;
  constexpr int kFailEvery = 10;

  test_support::qtApp();
  test_support::TempDir dir;
  const snr::Map truth = phantom::headPhantom(600);
  snr::Map sigma{};
  snr::fillMap(sigma, 12);
  phantom::Gaussian noise(7);
  const char* names[] = {"a1.dcm", "a2.dcm", "b1.dcm", "b2.dcm"};
  for (const char* name : names)
    phantom::writeImageFile(dir.file(name), phantom::noisyImage(truth, sigma, true, noise));
  const std::string last = dir.file(names[3]);
  const auto lastBytes = test_support::readBytes(last);

  test_support::ScriptedDialogs dialogs;
  auto state = std::make_unique<ProgramState>();
  auto form = std::make_unique<TForm1>(*state, dialogs);
  form->show();
  QPushButton* pickers[] = {form->Button1, form->Button2, form->Button3, form->Button4};
  for (int k = 0; k < 4; ++k) {
    dialogs.openPaths = {QString::fromStdString(dir.file(names[k]))};
    pickers[k]->click();
  }
  ASSERT_TRUE(dialogs.messages.empty());

  std::unique_ptr<DiffMapState> first;
  long rssBefore = 0;
  long peakBefore = 0;
  int failures = 0;
  for (int i = 0; i < kStarts; ++i) {
    if (i == kWarmUp) {
      rssBefore = statusKiB("VmRSS");
      peakBefore = statusKiB("VmHWM");
    }
    // Now and then the last image is cut short after it was picked: the start
    // refuses it by name.
    const bool failing = i % kFailEvery == kFailEvery - 1;
    if (failing) fs::resize_file(last, 1000);
    form->Button5->click();
    if (failing) {
      test_support::writeBytes(last, lastBytes);
      ++failures;
      ASSERT_EQ(dialogs.messages.size(), static_cast<std::size_t>(failures)) << "start " << i;
      ASSERT_EQ(dialogs.messages.back(), QStringLiteral("b2.dcm は途中で切れています"));
      continue;
    }
    ASSERT_TRUE(dialogs.errors.empty()) << "start " << i;
    ASSERT_EQ(dialogs.messages.size(), static_cast<std::size_t>(failures)) << "start " << i;
    ASSERT_EQ(state->engine.displayMap, state->engine.image1);
    if (!first) {
      first = std::make_unique<DiffMapState>(state->engine);
    } else if (i % 50 == 0) {
      ASSERT_EQ(state->engine.snrMap, first->snrMap) << "start " << i;
      ASSERT_EQ(state->engine.gFactorMap, first->gFactorMap) << "start " << i;
    }
    // Look at one of the maps without a scale field of their own, as a user
    // does between starts.
    QListWidget* list = form->ListBox1;
    const int row = (i % 3) * 2 + 1;  // 1, 3, 5: images and noise
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  const long rssAfter = statusKiB("VmRSS");
  const long peakAfter = statusKiB("VmHWM");
  std::printf("diffmap_snr, %d starts (%d failing): resident %ld -> %ld kiB, peak %ld -> %ld kiB\n", kStarts, failures,
              rssBefore, rssAfter, peakBefore, peakAfter);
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
}

}  // namespace
}  // namespace diffmap
