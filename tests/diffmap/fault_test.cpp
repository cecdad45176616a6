// SPDX-License-Identifier: Apache-2.0
// The difference-map window under faults: picked files that change before
// the start, picks that are no files, saves that cannot be written and
// numbers at the limits of a double. After each, the window must still work.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <memory>

#include "common/file_io.h"
#include "diffmap/sub_map.h"
#include "phantom.h"
#include "support/number_limits.h"
#include "support/process.h"
#include "support/test_files.h"
#include "support/window_fixture.h"

namespace diffmap {
namespace {

using test_support::allFinite;

namespace fs = std::filesystem;
using snr::Map;

bool allMapsFinite(const DiffMapState& s) {
  for (const Map* map :
       {&s.displayMap, &s.image1, &s.image2, &s.signalMap, &s.noiseMap, &s.snrMap, &s.image1PI, &s.image2PI,
        &s.signalMapPI, &s.noiseMapPI, &s.snrMapPI, &s.gFactorMap, &s.diffMap, &s.diffMeanMap}) {
    if (!allFinite(*map)) return false;
  }
  return true;
}

// Every Map, which a start that fails must leave as it was.
constexpr Map DiffMapState::*kAllMaps[] = {
    &DiffMapState::displayMap,  &DiffMapState::image1,      &DiffMapState::image2,   &DiffMapState::signalMap,
    &DiffMapState::noiseMap,    &DiffMapState::snrMap,      &DiffMapState::image1PI, &DiffMapState::image2PI,
    &DiffMapState::signalMapPI, &DiffMapState::noiseMapPI,  &DiffMapState::snrMapPI, &DiffMapState::gFactorMap,
    &DiffMapState::diffMap,     &DiffMapState::diffMeanMap,
};

class DiffMapFaultTest : public test_support::WindowTest<TForm1, ProgramState> {
 protected:
  // Picks four images that give a finite SNR and g everywhere inside.
  void pickAll() {
    const snr::Map truth = phantom::uniformDisk(500, 200);
    const snr::Map sigma = test_support::constantMap(10);
    phantom::Gaussian noise(5);
    QPushButton* buttons[] = {form->Button1, form->Button2, form->Button3, form->Button4};
    for (int i = 0; i < 4; ++i) {
      const std::string path = dir.file(kNames[i]);
      phantom::writeImageFile(path, phantom::noisyImage(truth, sigma, false, noise));
      dialogs.openPaths.push_back(QString::fromStdString(path));
      buttons[i]->click();
    }
    ASSERT_TRUE(dialogs.messages.empty());
  }

  std::vector<QString> start() {
    dialogs.errors.clear();
    form->Button5->click();
    return dialogs.errors;
  }

  // A start that ends normally: no error, image 1 drawn through the default
  // window, only finite numbers anywhere.
  void expectAGoodStart() {
    EXPECT_EQ(start(), std::vector<QString>{});
    EXPECT_EQ(form->ListBox1->count(), 11);
    EXPECT_EQ(state->engine.displayMap, state->engine.image1);
    snr::WindowState expected;
    snr::applyDefaultWindow(state->engine.image1, expected);
    EXPECT_EQ(form->label_window->text(),
              QStringLiteral("  ( WL,WW ) = ( %1 , %2 )").arg(expected.WL).arg(expected.WW));
    EXPECT_TRUE(allMapsFinite(state->engine));
  }

