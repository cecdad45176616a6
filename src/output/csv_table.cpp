// SPDX-License-Identifier: Apache-2.0
#include "csv_table.h"

#include <charconv>
#include <cmath>

#include <csv.h>

namespace output {

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  // libcsv quotes the whole field and doubles the quotes in it; it returns
  // the size it needs.
  std::string quoted(csv_write(nullptr, 0, text.data(), text.size()), '\0');
  quoted.resize(csv_write(quoted.data(), quoted.size(), text.data(), text.size()));
  return quoted;
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t k = 0; k < fields.size(); ++k) line += (k > 0 ? "," : "") + csvField(fields[k]);
  return line + "\n";
}

std::string csvNumber(double value) {
  if (std::isnan(value)) return "";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace output
