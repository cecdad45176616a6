// SPDX-License-Identifier: Apache-2.0
#include "output/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace output {
namespace {

// Checks the CSV and JSON forms of ROI statistics against the same two rows and one run
// description. The CSV is cut into lines and then into fields, and each finite number is parsed
// back, compared with the double it came from and looked up as the same text in the JSON. The
// splitter knows nothing of quotes and drops an empty last field, so a closing newline adds no
// line.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
  return fields;
}

TEST(SummaryTest, CsvAndJsonCarryEveryNumberExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values are hard ones to print: fractions with no exact binary form, negative zero, a NaN,
  // and doubles at both ends of the range.
  const std::vector<MapSummary> rows = {
      {"snrMap", 2, {108, 100, 147, 139}, {1600, 0.1, 1.0 / 3.0, -0.0, 2.0 / 3.0, 1e-300}},
      {"gFactorMap",
       -1,
       {0, 0, 0, 0},
       {1, 123456789.123456789, nan, 5e-324, 1.7976931348623157e308, 70.71067811865476}},
  };
  const RunInfo run{"diffmap", {"/data/a.dcm", "/data/b,c.dcm"}, {}, std::nullopt,
                    "1.3.0",   "2026-12-15T09:30:00+09:00"};

  const std::vector<std::string> lines = split(summaryCsv(rows, run), '\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time");
  // Index 2 is the third slice: slices are numbered from 1.
  EXPECT_EQ(lines[1].substr(0, 32), "snrMap,3,108,100,147,139,1600,0.");
  EXPECT_EQ(lines[2].substr(0, 25), "gFactorMap,all,0,0,0,0,1,");
  // What was measured closes every line; a comma in a path is quoted.
  EXPECT_EQ(lines[2].substr(lines[2].find(",diffmap,")),
            ",diffmap,,\"/data/a.dcm | /data/b,c.dcm\",,1.3.0,2026-12-15T09:30:00+09:00");
  const std::string json = summaryJson(rows, run);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Cut before the method, because the quoted path after it holds a comma that would split it in
    // two. What is left is 7 fields from map to pixels and 5 statistics, so statistic f sits at 7
    // + f: the median, f = 3, at 10.
    const std::vector<std::string> fields = split(lines[k + 1].substr(0, lines[k + 1].find(",diffmap,")), ',');
    ASSERT_EQ(fields.size(), 12u);
    const RoiStatistics& s = rows[k].stats;
    const double values[] = {s.mean, s.sd, s.min, s.median, s.max};
    const char* keys[] = {"mean", "sd", "min", "median", "max"};
    for (int f = 0; f < 5; ++f) {
      const std::string& text = fields[static_cast<std::size_t>(7 + f)];
      // JSON has no literal for NaN, so what the CSV writes as nan is null there.
      if (std::isnan(values[f])) {
        EXPECT_EQ(text, "nan");
        EXPECT_NE(json.find(std::string("\"") + keys[f] + "\": null"), std::string::npos);
        continue;
      }
      // The text reads back as the very same double, sign of zero included.
      const double back = std::strtod(text.c_str(), nullptr);
      // Bytes are compared because == takes -0.0 and 0.0 as equal.
      EXPECT_EQ(std::memcmp(&back, &values[f], sizeof back), 0) << text;
      EXPECT_NE(json.find(std::string("\"") + keys[f] + "\": " + text), std::string::npos) << keys[f];
    }
  }
  EXPECT_TRUE(json.starts_with("{\"run\": {\"method\": \"diffmap\", \"r\": null, \"inputs\": [")) << json;
  EXPECT_NE(json.find("\"inputs\": [\"/data/a.dcm\", \"/data/b,c.dcm\"], \"inputs_pi\": []"), std::string::npos);
  EXPECT_NE(json.find("{\"map\": \"gFactorMap\", \"slice\": \"all\", \"r0\": 0, \"c0\": 0, \"r1\": 0, \"c1\": 0, "
                      "\"pixels\": 1,"),
            std::string::npos);
  EXPECT_NE(json.find("{\"map\": \"snrMap\", \"slice\": 3,"), std::string::npos);
}

}  // namespace
}  // namespace output
