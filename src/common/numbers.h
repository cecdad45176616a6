// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "errors.h"

namespace snr {

// Reads a decimal number from an edit field's text: optional sign, digits with
// an optional decimal point, an optional exponent, blanks around it allowed.
// Independent of the user's locale. "inf", "nan", hexadecimal, commas, a lone
// sign and empty text are not numbers: they raise ConvertError. A number
// beyond the range of a double raises FloatError::Overflow; one too small for
// it becomes zero or subnormal silently.
double parseNumber(const std::string& text);

// Checked floating-point steps. Every step that could let NaN or infinity
// into a Map goes through one of these; they raise the FloatError of the
// fault instead.

// Raises the FloatError of the given kind.
[[noreturn]] void raiseFloatFault(FloatError::Kind kind);

// num / den: 0 / 0 is an invalid operation, any other value over zero a
// division by zero.
inline long double checkedDiv(long double num, long double den) {
  if (den == 0.0L) raiseFloatFault(num == 0.0L ? FloatError::Kind::InvalidOperation : FloatError::Kind::DivideByZero);
  const long double quotient = num / den;
  if (__builtin_isinf(quotient)) raiseFloatFault(FloatError::Kind::Overflow);
  return quotient;
}

// Square root; a negative argument is an invalid operation. The root of -0 is
// -0, as in IEEE arithmetic.
inline long double checkedSqrt(long double x) {
  if (x < 0.0L) raiseFloatFault(FloatError::Kind::InvalidOperation);
  return __builtin_sqrtl(x);
}

// Rounds an extended-precision result to the double that is stored; a value
// beyond the range of a double is an overflow.
inline double storeDouble(long double x) {
  if (__builtin_isnan(x)) raiseFloatFault(FloatError::Kind::InvalidOperation);
  const double stored = static_cast<double>(x);
  if (__builtin_isinf(stored)) raiseFloatFault(FloatError::Kind::Overflow);
  return stored;
}

// The low 16 bits, read as a signed 16-bit number, of the integer part of x
// (truncated toward zero). Exact for every finite x, however large.
std::int16_t low16OfTrunc(double x);

// The same for Floor(x) (rounded toward minus infinity).
std::int16_t low16OfFloor(double x);

// Keeps the low 16 bits of an integer, as every assignment to a 16-bit
// window value does.
inline std::int16_t low16(std::int64_t n) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(n) & 0xFFFFu));
}

// "%.0f", "%.2f", "%.3f" of a value, always with "." as the decimal point. A
// value formed in extended precision is formatted as it stands.
std::string formatFixed(double value, int decimals);
std::string formatFixed(long double value, int decimals);

}  // namespace snr
