// SPDX-License-Identifier: Apache-2.0
#include "output/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "layers.h"

namespace cli {
namespace {

TEST(StatisticsTest, RegionsAgainstHandWorkedValues) {
  snr::Map map = test_support::constantMap(0.5);
  map[10][20] = 1;  // a 2 x 2 region: 1 2 / 3 4
  map[10][21] = 2;
  map[11][20] = 3;
  map[11][21] = 4;
  map[50][7] = -1;  // a row of three: -1 7 3
  map[50][8] = 7;
  map[50][9] = 3;

  const struct {
    Roi roi;
    RoiStatistics expected;
  } cases[] = {
      {{10, 20, 11, 21}, {4, 2.5, std::sqrt(5.0 / 3.0), 1, 2.5, 4}},
      {{50, 7, 50, 9}, {3, 3, 4, -1, 3, 7}},
      {{0, 0, 5, 5}, {36, 0.5, 0, 0.5, 0.5, 0.5}},
      {{10, 21, 11, 22}, {4, 1.75, std::sqrt(2.75), 0.5, 1.25, 4}},  // 2, 0.5, 4, 0.5
  };
  // The span starts at row 0 and runs through all 256 x 256 cells, so it relies on the rows lying
  // back to back: map[10][20] is values[10 * 256 + 20], or values[2580].
  const std::span<const double> values(map[0].data(), 65536);
  const Shape plane{256, 256, 1};
  for (const auto& c : cases) {
    const RoiStatistics s = roiStatistics(values, plane, c.roi, 0);
    EXPECT_EQ(s.pixels, c.expected.pixels);
    // Mean and sd come from rounded arithmetic, so they get a few units of tolerance in the last
    // place; the other figures must match exactly.
    EXPECT_DOUBLE_EQ(s.mean, c.expected.mean);
    EXPECT_DOUBLE_EQ(s.sd, c.expected.sd);
    EXPECT_EQ(s.min, c.expected.min);
    EXPECT_EQ(s.median, c.expected.median);
    EXPECT_EQ(s.max, c.expected.max);
  }

  // A default Roi has to cover the whole plane. Only seven cells differ from 0.5, so the median
  // stays at the background value.
  const RoiStatistics whole = roiStatistics(values, plane, Roi{}, -1);
  EXPECT_EQ(whole.pixels, 65536);
  EXPECT_EQ(whole.min, -1);
  EXPECT_EQ(whole.median, 0.5);
  EXPECT_EQ(whole.max, 7);

  // A single cell has no sample deviation.
  const RoiStatistics single = roiStatistics(values, plane, {50, 8, 50, 8}, 0);
  EXPECT_EQ(single.pixels, 1);
  EXPECT_EQ(single.mean, 7);
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(single.sd));
}

TEST(StatisticsTest, EachSliceAndAllSlicesOfAVolume) {
  // Three slices of 2 x 3 cells: slice s holds s * 10 + the cell's index.
  std::vector<double> volume;
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i < 6; ++i) volume.push_back(s * 10.0 + i);
  }
  // Columns come first, then rows, then slices, so the cell at row r and column c of slice s is at
  // index s * 6 + r * 3 + c.
  const Shape shape{3, 2, 3};
  const Roi roi{0, 1, 1, 2};  // columns 1..2 of both rows: indexes 1, 2, 4, 5
  for (int s = 0; s < 3; ++s) {
    const RoiStatistics stats = roiStatistics(volume, shape, roi, s);
    EXPECT_EQ(stats.pixels, 4);
    EXPECT_EQ(stats.mean, s * 10.0 + 3);
    EXPECT_EQ(stats.median, s * 10.0 + 3);  // of 1, 2, 4, 5: (2 + 4) / 2
    EXPECT_EQ(stats.min, s * 10.0 + 1);
  }
  // Slice -1 pools the region across the slices. Sorted, the pool is 1, 2, 4, 5, 11, 12, 14, 15,
  // 21, 22, 24, 25, so the median is halfway between 12 and 14.
  const RoiStatistics all = roiStatistics(volume, shape, roi, -1);
  EXPECT_EQ(all.pixels, 12);
  EXPECT_EQ(all.mean, 13.0);
  EXPECT_EQ(all.median, 13.0);  // 12 values: the 6th and 7th, 5 and 21
  EXPECT_EQ(all.max, 25.0);
}

