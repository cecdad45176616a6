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

#include "measure/methods.h"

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

// A run of three slices, one ROI, two maps: the snrMap's third slice and the
// gFactorMap over all slices hold the figures of the test.
measure::RunResult runWith(const RoiStatistics& snrSlice3, const RoiStatistics& gFactorAll) {
  measure::RunResult result;
  result.method = &measure::diffMapMethod();
  result.request.inputs = {"/data/a.dcm", "/data/b,c.dcm"};
  result.geometry = {256, 256, 3, std::nullopt};
  result.rois = {{"roi", {108, 100, 147, 139}}};
  for (const char* name : {"snrMap", "gFactorMap"}) {
    measure::MapResult map;
    for (const measure::MapDescription& description : result.method->maps) {
      if (std::string(description.name) == name) map.description = &description;
    }
    map.slices = {{RoiStatistics{}, RoiStatistics{}, RoiStatistics{}}};
    map.volume = {RoiStatistics{}};
    result.maps.push_back(std::move(map));
  }
  result.maps[0].slices[0][2] = snrSlice3;
  result.maps[1].volume[0] = gFactorAll;
  return result;
}

TEST(SummaryTest, CsvAndJsonCarryEveryNumberExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RoiStatistics rows[] = {
      {1600, 0.1, 1.0 / 3.0, -0.0, 2.0 / 3.0, 1e-300},
      {1, 123456789.123456789, nan, 5e-324, 1.7976931348623157e308, 70.71067811865476},
  };
  const measure::RunResult result = runWith(rows[0], rows[1]);
  const RunInfo run = runInfo(result, "1.3.0", "2026-12-15T09:30:00+09:00");

  const std::vector<std::string> lines = split(summaryCsv(result, run), '\n');
  ASSERT_EQ(lines.size(), 9u);  // the header, then each map's three slices and all of them
  EXPECT_EQ(lines[0], "map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time");
  // Index 2 is the third slice: slices are numbered from 1.
  const std::string lineOf[] = {lines[3], lines[8]};
  EXPECT_EQ(lineOf[0].substr(0, 32), "snrMap,3,108,100,147,139,1600,0.");
  EXPECT_EQ(lineOf[1].substr(0, 35), "gFactorMap,all,108,100,147,139,1,12");
  // What was measured closes every line; a comma in a path is quoted.
  EXPECT_EQ(lineOf[1].substr(lineOf[1].find(",diffmap,")),
            ",diffmap,,\"/data/a.dcm | /data/b,c.dcm\",,1.3.0,2026-12-15T09:30:00+09:00");
  const std::string json = summaryJson(result, run);
  for (std::size_t k = 0; k < 2; ++k) {
    const std::vector<std::string> fields = split(lineOf[k].substr(0, lineOf[k].find(",diffmap,")), ',');
    ASSERT_EQ(fields.size(), 12u);
    const RoiStatistics& s = rows[k];
    const double values[] = {s.mean, s.sd, s.min, s.median, s.max};
    const char* keys[] = {"mean", "sd", "min", "median", "max"};
    for (int f = 0; f < 5; ++f) {
      const std::string& text = fields[static_cast<std::size_t>(7 + f)];
      if (std::isnan(values[f])) {
        EXPECT_EQ(text, "nan");
        EXPECT_NE(json.find(std::string("\"") + keys[f] + "\": null"), std::string::npos);
        continue;
      }
      // The text reads back as the very same double, sign of zero included.
      const double back = std::strtod(text.c_str(), nullptr);
      EXPECT_EQ(std::memcmp(&back, &values[f], sizeof back), 0) << text;
      EXPECT_NE(json.find(std::string("\"") + keys[f] + "\": " + text), std::string::npos) << keys[f];
    }
  }
  EXPECT_TRUE(json.starts_with("{\"run\": {\"method\": \"diffmap\", \"r\": null, \"inputs\": [")) << json;
  EXPECT_NE(json.find("\"inputs\": [\"/data/a.dcm\", \"/data/b,c.dcm\"], \"inputs_pi\": []"), std::string::npos);
  EXPECT_NE(json.find("{\"map\": \"gFactorMap\", \"slice\": \"all\", \"r0\": 108, \"c0\": 100, \"r1\": 147, "
                      "\"c1\": 139, \"pixels\": 1,"),
            std::string::npos);
  EXPECT_NE(json.find("{\"map\": \"snrMap\", \"slice\": 3,"), std::string::npos);
}

}  // namespace
}  // namespace output
