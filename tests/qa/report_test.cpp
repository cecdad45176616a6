// SPDX-License-Identifier: Apache-2.0
#include "qa/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "measure/methods.h"
#include "qa/colour_map.h"
#include "qa/html_text.h"
#include "qa/qa_log.h"
#include "qa/report_picture.h"
#include "qa/svg_chart.h"
#include "qa/trend.h"
#include "record_fixture.h"
#include "support/test_files.h"
#include "weekly_log.h"

namespace qa {
namespace {

// The pictures embedded in a page, decoded by Qt: independent of the writer.
std::vector<QImage> embeddedPictures(const std::string& html) {
  std::vector<QImage> pictures;
  const std::string prefix = "src=\"data:image/png;base64,";
  // Pictures come out in page order, which lets the tests pair them with the record's maps by
  // index.
  for (std::size_t at = html.find(prefix); at != std::string::npos; at = html.find(prefix, at + 1)) {
    const std::size_t start = at + prefix.size();
    const std::string text = html.substr(start, html.find('"', start) - start);
    QImage image;
    // A picture that fails to decode is reported but still added, so the later indexes do not
    // shift.
    EXPECT_TRUE(image.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(text)), "PNG"));
    // One fixed pixel format, whatever colour type the PNG was stored with.
    pictures.push_back(image.convertToFormat(QImage::Format_RGB888));
  }
  return pictures;
}

Rgb pixel(const QImage& image, int x, int y) {
  const QRgb value = image.pixel(x, y);
  return {static_cast<std::uint8_t>(qRed(value)), static_cast<std::uint8_t>(qGreen(value)),
          static_cast<std::uint8_t>(qBlue(value))};
}

