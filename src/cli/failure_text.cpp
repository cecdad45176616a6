// SPDX-License-Identifier: Apache-2.0
#include "failure_text.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/messages.h"
#include "input/image_error.h"

namespace cli {

namespace {

std::string englishIoReason(const snr::IoError& error) {
  // An error number without a code of ours reads "I/O エラー (n)" in the
  // windows, as does the code of a file too short for its block; in English
  // the system's own words follow.
  if (error.code() != snr::IoError::kFileTooShort && error.what() == snr::messages::otherIoError(error.code())) {
    return "input/output error " + std::to_string(error.code()) + " (" + std::strerror(error.code()) + ")";
  }
  switch (error.code()) {
    case snr::IoError::kFileNotFound:
      return "no such file or folder";
    case snr::IoError::kPathNotFound:
      return "no such folder on the way";
    case snr::IoError::kTooManyOpenFiles:
      return "too many open files";
    case snr::IoError::kAccessDenied:
      return "access denied";
    case snr::IoError::kReadPastEnd:
      return "the file ended before its data (it changed while it was read)";
    case snr::IoError::kDiskFull:
      return "the disk is full";
    case snr::IoError::kFileTooShort:
      return "too short for an image without a header (fewer than 131072 bytes)";
    default:
      return "input/output error " + std::to_string(error.code());
  }
}

std::string englishFloatReason(const snr::FloatError& error) {
  switch (error.kind()) {
    case snr::FloatError::Kind::InvalidOperation:
      return "invalid floating-point operation (0 / 0, or the root of a negative number)";
    case snr::FloatError::Kind::DivideByZero:
      return "floating-point division by zero";
    case snr::FloatError::Kind::Overflow:
      return "floating-point overflow";
  }
  return "floating-point fault";
}

std::string line(const std::string& program, const std::string& path, const std::string& reason) {
  return path.empty() ? program + ": " + reason : program + ": " + path + ": " + reason;
}

}  // namespace

Language messageLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    return std::strncmp(value, "ja", 2) == 0 ? Language::Japanese : Language::English;
  }
  return Language::English;
}

std::string failureLine(const std::exception& error, Language language, const std::string& program) {
  const auto line = [&program](const std::string& path, const std::string& reason) {
    return cli::line(program, path, reason);
  };
  const bool japanese = language == Language::Japanese;
  if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
    return line(failure->path(), japanese ? failure->what() : failure->english());
  }
  if (const auto* refusal = dynamic_cast<const input::ImageError*>(&error)) {
    return line(refusal->path(), japanese ? refusal->what() : refusal->englishReason());
  }
  if (const auto* io = dynamic_cast<const snr::IoError*>(&error)) {
    return line(io->path(), japanese ? io->what() : englishIoReason(*io));
  }
  if (const auto* fault = dynamic_cast<const snr::FloatError*>(&error)) {
    return line(fault->path(), japanese ? fault->what() : englishFloatReason(*fault));
  }
  if (const auto* number = dynamic_cast<const snr::ConvertError*>(&error)) {
    return line(number->path(), japanese ? number->what() : "'" + number->text() + "' is not a number");
  }
  if (const auto* app = dynamic_cast<const snr::AppError*>(&error)) return line(app->path(), app->what());
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return line({}, japanese ? "メモリが足りません" : "out of memory");
  }
  return line({}, error.what());
}

std::string warningLine(const std::string& path, const std::string& english, const std::string& japanese,
                        Language language) {
  return line("snrmap", path, (language == Language::Japanese ? "警告: " + japanese : "warning: " + english));
}

int printAskedFor(std::ostream& out, std::ostream& err, const std::string& text, const std::string& program) {
  out << text << std::flush;
  if (out) return kExitDone;
  err << failureLine(standardOutputFailure(), messageLanguage(), program) << "\n" << std::flush;
  return kExitFailed;
}

}  // namespace cli
