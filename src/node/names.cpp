// SPDX-License-Identifier: Apache-2.0
#include "names.h"

#include <cstddef>

namespace node {

namespace {

// Turns free header text into pieces of a folder path. safeName trims spaces and then advances by
// the lengths characterLength reports, so that the cut at this limit falls between characters.
// folderDate only rearranges eight digits. Unusable text yields the caller's fallback or a fixed
// word instead of an error.
constexpr std::size_t kMaxNameBytes = 64;

// The length of the well-formed UTF-8 character at text[at], 0 when it is
// not one.
std::size_t characterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 could only start overlong forms, and leads above 0xf4 lie beyond Unicode, so
  // both end in the 0 case.
  if (lead >= 0xc2 && lead <= 0xdf)
    length = 2;
  else if (lead >= 0xe0 && lead <= 0xef)
    length = 3;
  else if (lead >= 0xf0 && lead <= 0xf4)
    length = 4;
  else
    return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xc0) != 0x80) return 0;
  }
  // Overlong forms and surrogates.
  if (lead == 0xe0 && byte(at + 1) < 0xa0) return 0;
  if (lead == 0xed && byte(at + 1) >= 0xa0) return 0;
  if (lead == 0xf0 && byte(at + 1) < 0x90) return 0;
  // 0xf4 followed by 0x90 or more would pass U+10FFFF, the last code point.
  if (lead == 0xf4 && byte(at + 1) >= 0x90) return 0;
  return length;
}

}  // namespace

std::string safeName(std::string_view text, std::string_view fallback) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string name;
  bool anyKept = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = characterLength(text, at);
    std::string piece;
    if (length == 0) {
      piece = "_";
      at += 1;
    } else {
      piece = std::string(text.substr(at, length));
      at += length;
      const unsigned char ch = static_cast<unsigned char>(piece.front());
      if (length == 1 && (ch < 0x20 || ch == 0x7f || ch == '/' || ch == '\\')) piece = "_";
      // Only the first piece is tested: ".." becomes "_." while "a.b" stays as it is.
      if (name.empty() && piece == ".") piece = "_";
    }
    // Ends the name at the first piece that does not fit: with 63 bytes held, a two-byte character
    // stops the loop.
    if (name.size() + piece.size() > kMaxNameBytes) break;
    // An underscore from the text itself counts as replaced too, so "__" gives the fallback.
    if (piece != "_") anyKept = true;
    name += piece;
  }
  if (!anyKept) return std::string(fallback);
  return name;
}

std::string folderDate(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Only length and digits are checked, not the calendar: "20241399" becomes "2024-13-99".
  if (text.size() != 8) return "undated";
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return "undated";
  }
  return std::string(text.substr(0, 4)) + "-" + std::string(text.substr(4, 2)) + "-" + std::string(text.substr(6, 2));
}

}  // namespace node
