// SPDX-License-Identifier: Apache-2.0
// The difference-map window driven through its real widgets: pickers, the
// g-factor mode switch, the start command, the map list, readout, drag and
// save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "common/file_io.h"
#include "common/numbers.h"
#include "dicom_writer.h"
#include "diffmap/sub_map.h"
#include "phantom.h"
#include "support/test_files.h"
#include "support/window_fixture.h"

namespace diffmap {
namespace {

using test_support::constantMap;

class DiffMapWindowTest : public test_support::WindowTest<TForm1, ProgramState> {
 protected:
  // A DICOM-marked image whose every sample is value, with a bright pixel.
  QString image(const std::string& name, std::int16_t value) {
    snr::PixelBlock block = test_support::constantBlock(value);
    block[20 * 256 + 10] = static_cast<std::int16_t>(value + 400);
    const std::string path = dir.file(name);
    phantom::writeImageFile(path, block);
    return QString::fromStdString(path);
  }

  // Moves the pointer onto the image at (x, y). Qt drops a move to where
  // the pointer already is; step aside first.
  void pointAt(int x, int y) {
    QTest::mouseMove(form->Image1, QPoint(x + 1, y));
    QTest::mouseMove(form->Image1, QPoint(x, y));
  }

  void pick(QPushButton* button, const QString& path) {
    dialogs.openPaths.push_back(path);
    button->click();
  }

  // Picks four images that give a finite SNR and g everywhere inside.
  void pickAll() {
    const snr::Map truth = phantom::uniformDisk(500, 200);
    const snr::Map sigma = constantMap(10);
    phantom::Gaussian noise(5);
    const char* names[] = {"a1.dcm", "a2.dcm", "b1.dcm", "b2.dcm"};
    QPushButton* buttons[] = {form->Button1, form->Button2, form->Button3, form->Button4};
    for (int i = 0; i < 4; ++i) {
      phantom::writeImageFile(dir.file(names[i]), phantom::noisyImage(truth, sigma, false, noise));
      pick(buttons[i], QString::fromStdString(dir.file(names[i])));
    }
  }
};

TEST_F(DiffMapWindowTest, StartsInGFactorModeWithTheTitlePicture) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Rizave 差分マップ法 der1.2"));
  EXPECT_EQ(form->size(), QSize(466, 546));
  EXPECT_EQ(form->Image1->geometry(), QRect(8, 10, 255, 255));
  EXPECT_EQ(form->Image1->picture().size(), QSize(256, 256));
  EXPECT_EQ(state->window.WL, 1);
  EXPECT_EQ(state->window.WW, 1);
  EXPECT_TRUE(form->CheckBox1->isChecked());
  EXPECT_TRUE(visible(form->Button3));
  EXPECT_TRUE(visible(form->GroupBox1));
  EXPECT_FALSE(visible(form->Panel6));
  EXPECT_FALSE(visible(form->GroupBox2));
  EXPECT_EQ(form->label_SI->text(), QStringLiteral("-----"));
  EXPECT_EQ(form->Label12->text(), QStringLiteral("信号強度"));
  EXPECT_EQ(form->Panel1->height(), 193);
}

TEST_F(DiffMapWindowTest, PickersAcceptMarkedFilesAndRefuseOthers) {
  const QString good = image("表示.dcm", 5);  // a name with a multi-byte character is shown whole
  test_support::writeBytes(dir.file("plain.raw"), std::vector<std::uint8_t>(131072, 0x31));
  pick(form->Button1, good);
  EXPECT_EQ(form->Label1->text(), QStringLiteral("表示.dcm"));
  EXPECT_EQ(state->image1Path, good);
  pick(form->Button2, good);  // the same file twice is fine
  EXPECT_EQ(form->Label2->text(), QStringLiteral("表示.dcm"));

  pick(form->Button1, QString::fromStdString(dir.file("plain.raw")));
  EXPECT_EQ(dialogs.messages, std::vector<QString>{QStringLiteral("plain.rawはdicom画像ではありません!!")});
  EXPECT_EQ(form->Label1->text(), QStringLiteral("表示.dcm"));
  EXPECT_EQ(state->image1Path, good);

  form->Button1->click();  // cancelled
  pick(form->Button1, QString::fromStdString(dir.file("vanished.dcm")));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  pick(form->Button1, QString::fromStdString(dir.file("pipe")));  // refused at once, never blocks
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.errors, (std::vector<QString>{QStringLiteral("ファイルが見つかりません"),
                                                  QStringLiteral("ファイルへのアクセスが拒否されました")}));
  EXPECT_EQ(state->image1Path, good);
}

