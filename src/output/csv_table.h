// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>
#include <vector>

// CSV as snrmap writes it (RFC 4180: fields separated by commas, quoted
// with " where they hold a comma, a quote or a line break), through libcsv;
// input/csv_file.h reads it.
namespace output {

// text as one CSV field: as it stands, or quoted by libcsv where it must be.
std::string csvField(std::string_view text);

// The fields as one CSV record, each as csvField gives it, ending in "\n";
// input::readCsvFile reads them back as they were.
std::string csvLine(const std::vector<std::string>& fields);

// The shortest text that reads back as the same double; "" for NaN.
std::string csvNumber(double value);

}  // namespace output
