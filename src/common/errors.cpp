#include "errors.h"

namespace snr {

namespace {

std::string ioMessage(int code) {
  switch (code) {
    case IoError::kFileNotFound:
      return "ファイルが見つかりません";
    case IoError::kPathNotFound:
      return "ファイル名の指定が間違っています";
    case IoError::kTooManyOpenFiles:
      return "オープンしたファイルが多すぎます";
    case IoError::kAccessDenied:
      return "ファイルへのアクセスが拒否されました";
    case IoError::kReadPastEnd:
      return "ファイルの末尾以降を読み込みました";
    case IoError::kDiskFull:
      return "ディスクがいっぱいです";
    default:
      return "I/O エラー (" + std::to_string(code) + ")";
  }
}

const char* floatMessage(FloatError::Kind kind) {
  switch (kind) {
    case FloatError::Kind::InvalidOperation:
      return "不正な浮動小数点数演算命令";
    case FloatError::Kind::DivideByZero:
      return "0 による浮動小数点数除算";
    case FloatError::Kind::Overflow:
      return "浮動小数点数のオーバーフロー";
  }
  return "不正な浮動小数点数演算命令";
}

}  // namespace

IoError IoError::fromCode(int code) { return IoError(code, ioMessage(code)); }

IoError IoError::otherError(int errorNumber) {
  return IoError(errorNumber, "I/O エラー (" + std::to_string(errorNumber) + ")");
}

ConvertError::ConvertError(const std::string& text)
    : AppError("'" + text + "' は浮動小数点数ではありません"), text_(text) {}

FloatError::FloatError(Kind kind) : AppError(floatMessage(kind)), kind_(kind) {}

}  // namespace snr
