// SPDX-License-Identifier: Apache-2.0
// The consecutive-acquisition program under faults: files that change while
// a run reads them, entries that are not images, numbers at the limits of a
// double, and a long series. After each, the window must still work.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/errors.h"
#include "common/file_io.h"
#include "consecutive/consective_method.h"
#include "measure/consecutive_engine.h"
#include "support/number_limits.h"
#include "support/process.h"
#include "support/test_files.h"
#include "support/window_fixture.h"
#include "toolkit/folder_list.h"

namespace consecutive {
namespace {

using test_support::allFinite;
using test_support::openDescriptorCount;

namespace fs = std::filesystem;
using snr::Map;
using test_support::constantBlock;
using test_support::constantMap;
using test_support::TempDir;

// A cell away from the scale bar.
constexpr int kR = 20;
constexpr int kC = 30;

bool allMapsFinite(const ConsecutiveState& s) {
  for (const Map* map : {&s.displayMap, &s.repImage, &s.signalMap, &s.noiseMap, &s.snrMap, &s.repImagePI,
                         &s.signalMapPI, &s.noiseMapPI, &s.snrMapPI, &s.gFactorMap}) {
    if (!allFinite(*map)) return false;
  }
  return true;
}

// What happens to a file of a series while a run reads the series.
enum class Change { Delete, Truncate, Folder, Pipe, Device };

const char* nameOf(Change change) {
  switch (change) {
    case Change::Delete:
      return "deleted";
    case Change::Truncate:
      return "truncated";
    case Change::Folder:
      return "replaced by a folder";
    case Change::Pipe:
      return "replaced by a pipe";
    case Change::Device:
      return "replaced by a link to a device";
  }
  return "?";
}

void changeFile(Change change, const std::string& path) {
  switch (change) {
    case Change::Delete:
      fs::remove(path);
      break;
    case Change::Truncate:
      fs::resize_file(path, 1000);
      break;
    case Change::Folder:
      fs::remove(path);
      fs::create_directory(path);
      break;
    case Change::Pipe:
      fs::remove(path);
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Change::Device:
      fs::remove(path);
      fs::create_symlink("/dev/zero", path);
      break;
  }
}

// im0000, im0001, ...: listing order is numeric order.
std::string imageName(std::size_t index) {
  const std::string digits = std::to_string(index);
  return "im" + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits;
}

// One image per value, named so that listing order is the order given.
std::string writeSeries(const fs::path& folder, const std::vector<std::int16_t>& values) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < values.size(); ++i) {
    test_support::writeImage((folder / imageName(i)).string(), constantBlock(values[i]), 128);
  }
  return folder.string();
}

std::string lastFileOf(const std::string& folder, std::size_t count) { return folder + "/" + imageName(count - 1); }

class ConsecutiveEngineFaultTest : public ::testing::Test {
 protected:
  // Runs the engine, calling onProgress after each file. Returns the code of
  // the I/O error that ended the run, 0 if it ended normally.
  int run(const std::string& folder, const std::function<void(Pass, int)>& onProgress) {
    try {
      runConsecutiveEngine(*state, {folder, "", false, 2.0, 60.0, 20.0},
                           [&](Pass pass, int passCount, int) { onProgress(pass, passCount); });
    } catch (const snr::IoError& error) {
      return error.code();
    }
    return 0;
  }

  std::unique_ptr<ConsecutiveState> state = std::make_unique<ConsecutiveState>();
  TempDir dir;
};

