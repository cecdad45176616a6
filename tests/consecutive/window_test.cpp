// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "common/render.h"
#include "consecutive/consective_method.h"
#include "dicom_writer.h"
#include "phantom.h"
#include "support/test_files.h"
#include "support/window_fixture.h"
#include "toolkit/folder_list.h"

namespace consecutive {
namespace {

using test_support::constantBlock;
using test_support::constantMap;

// The window as created, not shown.
class ConsecutiveWindowTest : public test_support::WindowTest<TForm1, ProgramState> {
 protected:
  // The form stays hidden, so isVisible() would be false for each widget in it. The tests ask
  // isVisibleTo(form.get()) instead, which tells whether a widget would appear once the form is
  // shown.
  ConsecutiveWindowTest() : WindowTest(false) {}

  // A folder of images, one per value, in listing order.
  QString series(const std::string& name, const std::vector<std::int16_t>& values) {
    // Files left by an earlier call with the same name are not removed, so a second, shorter
    // series under that name would still hold the old extra images. An empty value list gives an
    // empty folder, which the failure tests use.
    std::filesystem::create_directories(dir.path() / name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      snr::PixelBlock block = constantBlock(values[i]);
      block[0] = static_cast<std::int16_t>(values[i] + 100 * static_cast<int>(i));  // a brighter corner
      // Numbering from 10 keeps two digits in each name, so name order is the order of the values
      // for up to 90 images (im10 to im99).
      test_support::writeImage(dir.file(name) + "/im" + std::to_string(10 + i), block, 128);
    }
    return QString::fromStdString(dir.file(name));
  }

