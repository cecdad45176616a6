// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Text for the HTML pages snrmap writes.
namespace qa {

// text with &, <, >, " and ' replaced by their character references, for
// element content and quoted attribute values alike. Header fields of DICOM
// files and paths are text from outside and always pass through here: the
// result is well-formed UTF-8, each byte that is not part of well-formed
// UTF-8 and each control character but tab and line breaks written as
// U+FFFD.
std::string escapeHtml(std::string_view text);

// The bytes in base64 (RFC 4648, with padding), for data: URLs.
std::string base64(const std::vector<std::uint8_t>& bytes);

// A number for people to read: four significant digits (2.345, 51.03,
// 1234), scientific notation outside 0.001..99999, "—" for NaN and
// "∞"/"−∞" for infinities.
std::string formatNumber(double value, int significantDigits = 4);

// A number in its shortest form up to six significant digits (2, 0.25,
// 1.5e+06), for axis ticks and settings such as R.
std::string formatShort(double value);

// A moment as local time with its offset, ISO 8601:
// 2026-12-15T09:30:00+09:00.
std::string localTimeText(std::time_t moment);

// A DICOM date (YYYYMMDD) and time (HHMMSS.FFFFFF, or part of it) as
// "YYYY-MM-DD HH:MM:SS"; text that is not in these forms is returned as it
// stands, and an empty date gives "".
std::string formatDicomDateTime(const std::string& date, const std::string& time);

}  // namespace qa