TEST_F(ConsecutiveEngineFaultTest, AFileThatChangesOnceReadChangesNothing) {
  // Every file is read once, before the passes: whatever happens to a file
  // afterwards, and whatever file appears meanwhile, the run measures the
  // series as it was read. 10, 14, 20 and 30: mean 18.5.
  const std::vector<std::int16_t> values = {10, 14, 20, 30};
  const double squares = 8.5 * 8.5 + 4.5 * 4.5 + 1.5 * 1.5 + 11.5 * 11.5;
  for (const Change change : {Change::Delete, Change::Truncate, Change::Folder, Change::Pipe, Change::Device}) {
    SCOPED_TRACE(nameOf(change));
    const std::string folder = writeSeries(dir.path() / nameOf(change), values);
    const int code = run(folder, [&](Pass pass, int passCount) {
      if (pass == Pass::Sum && passCount == 1) {
        changeFile(change, lastFileOf(folder, 4));
        test_support::writeImage(folder + "/zz-late", constantBlock(1000));
      }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(state->fileCount, 4);
    EXPECT_EQ(state->passCount, 4);
    EXPECT_EQ(state->signalMap[kR][kC], 18.5);
    EXPECT_EQ(state->noiseMap[kR][kC], std::sqrt(squares / 3));
    EXPECT_EQ(state->displayMap, constantMap(30.0));
  }
}

TEST_F(ConsecutiveEngineFaultTest, AFileThatCannotBeReadStopsThePassWhereItsTurnComes) {
  // The file that cannot be read is the last of more than a batch: the files
  // before it are applied, and the run ends where it comes, as if it were
  // read only then.
  const int files = kImagesPerBatch + 4;
  std::vector<std::int16_t> values;
  for (int i = 0; i < files; ++i) values.push_back(static_cast<std::int16_t>(100 + i));
  // The sum of 100 ... 100 + files - 2, every file but the last.
  const double sumBeforeLast = (files - 1) * 100.0 + (files - 1) * (files - 2) / 2.0;
  const std::string folder = writeSeries(dir.path() / "short", values);
  fs::resize_file(lastFileOf(folder, files), 1000);
  snr::fillMap(state->displayMap, -1.0);
  const int before = openDescriptorCount();
  int progressSteps = 0;
  const int code = run(folder, [&](Pass, int) { ++progressSteps; });
  EXPECT_EQ(code, snr::IoError::kFileTooShort);
  EXPECT_EQ(openDescriptorCount(), before);
  // Every file before the last was applied; the mean was never formed.
  EXPECT_EQ(progressSteps, files - 1);
  EXPECT_EQ(state->fileCount, files);
  EXPECT_EQ(state->passCount, files - 1);
  EXPECT_EQ(state->signalMap[kR][kC], sumBeforeLast);
  EXPECT_EQ(state->repImage, constantMap(100.0 + files - 2));
  EXPECT_EQ(state->displayMap, constantMap(-1.0));
  EXPECT_EQ(state->noiseMap, constantMap(0.0));
  EXPECT_TRUE(allMapsFinite(*state));
}

// The window: the same faults, seen through the window, and the inputs at the
// limits that a user can type.
class ConsecutiveWindowFaultTest : public test_support::WindowTest<TForm1, ProgramState> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    noPI = QString::fromStdString(writeSeries(dir.path() / "nopi", {100, 140, 120}));
    withPI = QString::fromStdString(writeSeries(dir.path() / "pi", {100, 120, 140, 110}));
    useFolders(noPI, withPI);
  }

  void useFolders(const QString& first, const QString& second) {
    form->DirectoryListBox1->openFolder(first);
    form->DirectoryListBox2->openFolder(second);
  }

  // Clicks start and returns the error boxes it showed.
  std::vector<QString> start() {
    dialogs.errors.clear();
    form->Button1->click();
    return dialogs.errors;
  }

  // A start that ends normally after a fault: no error, the bar hidden, the
  // window text and the picture those of the new run.
  void expectAGoodStart() {
    EXPECT_EQ(start(), std::vector<QString>{});
    EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
    EXPECT_EQ(form->ListBox1->count(), 9);
    EXPECT_EQ(state->engine.displayMap, state->engine.repImage);
    snr::WindowState expected;
    snr::applyDefaultWindow(state->engine.displayMap, expected);
    EXPECT_EQ(form->label_window->text(), QStringLiteral("(wl,ww) = (%1,%2)").arg(expected.WL).arg(expected.WW));
    EXPECT_TRUE(allMapsFinite(state->engine));
  }

  QString noPI;
  QString withPI;
};

