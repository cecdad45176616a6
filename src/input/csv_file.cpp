// SPDX-License-Identifier: Apache-2.0
#include "csv_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <csv.h>

#include "common/file_io.h"

namespace input {

namespace {

struct Reading {
  std::vector<CsvRow> rows;
  CsvRow current;
  int line = 1;        // the line the parser has reached
  int rowStart = 1;    // the line the current row began on
  bool begun = false;  // a row has begun and not yet ended
};

// A line the parser passes over: nothing but spaces, tabs and its line
// break. The row after it begins on a later line.
bool isBlank(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

void onField(void* data, std::size_t size, void* context) {
  auto& reading = *static_cast<Reading*>(context);
  if (reading.current.fields.empty()) reading.current.line = reading.rowStart;
  reading.current.fields.emplace_back(static_cast<const char*>(data), size);
}

void onRowEnd(int, void* context) {
  auto& reading = *static_cast<Reading*>(context);
  bool blank = true;
  for (const std::string& field : reading.current.fields) blank = blank && field.empty();
  if (!blank) reading.rows.push_back(std::move(reading.current));
  reading.current = {};
  reading.begun = false;
}

struct ParserFree {
  void operator()(csv_parser* parser) const {
    csv_free(parser);
    delete parser;
  }
};

// libcsv's words for what the parser met.
snr::messages::Text csvReason(csv_parser* parser) {
  return snr::messages::libraryWords(csv_strerror(csv_error(parser)));
}

}  // namespace

std::vector<CsvRow> readCsvFile(const std::string& path) {
  // A pipe is read as a file is (a manifest may come from a shell's
  // process substitution); a folder is refused by name.
  const snr::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw CsvError(path, snr::messages::systemWords(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw CsvError(path, snr::messages::systemWords(errno));
  if (S_ISDIR(info.st_mode)) throw CsvError(path, snr::messages::csvIsFolder());
  std::string text;
  char chunk[65536];
  while (true) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw CsvError(path, snr::messages::withWords(snr::messages::cannotBeRead(), std::strerror(errno)));
    if (got == 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  std::unique_ptr<csv_parser, ParserFree> parser(new csv_parser);
  // Strict: a quote inside an unquoted field, or text after a closing
  // quote, is an error rather than a guess; a quoted field left open at
  // the end is one too.
  if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
    throw CsvError(path, snr::messages::csvReaderUnavailable());
  }
  Reading reading;
  // Fed one line at a time, so that an error can name its line.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (!reading.begun && !isBlank(std::string_view(text).substr(start, end - start))) {
      reading.rowStart = reading.line;
      reading.begun = true;
    }
    if (csv_parse(parser.get(), text.data() + start, end - start, onField, onRowEnd, &reading) != end - start) {
      throw CsvError(snr::messages::atLine(path, reading.line), csvReason(parser.get()));
    }
    ++reading.line;
    start = end;
  }
  if (csv_fini(parser.get(), onField, onRowEnd, &reading) != 0) {
    throw CsvError(snr::messages::atLine(path, reading.rowStart), csvReason(parser.get()));
  }
  return std::move(reading.rows);
}

bool CsvTable::hasColumn(std::string_view name) const {
  return std::find(columns_.begin(), columns_.end(), name) != columns_.end();
}

const std::string& CsvTable::cell(const Row& row, std::string_view name) const {
  static const std::string kNone;
  const auto column = std::find(columns_.begin(), columns_.end(), name);
  return column == columns_.end() ? kNone : row.fields[static_cast<std::size_t>(column - columns_.begin())];
}

CsvTable readCsvTable(const std::string& path, std::span<const std::string_view> known,
                      std::span<const std::string_view> required,
                      const std::function<void(const CsvTable&, const CsvTable::Row&)>& eachRow) {
  std::vector<CsvRow> rows = readCsvFile(path);
  if (rows.empty()) throw CsvError(path, snr::messages::noHeaderLine());
  CsvTable table;
  table.path_ = path;
  const CsvRow& header = rows.front();
  std::string knownList;
  for (const std::string_view name : known) knownList += (knownList.empty() ? "" : ", ") + std::string(name);
  for (const std::string& name : header.fields) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      throw CsvError(snr::messages::atLine(path, header.line), snr::messages::unknownColumn(name, knownList));
    }
    if (table.hasColumn(name)) {
      throw CsvError(snr::messages::atLine(path, header.line), snr::messages::columnTwice(name));
    }
    table.columns_.push_back(name);
  }
  for (const std::string_view name : required) {
    if (!table.hasColumn(name)) throw CsvError(path, snr::messages::columnMissing(name));
  }
  for (std::size_t k = 1; k < rows.size(); ++k) {
    CsvRow& row = rows[k];
    if (row.fields.size() > table.columns_.size()) {
      throw CsvError(snr::messages::atLine(path, row.line), snr::messages::tooManyFields());
    }
    row.fields.resize(table.columns_.size());
    table.rows_.push_back({row.line, std::move(row.fields)});
    if (eachRow) eachRow(table, table.rows_.back());
  }
  return table;
}

}  // namespace input