TEST_F(DiffMapWindowTest, PickersTakeWhatTheHeaderDescribesAndRefuseWhatTheWindowCannotShow) {
  // A preamble that is not all zeros (the marker scan alone refuses it), with
  // elements after the pixel data: the image is what the header says.
  phantom::DicomImage odd;
  odd.samples.assign(65536, 7);
  odd.samples[20 * 256 + 10] = 900;
  odd.preamble.assign(128, 0);
  odd.preamble[0] = 'I';
  odd.preamble[1] = 'I';
  odd.preamble[2] = '*';
  odd.elementsAfterPixelData = true;
  phantom::writeDicom(dir.file("odd.dcm"), odd);
  pick(form->Button1, QString::fromStdString(dir.file("odd.dcm")));
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(form->Label1->text(), QStringLiteral("odd.dcm"));

  phantom::DicomImage big;
  big.rows = big.columns = 512;
  big.samples.assign(512 * 512, 1);
  phantom::writeDicom(dir.file("IM_0001.dcm"), big);
  pick(form->Button2, QString::fromStdString(dir.file("IM_0001.dcm")));
  EXPECT_EQ(dialogs.messages,
            std::vector<QString>{QStringLiteral("IM_0001.dcm は 256×256 の画像ではありません (512×512)")});
  EXPECT_TRUE(form->Label2->text().isEmpty());
  EXPECT_TRUE(state->image2Path.isEmpty());

  form->CheckBox1->click();  // plain mode: two images
  pick(form->Button1, QString::fromStdString(dir.file("odd.dcm")));
  pick(form->Button2, QString::fromStdString(dir.file("odd.dcm")));
  form->Button5->click();
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(state->engine.image1[20][10], 900.0);
  EXPECT_EQ(state->engine.image1[255][255], 7.0);

  // Replaced after the pick by a file the window cannot show: the start
  // refuses it by name and changes nothing.
  const auto before = std::make_unique<DiffMapState>(state->engine);
  const QStringList list = listTexts();
  phantom::writeDicom(dir.file("odd.dcm"), big);
  form->Button5->click();
  EXPECT_EQ(dialogs.messages.back(), QStringLiteral("odd.dcm は 256×256 の画像ではありません (512×512)"));
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(state->engine.image1, before->image1);
  EXPECT_EQ(state->engine.snrMap, before->snrMap);
  EXPECT_EQ(listTexts(), list);
}

TEST_F(DiffMapWindowTest, TheModeSwitchClearsInputsAndListButKeepsResults) {
  pickAll();
  form->Button5->click();
  ASSERT_TRUE(dialogs.errors.empty());
  const snr::Map gFactor = state->engine.gFactorMap;
  QTest::mouseMove(form->Image1, QPoint(10, 20));
  ASSERT_NE(form->label_SI->text(), QStringLiteral("-----"));

  form->CheckBox1->click();  // untick
  EXPECT_EQ(form->Panel1->height(), 129);
  EXPECT_FALSE(visible(form->Button3));
  EXPECT_FALSE(visible(form->Label4));
  EXPECT_FALSE(visible(form->GroupBox1));
  EXPECT_FALSE(visible(form->Edit1));
  EXPECT_EQ(form->Button1->text(), QStringLiteral("画像１"));
  EXPECT_EQ(form->Button2->text(), QStringLiteral("画像２"));
  for (QLabel* label : {form->Label1, form->Label2, form->Label3, form->Label4}) EXPECT_TRUE(label->text().isEmpty());
  EXPECT_TRUE(state->image1Path.isEmpty());
  EXPECT_TRUE(state->image2PIPath.isEmpty());
  EXPECT_EQ(form->ListBox1->count(), 0);
  EXPECT_EQ(form->label_SI->text(), QStringLiteral("-----"));
  EXPECT_EQ(state->engine.gFactorMap, gFactor);
  form->Button5->click();
  EXPECT_EQ(dialogs.messages.back(), QStringLiteral("SNR測定する画像を選択してください"));

  form->CheckBox1->click();  // tick again
  EXPECT_EQ(form->Button1->text(), QStringLiteral("parallel imaging なし画像１"));
  EXPECT_EQ(form->Button2->text(), QStringLiteral("parallel imaging なし画像２"));
  EXPECT_TRUE(visible(form->Button4));
  EXPECT_TRUE(visible(form->GroupBox1));
  EXPECT_EQ(form->Panel1->height(), 193);
}

