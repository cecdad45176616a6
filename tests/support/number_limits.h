// SPDX-License-Identifier: Apache-2.0
#pragma once

// Scale settings and reduction factors at the limits of a double, as a user
// can type them, with the message a start command must end with (empty: it
// ends normally). Both windows are run through the same table.
namespace test_support {

struct NumberLimitCase {
  const char* min;
  const char* step;
  const char* R;
  const char* error;
};

inline constexpr const char* kOverflow = "浮動小数点数のオーバーフロー";

inline constexpr NumberLimitCase kNumberLimitCases[] = {
    {"1e400", "20", "2", kOverflow},  // beyond a double: refused when read
    {"60", "1e400", "2", kOverflow},
    {"60", "20", "1e400", kOverflow},
    {"60", "1e308", "2", kOverflow},   // the top step of the band, 10 x 1e308
    {"1e308", "20", "2", kOverflow},   // fine for SNR, 100 x too much for g
    {"-1e308", "20", "2", kOverflow},  // the same below zero
    {"1e305", "1e304", "2", ""},
    {"1e-320", "1e-320", "2", ""},  // subnormal, silently
    {"60", "20", "1e308", ""},
    {"60", "20", "1e-320", ""},  // g about 1e162: large, still finite
    {"60", "20", "-1e308", "不正な浮動小数点数演算命令"},
    {"60", "20", "1e-400", "0 による浮動小数点数除算"},  // reads as zero
};

}  // namespace test_support
