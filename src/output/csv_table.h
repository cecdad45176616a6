// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"

// CSV as snrmap reads and writes it (RFC 4180: fields separated by commas,
// quoted with " where they hold a comma, a quote or a line break).
namespace output {

// A CSV file that cannot be read or is not well formed; its path is the
// file's and, where it can be told, the line's: "PATH, line N".
class CsvError : public snr::Failure {
 public:
  CsvError(const std::string& where, const snr::messages::Text& reason) : snr::Failure(where, reason) {}
};

struct CsvRow {
  int line = 0;  // where the row begins in the file, from 1
  std::vector<std::string> fields;
};

// The rows of the CSV file at path, read with libcsv; rows whose fields are
// all empty are left out, and so is a UTF-8 byte order mark at the start
// (spreadsheets write one). Raises CsvError naming path, also for a folder.
std::vector<CsvRow> readCsvFile(const std::string& path);

// text as one CSV field: as it stands, or quoted by libcsv where it must be.
std::string csvField(std::string_view text);

// The fields as one CSV record, each as csvField gives it, ending in "\n";
// readCsvFile reads them back as they were.
std::string csvLine(const std::vector<std::string>& fields);

// The shortest text that reads back as the same double; "" for NaN.
std::string csvNumber(double value);

}  // namespace output