TEST_F(ConsecutiveWindowFaultTest, AFileThatCannotBeReadEndsTheStartAndTheNextStartWorks) {
  // Long enough that the last file comes after the first progress step.
  const int files = kImagesPerBatch + 4;
  std::vector<std::int16_t> values(static_cast<std::size_t>(files), 50);
  values.back() = 90;
  const std::string series = writeSeries(dir.path() / "long", values);
  const std::string victim = lastFileOf(series, static_cast<std::size_t>(files));
  const auto victimBytes = test_support::readBytes(victim);

  ASSERT_EQ(start(), std::vector<QString>{});
  useFolders(QString::fromStdString(series), withPI);
  const QString windowText = form->label_window->text();
  const QImage picture = shownPicture();
  const Map snrBefore = state->engine.snrMap;
  form->ProgressBar1->setValue(0);
  fs::resize_file(victim, 1000);
  EXPECT_EQ(start(), std::vector<QString>{QString::fromUtf8("I/O エラー (131)")});

  // The list and the Maps stay those of the last run, the bar stays where
  // the run left it (the files before the short one, of pass 1 in g-factor
  // mode), nothing is redrawn, and no Map holds anything but finite numbers.
  EXPECT_EQ(form->ListBox1->count(), 9);
  EXPECT_EQ(form->selectedIndex(), -1);
  EXPECT_TRUE(form->ProgressBar1->isVisibleTo(form.get()));
  EXPECT_EQ(form->ProgressBar1->value(), progressPercent(Pass::Sum, files - 1, files, true));
  EXPECT_EQ(form->label_window->text(), windowText);
  EXPECT_EQ(shownPicture(), picture);
  EXPECT_EQ(state->engine.snrMap, snrBefore);
  EXPECT_TRUE(allMapsFinite(state->engine));

  // Put the file back: the next start reads the whole series.
  test_support::writeBytes(victim, victimBytes);
  expectAGoodStart();
  EXPECT_EQ(state->engine.repImage, constantMap(90.0));
}

TEST_F(ConsecutiveWindowFaultTest, EntriesThatAreNoFilesAreLeftOutAndNeverBlock) {
  const std::string folder = noPI.toStdString();
  ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder + "/zeros");
  fs::create_symlink("/dev/null", folder + "/null");
  fs::create_symlink(folder + "/gone", folder + "/dangling");
  fs::create_directory(folder + "/sub");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder + "/socket";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  expectAGoodStart();
  EXPECT_EQ(state->engine.fileCount, 3);
  EXPECT_EQ(state->engine.signalMap[kR][kC], 120.0);
  EXPECT_EQ(form->ProgressBar1->value(), 100);
  ::close(sock);
}

TEST_F(ConsecutiveWindowFaultTest, NumbersAtTheLimitsOfADoubleNeverReachAMap) {
  for (const auto& c : test_support::kNumberLimitCases) {
    SCOPED_TRACE(std::string(c.min) + " " + c.step + " " + c.R);
    form->Edit_min->setText(QString::fromLatin1(c.min));
    form->Edit_dis->setText(QString::fromLatin1(c.step));
    form->edit_rfactor->setText(QString::fromLatin1(c.R));
    const std::vector<QString> errors = start();
    EXPECT_EQ(errors, *c.error == '\0' ? std::vector<QString>{} : std::vector<QString>{QString::fromUtf8(c.error)});
    EXPECT_TRUE(allMapsFinite(state->engine));
    if (*c.error == '\0') {
      // Every map can be chosen, drawn and saved.
      for (int row = 0; row < 9; ++row) {
        choose(row);
        EXPECT_TRUE(allFinite(state->engine.displayMap)) << "row " << row;
      }
      dialogs.savePaths = {QString::fromStdString(dir.file("limits.map"))};
      form->Button3->click();
      EXPECT_EQ(test_support::readBytes(dir.file("limits.map")).size(), 131072u);
    }
    EXPECT_EQ(dialogs.errors, errors) << "choosing or saving reported an error";
  }

  form->Edit_min->setText(QStringLiteral("60"));
  form->Edit_dis->setText(QStringLiteral("20"));
  form->edit_rfactor->setText(QStringLiteral("2"));
  expectAGoodStart();
}

