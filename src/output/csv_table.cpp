// SPDX-License-Identifier: Apache-2.0
#include "csv_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <csv.h>

#include "common/file_io.h"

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
