// SPDX-License-Identifier: Apache-2.0
// Viewing results in the consecutive window: the map list, the scale legend
// and fields, the pointer readout, drag windowing and saving.
#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "common/file_io.h"
#include "common/render.h"
#include "consecutive/consective_method.h"
#include "output/map_file.h"
#include "support/test_files.h"
#include "support/window_fixture.h"
#include "toolkit/folder_list.h"

namespace consecutive {
namespace {

using test_support::constantBlock;

class ConsecutiveViewTest : public test_support::WindowTest<TForm1, ProgramState> {
 protected:
  QString series(const std::string& name, const std::vector<std::int16_t>& values) {
    std::filesystem::create_directories(dir.path() / name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      snr::PixelBlock block = constantBlock(values[i]);
      block[20 * 256 + 10] = static_cast<std::int16_t>(1000 + i);  // a pixel to read out
      test_support::writeImage(dir.file(name) + "/im" + std::to_string(10 + i), block);
    }
    return QString::fromStdString(dir.file(name));
  }

  // A finished run in g-factor mode: without PI 100 / 140, with PI 100 / 120 / 140.
  void startRun() {
    form->DirectoryListBox1->openFolder(series("a", {100, 140}));
    form->DirectoryListBox2->openFolder(series("b", {100, 120, 140}));
    form->Button1->click();
    ASSERT_TRUE(dialogs.errors.empty());
  }

  // Moves the pointer onto the image at (x, y). Qt drops a move to where
  // the pointer already is; step aside first.
  void pointAt(int x, int y) {
    QTest::mouseMove(form->Image1, QPoint(x + 1, y));
    QTest::mouseMove(form->Image1, QPoint(x, y));
  }

  // Types into a field key by key, each key running the change handler.
  static void type(QLineEdit* edit, const QString& keys) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, keys);
  }
};

TEST_F(ConsecutiveViewTest, ChoosingEntriesOfEachKind) {
  startRun();
  const ConsecutiveState& maps = state->engine;

  choose(3);  // SNR without PI
  EXPECT_EQ(maps.displayMap, maps.snrMap);
  EXPECT_EQ(state->window.WL, 160);
  EXPECT_EQ(state->window.WW, 460);
  EXPECT_EQ(form->label_window->text(), QStringLiteral("( WL,WW ) = ( 160 , 460 )"));
  EXPECT_EQ(form->label_SI->text(), QStringLiteral(" SNR = "));
  EXPECT_TRUE(visible(form->GroupBox2));
  EXPECT_TRUE(visible(form->Panel4));
  EXPECT_EQ(legend(), (QStringList{"240", "220", "200", "180", "160", "140", "120", "100", "80", "60"}));
  EXPECT_EQ(shownGrey(240, 60), 172);   // band value 240
  EXPECT_EQ(shownGrey(240, 190), 72);   // band value 60
  EXPECT_EQ(shownGrey(234, 100), 205);  // frame 300

  choose(8);  // g-factor: the fields become 0.6 and 0.2 and rewrite the band
  EXPECT_EQ(maps.displayMap, maps.gFactorMap);
  EXPECT_EQ(form->Edit_min->text(), QStringLiteral("0.6"));
  EXPECT_EQ(form->Edit_dis->text(), QStringLiteral("0.2"));
  EXPECT_EQ(maps.gFactorMap[53][240], 240.0);  // was 24000 after the start with 60 and 20
  EXPECT_EQ(maps.gFactorMap[202][240], 40.0);
  EXPECT_EQ(state->scale.scaleMin, 60.0);
  EXPECT_EQ(state->scale.scaleStep, 20.0);
  EXPECT_EQ(state->window.WL, 200);
  EXPECT_EQ(state->window.WW, 400);
  EXPECT_EQ(form->label_window->text(), QStringLiteral("( WL,WW ) = ( 2.00 , 4.00 )"));
  EXPECT_EQ(form->label_SI->text(), QStringLiteral(" SNR = "));  // kept from before
  EXPECT_EQ(legend().front(), QStringLiteral("2.40"));
  EXPECT_EQ(legend().back(), QStringLiteral("0.60"));

  choose(0);  // an image entry hides the legend and the fields
  EXPECT_EQ(maps.displayMap, maps.repImage);
  EXPECT_FALSE(visible(form->GroupBox2));
  EXPECT_FALSE(visible(form->Panel4));
  EXPECT_EQ(form->label_SI->text(), QStringLiteral(" 信号強度 = "));
  snr::WindowState expected;
  snr::applyDefaultWindow(maps.repImage, expected);
  EXPECT_EQ(state->window.WL, expected.WL);
  EXPECT_EQ(state->window.WW, expected.WW);

  // The arrow keys choose as the mouse does.
  QTest::keyClick(form->ListBox1, Qt::Key_Down);
  EXPECT_EQ(form->selectedIndex(), 1);
  EXPECT_EQ(maps.displayMap, maps.signalMap);
}

