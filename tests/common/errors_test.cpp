// SPDX-License-Identifier: Apache-2.0
#include "common/errors.h"

#include <gtest/gtest.h>

namespace snr {
namespace {

TEST(IoErrorTest, EachCodeShowsItsMessage) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {2, "ファイルが見つかりません"},
      {3, "ファイル名の指定が間違っています"},
      {4, "オープンしたファイルが多すぎます"},
      {5, "ファイルへのアクセスが拒否されました"},
      {100, "ファイルの末尾以降を読み込みました"},
      {101, "ディスクがいっぱいです"},
      {131, "I/O エラー (131)"},
      {32, "I/O エラー (32)"},
  };
  for (const auto& c : cases) {
    const IoError error = IoError::fromCode(c.code);
    EXPECT_STREQ(error.what(), c.message) << c.code;
    EXPECT_EQ(error.code(), c.code);
  }
}

TEST(IoErrorTest, PlatformNumbersAlwaysUseTheGenericText) {
  // errno 5 (EIO) is not "access denied", although that code is also 5.
  EXPECT_STREQ(IoError::otherError(5).what(), "I/O エラー (5)");
}

TEST(ConvertErrorTest, QuotesTheTextAsItStands) {
  EXPECT_STREQ(ConvertError(" 1,5 ").what(), "' 1,5 ' は浮動小数点数ではありません");
  EXPECT_STREQ(ConvertError("").what(), "'' は浮動小数点数ではありません");
}

TEST(FloatErrorTest, KindsAndMessages) {
  EXPECT_STREQ(FloatError(FloatError::Kind::InvalidOperation).what(), "不正な浮動小数点数演算命令");
  EXPECT_STREQ(FloatError(FloatError::Kind::DivideByZero).what(), "0 による浮動小数点数除算");
  EXPECT_STREQ(FloatError(FloatError::Kind::Overflow).what(), "浮動小数点数のオーバーフロー");
}

// snrmap's English: a code of ours is worded, a platform number is not, even
// where the two collide, and the code of a file too short has words of its own
// although the windows show its number.
TEST(AppErrorTest, EachErrorCarriesItsEnglish) {
  const struct {
    AppError error;
    const char* english;
  } cases[] = {
      {IoError::fromCode(IoError::kAccessDenied), "access denied"},
      {IoError::otherError(5), "input/output error 5 (Input/output error)"},
      {IoError::fromCode(IoError::kFileTooShort), "too short for an image without a header (fewer than 131072 bytes)"},
      {IoError::fromCode(32), "input/output error 32 (Broken pipe)"},
      {ConvertError("1,5"), "'1,5' is not a number"},
      {FloatError(FloatError::Kind::DivideByZero), "floating-point division by zero"},
      {Failure("--r", messages::reductionFactorInvalid()), "the reduction factor R must be a number above 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.english(), c.english) << c.error.what();
}

}  // namespace
}  // namespace snr