TEST_F(DiffMapWindowTest, TheStartChecksItsInputs) {
  pick(form->Button1, image("a.dcm", 1));
  form->CheckBox1->click();  // plain mode: needs images 1 and 2
  pick(form->Button1, image("a.dcm", 1));
  form->Button5->click();
  EXPECT_EQ(dialogs.messages.back(), QStringLiteral("SNR測定する画像を選択してください"));
  pick(form->Button2, image("b.dcm", 2));
  form->Edit1->setText(QStringLiteral("0"));  // hidden, and still checked
  form->Button5->click();
  EXPECT_EQ(dialogs.messages.back(), QStringLiteral("reduction factorが不正です"));
  EXPECT_EQ(form->ListBox1->count(), 0);
  form->Edit1->setText(QStringLiteral("letters"));  // R is read in g-factor mode only
  form->Button5->click();
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(listTexts(), (QStringList{"画像1", "画像2", "信号値画像", "雑音値画像", "SNR map"}));

  form->CheckBox1->click();  // g-factor mode with only images 1 and 2
  pick(form->Button1, image("a.dcm", 1));
  pick(form->Button2, image("b.dcm", 2));
  const std::size_t messages = dialogs.messages.size();
  form->Button5->click();
  EXPECT_EQ(dialogs.messages.size(), messages + 1);
  EXPECT_EQ(dialogs.messages.back(), QStringLiteral("SNR測定する画像を選択してください"));
}

TEST_F(DiffMapWindowTest, StartInGFactorModeListsElevenEntriesAndDrawsImageOne) {
  pickAll();
  form->Edit1->setText(QStringLiteral("letters"));
  form->Button5->click();  // R is not a number: nothing listed, nothing computed
  EXPECT_EQ(dialogs.errors, std::vector<QString>{QStringLiteral("'letters' は浮動小数点数ではありません")});
  EXPECT_EQ(form->ListBox1->count(), 0);
  EXPECT_EQ(state->engine.image1, constantMap(0.0));

  form->Edit1->setText(QStringLiteral("2"));
  form->Button5->click();
  EXPECT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(listTexts(), (QStringList{"PIなし 画像1", "PIなし 画像2", "PIなし 信号値画像", "PIなし 雑音値画像",
                                      "PIなし SNR map", "PIあり 画像1", "PIあり 画像2", "PIあり 信号値画像",
                                      "PIあり 雑音値画像", "PIあり SNRmap", "g-factor map"}));
  EXPECT_EQ(form->selectedIndex(), -1);
  EXPECT_EQ(state->engine.displayMap, state->engine.image1);
  snr::WindowState expected;
  snr::applyDefaultWindow(state->engine.image1, expected);
  EXPECT_EQ(state->window.WL, expected.WL);
  EXPECT_EQ(state->window.WW, expected.WW);
  EXPECT_EQ(form->label_window->text(), QStringLiteral("  ( WL,WW ) = ( %1 , %2 )").arg(expected.WL).arg(expected.WW));
  EXPECT_EQ(qRed(form->Image1->picture().pixel(128, 120)), snr::greyLevel(state->engine.image1[120][128], expected));
  EXPECT_NE(state->engine.gFactorMap[128][120], 0.0);
  // The scale settings and R are read at the start.
  EXPECT_EQ(state->R, 2.0);
  EXPECT_EQ(state->scale.scaleMin, 60.0);
}

