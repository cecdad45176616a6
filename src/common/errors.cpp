// SPDX-License-Identifier: Apache-2.0
#include "errors.h"

#include "messages.h"

namespace snr {

namespace {

std::string ioMessage(int code) {
  switch (code) {
    case IoError::kFileNotFound:
      return messages::kFileNotFound;
    case IoError::kPathNotFound:
      return messages::kPathNotFound;
    case IoError::kTooManyOpenFiles:
      return messages::kTooManyOpenFiles;
    case IoError::kAccessDenied:
      return messages::kAccessDenied;
    case IoError::kReadPastEnd:
      return messages::kReadPastEnd;
    case IoError::kDiskFull:
      return messages::kDiskFull;
    default:
      return messages::otherIoError(code);
  }
}

const char* floatMessage(FloatError::Kind kind) {
  switch (kind) {
    case FloatError::Kind::InvalidOperation:
      return messages::kInvalidOperation;
    case FloatError::Kind::DivideByZero:
      return messages::kDivideByZero;
    case FloatError::Kind::Overflow:
      return messages::kOverflow;
  }
  return messages::kInvalidOperation;
}

}  // namespace

IoError IoError::fromCode(int code) { return IoError(code, ioMessage(code)); }

IoError IoError::otherError(int errorNumber) { return IoError(errorNumber, messages::otherIoError(errorNumber)); }

ConvertError::ConvertError(const std::string& text) : AppError(messages::notANumber(text)), text_(text) {}

FloatError::FloatError(Kind kind) : AppError(floatMessage(kind)), kind_(kind) {}

}  // namespace snr
