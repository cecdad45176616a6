// SPDX-License-Identifier: Apache-2.0
#include "failure_text.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/messages.h"
#include "common/text_safety.h"

namespace cli {

namespace {

// The path and the reason may hold text from files: control characters are
// shown escaped, so that the line is one line on the terminal, and the lines
// of a reason's own list stay lines (snr::terminalLines).
std::string line(const std::string& program, const std::string& path, const std::string& reason) {
  const std::string shownReason = snr::terminalLines(reason);
  return path.empty() ? program + ": " + shownReason : program + ": " + snr::terminalText(path) + ": " + shownReason;
}

std::string pick(const snr::messages::Text& text, Language language) {
  return language == Language::Japanese ? text.japanese : text.english;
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
  // Every error of ours carries its text in both languages.
  if (const auto* app = dynamic_cast<const snr::AppError*>(&error)) {
    return line(app->path(), language == Language::Japanese ? app->what() : app->english());
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
    return line({}, pick(snr::messages::outOfMemory(), language));
  // The batch manifest's refusals and the standard library's errors are
  // worded alike in both.
  return line({}, error.what());
}

std::string noticeLine(const std::string& path, const snr::messages::Text& reason, Language language) {
  return line("snrmap", path, pick(reason, language));
}

std::string warningLine(const std::string& path, const snr::messages::Text& reason, Language language) {
  return line("snrmap", path, snr::terminalText(pick(snr::messages::warning(reason), language)));
}

int printAskedFor(std::ostream& out, std::ostream& err, const std::string& text, const std::string& program) {
  out << text << std::flush;
  if (out) return kExitDone;
  err << failureLine(standardOutputFailure(), messageLanguage(), program) << "\n" << std::flush;
  return kExitFailed;
}

}  // namespace cli
