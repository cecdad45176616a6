// SPDX-License-Identifier: Apache-2.0
#include "cli/failure_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "input/image_error.h"

namespace cli {
namespace {

// One line per failure, in the language asked for, with the path where the
// error names one; errors not of ours read alike in both.
TEST(FailureTextTest, EachErrorIsWordedInTheLanguageAskedFor) {
  const auto at = [](snr::AppError error, const std::string& path) {
    error.setPath(path);
    return error;
  };
  const struct {
    std::function<void()> raise;
    const char* english;
    const char* japanese;
  } cases[] = {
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
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& error) {
      EXPECT_EQ(failureLine(error, Language::English), c.english);
      EXPECT_EQ(failureLine(error, Language::Japanese), c.japanese);
    }
  }
}

TEST(FailureTextTest, AWarningPutsItsWordBeforeTheReason) {
  const snr::messages::Text reason = snr::messages::fewRepetitions(3, "50");
  EXPECT_EQ(warningLine("s", reason, Language::English), "snrmap: s: warning: " + reason.english);
  EXPECT_EQ(warningLine("s", reason, Language::Japanese), "snrmap: s: 警告: " + reason.japanese);
}

}  // namespace
}  // namespace cli