TEST_F(ConsecutiveViewTest, TypingIntoTheScaleFields) {
  startRun();
  choose(3);
  type(form->Edit_dis, QStringLiteral("5"));
  const ConsecutiveState& maps = state->engine;
  EXPECT_EQ(maps.snrMap[53][240], 105.0);
  EXPECT_EQ(maps.snrMap[201][240], 60.0);
  EXPECT_EQ(maps.snrMap[202][240], 55.0);
  EXPECT_EQ(maps.displayMap, maps.snrMap);
  EXPECT_EQ(legend().front(), QStringLiteral("105"));
  EXPECT_EQ(legend().back(), QStringLiteral("60"));
  EXPECT_EQ(state->window.WL, 160);  // the window is unchanged

  choose(8);
  type(form->Edit_dis, QStringLiteral("0.05"));  // every key runs the handler, "0" and "0." too
  EXPECT_EQ(state->scale.scaleMin, 60.0);
  EXPECT_EQ(state->scale.scaleStep, 5.0);
  EXPECT_EQ(maps.gFactorMap[53][240], 105.0);
  EXPECT_EQ(maps.gFactorMap[202][240], 55.0);
  EXPECT_EQ(legend().front(), QStringLiteral("1.05"));
  EXPECT_EQ(legend()[1], QStringLiteral("1.00"));
  EXPECT_EQ(legend().back(), QStringLiteral("0.60"));
  EXPECT_TRUE(dialogs.errors.empty());

  // Clearing a field does nothing and says nothing.
  const snr::Map band = maps.gFactorMap;
  form->Edit_min->clear();
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(maps.gFactorMap, band);

  // A lone minus on the way to a negative number is not a number yet.
  type(form->Edit_min, QStringLiteral("-"));
  EXPECT_EQ(dialogs.errors, std::vector<QString>{QStringLiteral("'-' は浮動小数点数ではありません")});
  EXPECT_EQ(maps.gFactorMap, band);
  type(form->Edit_min, QStringLiteral("-1"));
  EXPECT_EQ(maps.gFactorMap[202][240], -105.0);
}

TEST_F(ConsecutiveViewTest, AnErrorInAFieldSetByTheListIsReportedAndTheListGoesOn) {
  startRun();
  form->Edit_dis->setText(QStringLiteral("abc"));  // no entry selected: the handler converts, and fails
  dialogs.errors.clear();
  choose(3);  // "60" is already there; "abc" -> "20" runs the handler with both valid
  EXPECT_TRUE(dialogs.errors.empty());
  form->Edit_dis->setText(QStringLiteral("abc"));
  dialogs.errors.clear();
  choose(8);  // "0.6" runs the handler, which fails on "abc"; then "0.2" runs it again
  EXPECT_EQ(dialogs.errors, std::vector<QString>{QStringLiteral("'abc' は浮動小数点数ではありません")});
  EXPECT_EQ(state->engine.gFactorMap[53][240], 240.0);
  EXPECT_EQ(state->window.WL, 200);
}

TEST_F(ConsecutiveViewTest, ReadoutUnderThePointer) {
  // Before the first start the list is empty: no label changes.
  pointAt(10, 20);
  EXPECT_EQ(form->label_pos->text(), QStringLiteral("  (X,Y) = (--,--)"));

  startRun();
  pointAt(10, 20);
  EXPECT_EQ(form->label_pos->text(), QStringLiteral("( X,Y ) = ( 20 , 10 )"));
  EXPECT_EQ(form->label_SI->text(), QStringLiteral("信号強度 = 1001.00"));  // no entry selected
  choose(3);
  state->engine.displayMap[20][10] = 12.3456;
  pointAt(10, 20);
  EXPECT_EQ(form->label_SI->text(), QStringLiteral("SNR = 12.35"));
  choose(8);
  state->engine.displayMap[20][10] = 123.456;
  pointAt(10, 20);
  EXPECT_EQ(form->label_SI->text(), QStringLiteral("g-factor = 1.235"));
}