// Neighbouring separators give an empty field, but a separator at the very end adds none, so a
// final newline does not count as another line. Quotes get no special treatment.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, separator);) fields.push_back(field);
  return fields;
}

TEST(StatisticsTest, CsvAndJsonCarryEveryNumberExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values strain number formatting: repeating fractions, negative zero, NaN, and the smallest
  // and largest positive doubles.
  const std::vector<MapSummary> rows = {
      {"snrMap", 2, {108, 100, 147, 139}, {1600, 0.1, 1.0 / 3.0, -0.0, 2.0 / 3.0, 1e-300}},
      {"gFactorMap", -1, {0, 0, 0, 0}, {1, 123456789.123456789, nan, 5e-324, 1.7976931348623157e308, 70.71067811865476}},
  };
  const RunInfo run{"diffmap", {"/data/a.dcm", "/data/b,c.dcm"}, {}, std::nullopt, "1.3.0", "2026-12-15T09:30:00+09:00"};

  const std::vector<std::string> lines = split(summaryCsv(rows, run), '\n');
  // Stops the test here on a wrong count, since the checks below index lines[0] to lines[2].
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time");
  EXPECT_EQ(lines[1].substr(0, 32), "snrMap,2,108,100,147,139,1600,0.");
  EXPECT_EQ(lines[2].substr(0, 25), "gFactorMap,all,0,0,0,0,1,");
  // What was measured closes every line; a comma in a path is quoted.
  EXPECT_EQ(lines[2].substr(lines[2].find(",diffmap,")),
            ",diffmap,,\"/data/a.dcm | /data/b,c.dcm\",,1.3.0,2026-12-15T09:30:00+09:00");
  const std::string json = summaryJson(rows, run);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Cutting the line before the method keeps the quoted comma in the inputs away from split,
    // leaving the 12 columns from map to max.
    const std::vector<std::string> fields = split(lines[k + 1].substr(0, lines[k + 1].find(",diffmap,")), ',');
    ASSERT_EQ(fields.size(), 12u);
    const RoiStatistics& s = rows[k].stats;
    const double values[] = {s.mean, s.sd, s.min, s.median, s.max};
    const char* keys[] = {"mean", "sd", "min", "median", "max"};
    for (int f = 0; f < 5; ++f) {
      // Columns 0 to 6 are map, slice, four corners and pixels, so mean is at 7 and max at 11.
      const std::string& text = fields[static_cast<std::size_t>(7 + f)];
      if (std::isnan(values[f])) {
        EXPECT_EQ(text, "nan");
        // JSON has no NaN literal, so the value becomes null there while the CSV says nan.
        EXPECT_NE(json.find(std::string("\"") + keys[f] + "\": null"), std::string::npos);
        continue;
      }
      // The text reads back as the very same double, sign of zero included.
      const double back = std::strtod(text.c_str(), nullptr);
      // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
      EXPECT_EQ(std::memcmp(&back, &values[f], sizeof back), 0) << text;
      EXPECT_NE(json.find(std::string("\"") + keys[f] + "\": " + text), std::string::npos) << keys[f];
    }
  }
  EXPECT_TRUE(json.starts_with("{\"run\": {\"method\": \"diffmap\", \"r\": null, \"inputs\": [")) << json;
  EXPECT_NE(json.find("\"inputs\": [\"/data/a.dcm\", \"/data/b,c.dcm\"], \"inputs_pi\": []"), std::string::npos);
  // A pooled row names its slice with the string "all", while a single slice stays a bare number.
  EXPECT_NE(json.find("{\"map\": \"gFactorMap\", \"slice\": \"all\", \"r0\": 0, \"c0\": 0, \"r1\": 0, \"c1\": 0, "
                      "\"pixels\": 1,"),
            std::string::npos);
  EXPECT_NE(json.find("{\"map\": \"snrMap\", \"slice\": 2,"), std::string::npos);
}

}  // namespace
}  // namespace cli
