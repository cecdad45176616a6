// SPDX-License-Identifier: Apache-2.0
#include "errors.h"

#include "messages.h"

namespace snr {

namespace {

// Builds error objects by choosing their text from the message catalogue: a code or kind selects a
// messages::Text, which the constructors pass down to AppError. A code without a text of its own
// gets the general message carrying its number.
messages::Text ioMessage(int code) {
  switch (code) {
    case IoError::kFileNotFound:
      return messages::fileNotFound();
    case IoError::kPathNotFound:
      return messages::pathNotFound();
    case IoError::kTooManyOpenFiles:
      return messages::tooManyOpenFiles();
    case IoError::kAccessDenied:
      return messages::accessDenied();
    case IoError::kReadPastEnd:
      return messages::readPastEnd();
    case IoError::kDiskFull:
      return messages::diskFull();
    case IoError::kFileTooShort:
      return messages::fileTooShort();
    default:
      return messages::otherIoError(code);
  }
}

messages::Text floatMessage(FloatError::Kind kind) {
  switch (kind) {
    case FloatError::Kind::InvalidOperation:
      return messages::invalidOperation();
    case FloatError::Kind::DivideByZero:
      return messages::divideByZero();
    case FloatError::Kind::Overflow:
      return messages::overflow();
  }
  // Not reached for the three named kinds; it supplies a result for a Kind cast from some other
  // number.
  return messages::invalidOperation();
}

}  // namespace

IoError IoError::fromCode(int code) { return IoError(code, ioMessage(code)); }

// Bypasses the code table: error number 5 is shown here as number 5, while fromCode(5) says access
// denied.
IoError IoError::otherError(int errorNumber) { return IoError(errorNumber, messages::otherIoError(errorNumber)); }

ConvertError::ConvertError(const std::string& text) : AppError(messages::notANumber(text)), text_(text) {}

FloatError::FloatError(Kind kind) : AppError(floatMessage(kind)), kind_(kind) {}

}  // namespace snr
