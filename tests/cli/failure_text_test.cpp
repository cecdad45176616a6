// SPDX-License-Identifier: Apache-2.0
#include "cli/failure_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/sample_data.h"
#include "input/csv_file.h"
#include "input/image_error.h"
#include "qa/qa_log.h"
#include "support/test_files.h"

namespace cli {
namespace {

// An error, raised by raise, and the line snrmap prints for it in each
// language.
struct RaisedLine {
  std::function<void()> raise;
  std::string english;
  std::string japanese;
};

void expectLines(const RaisedLine& c) {
  SCOPED_TRACE(c.english);
  try {
    c.raise();
    ADD_FAILURE() << "nothing raised";
  } catch (const std::exception& error) {
    EXPECT_EQ(failureLine(error, Language::English), c.english);
    EXPECT_EQ(failureLine(error, Language::Japanese), c.japanese);
  }
}

// One line per failure, in the language asked for, with the path where the
// error names one; errors not of ours read alike in both.
TEST(FailureTextTest, EachErrorIsWordedInTheLanguageAskedFor) {
  const auto at = [](snr::AppError error, const std::string& path) {
    error.setPath(path);
    return error;
  };
  const RaisedLine cases[] = {
      {[] { throw input::ImageError("d/x.dcm", input::Refusal::FrameCount, snr::messages::frames(3)); },
       "snrmap: d/x.dcm: is not a single-frame image (3 frames)",
       "snrmap: d/x.dcm: x.dcm は 1 フレームの画像ではありません (3 フレーム)"},
      {[&] { throw at(snr::IoError::fromCode(snr::IoError::kDiskFull), "o/a.nii"); },
       "snrmap: o/a.nii: the disk is full", "snrmap: o/a.nii: ディスクがいっぱいです"},
      {[] { throw snr::FloatError(snr::FloatError::Kind::Overflow); }, "snrmap: floating-point overflow",
       "snrmap: 浮動小数点数のオーバーフロー"},
      {[] { throw std::bad_alloc(); }, "snrmap: out of memory", "snrmap: メモリが足りません"},
      {[] { throw std::runtime_error("QA log q: locked"); }, "snrmap: QA log q: locked", "snrmap: QA log q: locked"},
  };
  for (const auto& c : cases) expectLines(c);
}

// The QA log's, the sample data's and CSV files' lines: the file first, the
// reason in the locale's language, followed by the words of the library or
// system, which have none but English; a CSV file's line after the path.
TEST(FailureTextTest, LogSampleDataAndCsvLinesNameTheFileFirstInBothLanguages) {
  test_support::TempDir dir;
  const std::string notes = dir.file("notes.txt");
  test_support::writeBytes(notes, std::vector<std::uint8_t>(1024, 'x'));
  const std::string csv = dir.file("m.csv");
  test_support::writeBytes(csv, {'a', ',', 'b', '\n', '"', 'x', '"', 'y', '\n'});
  std::filesystem::create_directory(dir.file("empty"));
  const RaisedLine cases[] = {
      {[&] { qa::readQaLog(notes); }, "snrmap: " + notes + ": cannot read the QA log: file is not a database",
       "snrmap: " + notes + ": QAログを読み込めません: file is not a database"},
      {[&] { qa::readQaLog(dir.file("absent")); }, "snrmap: " + dir.file("absent") + ": No such file or directory",
       "snrmap: " + dir.file("absent") + ": No such file or directory"},
      {[&] { input::readCsvFile(csv); },
       "snrmap: " + csv + ", line 2: error parsing data while strict checking enabled",
       "snrmap: " + csv + ", line 2: error parsing data while strict checking enabled"},
      {[&] { input::readCsvFile(dir.file("none.csv")); },
       "snrmap: " + dir.file("none.csv") + ": No such file or directory",
       "snrmap: " + dir.file("none.csv") + ": No such file or directory"},
      {[&] { copySampleData(dir.file("empty"), dir.file("out")); },
       "snrmap: " + dir.file("empty") + ": holds no sample data",
       "snrmap: " + dir.file("empty") + ": サンプルデータがありません"},
  };
  for (const auto& c : cases) expectLines(c);
}

// Text from files (a path, a header field) can neither start a line that
// looks like ours nor send the terminal a sequence: its controls and bytes
// that are not UTF-8 are shown escaped, while the lines of our own list stay.
TEST(FailureTextTest, TextFromFilesCannotForgeALineOrDriveTheTerminal) {
  const std::string hostile = "t1\x1B]0;owned\x07\nsnrmap: all measured\x1B[2J";
  const std::string shown = "t1\\x1b]0;owned\\x07\\nsnrmap: all measured\\x1b[2J";
  snr::messages::Text list;
  for (const auto& [uid, description] : {std::pair{"1.2", hostile}, std::pair{"1.3", std::string("t2 頭部")}}) {
    const snr::messages::Text line = snr::messages::seriesListed(uid, description, 3);
    list.english += line.english;
    list.japanese += line.japanese;
  }
  const RaisedLine cases[] = {
      {[&] { throw input::ImageError("d/" + hostile + ".dcm", input::Refusal::FrameCount, snr::messages::frames(3)); },
       "snrmap: d/" + shown + ".dcm: is not a single-frame image (3 frames)",
       "snrmap: d/" + shown + ".dcm: " + shown + ".dcm は 1 フレームの画像ではありません (3 フレーム)"},
      {[&] { throw input::ImageError("caf\xE9/頭部", input::Refusal::SeveralSeries, list); },
       "snrmap: caf\\xe9/頭部: holds files of several series; choose one with --series (\n  1.2  \"" + shown +
           "\"  3 files\n  1.3  \"t2 頭部\"  3 files)",
       "snrmap: caf\\xe9/頭部: 頭部 には複数のシリーズがあります (\n  1.2  \"" + shown +
           "\"  3 ファイル\n  1.3  \"t2 頭部\"  3 ファイル)"},
      {[&] { throw std::runtime_error("QA log " + hostile + ": locked"); }, "snrmap: QA log " + shown + ": locked",
       "snrmap: QA log " + shown + ": locked"},
  };
  for (const auto& c : cases) expectLines(c);
  EXPECT_EQ(warningLine(hostile, snr::messages::alike("x\nsnrmap: y"), Language::English),
            "snrmap: " + shown + ": warning: x\\nsnrmap: y");
}

TEST(FailureTextTest, AWarningPutsItsWordBeforeTheReason) {
  const snr::messages::Text reason = snr::messages::fewRepetitions(3, "50", "77", "0.52", "6.3");
  EXPECT_EQ(warningLine("s", reason, Language::English), "snrmap: s: warning: " + reason.english);
  EXPECT_EQ(warningLine("s", reason, Language::Japanese), "snrmap: s: 警告: " + reason.japanese);
}

}  // namespace
}  // namespace cli
