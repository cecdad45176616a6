// SPDX-License-Identifier: Apache-2.0
#include "record_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "measure/methods.h"
#include "qa/qa_log.h"

namespace qa {

namespace {

// Builds run records from simple formulas, so that tests can compare results with values worked
// out by hand. makeMap fills a map cell by cell and takes the statistics of its ROI, per slice and
// over both slices; syntheticRecord joins three such maps with a header and figures. The maps must
// be in place before the figures, whose medians are read from them. logRuns appends daily variants
// of that record to a log, and nemaFlags condenses the trend's CSV into one character per run.
constexpr int kColumns = 48;
constexpr int kRows = 40;
constexpr int kSlices = 2;
// First row, first column, last row, last column, both ends included: 20 rows x 32 columns, 640
// pixels a slice and 1280 over both.
constexpr Roi kRoi{10, 8, 29, 39};

// Sorts its own copy of the values. The count must be even and at least 2: the SD divides by count
// - 1, and the median averages the two middle values, at indices 319 and 320 for 640 pixels.
RoiStatistics statisticsOf(std::vector<double> values) {
  RoiStatistics stats;
  stats.pixels = static_cast<std::int64_t>(values.size());
  double sum = 0;
  for (const double value : values) sum += value;
  const auto count = static_cast<double>(values.size());
  stats.mean = sum / count;
  double squares = 0;
  for (const double value : values) squares += (value - stats.mean) * (value - stats.mean);
  stats.sd = std::sqrt(squares / (count - 1));
  std::sort(values.begin(), values.end());
  stats.min = values.front();
  stats.max = values.back();
  stats.median = (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;  // an even count here
  return stats;
}

// Returns a reference into the method's own list, whose address makeMap keeps. A name the method
// lacks throws, so no map is built without a description.
const measure::MapDescription& descriptionOf(const std::string& name) {
  for (const measure::MapDescription& map : measure::diffMapMethod().maps) {
    if (map.name == name) return map;
  }
  throw std::invalid_argument(name);
}

measure::MapResult makeMap(const std::string& name, const std::function<double(int, int, int)>& value) {
  measure::MapResult map;
  map.description = &descriptionOf(name);
  auto values = std::make_shared<std::vector<double>>();
  std::vector<double> all;
  std::vector<RoiStatistics> slices;
  for (int s = 0; s < kSlices; ++s) {
    std::vector<double> slice;
    for (int i = 0; i < kRows; ++i) {
      for (int j = 0; j < kColumns; ++j) {
        // Slice, then row, then column: cell (s, i, j) lies at (s * 40 + i) * 48 + j, so (1, 10,
        // 8) is at 2408.
        values->push_back(value(s, i, j));
        if (i >= kRoi.firstRow && i <= kRoi.lastRow && j >= kRoi.firstColumn && j <= kRoi.lastColumn) {
          slice.push_back(value(s, i, j));
        }
      }
    }
    all.insert(all.end(), slice.begin(), slice.end());
    slices.push_back(statisticsOf(slice));
  }
  map.values = values;
  map.stored = values;
  // The outer list has one entry per ROI, here a single one, and the inner list one per slice.
  map.slices = {slices};
  map.volume = {statisticsOf(all)};
  return map;
}

}  // namespace

double syntheticSnr(int slice, int /*row*/, int column) { return 20 + column / 2.0 + 10 * slice; }

RunRecord syntheticRecord() {
  RunRecord record;
  record.version = "1.2.0";
  record.startedAt = "2026-12-15T09:30:00+09:00";
  measure::RunResult& result = record.result;
  result.method = &measure::diffMapMethod();
  result.request.inputs = {"/data/qa/week50/image1.dcm", "/data/qa/week50/image2.dcm"};
  result.request.inputsPI = {"/data/qa/week50/image1_PI.dcm", "/data/qa/week50/image2_PI.dcm"};
  result.request.R = 2;
  result.rois = {{snr::kSingleRoiName, kRoi}};
  result.geometry = {kColumns, kRows, kSlices,
                     input::Affine{{{0.9, 0, 0, -20}, {0, 0.9, 0, -18}, {0, 0, 5, 0}, {0, 0, 0, 1}}}};
  input::Identity& identity = result.identity;
  identity.manufacturer = "Phantom";
  identity.model = "Synthetic";
  identity.stationName = "MR1";
  identity.coil = "Head 32";
  identity.sequenceName = "*fl2d1";
  identity.seriesDescription = "QA weekly";
  identity.seriesUid = "1.2.826.0.1.3680043.10.1234.1";
  identity.acquisitionDate = "20261201";
  identity.acquisitionTime = "120000";
  // Copied once the identity is filled in; later changes to identity, such as the coil and date in
  // logRuns, do not reach it.
  result.identityPI = identity;
  result.identityPI->seriesDescription = "QA weekly PI";

  result.maps.push_back(makeMap("snrMap", syntheticSnr));
  result.maps.push_back(makeMap("snrMapPI", [](int s, int i, int j) { return syntheticSnr(s, i, j) / 2; }));
  result.maps.push_back(makeMap("gFactorMap", [](int, int, int j) { return 1 + j / 100.0; }));

  // Over both slices the ROI values run from 24 to 49.5, and the two middle ones are 36.5 and 37,
  // so the median is 36.75.
  const double median = result.maps[0].volume.front().median;
  result.figures = {
      {"SNR (NEMA two-image)", "mean of image 1 over the ROI / (SD of the difference / √2)", false, -1, 41.5, "roi",
       "nema_snr"},
      {"median of the SNR map", "median of the per-pixel SNR map over the ROI", false, -1, median, "roi", "snr_median"},
      {"SNR (NEMA two-image)", "", true, -1, 20.5, "roi", "nema_snr"},
      {"median of the SNR map", "", true, -1, result.maps[1].volume.front().median, "roi", "snr_median"},
  };
  record.outDir = "/data/qa/out/week50";
  record.outputFiles = {"snrMap.nii", "snrMap.png", "summary.csv", "report.html"};
  return record;
}

void logRuns(const std::string& log, const std::vector<double>& nema, const std::string& coil) {
  for (std::size_t k = 0; k < nema.size(); ++k) {
    RunRecord record = syntheticRecord();
    record.result.identity.coil = coil;
    char date[9];
    std::snprintf(date, sizeof date, "202612%02d", static_cast<int>(k + 1));
    record.result.identity.acquisitionDate = date;
    // Relies on the NEMA figure without PI standing first in syntheticRecord's list.
    record.result.figures[0].value = nema[k];
    appendToQaLog(log, record);
  }
}

std::string nemaFlags(const std::string& trendCsvText) {
  std::stringstream csv(trendCsvText);
  std::string flags;
  for (std::string line; std::getline(csv, line);) {
    // The prefix holds kRoi's four bounds as text; if they change without it, no line matches and
    // the result is empty.
    if (!line.starts_with("SNR (NEMA two-image),0,all,diffmap,10,8,29,39,")) continue;
    std::stringstream fields(line);
    std::string flag;
    // Splits at every comma regardless of quotes, so no earlier field may contain one.
    for (int k = 0; k <= 16; ++k) std::getline(fields, flag, ',');  // the 17th column, flag
    flags += flag.empty() ? "-" : flag == "ok" ? "." : "X";
  }
  return flags;
}

}  // namespace qa