TEST_F(ConsecutiveViewTest, DraggingSetsTheWindowFromThePress) {
  startRun();
  choose(0);
  state->window = {150, 300};
  QTest::mousePress(form->Image1, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(form->Image1, QPoint(90, 130));
  EXPECT_EQ(state->window.WL, 180);
  EXPECT_EQ(state->window.WW, 290);
  EXPECT_EQ(form->label_window->text(), QStringLiteral("( WL,WW ) = ( 180 , 290 )"));
  EXPECT_EQ(shownGrey(50, 50), snr::greyLevel(state->engine.displayMap[50][50], {180, 290}));
  const QString readout = form->label_SI->text();
  QTest::mouseMove(form->Image1, QPoint(-300, 130));
  EXPECT_EQ(state->window.WW, 1);
  EXPECT_EQ(form->label_pos->text(), QStringLiteral("( X,Y ) = ( 130 , -300 )"));
  EXPECT_EQ(form->label_SI->text(), readout);  // nothing is read outside the map
  QTest::mouseMove(form->Image1, QPoint(100, 100));
  EXPECT_EQ(state->window.WL, 150);
  EXPECT_EQ(state->window.WW, 300);
  QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(form->Image1, QPoint(0, 0));
  EXPECT_EQ(state->window.WL, 150);  // released: no more dragging

  choose(8);  // 200 / 400; 50 down and 100 right
  QTest::mousePress(form->Image1, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(form->Image1, QPoint(110, 60));
  EXPECT_EQ(form->label_window->text(), QStringLiteral("( WL,WW ) = ( 2.50 , 5.00 )"));
  QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, QPoint(110, 60));

  state->window = {0, 32000};  // the width overflows 16 bits and stops at 1
  QTest::mousePress(form->Image1, Qt::LeftButton, {}, QPoint(0, 0));
  QTest::mouseMove(form->Image1, QPoint(1000, 0));
  EXPECT_EQ(state->window.WW, 1);
  QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, QPoint(1000, 0));
}

TEST_F(ConsecutiveViewTest, ADragBeforeTheFirstStartDrawsTheEmptyMap) {
  QTest::mousePress(form->Image1, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(form->Image1, QPoint(105, 103));
  EXPECT_EQ(state->window.WL, 3);
  EXPECT_EQ(state->window.WW, 5);
  EXPECT_EQ(form->label_window->text(), QStringLiteral("( WL,WW ) = ( 3 , 5 )"));
  EXPECT_EQ(shownGrey(0, 0), 0);
  QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, QPoint(105, 103));
}

TEST_F(ConsecutiveViewTest, SavingTheDisplayedMap) {
  startRun();
  // Right after the start: the image as its 16-bit samples.
  dialogs.savePaths = {QString::fromStdString(dir.file("image.map"))};
  form->Button3->click();
  snr::PixelBlock block{};
  snr::readPixelBlock(dir.file("image.map"), block);
  EXPECT_EQ(block[20 * 256 + 10], 1001);
  EXPECT_EQ(block[0], 140);

  // The g-factor entry: g x 1000, band and frame included.
  choose(8);
  dialogs.savePaths = {QString::fromStdString(dir.file("g.map"))};
  form->Button3->click();
  snr::readPixelBlock(dir.file("g.map"), block);
  EXPECT_EQ(block[53 * 256 + 240], 2400);
  EXPECT_EQ(block[52 * 256 + 240], 3000);
  EXPECT_EQ(block[5 * 256 + 5], snr::mapFileRecord(state->engine.gFactorMap[5][5], true));

  // Cancel touches nothing; failures are reported and the next save works.
  const auto before = test_support::readBytes(dir.file("g.map"));
  dialogs.savePaths = {QString()};
  form->Button3->click();
  EXPECT_EQ(test_support::readBytes(dir.file("g.map")), before);
  dialogs.savePaths = {QString::fromStdString(dir.file("missing/x.map")), QStringLiteral("/dev/full"),
                       QString::fromStdString(dir.file("ok.map"))};
  form->Button3->click();
  form->Button3->click();
  form->Button3->click();
  EXPECT_EQ(dialogs.errors, (std::vector<QString>{QStringLiteral("ファイル名の指定が間違っています"),
                                                  QStringLiteral("ディスクがいっぱいです")}));
  EXPECT_EQ(test_support::readBytes(dir.file("ok.map")).size(), 131072u);
}

// A new start shows the representative image: the caption, legend and
// scale fields of an SNR or g-factor map chosen before must not stay to
// describe it.
TEST_F(ConsecutiveViewTest, AStartAfterAChoiceShowsTheControlsOfTheRepresentativeImage) {
  startRun();
  for (const int row : {3, 8}) {  // SNR without PI, g-factor
    SCOPED_TRACE(row);
    choose(row);
    pointAt(10, 20);
    ASSERT_NE(form->label_SI->text(), QStringLiteral(" 信号強度 = "));
    form->Button1->click();
    ASSERT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(form->selectedIndex(), -1);
    EXPECT_EQ(state->engine.displayMap, state->engine.repImage);
    EXPECT_FALSE(visible(form->GroupBox2));
    EXPECT_FALSE(visible(form->Panel4));
    EXPECT_EQ(form->label_SI->text(), QStringLiteral(" 信号強度 = "));
    const QStringList legendAfterStart = legend();
    pointAt(10, 20);
    EXPECT_EQ(form->label_SI->text(), QStringLiteral("信号強度 = 1001.00"));

    // Exactly what choosing the representative image gives.
    choose(0);
    EXPECT_FALSE(visible(form->GroupBox2));
    EXPECT_FALSE(visible(form->Panel4));
    EXPECT_EQ(form->label_SI->text(), QStringLiteral(" 信号強度 = "));
    EXPECT_EQ(legend(), legendAfterStart);
  }
}

}  // namespace
}  // namespace consecutive