TEST_F(ConsecutiveWindowFaultTest, AScaleChangeThatOverflowsLeavesTheBandAsItWas) {
  ASSERT_EQ(start(), std::vector<QString>{});
  const QString overflow = QStringLiteral("浮動小数点数のオーバーフロー");
  struct Case {
    int row;  // 3: SNR without PI, 8: g-factor
    bool minField;
    const char* text;
  };
  const Case cases[] = {
      {3, false, "1e308"},   // 10 x 1e308 at the top of the band
      {3, true, "1e400"},    // not a double at all
      {8, true, "1e307"},    // 100 x 1e307 in the units of the g-factor map
      {8, false, "-1e307"},  // the same below zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Choosing the entry afresh gives both fields their usual texts.
    choose(0);
    choose(c.row);
    const Map banded = c.row == 3 ? state->engine.snrMap : state->engine.gFactorMap;
    const Map display = state->engine.displayMap;
    const QStringList legendBefore = legend();
    dialogs.errors.clear();
    (c.minField ? form->Edit_min : form->Edit_dis)->setText(QString::fromLatin1(c.text));
    EXPECT_EQ(dialogs.errors, std::vector<QString>{overflow});
    EXPECT_EQ(c.row == 3 ? state->engine.snrMap : state->engine.gFactorMap, banded);
    EXPECT_EQ(state->engine.displayMap, display);
    EXPECT_EQ(legend(), legendBefore);
  }
  // A number at the far small end is fine, and the next start works.
  choose(0);
  choose(8);
  dialogs.errors.clear();
  form->Edit_dis->setText(QStringLiteral("1e-320"));
  EXPECT_EQ(dialogs.errors, std::vector<QString>{});
  EXPECT_TRUE(allMapsFinite(state->engine));
  expectAGoodStart();
}

TEST_F(ConsecutiveWindowFaultTest, ASeriesOfAThousandFiles) {
  // Four images, each linked 250 times: 10, 12, 14, 16, 10, ... in listing
  // order. Mean 13; squared deviations 250 x (9 + 1 + 1 + 9) over 999.
  const int files = 1000;
  const fs::path folder = dir.path() / "thousand";
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    const fs::path path = folder / imageName(static_cast<std::size_t>(i));
    if (i < 4) {
      snr::PixelBlock block = constantBlock(static_cast<std::int16_t>(10 + 2 * i));
      test_support::writeImage(path.string(), block, 128);
    } else {
      const fs::path first = folder / imageName(static_cast<std::size_t>(i % 4));
      std::error_code error;
      fs::create_hard_link(first, path, error);
      if (error) fs::copy_file(first, path);
    }
  }
  useFolders(QString::fromStdString(folder.string()), QString::fromStdString(folder.string()));
  const int descriptors = openDescriptorCount();
  expectAGoodStart();
  EXPECT_EQ(openDescriptorCount(), descriptors);
  const ConsecutiveState& maps = state->engine;
  EXPECT_EQ(maps.fileCount, files);
  EXPECT_EQ(maps.fileCountPI, files);
  EXPECT_EQ(form->ProgressBar1->value(), 100);
  EXPECT_EQ(maps.repImage, constantMap(16.0));
  for (const Map* signal : {&maps.signalMap, &maps.signalMapPI}) EXPECT_EQ((*signal)[kR][kC], 13.0);
  for (const Map* noise : {&maps.noiseMap, &maps.noiseMapPI}) EXPECT_EQ((*noise)[kR][kC], std::sqrt(5000.0 / 999));
  EXPECT_DOUBLE_EQ(maps.gFactorMap[kR][kC], 100.0 / std::sqrt(2.0));

  // The window goes on working: back to a short series.
  useFolders(noPI, withPI);
  expectAGoodStart();
  EXPECT_EQ(state->engine.fileCount, 3);
}

}  // namespace
}  // namespace consecutive
