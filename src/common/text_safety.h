// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// Text that comes from files (header fields, file and folder names) made
// safe for where it is shown: a terminal, or a document declared UTF-8.
namespace snr {

// text as it may be written to a terminal: every control character shown
// visibly, so that no text from a file can move the cursor, retitle the
// window, clear the screen or start a line that looks like a message of
// ours. Tab, line feed and carriage return become \t, \n and \r; the other
// C0 controls, DEL and every byte that is not part of well-formed UTF-8
// become \xNN (two lower-case hex digits); the C1 controls, well-formed
// UTF-8 for U+0080..U+009F, become \u0080..\u009f. Everything else, Japanese
// included, stays as it is; so does "\", which keeps the result the same
// when it is escaped again.
std::string terminalText(std::string_view text);

// As terminalText, but a line break stays a line break where it begins an
// indented line ("\n  "), the form of a message's own continuation lines;
// any other line feed is shown as \n. For a message formed by us around
// text that was escaped where it went in.
std::string terminalLines(std::string_view text);

// text as well-formed UTF-8: each byte that is not part of a well-formed
// UTF-8 sequence (stray continuation bytes, overlong forms, surrogates,
// values above U+10FFFF, sequences cut short) becomes U+FFFD, the
// replacement character. For JSON, HTML and the QA log, which must never
// hold invalid UTF-8.
std::string validUtf8(std::string_view text);

// Text of no declared character set read forgivingly: well-formed UTF-8
// stays as it is and every other byte is read as ISO 8859-1 (Latin-1), so
// that both UTF-8 and Latin-1 text come out right and the result is always
// well-formed UTF-8.
std::string utf8OrLatin1(std::string_view text);

// Whether text is well-formed UTF-8 throughout.
bool isValidUtf8(std::string_view text);

}  // namespace snr