  void useFolders(const QString& noPI, const QString& withPI) {
    form->DirectoryListBox1->openFolder(noPI);
    form->DirectoryListBox2->openFolder(withPI);
  }
};

// Fixes what the constructor alone must set up, before any start. The window numbers are still 0
// here, which is why the label has no values after its equals sign.
TEST_F(ConsecutiveWindowTest, StartsWithTheTitlePictureAndTheTickedLayout) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Rizave 連続撮像法 der1.2"));
  EXPECT_TRUE(form->CheckBox1->isChecked());
  EXPECT_EQ(form->ListBox1->count(), 0);
  EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
  EXPECT_FALSE(form->GroupBox2->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Panel4->isVisibleTo(form.get()));
  EXPECT_EQ(form->Image1->picture().size(), QSize(256, 256));
  EXPECT_EQ(form->edit_rfactor->text(), QStringLiteral("2"));
  EXPECT_EQ(form->Edit_min->text(), QStringLiteral("60"));
  EXPECT_EQ(form->Edit_dis->text(), QStringLiteral("20"));
  EXPECT_EQ(form->label_window->text(), QStringLiteral("  ( WL,WW ) = "));
  EXPECT_EQ(form->DirectoryListBox1->directory(), savedCwd);
  // 809 is the start-up width of 817 less 8. The layout switch does not come back to it: ticking
  // the box again gives 842 - 8 = 834.
  EXPECT_EQ(form->geometry().size(), QSize(809, 353));
  EXPECT_EQ(form->Image1->geometry(), QRect(128, 8, 256, 256));
  EXPECT_EQ(state->window.WL, 0);
  EXPECT_EQ(state->window.WW, 0);
}

TEST_F(ConsecutiveWindowTest, StartInGFactorModeListsNineEntriesAndDrawsTheRepresentativeImage) {
  useFolders(series("a", {100, 140}), series("b", {100, 120, 140}));
  form->Button1->click();
  // The streamed text is evaluated only when the assertion fails, that is when errors has an
  // entry, so front() is not called on an empty vector.
  ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
  EXPECT_EQ(listTexts(), (QStringList{"PIなし 代表画像", "PIなし 信号値画像", "PIなし 雑音値画像", "PIなし SNR map",
                                      "PIあり 代表画像", "PIあり 信号値画像", "PIあり 雑音値画像", "PIあり SNR map",
                                      "g-factor map"}));
  EXPECT_TRUE(form->ListBox1->selectedItems().isEmpty());
  EXPECT_EQ(state->engine.displayMap, state->engine.repImage);
  // The last image (140, corner 240) sets the window: WL 120, WW 240.
  EXPECT_EQ(state->window.WL, 120);
  // The corner of the last image is 140 + 100 x 1 = 240. WL is half of that and WW all of it, so
  // the window spans 0 to 240. The corner then lies at the top and must be drawn as 255, while the
  // rest of the image, 140, gets a grey in between.
  EXPECT_EQ(state->window.WW, 240);
  EXPECT_EQ(form->label_window->text(), QStringLiteral("(wl,ww) = (120,240)"));
  EXPECT_EQ(shownGrey(0, 0), 255);
  EXPECT_EQ(shownGrey(10, 10), snr::greyLevel(140, state->window));
  EXPECT_EQ(shownGrey(240, 100), snr::greyLevel(140, state->window));  // no bar in the image
  EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
  EXPECT_EQ(form->ProgressBar1->value(), 100);
  // Both series have mean 120. The deviations are 20 x sqrt(2) without PI and 20 with it, so the
  // SNRs are 6 / sqrt(2) and 6. With R = 2, g is 0.5 and the map, in units of 1/100, holds 50. The
  // check only asks that the map was filled.
  EXPECT_NE(state->engine.gFactorMap[20][20], 0.0);
}

TEST_F(ConsecutiveWindowTest, StartWithoutGFactorModeListsFourEntries) {
  useFolders(series("a", {10, 14, 20}), QString());
  // The box starts ticked, so one click leaves g-factor mode. The second folder may then be empty
  // and the text of R unreadable without causing an error, and the g-factor map keeps its initial
  // zeros.
  form->CheckBox1->click();
  form->edit_rfactor->setText(QStringLiteral("letters"));  // R is not read outside g-factor mode
  form->Button1->click();
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(listTexts(), (QStringList{"PIなし 代表画像", "PIなし 信号値画像", "PIなし 雑音値画像", "PIなし SNR map"}));
  EXPECT_EQ(state->engine.gFactorMap, constantMap(0.0));
}

TEST_F(ConsecutiveWindowTest, ProgressPositionsAfterEveryFile) {
  struct Case {
    bool gFactorMode;
    int files;
    std::vector<int> positions;
  };
  // Each file is read in two passes, and g-factor mode has two series. Four files there give 4 x 2
  // x 2 = 16 steps, and step k stands at 100k / 16 rounded down: 6.25 becomes 6, 93.75 becomes 93.
  // Three files in plain mode give 6 steps, the first at 16.
  const Case cases[] = {
      {true, 4, {6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68, 75, 81, 87, 93, 100}},
      {false, 3, {16, 33, 50, 66, 83, 100}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> values(static_cast<std::size_t>(c.files));
    // The values differ from file to file, so the deviation that the SNR divides by is not zero
    // and the run gets to its end.
    for (int i = 0; i < c.files; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
    const QString folder = series("p" + std::to_string(c.files), values);
    useFolders(folder, folder);
    // The form is shared by the cases, so the mode left by the previous case decides whether a
    // click is needed.
    if (form->CheckBox1->isChecked() != c.gFactorMode) form->CheckBox1->click();
    std::vector<int> seen;
    const auto connection =
        QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int value) { seen.push_back(value); });
    // valueChanged fires only when the value really changes. The bar stands at 100 after the first
    // case, so it is set to 0 here and the position this records is thrown away. What remains in
    // seen comes from the start alone.
    form->ProgressBar1->setValue(0);
    seen.clear();
    form->Button1->click();
    // The lambda holds a reference to seen, which ends with this turn of the loop. Left connected,
    // the next change of the bar would write to a dead vector.
    QObject::disconnect(connection);
    EXPECT_EQ(seen, c.positions) << (c.gFactorMode ? "g-factor mode" : "plain");
  }
}

TEST_F(ConsecutiveWindowTest, TheTextZeroInTheReductionFactorIsRefusedInBothModes) {
  useFolders(series("a", {10, 14}), series("b", {10, 14}));
  // The text "0" is refused even without g-factor mode, where R is otherwise not read and even
  // letters pass. The refusal arrives as a message, not as an error.
  for (const bool ticked : {true, false}) {
    if (form->CheckBox1->isChecked() != ticked) form->CheckBox1->click();
    form->edit_rfactor->setText(QStringLiteral("0"));
    form->Edit_min->setText(QStringLiteral("5"));
    // Shown by hand so that the check below can tell that the refusal hides the bar, not merely
    // that it was hidden all along.
    form->ProgressBar1->show();
    dialogs.messages.clear();
    form->Button1->click();
    EXPECT_EQ(dialogs.messages, std::vector<QString>{QStringLiteral("reduction factorが不正です")});
    EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
    EXPECT_EQ(form->ListBox1->count(), 0);
    EXPECT_EQ(state->scale.scaleMin, 5.0);  // the scale settings are read before the check
    EXPECT_EQ(state->engine.displayMap, constantMap(0.0));
  }
}

TEST_F(ConsecutiveWindowTest, OtherTextsThatReadAsZeroReachTheGFactorStep) {
  useFolders(series("a", {10, 14}), series("b", {10, 14}));
  // Only the exact text "0" is refused up front. "0.0" gets past that comparison, is read as the
  // number 0 and fails later, when the g-factor step divides by the root of R. That is why it
  // shows up in errors and not in messages.
  form->edit_rfactor->setText(QStringLiteral("0.0"));
  form->Button1->click();
  EXPECT_EQ(dialogs.errors, std::vector<QString>{QStringLiteral("0 による浮動小数点数除算")});
}

TEST_F(ConsecutiveWindowTest, FailuresOfTheStartCommandLeaveTheWindowAsDescribed) {
  // A good run first, so that there is something to keep.
  useFolders(series("a", {10, 14}), series("b", {10, 12, 14}));
  form->Button1->click();
  const QString windowText = form->label_window->text();
  // A deep copy, so that the later comparison is with the pixels of this moment and not with
  // whatever the widget holds by then.
  const QImage picture = form->Image1->picture().copy();
  const snr::Map snrBefore = state->engine.snrMap;

  // Edit_min not a number: nothing changes.
  form->Edit_min->setText(QStringLiteral("abc"));
  form->Button1->click();
  EXPECT_EQ(dialogs.errors.back(), QStringLiteral("'abc' は浮動小数点数ではありません"));
  EXPECT_EQ(form->ListBox1->count(), 9);
  // Valid again, so that the next start fails for one reason only, and different from the 60 of
  // start-up, so that the 70 found in scaleMin below proves this field was read before Edit_dis
  // failed.
  form->Edit_min->setText(QStringLiteral("70"));

  // Edit_dis not a number: scaleMin already new.
  form->Edit_dis->setText(QStringLiteral("-"));
  form->Button1->click();
  EXPECT_EQ(dialogs.errors.back(), QStringLiteral("'-' は浮動小数点数ではありません"));
  EXPECT_EQ(state->scale.scaleMin, 70.0);
  form->Edit_dis->setText(QStringLiteral("20"));

  // R not a number in g-factor mode: bar shown, list and Maps unchanged.
  form->edit_rfactor->setText(QStringLiteral("two"));
  form->Button1->click();
  EXPECT_EQ(dialogs.errors.back(), QStringLiteral("'two' は浮動小数点数ではありません"));
  EXPECT_EQ(form->ListBox1->count(), 9);
  // R is read after the bar is shown and before the engine runs, so this failure leaves an
  // empty-handed but visible bar, unlike the refusal of "0", which hides it.
  EXPECT_TRUE(form->ProgressBar1->isVisibleTo(form.get()));
  EXPECT_EQ(state->engine.snrMap, snrBefore);
  form->edit_rfactor->setText(QStringLiteral("2"));

  // A failure inside the engine: bar left where it was, nothing redrawn.
  const snr::Map displayBefore = state->engine.displayMap;
  // One image has no squared deviation and n - 1 = 0 to divide it by. 0 / 0 is an invalid
  // operation, hence this error text and not the one for division by zero. The series without PI
  // is half of the bar in g-factor mode, so the bar stops at 50 before the other series is begun.
  form->DirectoryListBox1->openFolder(series("one", {5}));
  form->Button1->click();
  EXPECT_EQ(dialogs.errors.back(), QStringLiteral("不正な浮動小数点数演算命令"));
  EXPECT_TRUE(form->ProgressBar1->isVisibleTo(form.get()));
  EXPECT_EQ(form->ProgressBar1->value(), 50);  // both passes read the one file
  EXPECT_EQ(form->label_window->text(), windowText);
  EXPECT_EQ(form->Image1->picture().copy(), picture);
  EXPECT_EQ(state->engine.displayMap, displayBefore);  // the picture and the readout still agree

  // The window still works: the next start succeeds.
  form->DirectoryListBox1->openFolder(dir.file("a").c_str());
  const std::size_t errorsBefore = dialogs.errors.size();
  form->Button1->click();
  EXPECT_EQ(dialogs.errors.size(), errorsBefore);
  EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
}

// The maps of ConsecutiveState, each compared whole.
constexpr snr::Map ConsecutiveState::*kMaps[] = {&ConsecutiveState::displayMap,  &ConsecutiveState::repImage,
                                                 &ConsecutiveState::signalMap,   &ConsecutiveState::noiseMap,
                                                 &ConsecutiveState::snrMap,      &ConsecutiveState::repImagePI,
                                                 &ConsecutiveState::signalMapPI, &ConsecutiveState::noiseMapPI,
                                                 &ConsecutiveState::snrMapPI,    &ConsecutiveState::gFactorMap};

// A start that fails lists nothing that would look like its results: the
// list and every map stay those of the run before, or empty before any.
TEST_F(ConsecutiveWindowTest, AStartThatFailsLeavesTheListAndTheMapsAsTheyWere) {
  const QString empty = series("empty", {});
  const QString one = series("one", {5});
  const QString good = series("good", {10, 14, 20});
  const QString notANumber = QStringLiteral("'two' は浮動小数点数ではありません");
  const QString invalid = QStringLiteral("不正な浮動小数点数演算命令");

  // The first start of the program, on an empty folder.
  useFolders(empty, good);
  // The mean of no images is 0 / 0, so the run ends at the mean. With no earlier run to keep, the
  // list must stay empty and the maps all zero.
  form->Button1->click();
  EXPECT_EQ(dialogs.errors, std::vector<QString>{invalid});
  EXPECT_EQ(form->ListBox1->count(), 0);
  for (const auto map : kMaps) EXPECT_EQ(state->engine.*map, constantMap(0.0));

  // After a run without g-factor mode, starts in g-factor mode that fail at
  // each step: the four entries of that run, its maps, its picture.
  form->CheckBox1->click();
  useFolders(good, good);
  form->Button1->click();
  // Still the one error of the empty folder: the run in plain mode added none.
  ASSERT_EQ(dialogs.errors.size(), 1u);
  // Ticking the box changes the layout but not the list, so the four entries of the plain run
  // remain while the next starts use g-factor mode.
  form->CheckBox1->click();
  const QStringList list = listTexts();
  ASSERT_EQ(list.size(), 4);
  // Kept on the heap because the ten maps of 256 x 256 doubles come to 5 MiB, a large part of a
  // usual stack.
  const auto before = std::make_unique<ConsecutiveState>(state->engine);
  const QImage picture = shownPicture();
  const struct {
    QString folder;
    QString folderPI;
    const char* R;
    QString error;
  } cases[] = {
      {empty, good, "2", invalid},                                      // no image at the mean
      {good, one, "2", invalid},                                        // one image at the noise
      {good, good, "two", notANumber},                                  // R read before the run
      {good, good, "0.0", QStringLiteral("0 による浮動小数点数除算")},  // at the g-factor map
  };
  // Nothing is reset between the cases except the inputs and the recorded errors. Each failed
  // start must leave the state that the next one is compared with.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.toStdString() + " " + c.R);
    useFolders(c.folder, c.folderPI);
    form->edit_rfactor->setText(QString::fromLatin1(c.R));
    dialogs.errors.clear();
    form->Button1->click();
    EXPECT_EQ(dialogs.errors, std::vector<QString>{c.error});
    EXPECT_EQ(listTexts(), list);
    // The engine, when it throws, leaves partial results in the state it was given, as the engine
    // fault test shows with its unfinished sum. The start command must therefore keep a failed run
    // out of state->engine. The last case is the strictest, since both series have been measured
    // by the time it fails.
    for (const auto map : kMaps) EXPECT_EQ(state->engine.*map, (*before).*map);
    EXPECT_EQ(shownPicture(), picture);
  }
  // The entries still show the maps of that run.
  choose(3);
  EXPECT_EQ(state->engine.displayMap, before->snrMap);
}

