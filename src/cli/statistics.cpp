// SPDX-License-Identifier: Apache-2.0
#include "statistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cli {

// Reduces a region of a map to its count, mean, deviation and order statistics, and turns rows of
// such figures into CSV or JSON text. The region is first copied out of the flat volume, because
// the median step reorders the cells and the caller's values must stay in place. The two writers
// do no statistics: they take finished rows, share one number format, and differ in how they quote
// text and mark a NaN. Nothing is kept between calls.
RoiStatistics roiStatistics(std::span<const double> values, const Shape& shape, const Roi& roi, int slice) {
  const int firstSlice = slice < 0 ? 0 : slice;
  const int lastSlice = slice < 0 ? shape.slices - 1 : slice;
  const auto planeCells = static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.columns);
  std::vector<double> cells;
  cells.reserve(static_cast<std::size_t>(lastSlice - firstSlice + 1) *
                static_cast<std::size_t>(roi.lastRow - roi.firstRow + 1) *
                static_cast<std::size_t>(roi.lastColumn - roi.firstColumn + 1));
  for (int s = firstSlice; s <= lastSlice; ++s) {
    for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
      // Offset of the row in the flat volume, worked out in size_t so that a large volume does not
      // overflow int. With planes of 256 x 256, slice 1 and row 2 start at 65536 + 512 = 66048.
      const double* row = values.data() + static_cast<std::size_t>(s) * planeCells +
                          static_cast<std::size_t>(r) * static_cast<std::size_t>(shape.columns);
      // The last column is inclusive and insert takes an end past the last cell, hence the + 1.
      cells.insert(cells.end(), row + roi.firstColumn, row + roi.lastColumn + 1);
    }
  }

  RoiStatistics stats;
  stats.pixels = static_cast<std::int64_t>(cells.size());
  const auto n = static_cast<long double>(cells.size());
  long double sum = 0.0L;
  for (const double value : cells) sum += value;
  const long double mean = sum / n;
  long double squares = 0.0L;
  // A second pass, since the deviations are taken from the finished mean.
  for (const double value : cells) squares += (value - mean) * (value - mean);
  stats.mean = static_cast<double>(mean);
  stats.sd =
      cells.size() > 1 ? static_cast<double>(std::sqrt(squares / (n - 1))) : std::numeric_limits<double>::quiet_NaN();

  // The median by selection, not a full sort: the upper middle value, then
  // for an even count the largest of the values below it.
  const auto [least, most] = std::minmax_element(cells.begin(), cells.end());
  // The ROI must hold at least one cell: the iterators are read here without a check for an empty
  // range.
  stats.min = *least;
  stats.max = *most;
  // For 4, 1, 3, 2 the middle index is 2: selection puts 3 there, the largest value before it is
  // 2, and the median is 2.5.
  const std::size_t middle = cells.size() / 2;
  std::nth_element(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(middle), cells.end());
  const double upper = cells[middle];
  if (cells.size() % 2 == 1) {
    stats.median = upper;
  } else {
    // Selection leaves the values before the middle no greater than it but in no set order, so the
    // lower middle value has to be searched for.
    const double lower = *std::max_element(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(middle));
    stats.median = static_cast<double>((static_cast<long double>(lower) + upper) / 2);
  }
  return stats;
}

namespace {

// The shortest text that reads back as the same double; NaN as nanText.
std::string numberText(double value, const char* nanText) {
  if (std::isnan(value)) return nanText;
  char buffer[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
  // to_chars writes no closing null; result.ptr marks the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Quotes a field only when it needs it, doubling the quotes inside: a"b becomes "a""b".
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + '"';
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? " | " : "") + parts[i];
  return text;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += ch;  // UTF-8 passes as it stands
    }
  }
  return out + '"';
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + jsonString(items[i]);
  return out + "]";
}

// For the CSV only; the JSON writer needs quotes around "all" but not around a number.
std::string sliceText(int slice) { return slice < 0 ? "all" : std::to_string(slice); }

}  // namespace

std::string summaryCsv(const std::vector<MapSummary>& rows, const RunInfo& run) {
  std::string csv = "map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time\n";
  const std::string r = run.r ? numberText(*run.r, "nan") : std::string();
  // The same for every row, so built once. The inputs are joined before quoting, which keeps a
  // list in one field; method, version and time go in unquoted and must hold no comma, quote or
  // line break.
  const std::string runFields = run.method + ',' + r + ',' + csvField(joined(run.inputs)) + ',' +
                                csvField(joined(run.inputsPI)) + ',' + run.version + ',' + run.time;
  for (const MapSummary& row : rows) {
    const RoiStatistics& s = row.stats;
    csv += row.name + ',' + sliceText(row.slice) + ',' + std::to_string(row.roi.firstRow) + ',' +
           std::to_string(row.roi.firstColumn) + ',' + std::to_string(row.roi.lastRow) + ',' +
           std::to_string(row.roi.lastColumn) + ',' + std::to_string(s.pixels) + ',' + numberText(s.mean, "nan") +
           ',' + numberText(s.sd, "nan") + ',' + numberText(s.min, "nan") + ',' + numberText(s.median, "nan") + ',' +
           numberText(s.max, "nan") + ',' + runFields + '\n';
  }
  return csv;
}

std::string summaryJson(const std::vector<MapSummary>& rows, const RunInfo& run) {
  std::string json = "{\"run\": {\"method\": " + jsonString(run.method) + ", \"r\": " +
                     (run.r ? numberText(*run.r, "null") : std::string("null")) + ", \"inputs\": " + jsonList(run.inputs) +
                     ", \"inputs_pi\": " + jsonList(run.inputsPI) + ", \"version\": " + jsonString(run.version) +
                     ", \"time\": " + jsonString(run.time) + "},\n\"maps\": [\n";
  // The index is needed to leave the comma off the last row; without rows the array is empty and
  // still valid.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const MapSummary& row = rows[k];
    const RoiStatistics& s = row.stats;
    // Map names are identifiers: nothing in them needs escaping.
    json += "  {\"map\": \"" + row.name + "\", \"slice\": " +
            (row.slice < 0 ? std::string("\"all\"") : std::to_string(row.slice)) +
            ", \"r0\": " + std::to_string(row.roi.firstRow) + ", \"c0\": " + std::to_string(row.roi.firstColumn) +
            ", \"r1\": " + std::to_string(row.roi.lastRow) + ", \"c1\": " + std::to_string(row.roi.lastColumn) +
            ", \"pixels\": " + std::to_string(s.pixels) + ", \"mean\": " + numberText(s.mean, "null") +
            ", \"sd\": " + numberText(s.sd, "null") + ", \"min\": " + numberText(s.min, "null") +
            ", \"median\": " + numberText(s.median, "null") + ", \"max\": " + numberText(s.max, "null") + "}" +
            (k + 1 < rows.size() ? ",\n" : "\n");
  }
  json += "]}\n";
  return json;
}

}  // namespace cli
