// SPDX-License-Identifier: Apache-2.0
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "common/errors.h"

namespace snr {
namespace {

// Blanks and tabs in front and blanks behind are skipped, a point needs digits on one side only,
// and leading zeros do not make a number octal: "007" is 7.
TEST(ParseNumberTest, AcceptsDecimalNumbers) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"60", 60.0},
      {"0.6", 0.6},
      {"-2", -2.0},
      {"+2", 2.0},
      {" 20 ", 20.0},
      {"\t5", 5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1.5E-2", 0.015},
      {"-1e+2", -100.0},
      {"00", 0.0},
      {"0.0", 0.0},
      {"007", 7.0},
      {"1e-400", 0.0},
      {"0.05", 0.05},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  // The comparison is exact: parsing must give the very double the compiler makes of the literal.
  // "1e-400" is too small for a double and becomes 0 without an error, unlike a number too large.
  for (const auto& c : cases) {
    EXPECT_EQ(parseNumber(c.text), c.value) << c.text;
  }
}

// A blank may follow a number, a line feed may not. The digit "１" is the full-width character,
// which is not taken for a 1.
TEST(ParseNumberTest, RejectsEverythingElseWithTheTextInTheMessage) {
  for (const char* text : {"",         " ",  "-",   "+",  ".",     "abc", "1,5", "0x10", "inf", "nan",
                           "Infinity", "1e", "1e+", "e5", "1.2.3", "--1", "1 2", "2a",   "１",  "0.6\n"}) {
    try {
      parseNumber(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const ConvertError& error) {
      // The error keeps the text as it was passed in; escaping belongs to what() alone.
      EXPECT_EQ(error.notANumber(), text);
      // The message shows the line feed escaped: it stays one line.
      const std::string shown = std::string(text) == "0.6\n" ? "0.6\\n" : text;
      EXPECT_EQ(std::string(error.what()), "'" + shown + "' は浮動小数点数ではありません");
    }
  }
}

TEST(ParseNumberTest, IgnoresTheUsersLocale) {
  // A locale with a decimal comma must not change what a text means.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
  EXPECT_EQ(parseNumber("0.25"), 0.25);
  EXPECT_THROW(parseNumber("0,25"), ConvertError);
  // setlocale acts on the whole process, so the C locale is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

// These texts are well-formed numbers, so they raise FloatError. A ConvertError would not be
// caught here and would fail the test.
TEST(ParseNumberTest, ANumberBeyondADoubleIsAnOverflow) {
  for (const char* text : {"1e309", "-1e400", "1e99999"}) {
    try {
      parseNumber(text);
      ADD_FAILURE() << text;
    } catch (const FloatError& error) {
      EXPECT_EQ(error.kind(), FloatError::Kind::Overflow) << text;
    }
  }
}

// Runs step and returns the kind of the FloatError it throws. When nothing is thrown, the Overflow
// returned is only a filler and could equal the expected kind; the recorded failure is what fails
// the test.
FloatError::Kind faultOf(auto step) {
  try {
    step();
  } catch (const FloatError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no fault raised";
  return FloatError::Kind::Overflow;
}

TEST(CheckedStepsTest, RaiseTheFaultOfTheOperation) {
  using Kind = FloatError::Kind;
  // Zero over zero is told apart from a nonzero number over zero, whatever the signs of the zeros.
  EXPECT_EQ(faultOf([] { checkedDiv(0.0L, 0.0L); }), Kind::InvalidOperation);
  EXPECT_EQ(faultOf([] { checkedDiv(-0.0L, 0.0L); }), Kind::InvalidOperation);
  EXPECT_EQ(faultOf([] { checkedDiv(3.0L, 0.0L); }), Kind::DivideByZero);
  EXPECT_EQ(faultOf([] { checkedDiv(-3.0L, -0.0L); }), Kind::DivideByZero);
  EXPECT_EQ(faultOf([] { checkedSqrt(-1e-300L); }), Kind::InvalidOperation);
  // 1e309 fits a long double with a wider exponent but not a double, which ends near 1.8e308, so
  // the fault arises at the store.
  EXPECT_EQ(faultOf([] { storeDouble(1e309L); }), Kind::Overflow);
  EXPECT_EQ(faultOf([] { storeDouble(-1e4000L); }), Kind::Overflow);
}

TEST(CheckedStepsTest, PassOrdinaryValuesThrough) {
  EXPECT_EQ(checkedDiv(12.0L, 4.0L), 3.0L);
  EXPECT_EQ(checkedSqrt(49.0L), 7.0L);
  // Negative zero is not below zero: its root is -0 and no fault.
  EXPECT_TRUE(std::signbit(checkedSqrt(-0.0L)));
  EXPECT_EQ(storeDouble(1e-4000L), 0.0);  // underflow is silent
  EXPECT_EQ(storeDouble(1.0L / 3.0L), 1.0 / 3.0);
}

// The integer part is taken modulo 65536 and read as a signed 16-bit number: 40000 - 65536 =
// -25536. Truncation and floor part only for negative fractions, as with -0.9, which gives 0 and
// -1. 1e300 is a multiple of 65536, so its low bits are 0.
TEST(Low16Test, KeepsTheLowBitsOfTheIntegerPart) {
  const struct {
    double value;
    int trunc;
    int floor;
  } cases[] = {
      {2.9, 2, 2},
      {-0.9, 0, -1},
      {-1.5, -1, -2},
      {32767.0, 32767, 32767},
      {32768.0, -32768, -32768},
      {40000.0, -25536, -25536},
      {65535.0, -1, -1},
      {65536.0, 0, 0},
      {-32769.0, 32767, 32767},
      {1e300, 0, 0},
      {-1e300, 0, 0},
      {4294967296.0 + 5.5, 5, 5},
      // On either side of 2^63, where the integer stops fitting 64 bits.
      {9223372036854774784.0, -1024, -1024},
      {-9223372036854774784.0, 1024, 1024},
      {9223372036854775808.0, 0, 0},
      {-9223372036854775808.0, 0, 0},
      {9223372036854777856.0, 2048, 2048},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(low16OfTrunc(c.value), c.trunc) << c.value;
    EXPECT_EQ(low16OfFloor(c.value), c.floor) << c.value;
  }
  EXPECT_EQ(low16(33000), -32536);
  EXPECT_EQ(low16(-100), -100);
}

TEST(FormatFixedTest, MatchesPrintfInTheCLocale) {
  EXPECT_EQ(formatFixed(2.0, 2), "2.00");
  EXPECT_EQ(formatFixed(12.3456, 2), "12.35");
  EXPECT_EQ(formatFixed(1.23456, 3), "1.235");
  EXPECT_EQ(formatFixed(240.0, 0), "240");
  EXPECT_EQ(formatFixed(-1.5, 2), "-1.50");
  EXPECT_EQ(formatFixed(0.125, 2), "0.12");  // exact binary tie rounds to even
  EXPECT_EQ(formatFixed(1e20, 0), "100000000000000000000");
}

}  // namespace
}  // namespace snr
