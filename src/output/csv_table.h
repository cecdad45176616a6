// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// CSV as snrmap reads and writes it (RFC 4180: fields separated by commas,
// quoted with " where they hold a comma, a quote or a line break).
namespace output {

// A CSV file that cannot be read or is not well formed; the message names
// the file and, where it can, the line.
class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CsvRow {
  int line = 0;  // where the row begins in the file, from 1
  std::vector<std::string> fields;
};

// The rows of the CSV file at path, read with libcsv; rows whose fields are
// all empty are left out, and so is a UTF-8 byte order mark at the start
// (spreadsheets write one). Raises CsvError naming path.
std::vector<CsvRow> readCsvFile(const std::string& path);

// text as one CSV field: as it stands, or quoted where it must be.
std::string csvField(std::string_view text);

// The shortest text that reads back as the same double; "" for NaN.
std::string csvNumber(double value);

}  // namespace output
