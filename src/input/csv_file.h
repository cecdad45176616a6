// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"

// CSV files as snrmap reads them (RFC 4180: fields separated by commas,
// quoted with " where they hold a comma, a quote or a line break), through
// libcsv: batch manifests, a node's rules, the summaries of a batch's runs.
// output/csv_table.h writes them.
namespace input {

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

// The rows of the CSV file at path; rows whose fields are all empty are left
// out, and so is a UTF-8 byte order mark at the start (spreadsheets write
// one). A pipe is read as a file is. Raises CsvError naming path, also for a
// folder.
std::vector<CsvRow> readCsvFile(const std::string& path);

// A CSV file whose first line names its columns, in any order: a batch
// manifest, a node's rules.
class CsvTable {
 public:
  struct Row {
    int line = 0;                     // where the row begins in the file, from 1
    std::vector<std::string> fields;  // one per column of the header, empty where the row left it out
  };

  const std::string& path() const { return path_; }
  const std::vector<std::string>& columns() const { return columns_; }  // in the file's order
  bool hasColumn(std::string_view name) const;
  const std::vector<Row>& rows() const { return rows_; }
  // The field of row in column name; empty when the file has no such column.
  const std::string& cell(const Row& row, std::string_view name) const;

 private:
  friend CsvTable readCsvTable(const std::string&, std::span<const std::string_view>, std::span<const std::string_view>,
                               const std::function<void(const CsvTable&, const Row&)>&);
  std::string path_;
  std::vector<std::string> columns_;
  std::vector<Row> rows_;
};

// Reads the table at path whose columns are among known (in the order a
// refusal lists them) and include each of required; eachRow, when given,
// checks each row as it is taken, in the file's order, and raises what it
// refuses. Raises CsvError as readCsvFile does, and for a file without a
// header line, an unknown column or one given twice ("PATH, line N"), a
// required column missing (PATH) and a row with more fields than the header
// has columns ("PATH, line N").
CsvTable readCsvTable(const std::string& path, std::span<const std::string_view> known,
                      std::span<const std::string_view> required,
                      const std::function<void(const CsvTable& table, const CsvTable::Row& row)>& eachRow = {});

}  // namespace input