  static constexpr const char* kNames[] = {"a1.dcm", "a2.dcm", "b1.dcm", "b2.dcm"};
};

TEST_F(DiffMapFaultTest, APickedFileThatChangesBeforeTheStartEndsItAtThatFile) {
  pickAll();
  ASSERT_EQ(start(), std::vector<QString>{});
  const std::string image2 = dir.file(kNames[1]);
  const auto image2Bytes = test_support::readBytes(image2);
  const QString denied = QStringLiteral("ファイルへのアクセスが拒否されました");
  const struct {
    const char* change;
    void (*apply)(const std::string& path);
    QString message;
  } cases[] = {
      {"deleted", [](const std::string& path) { fs::remove(path); }, QStringLiteral("ファイルが見つかりません")},
      {"replaced by a folder",
       [](const std::string& path) {
         fs::remove(path);
         fs::create_directory(path);
       },
       denied},
      {"replaced by a pipe",  // refused at once: no writer ever comes
       [](const std::string& path) {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       denied},
      {"replaced by a link to a device",  // endless zeros are no image either
       [](const std::string& path) {
         fs::remove(path);
         fs::create_symlink("/dev/zero", path);
       },
       denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    choose(10);  // the g-factor map on screen
    const auto before = std::make_unique<DiffMapState>(state->engine);
    const QString windowText = form->label_window->text();
    const QImage picture = shownPicture();
    c.apply(image2);

    EXPECT_EQ(start(), std::vector<QString>{c.message});
    // The list and every Map stay those of the last run, the g-factor map
    // on screen, and nothing is redrawn.
    EXPECT_EQ(form->ListBox1->count(), 11);
    EXPECT_EQ(form->selectedIndex(), 10);
    EXPECT_EQ(state->engine.displayMap, state->engine.gFactorMap);
    for (const Map DiffMapState::*map : kAllMaps) EXPECT_EQ(state->engine.*map, (*before).*map);
    EXPECT_EQ(form->label_window->text(), windowText);
    EXPECT_EQ(shownPicture(), picture);
    EXPECT_TRUE(allMapsFinite(state->engine));
    EXPECT_EQ(form->Label2->text(), QString::fromLatin1(kNames[1]));  // the pick stands

    // Put the file back: the next start works without picking again.
    fs::remove_all(image2);
    test_support::writeBytes(image2, image2Bytes);
    expectAGoodStart();
  }
}

TEST_F(DiffMapFaultTest, PicksThatAreNoFilesAreRefusedWithoutBlocking) {
  pickAll();
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink("/dev/zero", dir.path() / "zeros.dcm");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.file("socket.dcm");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // A device of endless zeros would keep the marker scan reading for ever;
  // an empty one would end it with the wrong report.
  for (const std::string& path :
       {std::string("/dev/zero"), std::string("/dev/null"), dir.file("zeros.dcm"), dir.file("folder"), socketPath}) {
    SCOPED_TRACE(path);
    dialogs.errors.clear();
    dialogs.openPaths = {QString::fromStdString(path)};
    form->Button3->click();
    EXPECT_EQ(dialogs.errors, std::vector<QString>{QStringLiteral("ファイルへのアクセスが拒否されました")});
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(form->Label3->text(), QString::fromLatin1(kNames[2]));
    EXPECT_EQ(state->image1PIPath, QString::fromStdString(dir.file(kNames[2])));
  }
  ::close(sock);
  expectAGoodStart();
}

TEST_F(DiffMapFaultTest, ASaveThatFailsIsReportedAndTheNextSaveWorks) {
  pickAll();
  ASSERT_EQ(start(), std::vector<QString>{});
  test_support::writeBytes(dir.file("plain"), {1, 2, 3});
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const struct {
    std::string path;
    QString message;
  } cases[] = {
      {dir.file("missing/out.map"), QStringLiteral("ファイル名の指定が間違っています")},
      {dir.file("plain/out.map"), QStringLiteral("ファイル名の指定が間違っています")},  // a file on the way
      {"/dev/full", QStringLiteral("ディスクがいっぱいです")},
      {dir.path().string(), QStringLiteral("ファイルへのアクセスが拒否されました")},
      {dir.file("pipe"), QStringLiteral("ファイルへのアクセスが拒否されました")},  // nobody reads it: never blocks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    dialogs.errors.clear();
    dialogs.savePaths = {QString::fromStdString(c.path)};
    form->Button7->click();
    EXPECT_EQ(dialogs.errors, std::vector<QString>{c.message});
  }
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  EXPECT_EQ(test_support::readBytes(dir.file("plain")), (std::vector<std::uint8_t>{1, 2, 3}));

  dialogs.errors.clear();
  dialogs.savePaths = {QString::fromStdString(dir.file("ok.map"))};
  form->Button7->click();
  EXPECT_TRUE(dialogs.errors.empty());
  snr::PixelBlock block{};
  snr::readPixelBlock(dir.file("ok.map"), block);
  EXPECT_EQ(block[128 * 256 + 120], static_cast<std::int16_t>(state->engine.image1[128][120]));
  expectAGoodStart();
}

TEST_F(DiffMapFaultTest, NumbersAtTheLimitsOfADoubleNeverReachAMap) {
  pickAll();
  for (const auto& c : test_support::kNumberLimitCases) {
    SCOPED_TRACE(std::string(c.min) + " " + c.step + " " + c.R);
    form->Edit_min->setText(QString::fromLatin1(c.min));
    form->Edit_dis->setText(QString::fromLatin1(c.step));
    form->Edit1->setText(QString::fromLatin1(c.R));
    const std::vector<QString> errors = start();
    EXPECT_EQ(errors, *c.error == '\0' ? std::vector<QString>{} : std::vector<QString>{QString::fromUtf8(c.error)});
    EXPECT_TRUE(allMapsFinite(state->engine));
    if (*c.error == '\0') {
      // Every map can be chosen, read out, drawn and saved.
      for (int row = 0; row < 11; ++row) {
        choose(row);
        QTest::mouseMove(form->Image1, QPoint(121, 128));
        QTest::mouseMove(form->Image1, QPoint(120, 128));
        EXPECT_TRUE(allFinite(state->engine.displayMap)) << "row " << row;
        EXPECT_FALSE(form->label_SI->text().contains(QStringLiteral("inf"))) << "row " << row;
        EXPECT_FALSE(form->label_SI->text().contains(QStringLiteral("nan"))) << "row " << row;
      }
      dialogs.savePaths = {QString::fromStdString(dir.file("limits.map"))};
      form->Button7->click();
      EXPECT_EQ(test_support::readBytes(dir.file("limits.map")).size(), 131072u);
    }
    EXPECT_EQ(dialogs.errors, errors) << "choosing or saving reported an error";
  }

  form->Edit_min->setText(QStringLiteral("60"));
  form->Edit_dis->setText(QStringLiteral("20"));
  form->Edit1->setText(QStringLiteral("2"));
  expectAGoodStart();
}

}  // namespace
}  // namespace diffmap
