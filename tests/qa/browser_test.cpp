// SPDX-License-Identifier: Apache-2.0
// The report and trend pages as a real browser draws them: Debian's
// chromium, headless, takes a screenshot of each.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "qa/colour_map.h"
#include "qa/qa_log.h"
#include "qa/report.h"
#include "qa/trend.h"
#include "record_fixture.h"
#include "support/test_files.h"
#include "weekly_log.h"

namespace qa {
namespace {

using test_support::TempDir;

std::string chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// Screenshots of the pages, width x height CSS pixels each, taken at the
// same time; a fresh profile each, with everything that would reach out
// to the network turned off.
std::vector<QImage> screenshots(const std::string& browser, const TempDir& dir, const std::vector<std::string>& pages,
                                int width, int height) {
  std::string command;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const std::string shot = dir.file("shot" + std::to_string(k) + ".png");
    command += "timeout 60 " + browser +
               " --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update"
               " --disable-sync --no-first-run --hide-scrollbars --user-data-dir='" +
               dir.file("profile" + std::to_string(k)) + "' --window-size=" + std::to_string(width) + "," +
               std::to_string(height) + " --screenshot='" + shot + "' 'file://" + pages[k] + "' >/dev/null 2>&1 & ";
  }
  command += "wait";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<QImage> images;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    QImage image(QString::fromStdString(dir.file("shot" + std::to_string(k) + ".png")));
    EXPECT_FALSE(image.isNull()) << pages[k];
    images.push_back(image.convertToFormat(QImage::Format_RGB32));
  }
  return images;
}

struct Census {
  std::size_t distinct = 0;
  double nonWhite = 0;  // fraction of the pixels
  std::size_t count(QRgb colour) const { return counts.count(colour) ? counts.at(colour) : 0; }
  std::map<QRgb, std::size_t> counts;
};

Census census(const QImage& image) {
  Census result;
  std::size_t nonWhite = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y) | 0xff000000u;
      ++result.counts[pixel];
      if (pixel != 0xffffffffu) ++nonWhite;
    }
  }
  result.distinct = result.counts.size();
  result.nonWhite = static_cast<double>(nonWhite) / (image.width() * image.height());
  return result;
}

QRgb rgb(Rgb colour) { return qRgb(colour.r, colour.g, colour.b); }

TEST(BrowserTest, TheReportAndTrendPagesRenderWithTheirMapsAndCharts) {
  const std::string browser = chromium();
  if (browser.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh chromium): the pages were not rendered";
  }
  TempDir dir;
  const std::string report = dir.file("report.html");
  { std::ofstream(report) << reportHtml(syntheticRecord()); }
  // Fourteen weeks of two scanners, one degrading from week 12, the
  // statistics of the figures logged from week 9; the page in both
  // languages.
  const std::string log = dir.file("QA.sqlite");
  logWeeks(log, 14, skyraDegrading(), 9);
  const std::vector<LoggedRun> runs = readQaLog(log);
  const Trend trend = computeTrend(runs, {.database = log});
  ASSERT_EQ(trend.status, Status::Action);
  const std::string trendPage = dir.file("trend.html");
  { std::ofstream(trendPage) << trendHtml(trend, {.database = log}, "2026-12-15T09:30:00+09:00"); }
  const std::string japanesePage = dir.file("trend_ja.html");
  {
    std::ofstream(japanesePage) << trendHtml(trend, {.database = log, .language = Language::Japanese},
                                             "2026-12-15T09:30:00+09:00");
  }

  const std::vector<QImage> shots = screenshots(browser, dir, {report, trendPage, japanesePage}, 1280, 2400);
  ASSERT_EQ(shots.size(), 3u);

  // The report: a page of text, tables and pictures, not a blank one; the
  // maps drawn with their red ROI outlines and viridis colours (the top
  // and bottom of the table among them), the histograms' bars.
  const Census page = census(shots[0]);
  EXPECT_GT(page.distinct, 200u);
  EXPECT_GT(page.nonWhite, 0.05);
  EXPECT_GT(page.count(rgb(kRoiOutline)), 500u);
  std::size_t viridis = 0;
  for (const Rgb& colour : kViridis) viridis += page.count(rgb(colour));
  EXPECT_GT(viridis, 20000u);

  // The trend in both languages: the tables' status cells, the charts'
  // zones, line and points beyond the levels, the interval bands.
  for (std::size_t shot = 1; shot <= 2; ++shot) {
    SCOPED_TRACE(shot);
    const Census chart = census(shots[shot]);
    EXPECT_GT(chart.nonWhite, 0.05);
    EXPECT_GT(chart.count(qRgb(0x1f, 0x4e, 0x79)), 200u);   // the lines and their points
    EXPECT_GT(chart.count(qRgb(0xd6, 0x27, 0x28)), 50u);    // the runs beyond the action level
    EXPECT_GT(chart.count(qRgb(0xe6, 0x9f, 0x00)), 30u);    // beyond the tolerance level
    EXPECT_GT(chart.count(qRgb(0xe6, 0xf4, 0xe6)), 2000u);  // the status cells that are OK
    EXPECT_GT(chart.count(qRgb(0xfd, 0xe8, 0xe8)), 1000u);  // those at action
    std::size_t zone = 0;
    for (const auto& [colour, count] : chart.counts) {
      // The zone within tolerance: green laid thinly over white.
      if (qGreen(colour) > qRed(colour) + 10 && qGreen(colour) > qBlue(colour) + 10 && qGreen(colour) > 200) {
        zone += count;
      }
    }
    EXPECT_GT(zone, 20000u);
  }
  // The Japanese page is drawn in its own glyphs, not the English page's.
  EXPECT_NE(shots[1], shots[2]);
}

}  // namespace
}  // namespace qa
