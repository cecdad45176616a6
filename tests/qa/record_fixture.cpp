// SPDX-License-Identifier: Apache-2.0
#include "record_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <vector>

#include "measure/methods.h"
#include "qa/qa_log.h"

namespace qa {

namespace {

// Builds a run record from simple formulas, so that tests can work out what a report or trend
// should show. The maps are filled cell by cell, their ROI statistics are calculated from the same
// values, and the median figures are taken from those statistics. Runs for the QA log start from a
// fresh record with coil, date and one figure replaced, and their flags are read back from the
// trend's CSV text.
constexpr int kColumns = 48;
constexpr int kRows = 40;
constexpr int kSlices = 2;
// First row, first column, last row, last column, both ends included: 20 rows by 32 columns, so
// 640 pixels in a slice.
constexpr Roi kRoi{10, 8, 29, 39};

// Takes a copy because the sort reorders it. The count must be even and at least two: the SD
// divides by count - 1, and the median averages the two middle values, positions 319 and 320 of a
// slice's 640.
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

MapRecord makeMap(const std::string& name, const std::string& title, snr::MapKind kind, bool pi,
                  const std::function<double(int, int, int)>& value) {
  MapRecord map;
  map.name = name;
  map.title = title;
  map.kind = kind;
  map.unit = std::string(snr::unitOf(kind));
  map.geometry = {kColumns, kRows, kSlices,
                  input::Affine{{{0.9, 0, 0, -20}, {0, 0.9, 0, -18}, {0, 0, 5, 0}, {0, 0, 0, 1}}}};
  std::vector<double> all;
  for (int s = 0; s < kSlices; ++s) {
    std::vector<double> slice;
    for (int i = 0; i < kRows; ++i) {
      for (int j = 0; j < kColumns; ++j) {
        // Slice varies slowest and column fastest: cell (s, i, j) lands at (s * 40 + i) * 48 + j.
        map.values.push_back(value(s, i, j));
        if (i >= kRoi.firstRow && i <= kRoi.lastRow && j >= kRoi.firstColumn && j <= kRoi.lastColumn) {
          slice.push_back(value(s, i, j));
        }
      }
    }
    all.insert(all.end(), slice.begin(), slice.end());
    map.slices.push_back(statisticsOf(slice));
  }
  map.volume = statisticsOf(all);
  (void)pi;
  return map;
}

}  // namespace

double syntheticSnr(int slice, int /*row*/, int column) { return 20 + column / 2.0 + 10 * slice; }

RunRecord syntheticRecord() {
  RunRecord record;
  record.version = "1.2.0";
  record.startedAt = "2026-12-15T09:30:00+09:00";
  record.method = &measure::diffMapMethod();
  record.inputs = {"/data/qa/week50/image1.dcm", "/data/qa/week50/image2.dcm"};
  record.inputsPI = {"/data/qa/week50/image1_PI.dcm", "/data/qa/week50/image2_PI.dcm"};
  record.R = 2;
  record.roi = kRoi;
  record.identity.manufacturer = "Phantom";
  record.identity.model = "Synthetic";
  record.identity.stationName = "MR1";
  record.identity.coil = "Head 32";
  record.identity.sequenceName = "*fl2d1";
  record.identity.seriesDescription = "QA weekly";
  record.identity.seriesUid = "1.2.826.0.1.3680043.10.1234.1";
  record.identity.acquisitionDate = "20261201";
  record.identity.acquisitionTime = "120000";
  // Copied once the identity is complete, so the PI series differs in its description alone.
  record.identityPI = record.identity;
  record.identityPI->seriesDescription = "QA weekly PI";

  record.maps.push_back(makeMap("snrMap", "SNR without PI", snr::MapKind::Snr, false, syntheticSnr));
  record.maps.push_back(makeMap("snrMapPI", "SNR with PI", snr::MapKind::Snr, true,
                                [](int s, int i, int j) { return syntheticSnr(s, i, j) / 2; }));
  record.maps.push_back(
      makeMap("gFactorMap", "g-factor", snr::MapKind::GFactor, true, [](int, int, int j) { return 1 + j / 100.0; }));

  // ROI columns 8 to 39 hold 24 to 39.5 in the first slice and 34 to 49.5 in the second, so the
  // pooled median is (36.5 + 37) / 2 = 36.75.
  const double median = record.maps[0].volume.median;
  record.figures = {
      {"SNR (NEMA two-image)", "mean of image 1 over the ROI / (SD of the difference / √2)", false, -1, 41.5, "roi",
       "nema_snr"},
      {"median of the SNR map", "median of the per-pixel SNR map over the ROI", false, -1, median, "roi", "snr_median"},
      {"SNR (NEMA two-image)", "", true, -1, 20.5, "roi", "nema_snr"},
      {"median of the SNR map", "", true, -1, record.maps[1].volume.median, "roi", "snr_median"},
  };
  record.outDir = "/data/qa/out/week50";
  record.outputFiles = {"snrMap.nii", "snrMap.png", "summary.csv", "report.html"};
  return record;
}

void logRuns(const std::string& log, const std::vector<double>& nema, const std::string& coil) {
  for (std::size_t k = 0; k < nema.size(); ++k) {
    RunRecord record = syntheticRecord();
    record.identity.coil = coil;
    char date[9];
    // Run k falls on day k + 1, so at most 31 figures give real dates.
    std::snprintf(date, sizeof date, "202612%02d", static_cast<int>(k + 1));
    record.identity.acquisitionDate = date;
    // Figure 0 is the NEMA figure without PI, the one nemaFlags looks for.
    record.figures[0].value = nema[k];
    appendToQaLog(log, record);
  }
}

std::string nemaFlags(const std::string& trendCsvText) {
  std::stringstream csv(trendCsvText);
  std::string flags;
  for (std::string line; std::getline(csv, line);) {
    // The prefix fixes figure, no PI, all slices, method and ROI, which skips the header line and
    // the other series.
    if (!line.starts_with("SNR (NEMA two-image),0,all,diffmap,10,8,29,39,")) continue;
    std::stringstream fields(line);
    std::string flag;
    for (int k = 0; k <= 16; ++k) std::getline(fields, flag, ',');  // the 17th column, flag
    flags += flag.empty() ? "-" : flag == "ok" ? "." : "X";
  }
  return flags;
}

}  // namespace qa
