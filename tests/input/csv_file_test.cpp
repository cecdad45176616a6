// SPDX-License-Identifier: Apache-2.0
#include "input/csv_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace input {
namespace {

constexpr std::string_view kKnown[] = {"name", "value", "note"};
constexpr std::string_view kRequired[] = {"name"};

// A table's header and rows as the reader takes them, or the refusal.
std::string readBack(const std::string& text) {
  const test_support::TempDir dir;
  const std::string path = dir.file("t.csv");
  std::ofstream(path) << text;
  std::string seen;
  try {
    const CsvTable table = readCsvTable(path, kKnown, kRequired, [&](const CsvTable& t, const CsvTable::Row& row) {
      seen += std::to_string(row.line) + ":" + t.cell(row, "name") + "=" + t.cell(row, "value") + ";";
      if (t.cell(row, "name") == "refused") throw CsvError("row " + std::to_string(row.line), {"no", "no"});
    });
    EXPECT_EQ(table.rows().size(), static_cast<std::size_t>(std::count(seen.begin(), seen.end(), ';')));
    return seen;
  } catch (const snr::Failure& error) {
    const std::size_t file = error.path().find("t.csv");
    const std::string where = file == std::string::npos ? " " + error.path() : error.path().substr(file + 5);
    return seen + "refused" + where + ": " + error.english();
  }
}

TEST(CsvTable, ColumnsInAnyOrderAndEachRowCheckedInTurn) {
  const struct {
    std::string text;
    std::string result;
  } cases[] = {
      {"value,name\r\n1,a\r\n\r\n  \n\"2,\n5\",b\n", "2:a=1;5:b=2,\n5;"},  // blank lines left out, lines counted
      {"name\na\n", "2:a=;"},                                              // a column the file lacks reads empty
      {"name,value\na\nb,2\n", "2:a=;3:b=2;"},                             // a short row's missing fields are empty
      {"", "refused: no header line"},
      {"name,colour\n", "refused, line 1: unknown column 'colour' (the columns are name, value, note)"},
      {"name,value,name\n", "refused, line 1: column 'name' is given twice"},
      {"value\n1\n", "refused: the header has no column 'name'"},
      // Row after row: the first that is refused ends the reading.
      {"name\na\nrefused\nc,d\n", "2:a=;3:refused=;refused row 3: no"},
      {"name\na\nb,2\n",
       "2:a=;refused, line 3: more fields than the header has columns (quote a ROI: \"r0,c0,r1,c1\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(readBack(c.text), c.result) << c.text;
}

}  // namespace
}  // namespace input
