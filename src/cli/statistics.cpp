// SPDX-License-Identifier: Apache-2.0
#include "statistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cli {

RoiStatistics roiStatistics(const snr::Map& values, const Roi& roi) {
  std::vector<double> cells;
  cells.reserve(static_cast<std::size_t>(roi.lastRow - roi.firstRow + 1) *
                static_cast<std::size_t>(roi.lastColumn - roi.firstColumn + 1));
  for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
    for (int c = roi.firstColumn; c <= roi.lastColumn; ++c) cells.push_back(values[r][c]);
  }

  RoiStatistics stats;
  stats.pixels = static_cast<std::int64_t>(cells.size());
  const auto n = static_cast<long double>(cells.size());
  long double sum = 0.0L;
  for (const double value : cells) sum += value;
  const long double mean = sum / n;
  long double squares = 0.0L;
  for (const double value : cells) squares += (value - mean) * (value - mean);
  stats.mean = static_cast<double>(mean);
  stats.sd =
      cells.size() > 1 ? static_cast<double>(std::sqrt(squares / (n - 1))) : std::numeric_limits<double>::quiet_NaN();

  std::sort(cells.begin(), cells.end());
  stats.min = cells.front();
  stats.max = cells.back();
  const std::size_t middle = cells.size() / 2;
  stats.median = cells.size() % 2 == 1
                     ? cells[middle]
                     : static_cast<double>((static_cast<long double>(cells[middle - 1]) + cells[middle]) / 2);
  return stats;
}

namespace {

// The shortest text that reads back as the same double; NaN as nanText.
std::string numberText(double value, const char* nanText) {
  if (std::isnan(value)) return nanText;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string summaryCsv(const std::vector<MapSummary>& rows) {
  std::string csv = "map,r0,c0,r1,c1,pixels,mean,sd,min,median,max\n";
  for (const MapSummary& row : rows) {
    const RoiStatistics& s = row.stats;
    csv += row.name + ',' + std::to_string(row.roi.firstRow) + ',' + std::to_string(row.roi.firstColumn) + ',' +
           std::to_string(row.roi.lastRow) + ',' + std::to_string(row.roi.lastColumn) + ',' + std::to_string(s.pixels) +
           ',' + numberText(s.mean, "nan") + ',' + numberText(s.sd, "nan") + ',' + numberText(s.min, "nan") + ',' +
           numberText(s.median, "nan") + ',' + numberText(s.max, "nan") + '\n';
  }
  return csv;
}

std::string summaryJson(const std::vector<MapSummary>& rows) {
  std::string json = "{\"maps\": [\n";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const MapSummary& row = rows[k];
    const RoiStatistics& s = row.stats;
    // Map names are identifiers: nothing in them needs escaping.
    json += "  {\"map\": \"" + row.name + "\", \"r0\": " + std::to_string(row.roi.firstRow) +
            ", \"c0\": " + std::to_string(row.roi.firstColumn) + ", \"r1\": " + std::to_string(row.roi.lastRow) +
            ", \"c1\": " + std::to_string(row.roi.lastColumn) + ", \"pixels\": " + std::to_string(s.pixels) +
            ", \"mean\": " + numberText(s.mean, "null") + ", \"sd\": " + numberText(s.sd, "null") +
            ", \"min\": " + numberText(s.min, "null") + ", \"median\": " + numberText(s.median, "null") +
            ", \"max\": " + numberText(s.max, "null") + "}" + (k + 1 < rows.size() ? ",\n" : "\n");
  }
  json += "]}\n";
  return json;
}

}  // namespace cli