TEST(ReportTest, ThePageHoldsWhatWasMeasuredTheFiguresAndEveryMap) {
  const RunRecord record = syntheticRecord();
  const std::string html = reportHtml(record);

  for (const char* part : {"id=\"measured\"",
                           "id=\"figures\"",
                           "id=\"map-snrMap\"",
                           "id=\"map-snrMapPI\"",
                           "id=\"map-gFactorMap\"",
                           "class=\"colour-bar\"",
                           "class=\"histogram\"",
                           "/data/qa/week50/image1.dcm",
                           "/data/qa/week50/image2_PI.dcm",
                           "Head 32",
                           "station MR1",
                           "*fl2d1",
                           "QA weekly PI",
                           "2026-12-01 12:00:00",
                           "snrmap 1.2.0",
                           "2026-12-15T09:30:00+09:00",
                           "rows 10–29, columns 8–39, 640 pixels in each slice",
                           "48 × 40 pixels, 2 slices; pixels 0.9000 × 0.9000 mm, slices 5.000 mm apart",
                           "NEMA two-image figure",
                           "map-based median",
                           ">g-factor<",
                           ">SNR<"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  // Nothing to fetch: no address anywhere, no script.
  EXPECT_EQ(html.find("://"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);

  // The NEMA figure and the map's median of the same series side by side in
  // one row, each series in its own.
  const std::string withoutPI =
      "<tr><td>without PI</td><td>all</td><td class=\"number\">41.50</td>"
      "<td class=\"number\">" +
      formatNumber(record.result.maps[0].volume.front().median) + "</td></tr>";
  EXPECT_NE(html.find(withoutPI), std::string::npos);
  EXPECT_NE(html.find("<td>with PI</td><td>all</td><td class=\"number\">20.50</td>"), std::string::npos);

  // Per slice and over both: the statistics of the record.
  // Slices numbered from 1, as in summary.csv.
  EXPECT_NE(html.find("<tr><td>2</td><td class=\"number\">640</td><td class=\"number\">" +
                      formatNumber(record.result.maps[0].slices.front()[1].mean) + "</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><td>all</td><td class=\"number\">1280</td>"), std::string::npos);
  // Slice labels over the mosaic.
  EXPECT_NE(html.find("class=\"slice-label\" style=\"left:0%;top:0%\">1<"), std::string::npos);
  EXPECT_NE(html.find("class=\"slice-label\" style=\"left:51.02%;top:0%\">2<"), std::string::npos);
  EXPECT_NE(html.find("slices numbered from 1 as in summary.csv"), std::string::npos);
}

TEST(ReportTest, EachPictureIsItsMapInViridisWithTheRoiOutlinedOnEverySlice) {
  const RunRecord record = syntheticRecord();
  const std::vector<QImage> pictures = embeddedPictures(reportHtml(record));
  ASSERT_EQ(pictures.size(), record.result.maps.size());

  // The SNR map's colours span 0 to the 99th percentile of its ROI values.
  std::vector<double> roi;
  for (int s = 0; s < 2; ++s) {
    for (int i = 10; i <= 29; ++i) {
      for (int j = 8; j <= 39; ++j) roi.push_back(syntheticSnr(s, i, j));
    }
  }
  std::sort(roi.begin(), roi.end());
  const double position = 0.99 * static_cast<double>(roi.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const double high = roi[below] + (roi[below + 1] - roi[below]) * (position - static_cast<double>(below));
  const auto viridis = [](double t) { return kViridis[std::min<std::size_t>(static_cast<std::size_t>(t * 256), 255)]; };

  // Two tiles of 48 x 40 side by side, 2 pixels apart.
  const QImage& snr = pictures[0];
  ASSERT_EQ(snr.width(), 98);
  ASSERT_EQ(snr.height(), 40);
  for (const int left : {0, 50}) {
    SCOPED_TRACE(left);
    for (const auto& [x, y] : {std::pair{8, 10}, {39, 29}, {20, 10}, {8, 20}, {39, 15}, {30, 29}}) {
      EXPECT_EQ(pixel(snr, left + x, y), kRoiOutline) << x << "," << y;
    }
    // Just inside and just outside the outline: the map's own colour.
    const int slice = left == 0 ? 0 : 1;
    for (const auto& [x, y] : {std::pair{9, 11}, {7, 20}, {20, 9}, {40, 30}, {38, 28}, {0, 0}}) {
      EXPECT_EQ(pixel(snr, left + x, y), viridis(syntheticSnr(slice, y, x) / high)) << x << "," << y;
    }
  }
  EXPECT_EQ(pixel(snr, 48, 5), (Rgb{40, 40, 40}));
  EXPECT_EQ(pixel(snr, 49, 39), (Rgb{40, 40, 40}));

  // The g-factor map always spans 0.8..2.0: g = 1.2 at column 20 is a third
  // of the way up; 1.0 at column 0 a sixth.
  EXPECT_EQ(pixel(pictures[2], 20, 5), kViridis[85]);
  EXPECT_EQ(pixel(pictures[2], 0, 5), kViridis[42]);
}

TEST(ReportTest, TextsFromTheHeaderCannotAddMarkup) {
  RunRecord record = syntheticRecord();
  record.result.identity.coil = "<script>alert(1)</script>";
  record.result.identity.seriesDescription = "\"><img src=x onerror=alert(1)>";
  record.result.request.inputs[0] = "/data/<u>&'";
  record.result.figures[0].name = "<i>figure</i>";
  const std::string html = reportHtml(record);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_EQ(html.find("<u>"), std::string::npos);
  EXPECT_EQ(html.find("<i>figure"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("/data/&lt;u&gt;&amp;&#39;"), std::string::npos);
}

TEST(ReportTest, ASingleSliceWithoutHeaderOrFiguresAndAMapThatDoesNotFillItsGeometry) {
  RunRecord record = syntheticRecord();
  record.result.identity = {};
  record.result.identityPI.reset();
  record.result.figures.clear();
  record.result.rois.front().roi = {0, 0, 255, 255};  // larger than the matrix: the whole slice
  record.result.geometry.slices = 1;
  for (measure::MapResult& map : record.result.maps) {
    auto values = std::make_shared<std::vector<double>>(*map.values);
    values->resize(record.result.geometry.cells());
    map.values = map.stored = values;
    map.slices.front().resize(1);
  }
  record.result.identity.serialNumber = "41234";
  const std::string html = reportHtml(record);
  EXPECT_NE(html.find("not in the header"), std::string::npos);
  EXPECT_NE(html.find("No ROI figures"), std::string::npos);
  EXPECT_EQ(html.find("class=\"slice-label\""), std::string::npos);
  // The scanner by its serial number; the single slice is slice 1, not "all".
  EXPECT_NE(html.find("<tr><th>Scanner</th><td>SN 41234</td></tr>"), std::string::npos);
  EXPECT_NE(html.find("<tr><td>1</td><td class=\"number\">"), std::string::npos);
  EXPECT_EQ(html.find("<td>all</td>"), std::string::npos);
  const std::vector<QImage> pictures = embeddedPictures(html);
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures[0].size(), QSize(48, 40));
  EXPECT_EQ(pixel(pictures[0], 0, 0), kRoiOutline);  // the ROI is the whole slice
  EXPECT_EQ(pixel(pictures[0], 47, 39), kRoiOutline);
  EXPECT_NE(pixel(pictures[0], 1, 1), kRoiOutline);

  auto shorter = std::make_shared<std::vector<double>>(*record.result.maps[0].values);
  shorter->pop_back();
  record.result.maps[0].values = shorter;
  EXPECT_THROW(reportHtml(record), std::invalid_argument);
}

TEST(ReportTest, AMosaicTooLargeForAPageShowsEveryOtherCellAndKeepsTheOutline) {
  // 2000 columns at one pixel a cell would be wider than the page ever
  // shows: every second cell, and the ROI's border still drawn.
  measure::MapResult map;
  map.description = &measure::consecutiveMethod().maps[3];  // snrMap
  const input::VolumeGeometry geometry{2000, 10, 1, std::nullopt};
  auto values = std::make_shared<std::vector<double>>();
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 2000; ++j) values->push_back(j);
  }
  map.values = map.stored = values;
  const Roi roi{3, 101, 6, 1900};
  const DisplayRange range{0, 2000, {}};
  const Picture picture = renderMap(map, geometry, {&roi, 1}, range);
  ASSERT_EQ(picture.width, 1000);
  ASSERT_EQ(picture.height, 5);
  const auto at = [&picture](int x, int y) {
    const std::uint8_t* p = picture.rgb.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  // Pixel (x, y) shows cell (2y, 2x) and stands for the cells up to (2y+1, 2x+1).
  for (const auto& [x, y] : {std::pair{50, 1}, {50, 3}, {500, 1}, {500, 3}, {950, 2}}) {
    EXPECT_EQ(at(x, y), kRoiOutline) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{49, 2}, {51, 2}, {500, 2}, {949, 2}, {951, 2}, {500, 0}, {500, 4}}) {
    EXPECT_EQ(at(x, y), viridisAt(2.0 * x / 2000)) << x << "," << y;
  }
}

// The report of a logged run says pass or fail exactly as the trend judges
// the run once it is logged.
TEST(ReportTest, ALoggedRunSaysPassOrFailAsTheTrendJudgesIt) {
  test_support::TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  logWeeks(log, 13, skyraDegrading());
  const struct {
    int scanner;
    const char* verdict;
    const char* verdictClass;
    std::vector<Status> statuses;
  } cases[] = {
      {0,
       "Fail: 2 of 4 tests beyond the action level.",
       "verdict action",
       {Status::Action, Status::Action, Status::Ok, Status::Ok}},
      {1, "Pass: all 4 tests are OK in this run.", "verdict ok", {Status::Ok, Status::Ok, Status::Ok, Status::Ok}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scanner);
    const RunRecord record = weeklyRecord(c.scanner, 14, skyraDegrading());
    const std::vector<RunTest> tests = testsOfRun(readQaLog(log), loggedRunOf(record));
    ASSERT_EQ(tests.size(), c.statuses.size());
    for (std::size_t k = 0; k < tests.size(); ++k) EXPECT_EQ(tests[k].value.status, c.statuses[k]) << k;
    const std::string html = reportHtml(record, {.tests = tests, .log = log});
    EXPECT_NE(html.find(c.verdict), std::string::npos);
    EXPECT_NE(html.find(c.verdictClass), std::string::npos);
    EXPECT_LT(html.find("id=\"tests\""), html.find("id=\"measured\""));
    EXPECT_NE(html.find("Judged against the QA log " + log), std::string::npos);

    // Logged, the run is the trend's newest: the same references,
    // deviations and statuses.
    test_support::TempDir copy;
    const std::string logged = copy.file("QA.sqlite");
    std::filesystem::copy_file(log, logged);
    appendToQaLog(logged, record);
    const std::vector<LoggedRun> runs = readQaLog(logged);
    const Trend trend = computeTrend(runs, {.database = logged});
    const std::vector<std::size_t>& group = trend.groups[static_cast<std::size_t>(c.scanner)].tests;
    ASSERT_EQ(group.size(), tests.size());
    for (std::size_t k = 0; k < tests.size(); ++k) {
      const TrendSeries& series = trend.series[group[k]];
      EXPECT_EQ(series.key, tests[k].series.key);
      EXPECT_EQ(series.roiName, tests[k].series.roiName);
      EXPECT_EQ(*series.reference, *tests[k].series.reference);
      EXPECT_EQ(series.newest()->deviationPercent, tests[k].value.deviationPercent);
      EXPECT_EQ(series.status(), tests[k].value.status);
      EXPECT_NE(html.find(valueText(tests[k].value)), std::string::npos);
    }
  }

  // The first run of a log: nothing to judge against yet.
  const RunRecord first = weeklyRecord(0, 1);
  const std::vector<RunTest> none = testsOfRun({}, loggedRunOf(first));
  ASSERT_EQ(none.size(), 4u);
  const std::string html = reportHtml(first, {.tests = none, .log = log});
  EXPECT_NE(html.find("Not judged yet: no test of this run has a reference yet (4 tests)."), std::string::npos);
  EXPECT_NE(html.find("No reference yet (1 of 5 runs)"), std::string::npos);
  // Not logged: no tests at all.
  EXPECT_EQ(reportHtml(first).find("id=\"tests\""), std::string::npos);
}

// With several ROIs the histogram counts the values of all of them: its
// mean and median lines stand where the bars put them, not at the first
// ROI's figures.
TEST(ReportTest, TheHistogramsLinesAreThoseOfTheValuesItDraws) {
  RunRecord record = syntheticRecord();
  // The SNR map rises along the columns and from slice to slice: a is the
  // record's ROI, whose statistics the maps hold (mean 36.75); b, beside it
  // to the right, half as large, reads higher (mean 46.75).
  record.result.rois = {{"a", {10, 8, 29, 39}}, {"b", {0, 40, 39, 47}}};
  const std::string html = reportHtml(record);
  const std::size_t map = html.find("id=\"map-snrMap\"");
  const std::size_t start = html.find("<svg class=\"histogram\"", map);
  const std::string svg = html.substr(start, html.find("</svg>", start) - start);
  const auto attribute = [](const std::string& element, const std::string& name) {
    const std::size_t at = element.find(" " + name + "=\"") + name.size() + 3;
    return std::stod(element.substr(at, element.find('"', at) - at));
  };
  // The bars: where their area's centre and its half lie.
  std::vector<std::pair<double, double>> bars;  // centre, count (height)
  double width = 0;
  for (std::size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1)) {
    const std::string rect = svg.substr(at, svg.find("/>", at) - at);
    width = attribute(rect, "width");
    bars.emplace_back(attribute(rect, "x") + width / 2, attribute(rect, "height"));
  }
  ASSERT_GT(bars.size(), 4u);
  double area = 0;
  double moment = 0;
  for (const auto& [x, height] : bars) {
    area += height;
    moment += x * height;
  }
  double half = 0;
  double medianX = 0;
  for (const auto& [x, height] : bars) {
    if (half < area / 2 && half + height >= area / 2) medianX = x;
    half += height;
  }
  // The lines over the plot (the legend's stand above it, at y 10).
  std::vector<double> dashed;
  std::vector<double> solid;
  for (std::size_t at = svg.find("<line"); at != std::string::npos; at = svg.find("<line", at + 1)) {
    const std::string line = svg.substr(at, svg.find("/>", at) - at);
    if (line.find("stroke=\"#c00\"") == std::string::npos || attribute(line, "y1") < 20) continue;
    (line.find("stroke-dasharray") != std::string::npos ? dashed : solid).push_back(attribute(line, "x1"));
  }
  ASSERT_EQ(dashed.size(), 1u);
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_NEAR(dashed[0], moment / area, width);
  EXPECT_NEAR(solid[0], medianX, width);
  EXPECT_NE(html.find("The values of all 2 ROIs together; the mean and median are theirs."), std::string::npos);
}

TEST(ReportTest, InJapaneseEveryLabelNoteAndNameIsJapanese) {
  RunRecord record = syntheticRecord();
  record.result.warnings = {{"/data/qa/week50/image2.dcm", snr::messages::inputDiffers("a.dcm", "TR"), "mismatch"}};
  const std::string html = reportHtml(record, {.language = Language::Japanese});
  for (const char* part : {"<html lang=\"ja\">",
                           "差分マップ法 SNR・g ファクター",
                           "測定内容",
                           "撮像パラメータ",
                           "警告",
                           "ROI の指標",
                           "マップ</h2>",
                           "PIなし SNR map",
                           "g-factor map",
                           "SNR（NEMA 2 画像法）",
                           "SNR マップの中央値",
                           "reduction factor R（reduction rate）",
                           "受信バンド幅の半分",
                           "各スライス 640 ピクセル",
                           "スライス</th>",
                           "平均値</th>",
                           "snrmap 1.2.0 が作成",
                           "ピクセル数</text>",
                           "雑音",
                           "NEMA 2 画像法の指標"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  for (const char* english :
       {"What was measured", "Acquisition parameters", "Warnings", "ROI figures", "Maps</h2>", "not in the header",
        "pixels in each slice", "Slice</th>", "Mean</th>", "Written by", ">pixels</text>", "median of the SNR map",
        "without PI</td>", "differs from", "The colours span"}) {
    EXPECT_EQ(html.find(english), std::string::npos) << english;
  }
}

TEST(ReportTextTest, Base64NumbersAndDates) {
  // RFC 4648's test vectors.
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(base64({bytes.begin(), bytes.end()}), text) << bytes;
  // Bytes above 0x7f and a trailing zero byte: the zero has to be encoded as data, not taken for
  // an end of text.
  EXPECT_EQ(base64({0xff, 0xfe, 0x00}), "//4A");

  // Four significant digits, an exponent for very small or large values, a bare 0, and signs of
  // their own for NaN and infinity.
  const std::pair<double, std::string> numbers[] = {
      {51.0331, "51.03"},  {1.29, "1.290"},       {1600, "1600"}, {0, "0"},       {-0.5, "-0.5000"},
      {1e-5, "1.000e-05"}, {123456, "1.235e+05"}, {NAN, "—"},     {INFINITY, "∞"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(formatNumber(value), text) << value;

  // Fractions of a second are dropped, and a time without seconds stays without them.
  EXPECT_EQ(formatDicomDateTime("20261201", "093005.123"), "2026-12-01 09:30:05");
  EXPECT_EQ(formatDicomDateTime("20261201", "0930"), "2026-12-01 09:30");
  EXPECT_EQ(formatDicomDateTime("20261201", ""), "2026-12-01");
  EXPECT_EQ(formatDicomDateTime("2026.12.01", ""), "2026.12.01");  // not the DICOM form: as it stands
  EXPECT_EQ(formatDicomDateTime("", "120000"), "");
}

TEST(ReportChartTest, TicksAndHistogramBins) {
  // Compared exactly, so ticks must not carry rounding residue from repeated addition. They stay
  // within the range: 60 is the last one below 67.3.
  EXPECT_EQ(niceTicks(0, 67.3), (std::vector<double>{0, 20, 40, 60}));
  EXPECT_EQ(niceTicks(0.8, 2.0), (std::vector<double>{1.0, 1.5, 2.0}));
  EXPECT_EQ(niceTicks(-0.3, 0.3), (std::vector<double>{-0.2, 0, 0.2}));
  // A range of no width or with a NaN end gives no ticks.
  EXPECT_TRUE(niceTicks(1, 1).empty());
  EXPECT_TRUE(niceTicks(0, NAN).empty());

  // 1000 values 0..999 and one far above: the outlier is counted apart and
  // does not stretch the axis.
  std::vector<double> values;
  for (int k = 0; k < 1000; ++k) values.push_back(k);
  values.push_back(1e6);
  const Histogram histogram = histogramOf(values);
  // Values outside the axis are counted in below and above, so the total must still be all 1001.
  long counted = histogram.below + histogram.above;
  for (const long count : histogram.counts) counted += count;
  EXPECT_EQ(counted, 1001);
  EXPECT_EQ(histogram.counts.size(), 32u);
  EXPECT_GE(histogram.above, 1);
  EXPECT_LT(histogram.high, 1000);

  // Equal values have no spread, so the axis must widen around 3.0 and keep all 20 inside the
  // bins.
  const Histogram flat = histogramOf(std::vector<double>(20, 3.0));
  EXPECT_LT(flat.low, 3.0);
  EXPECT_GT(flat.high, 3.0);
  EXPECT_EQ(flat.below + flat.above, 0);
}

}  // namespace
}  // namespace qa