TEST_F(DiffMapWindowTest, ChoosingEntriesReadingOutAndSaving) {
  pickAll();
  form->Button5->click();
  const DiffMapState& maps = state->engine;

  choose(4);  // SNR: the default window, at least the frame's 300
  EXPECT_EQ(form->Label12->text(), QStringLiteral("SNR"));
  EXPECT_TRUE(visible(form->Panel6));
  EXPECT_TRUE(visible(form->GroupBox2));
  EXPECT_EQ(maps.displayMap, maps.snrMap);
  EXPECT_GE(state->window.WW, 300);
  EXPECT_EQ(legend().front(), QStringLiteral("240"));

  choose(10);  // g-factor: the fixed window
  EXPECT_EQ(form->Label12->text(), QStringLiteral("g-factor"));
  EXPECT_EQ(state->window.WL, 100);
  EXPECT_EQ(state->window.WW, 200);
  EXPECT_EQ(form->label_window->text(), QStringLiteral("  ( WL,WW ) = ( 1.00 , 2.00 )"));
  EXPECT_EQ(maps.gFactorMap[53][240], 240.0);
  EXPECT_EQ(legend().back(), QStringLiteral("0.60"));

  QTest::mouseMove(form->Image1, QPoint(11, 20));
  QTest::mouseMove(form->Image1, QPoint(10, 20));
  EXPECT_EQ(form->label_Xpos->text(), QStringLiteral("20"));
  EXPECT_EQ(form->label_Ypos->text(), QStringLiteral("10"));
  EXPECT_EQ(form->label_SI->text(),
            QString::fromStdString(snr::formatFixed(static_cast<long double>(maps.gFactorMap[20][10]) / 100, 3)));

  dialogs.savePaths = {QString::fromStdString(dir.file("g.map"))};
  form->Button7->click();
  snr::PixelBlock block{};
  snr::readPixelBlock(dir.file("g.map"), block);
  EXPECT_EQ(block[53 * 256 + 240], 2400);

  choose(0);  // an image entry
  EXPECT_EQ(form->Label12->text(), QStringLiteral("信号強度"));
  EXPECT_FALSE(visible(form->Panel6));
  EXPECT_EQ(form->label_Xpos->text(), QStringLiteral("-----"));
  QTest::mouseMove(form->Image1, QPoint(11, 20));  // Qt drops a move to where the pointer is
  QTest::mouseMove(form->Image1, QPoint(10, 20));
  EXPECT_EQ(form->label_SI->text(), QStringLiteral("%1").arg(maps.image1[20][10], 0, 'f', 2));

  // After the mode switch empties the list, the g-factor map still on screen
  // is saved without the factor 10.
  choose(10);
  form->CheckBox1->click();
  dialogs.savePaths = {QString::fromStdString(dir.file("g-plain.map"))};
  form->Button7->click();
  snr::readPixelBlock(dir.file("g-plain.map"), block);
  EXPECT_EQ(block[53 * 256 + 240], 240);
}

// A new start shows image 1: the caption, legend, scale fields and readout
// of an SNR or g-factor map chosen before must not stay to describe it.
TEST_F(DiffMapWindowTest, AStartAfterAChoiceShowsTheControlsOfImageOne) {
  pickAll();
  form->Button5->click();
  for (const int row : {4, 10}) {  // SNR without PI, g-factor
    SCOPED_TRACE(row);
    choose(row);
    pointAt(10, 20);
    ASSERT_NE(form->Label12->text(), QStringLiteral("信号強度"));
    form->Button5->click();
    ASSERT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(form->selectedIndex(), -1);
    EXPECT_EQ(state->engine.displayMap, state->engine.image1);
    const auto expectImageControls = [this] {
      EXPECT_EQ(form->Label12->text(), QStringLiteral("信号強度"));
      EXPECT_FALSE(visible(form->Panel6));
      EXPECT_FALSE(visible(form->GroupBox2));
      for (QLabel* label : {form->label_Xpos, form->label_Ypos, form->label_SI}) {
        EXPECT_EQ(label->text(), QStringLiteral("-----"));
      }
    };
    expectImageControls();
    const QStringList legendAfterStart = legend();
    pointAt(10, 20);  // the value itself, not g
    EXPECT_EQ(form->label_SI->text(), QStringLiteral("%1").arg(state->engine.image1[20][10], 0, 'f', 2));

    // Exactly what choosing image 1 gives.
    choose(0);
    expectImageControls();
    EXPECT_EQ(legend(), legendAfterStart);
  }
}

