// SPDX-License-Identifier: Apache-2.0
#include "csv_table.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include <csv.h>

namespace output {

namespace {

struct Reading {
  std::vector<CsvRow> rows;
  CsvRow current;
  int line = 1;      // the line the parser has reached
  int rowStart = 1;  // the line the current row began on
};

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
  // Called at the line break that ends the line being fed.
  reading.rowStart = reading.line + 1;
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
  std::ifstream file(path, std::ios::binary);
  if (!file) throw CsvError(path, snr::messages::systemWords(errno));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw CsvError(path, snr::messages::cannotBeRead());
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

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

std::string csvNumber(double value) {
  if (std::isnan(value)) return "";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace output
