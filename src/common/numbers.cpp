// SPDX-License-Identifier: Apache-2.0
#include "numbers.h"

#include <locale.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "errors.h"

namespace snr {

namespace {

// Turns decimal text into doubles and formats values back, independent of the user's locale, and
// reduces doubles to signed 16-bit values. parseNumber trims blanks, has isDecimalNumber check the
// grammar, and only then lets strtod_l convert. The 16-bit functions differ just in how they round
// before sharing low16OfInteger. Bad text leaves as ConvertError, overflow as FloatError.
bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// True when body is [sign] (digits [. digits*] | . digits) [(e|E) [sign] digits].
bool isDecimalNumber(const std::string& body) {
  std::size_t i = 0;
  const std::size_t n = body.size();
  if (i < n && (body[i] == '+' || body[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && isDigit(body[i])) ++i, ++digits;
  if (i < n && body[i] == '.') {
    ++i;
    while (i < n && isDigit(body[i])) ++i, ++digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
  if (digits == 0) return false;
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < n && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < n && isDigit(body[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // Anything left over refuses the text: "0x10" stops at the x, "1,5" at the comma.
  return i == n;
}

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

double parseNumber(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && isBlank(text[first])) ++first;
  while (last > first && isBlank(text[last - 1])) --last;
  const std::string body = text.substr(first, last - first);
  if (!isDecimalNumber(body)) throw ConvertError(text);

  // strtod_l sets errno only on a fault, so an old ERANGE must be cleared first.
  errno = 0;
  char* end = nullptr;
  const double value = strtod_l(body.c_str(), &end, cLocale());
  if (end != body.c_str() + body.size()) throw ConvertError(text);
  // ERANGE can also mean underflow; the infinity test raises for "1e400" but lets "1e-400"
  // through.
  if (errno == ERANGE && std::isinf(value)) throw FloatError(FloatError::Kind::Overflow);
  return value;
}

void raiseFloatFault(FloatError::Kind kind) { throw FloatError(kind); }

namespace {

std::int16_t low16OfInteger(double integral) {
  // An integer within 64 bits: its low 16 bits are the residue, as they
  // are of every two's complement value. The check fails for NaN.
  constexpr double kBeyond64Bits = 9223372036854775808.0;  // 2^63
  if (std::fabs(integral) < kBeyond64Bits) return low16(static_cast<std::int64_t>(integral));
  // fmod is exact, so this is the true residue even where the integer does
  // not fit any integer type.
  double residue = std::fmod(integral, 65536.0);
  if (residue < 0) residue += 65536.0;
  return low16(static_cast<std::int64_t>(residue));
}

}  // namespace

std::int16_t low16OfTrunc(double x) { return low16OfInteger(std::trunc(x)); }

std::int16_t low16OfFloor(double x) { return low16OfInteger(std::floor(x)); }

std::string formatFixed(double value, int decimals) { return formatFixed(static_cast<long double>(value), decimals); }

std::string formatFixed(long double value, int decimals) {
  char buffer[5000];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

}  // namespace snr
