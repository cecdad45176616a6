// SPDX-License-Identifier: Apache-2.0
// Text to number. For any text, parseNumber returns a finite double or raises
// ConvertError (quoting the text as it stands) or FloatError::Overflow,
// nothing else. What it accepts must be a decimal number with blanks around
// it, and its value must be the one the standard library's locale-free
// conversion gives.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text_safety.h"

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits], as a small
// automaton written apart from the parser it checks.
bool isDecimal(std::string_view body) {
  enum State { Start, Sign, Int, Point, PointFirst, Frac, Exp, ExpSign, ExpDigits, Bad };
  State state = Start;
  for (const char ch : body) {
    const bool digit = ch >= '0' && ch <= '9';
    const bool sign = ch == '+' || ch == '-';
    const bool e = ch == 'e' || ch == 'E';
    switch (state) {
      case Start:
        state = sign ? Sign : digit ? Int : ch == '.' ? PointFirst : Bad;
        break;
      case Sign:
        state = digit ? Int : ch == '.' ? PointFirst : Bad;
        break;
      case Int:
        state = digit ? Int : ch == '.' ? Point : e ? Exp : Bad;
        break;
      case Point:
        state = digit ? Frac : e ? Exp : Bad;
        break;
      case PointFirst:
        state = digit ? Frac : Bad;
        break;
      case Frac:
        state = digit ? Frac : e ? Exp : Bad;
        break;
      case Exp:
        state = sign ? ExpSign : digit ? ExpDigits : Bad;
        break;
      case ExpSign:
        state = digit ? ExpDigits : Bad;
        break;
      case ExpDigits:
        state = digit ? ExpDigits : Bad;
        break;
      case Bad:
        return false;
    }
  }
  return state == Int || state == Point || state == Frac || state == ExpDigits;
}

// The standard library's conversion of the body; it takes no leading '+'.
std::from_chars_result reference(std::string_view body, double& value) {
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  return std::from_chars(body.data(), body.data() + body.size(), value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string_view body = trimmed(text);
  double expected = 0.0;
  try {
    const double value = snr::parseNumber(text);
    if (!std::isfinite(value) || !isDecimal(body)) std::abort();
    const std::from_chars_result ref = reference(body, expected);
    if (ref.ptr != body.data() + body.size()) std::abort();
    if (ref.ec == std::errc()) {
      if (value != expected || std::signbit(value) != std::signbit(expected)) std::abort();
    } else if (std::fabs(value) >= std::numeric_limits<double>::min()) {
      // Out of range for the reference and accepted: only an underflow.
      std::abort();
    }
  } catch (const snr::ConvertError& error) {
    if (error.notANumber() != text || isDecimal(body)) std::abort();
    // The text is quoted with its control characters and stray bytes
    // escaped, a zero byte among them.
    if (std::string(error.what()) != "'" + snr::terminalText(text) + "' は浮動小数点数ではありません") std::abort();
  } catch (const snr::FloatError& error) {
    if (error.kind() != snr::FloatError::Kind::Overflow || !isDecimal(body)) std::abort();
    if (reference(body, expected).ec != std::errc::result_out_of_range) std::abort();
    if (std::string(error.what()) != "浮動小数点数のオーバーフロー") std::abort();
  }
  return 0;
}