TEST_F(ConsecutiveWindowTest, ASeriesIsOneKindOfImageOrIsRefusedByNameChangingNothing) {
  // DICOM series as a scanner writes them, one with rescaled values.
  const snr::Map truth = phantom::uniformDisk(500, 100);
  const snr::Map sigma = constantMap(10);
  std::filesystem::create_directories(dir.path() / "nopi");
  std::filesystem::create_directories(dir.path() / "pi");
  phantom::writeSeries(dir.file("nopi"), "a", 4, truth, sigma, false, 1);
  // One generator for the whole series, so that its sequence runs on from image to image. Made
  // anew with the same argument in each turn, it would give four equal images and no noise to
  // measure.
  phantom::Gaussian noise(2);
  for (int i = 0; i < 4; ++i) {
    phantom::DicomImage image;
    const snr::PixelBlock block = phantom::noisyImage(truth, sigma, false, noise);
    image.samples.assign(block.begin(), block.end());
    image.rescaleSlope = 2.0;  // the values are twice the stored ones
    phantom::writeDicom(dir.file("pi") + "/b" + std::to_string(i) + ".dcm", image);
  }
  useFolders(QString::fromStdString(dir.file("nopi")), QString::fromStdString(dir.file("pi")));
  form->Button1->click();
  ASSERT_TRUE(dialogs.errors.empty());
  ASSERT_TRUE(dialogs.messages.empty());
  // Mean signal 500, twice that with the slope.
  EXPECT_NEAR(state->engine.signalMap[128][120], 500.0, 20.0);
  // The slope doubles the noise as well: sigma 20 over four images gives a standard error of 10,
  // and the tolerance is four of those. Without the slope it is 10, 5 and 20 in the same way.
  EXPECT_NEAR(state->engine.signalMapPI[128][120], 1000.0, 40.0);

  // A map saved into the series folder, and then a DICOM image of another
  // matrix: each refused by name before anything changes.
  const auto before = std::make_unique<ConsecutiveState>(state->engine);
  const QStringList list = listTexts();
  // The scripted answer to the save dialog that Button3 opens. It puts a file that is not DICOM
  // among the DICOM images of the series.
  dialogs.savePaths = {QString::fromStdString(dir.file("nopi") + "/saved.map")};
  form->ListBox1->setCurrentRow(3);
  form->Button3->click();
  // Read after row 3 was chosen, because that choice redraws the picture. The refused starts must
  // keep this text, not the one of the run.
  const QString windowText = form->label_window->text();
  // The folder is not opened again after the save, so the start itself has to list the folder
  // afresh to find the new file.
  form->Button1->click();
  EXPECT_EQ(dialogs.messages.back(),
            QStringLiteral("saved.map は他のファイルと種類が異なります (DICOM 以外のファイル)"));
  // Removed so that the next refusal can only be about the second folder.
  std::filesystem::remove(dir.file("nopi") + "/saved.map");

  phantom::DicomImage big;
  big.rows = big.columns = 192;
  // The sample count has to match rows x columns, so that the file is a sound image whose only
  // fault is its matrix.
  big.samples.assign(192 * 192, 1);
  phantom::writeDicom(dir.file("pi") + "/b9.dcm", big);
  form->Button1->click();
  EXPECT_EQ(dialogs.messages.back(), QStringLiteral("b9.dcm は 256×256 の画像ではありません (192×192)"));
  EXPECT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(dialogs.errors.empty());
  // displayMap is left out, since choosing row 3 replaced it after the copy was taken.
  for (const snr::Map ConsecutiveState::*map : {&ConsecutiveState::signalMap, &ConsecutiveState::snrMap,
                                                &ConsecutiveState::snrMapPI, &ConsecutiveState::gFactorMap}) {
    EXPECT_EQ(state->engine.*map, (*before).*map);
  }
  EXPECT_EQ(listTexts(), list);
  EXPECT_EQ(form->label_window->text(), windowText);
  EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
}

