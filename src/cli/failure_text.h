// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <exception>
#include <ostream>
#include <string>

#include "common/errors.h"
#include "common/messages.h"
#include "exit_status.h"

// How snrmap words its failures and warnings: "snrmap: PATH: reason", the
// reason in English unless the user's locale asks for Japanese, where it is
// the windows' text.
namespace cli {

using Language = snr::messages::Language;

// The language of the messages: Japanese when the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty begins with "ja".
Language messageLanguage();

// A failure of the command line itself: common/errors.h.
using snr::Failure;

// What snrmap says when standard output cannot take what it writes there.
inline Failure standardOutputFailure() { return Failure("standard output", snr::messages::cannotBeWritten()); }

// The line snrmap prints for a failure that ended it, without the newline:
// "snrmap: PATH: reason", or "snrmap: reason" when it is about no path;
// program replaces "snrmap". Control characters in the path and the
// reason are shown escaped (snr::terminalText); a reason's own indented
// continuation lines stay lines.
std::string failureLine(const std::exception& error, Language language, const std::string& program = "snrmap");

// Writes text that was asked for (help, the version) to standard output:
// kExitDone, or kExitFailed with the failure on err when out cannot be
// written. program as for failureLine.
int printAskedFor(std::ostream& out, std::ostream& err, const std::string& text, const std::string& program = "snrmap");

// A line of a finding that is no failure: "snrmap: PATH: reason", escaped
// as a failure's.
std::string noticeLine(const std::string& path, const snr::messages::Text& reason, Language language);

// The line of a warning: "snrmap: PATH: warning: reason", escaped as
// snr::terminalText, always one line.
std::string warningLine(const std::string& path, const snr::messages::Text& reason, Language language);

}  // namespace cli
