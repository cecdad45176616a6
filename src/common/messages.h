// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// Every text the programs show in a message box or an error box, defined
// once: both windows, the error types and snrmap take them from here. UTF-8.
namespace snr::messages {

// Message boxes.
inline constexpr char kReductionFactorInvalid[] = "reduction factorが不正です";
inline constexpr char kSelectImages[] = "SNR測定する画像を選択してください";
// A picked file without the DICOM marker, named by its bare name.
std::string notDicomImage(std::string_view bareName);

// Error boxes of the input/output errors with a code of their own.
inline constexpr char kFileNotFound[] = "ファイルが見つかりません";
inline constexpr char kPathNotFound[] = "ファイル名の指定が間違っています";
inline constexpr char kTooManyOpenFiles[] = "オープンしたファイルが多すぎます";
inline constexpr char kAccessDenied[] = "ファイルへのアクセスが拒否されました";
inline constexpr char kReadPastEnd[] = "ファイルの末尾以降を読み込みました";
inline constexpr char kDiskFull[] = "ディスクがいっぱいです";
// Any other input/output error, by its number.
std::string otherIoError(int number);

// A text that is not a decimal number.
std::string notANumber(std::string_view text);

// Floating-point faults.
inline constexpr char kInvalidOperation[] = "不正な浮動小数点数演算命令";
inline constexpr char kDivideByZero[] = "0 による浮動小数点数除算";
inline constexpr char kOverflow[] = "浮動小数点数のオーバーフロー";

// Whatever else leaves an event handler.
inline constexpr char kUnexpectedError[] = "予期しないエラーが発生しました";

}  // namespace snr::messages