// A start that fails lists nothing that would look like its results: the
// list and every map stay those of the run before.
TEST_F(DiffMapWindowTest, AStartThatFailsLeavesTheListAndTheMapsAsTheyWere) {
  pickAll();
  form->CheckBox1->click();  // a run without g-factor mode first
  pick(form->Button1, QString::fromStdString(dir.file("a1.dcm")));
  pick(form->Button2, QString::fromStdString(dir.file("a2.dcm")));
  form->Button5->click();
  ASSERT_TRUE(dialogs.errors.empty());
  const QStringList list = listTexts();
  ASSERT_EQ(list.size(), 5);
  choose(4);
  const auto before = std::make_unique<DiffMapState>(state->engine);
  const QImage picture = shownPicture();

  form->CheckBox1->click();  // the switch empties the list; pick all four again
  pickAll();
  const struct {
    const char* R;
    const char* minText;
    QString error;
  } cases[] = {
      {"letters", "60", QStringLiteral("'letters' は浮動小数点数ではありません")},
      {"2", "", QStringLiteral("'' は浮動小数点数ではありません")},
      {"0.0", "60", QStringLiteral("0 による浮動小数点数除算")},  // at the g-factor map
      {"-2", "60", QStringLiteral("不正な浮動小数点数演算命令")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.R);
    form->Edit1->setText(QString::fromLatin1(c.R));
    form->Edit_min->setText(QString::fromLatin1(c.minText));
    dialogs.errors.clear();
    form->Button5->click();
    EXPECT_EQ(dialogs.errors, std::vector<QString>{c.error});
    EXPECT_EQ(form->ListBox1->count(), 0);  // as the switch left it
    for (const snr::Map DiffMapState::*map :
         {&DiffMapState::displayMap, &DiffMapState::image1, &DiffMapState::image2, &DiffMapState::signalMap,
          &DiffMapState::noiseMap, &DiffMapState::snrMap, &DiffMapState::image1PI, &DiffMapState::image2PI,
          &DiffMapState::signalMapPI, &DiffMapState::noiseMapPI, &DiffMapState::snrMapPI, &DiffMapState::gFactorMap}) {
      EXPECT_EQ(state->engine.*map, (*before).*map);
    }
    EXPECT_EQ(shownPicture(), picture);
  }
}

TEST_F(DiffMapWindowTest, ARunOutsideGFactorModeLeavesThePIResults) {
  pickAll();
  form->Button5->click();
  const snr::Map gFactor = state->engine.gFactorMap;
  const snr::Map snrPI = state->engine.snrMapPI;
  form->CheckBox1->click();
  pick(form->Button1, QString::fromStdString(dir.file("b1.dcm")));
  pick(form->Button2, QString::fromStdString(dir.file("a1.dcm")));
  form->Button5->click();
  EXPECT_EQ(form->ListBox1->count(), 5);
  EXPECT_EQ(state->engine.gFactorMap, gFactor);
  EXPECT_EQ(state->engine.snrMapPI, snrPI);
}

TEST_F(DiffMapWindowTest, DraggingBeforeTheFirstStartStartsFromOneAndOne) {
  QTest::mousePress(form->Image1, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(form->Image1, QPoint(110, 104));
  EXPECT_EQ(state->window.WL, 5);
  EXPECT_EQ(state->window.WW, 11);
  EXPECT_EQ(form->label_window->text(), QStringLiteral("  ( WL,WW ) = ( 5 , 11 )"));
  EXPECT_EQ(form->label_Xpos->text(), QStringLiteral("-----"));  // the list is empty: no readout
  QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, QPoint(110, 104));
}

}  // namespace
}  // namespace diffmap