TEST_F(ConsecutiveWindowTest, TheLayoutSwitchBothWays) {
  form->CheckBox1->click();  // untick
  EXPECT_EQ(form->Label1->text(), QStringLiteral("画像フォルダ"));
  EXPECT_EQ(form->Label1->x(), 50);
  EXPECT_FALSE(form->Label2->isVisibleTo(form.get()));
  EXPECT_FALSE(form->DirectoryListBox2->isVisibleTo(form.get()));
  EXPECT_FALSE(form->GroupBox1->isVisibleTo(form.get()));
  // Panel1, the bar and Panel2 each change by 176 between the layouts (361 - 185, 345 - 169, 376 -
  // 200), which keeps Panel2 15 to the right of Panel1's width. Button1 moves by 181 and the form
  // changes by 178, so neither can be derived from the panels.
  EXPECT_EQ(form->Panel1->width(), 185);
  EXPECT_EQ(form->Button1->x(), 83);
  EXPECT_EQ(form->ProgressBar1->width(), 169);
  EXPECT_EQ(form->Panel2->x(), 200);
  EXPECT_EQ(form->width(), 664 - 8);

  form->CheckBox1->click();  // tick again: 842 wide, not the 817 of start-up
  EXPECT_EQ(form->Label1->text(), QStringLiteral("parallel imaging なし"));
  EXPECT_EQ(form->Label1->x(), 32);
  EXPECT_TRUE(form->Label2->isVisibleTo(form.get()));
  EXPECT_TRUE(form->DirectoryListBox2->isVisibleTo(form.get()));
  EXPECT_TRUE(form->GroupBox1->isVisibleTo(form.get()));
  EXPECT_EQ(form->Panel1->width(), 361);
  EXPECT_EQ(form->Button1->x(), 264);
  EXPECT_EQ(form->ProgressBar1->width(), 345);
  EXPECT_EQ(form->Panel2->x(), 376);
  EXPECT_EQ(form->width(), 842 - 8);
}

TEST_F(ConsecutiveWindowTest, TheSwitchKeepsTheResultsOfTheLastRun) {
  useFolders(series("a", {10, 14}), series("b", {10, 12, 14}));
  form->Button1->click();
  // Only a start rewrites the list. Nine entries therefore remain in the plain layout, and the
  // g-factor map behind the last of them must remain too.
  form->CheckBox1->click();
  EXPECT_EQ(form->ListBox1->count(), 9);
  EXPECT_NE(state->engine.gFactorMap[20][20], 0.0);
}

}  // namespace
}  // namespace consecutive
