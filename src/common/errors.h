// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdexcept>
#include <string>

#include "exit_status.h"
#include "messages.h"

namespace snr {

// Base of every error the programs raise, carrying its text from the
// catalogue: what() is the Japanese, the exact text the windows show in the
// error box (UTF-8), english() what snrmap says in other locales.
class AppError : public std::runtime_error {
 public:
  explicit AppError(const messages::Text& text) : std::runtime_error(text.japanese), english_(text.english) {}

  const std::string& english() const { return english_; }
  // The text in both languages, as it came from the catalogue.
  messages::Text text() const { return {english_, what()}; }

  // The file or folder the error is about, empty when it is about none. The
  // windows show the message alone; the command line puts the path before it.
  const std::string& path() const { return path_; }
  void setPath(const std::string& path) { path_ = path; }

 private:
  std::string english_;
  std::string path_;
};

// An input/output failure, carrying the error code shown to the user.
class IoError : public AppError {
 public:
  // Codes with a message of their own; every other code is shown as
  // "I/O エラー (code)".
  static constexpr int kFileNotFound = 2;
  static constexpr int kPathNotFound = 3;
  static constexpr int kTooManyOpenFiles = 4;
  static constexpr int kAccessDenied = 5;
  static constexpr int kReadPastEnd = 100;
  static constexpr int kDiskFull = 101;
  static constexpr int kFileTooShort = 131;

  // An error known by one of the codes above (or any other code of ours).
  static IoError fromCode(int code);
  // A platform error number without a code of ours: always shown as
  // "I/O エラー (n)", even where n collides with one of the codes above.
  static IoError otherError(int errorNumber);

  int code() const { return code_; }

 private:
  IoError(int code, const messages::Text& text) : AppError(text), code_(code) {}
  int code_;
};

// A text that is not a decimal number.
class ConvertError : public AppError {
 public:
  explicit ConvertError(const std::string& text);
  const std::string& notANumber() const { return text_; }  // the text that is not one

 private:
  std::string text_;
};

// A floating-point fault in a computation step.
class FloatError : public AppError {
 public:
  enum class Kind {
    InvalidOperation,  // 0 / 0, square root of a negative number
    DivideByZero,      // a non-zero value divided by zero
    Overflow,          // a result beyond the range of a double
  };
  explicit FloatError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A failure of a run of the command line, with the file, folder, stream or
// option it is about (empty: none) and its reason from the catalogue. status
// is the exit status it ends snrmap with.
class Failure : public AppError {
 public:
  Failure(const std::string& path, const messages::Text& reason, int status = kExitFailed)
      : AppError(reason), status_(status) {
    setPath(path);
  }
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace snr
