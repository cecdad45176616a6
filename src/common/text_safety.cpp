// SPDX-License-Identifier: Apache-2.0
#include "text_safety.h"

#include <cstdint>

namespace snr {

namespace {

// The length of the well-formed UTF-8 sequence that begins at text[at]
// (the table of well-formed byte sequences of the Unicode standard), or 0
// when none begins there.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  // The lead byte fixes the length and, for a few leads, a narrower range for the second byte.
  // Leads 0xC0 and 0xC1 could only encode values below 0x80, so they end in the final branch with
  // stray continuation bytes.
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // the range of the second byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Callers keep at below text.size(), so the subtraction cannot wrap. This test must come before
  // byte(1) is read: E3 81 at the end of the text has 2 bytes left of 3 and gives 0.
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

// Writes the highest digit first and keeps leading zeros: 0x1b with 2 digits takes shift 4 for 1,
// then shift 0 for b.
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

std::string escaped(std::string_view text, bool keepIndentedLines) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequenceLength(text, at);
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (length == 0) {
      appendHex(out, "\\x", lead, 2);
      // Only the bad byte is passed over, so the next one is tested as a new start: E3 41 becomes
      // \xe3 followed by A.
      ++at;
      continue;
    }
    if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
      // For a line feed at the very end, substr starts at text.size(), which is allowed and gives
      // an empty view, so it is shown as \n.
      if (lead == '\n' && keepIndentedLines && text.substr(at + 1, 2) == "  ") {
        out += '\n';
      } else if (lead == '\n') {
        out += "\\n";
      } else if (lead == '\t') {
        out += "\\t";
      } else if (lead == '\r') {
        out += "\\r";
      } else {
        appendHex(out, "\\x", lead, 2);
      }
    } else if (length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0) {
      appendHex(out, "\\u", static_cast<std::uint8_t>(text[at + 1]), 4);  // a C1 control
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

// text with each byte outside a well-formed sequence replaced by what
// replace appends for it.
template <typename Replace>
std::string wellFormed(std::string_view text, Replace replace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequenceLength(text, at);
    if (length == 0) {
      replace(out, static_cast<std::uint8_t>(text[at]));
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace

std::string terminalText(std::string_view text) { return escaped(text, false); }

std::string terminalLines(std::string_view text) { return escaped(text, true); }

std::string validUtf8(std::string_view text) {
  // Works byte by byte, so a three-byte sequence cut to two bytes gives two replacement
  // characters.
  return wellFormed(text, [](std::string& out, std::uint8_t) { out += "\xEF\xBF\xBD"; });
}

std::string utf8OrLatin1(std::string_view text) {
  return wellFormed(text, [](std::string& out, std::uint8_t byte) {
    // Only bytes from 0x80 up arrive here, and each becomes a two-byte sequence: E9 gives C3 A9.
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
  });
}

// Empty text counts as valid.
bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace snr
