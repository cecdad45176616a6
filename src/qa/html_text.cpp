// SPDX-License-Identifier: Apache-2.0
#include "html_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text_safety.h"

namespace qa {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string escapeHtml(std::string_view text) {
  // Made well-formed before the loop, so that 0xC2 below is sure to start a two-byte character and
  // multi-byte characters can be copied one byte at a time.
  const std::string valid = snr::validUtf8(text);
  std::string escaped;
  escaped.reserve(valid.size());
  for (std::size_t k = 0; k < valid.size(); ++k) {
    const char ch = valid[k];
    const auto byte = static_cast<unsigned char>(ch);
    // Controls have no place in a page: each shows as U+FFFD.
    if ((byte < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || byte == 0x7F) {
      escaped += kReplacement;
      continue;
    }
    // The C1 controls, C2 80 to C2 9F. C2 A0, the no-break space, is not one of them and passes.
    if (byte == 0xC2 && k + 1 < valid.size() && static_cast<unsigned char>(valid[k + 1]) < 0xA0) {
      escaped += kReplacement;
      // Skips the second byte as well; left alone it would be copied without its lead byte and
      // make the page malformed UTF-8.
      ++k;
      continue;
    }
    switch (ch) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += ch;
    }
  }
  return escaped;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four characters for each group of three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t k = 0;
  for (; k + 3 <= bytes.size(); k += 3) {
    const unsigned group = (unsigned{bytes[k]} << 16) | (unsigned{bytes[k + 1]} << 8) | bytes[k + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[(group >> shift) & 63];
  }
  // One or two bytes may remain. The single byte 0x4D gives the digits 19 and 16, so "TQ==" with
  // the padding; two bytes give three digits and one "=".
  const std::size_t left = bytes.size() - k;
  if (left > 0) {
    const unsigned group = (unsigned{bytes[k]} << 16) | (left == 2 ? unsigned{bytes[k + 1]} << 8 : 0u);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left == 2 ? kDigits[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string formatNumber(double value, int significantDigits) {
  if (std::isnan(value)) return "—";
  if (std::isinf(value)) return value > 0 ? "∞" : "−∞";
  char text[64];
  const double magnitude = std::fabs(value);
  // Handled ahead of the next test, which would print zero as 0.000e+00.
  if (value == 0) return "0";
  if (magnitude < 1e-3 || magnitude >= 1e5) {
    // The precision of %e counts only digits after the point, hence one fewer: 123456 with four
    // digits gives 1.235e+05.
    std::snprintf(text, sizeof text, "%.*e", significantDigits - 1, value);
    return text;
  }
  // Digits after the point so that the first significant digit counts as
  // one of them; rounding may carry into a new leading digit (9.9996 ->
  // 10.000), which then shows one digit more than asked: harmless.
  const int leading = static_cast<int>(std::floor(std::log10(magnitude)));
  // 51.03 has leading 1, so 4 - 1 - 1 = 2 decimals; 0.002345 has leading -3, so 6. For 12345 the
  // result would be -1, which is raised to 0, and all five digits are shown.
  const int decimals = std::max(0, significantDigits - 1 - leading);
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string formatShort(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string localTimeText(std::time_t moment) {
  std::tm local{};
  ::localtime_r(&moment, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime writes the offset as +0900.
  std::string iso = text;
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

namespace {

// A range that runs past the end of the text counts as not digits, so callers may ask about
// positions the text does not have, and substr is reached only for positions that exist.
bool allDigits(const std::string& text, std::size_t from, std::size_t count) {
  if (text.size() < from + count) return false;
  for (std::size_t k = from; k < from + count; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

}  // namespace

std::string formatDicomDateTime(const std::string& date, const std::string& time) {
  if (date.empty()) return "";
  if (date.size() != 8 || !allDigits(date, 0, 8)) return time.empty() ? date : date + " " + time;
  std::string text = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  if (time.empty()) return text;
  if (!allDigits(time, 0, 2)) return text + " " + time;
  text += " " + time.substr(0, 2);
  // Adds minutes and then seconds, stopping at the first pair that is missing or not digits:
  // "0930" gives "09:30", and "093015.25" gives "09:30:15" without the fraction.
  for (std::size_t from = 2; from <= 4 && allDigits(time, from, 2); from += 2) text += ":" + time.substr(from, 2);
  return text;
}

}  // namespace qa
