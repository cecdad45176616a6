// SPDX-License-Identifier: Apache-2.0
#include "weekly_log.h"

#include <cmath>
#include <cstdio>

#include "measure/methods.h"
#include "qa/qa_log.h"
#include "record_fixture.h"

namespace qa {

namespace {

// One ROI of the phantom: where the program placed it, and how its figures
// stand to the centre's.
struct PlacedRoi {
  const char* name;
  Roi roi;
  // Factor on the scanner's centre SNR: 1.08 on 120 gives 129.6 before week change and scatter.
  double snr;
  double g;
};

// The order matters: the index feeds the scatter and the signal level, and the centre stands first
// with factors of 1.
constexpr PlacedRoi kRois[] = {
    {"centre", {118, 118, 137, 137}, 1.00, 1.00},      {"upper-left", {78, 78, 97, 97}, 1.08, 0.93},
    {"upper-right", {78, 158, 97, 177}, 1.06, 0.94},   {"lower-left", {158, 78, 177, 97}, 1.07, 0.95},
    {"lower-right", {158, 158, 177, 177}, 1.05, 0.94},
};

// The week's scatter of a figure, up to 2 %, the same on every run of the
// test.
double scatter(int scanner, int week, int roi, int figure) {
  // The phase depends on all four arguments, so scanners, weeks, ROIs and figures move apart
  // without a random source. Scanner 0, week 1, ROI 0, figure 0 gives 1 + 0.02 * sin(1.7), about
  // 1.0198.
  return 1 + 0.02 * std::sin(1.7 * week + 0.9 * roi + 2.3 * scanner + 0.4 * figure);
}

void add(std::vector<RoiFigure>& figures, const std::string& roi, const std::string& key, bool pi, double value) {
  figures.push_back({key, "", pi, -1, value, roi, key});
}

// The figures of one ROI of a run.
std::vector<RoiFigure> roiFiguresOf(const std::string& roi, double snr, double g, int salt, bool intervals) {
  std::vector<RoiFigure> figures;
  // The PI half loses SNR by g and by the root of R = 2: 120 at g 1.25 becomes about 67.9.
  const double snrPi = snr / (g * std::sqrt(2.0));
  // Shared by snr_median and the snrMap median below, so that the two agree exactly.
  const double median = snr * 1.012;
  const double medianPi = snrPi * 1.012;
  const double signal = 800 + salt;
  for (const bool pi : {false, true}) {
    const double nema = pi ? snrPi : snr;
    add(figures, roi, "nema_snr", pi, nema);
    add(figures, roi, "snr_mean", pi, nema * 1.02);
    add(figures, roi, "snr_median", pi, pi ? medianPi : median);
    add(figures, roi, "normalised_snr", pi, nema * 0.0213);
  }
  add(figures, roi, "g_mean", true, g * 1.01);
  add(figures, roi, "g_median", true, g);
  add(figures, roi, "g_max", true, g * 1.35);
  add(figures, roi, "inv_g_mean", true, 1 / (g * 1.01));
  add(figures, roi, "inv_g_median", true, 1 / g);
  // The largest 1/g belongs to the smallest g, taken as 0.8 of the median, so this is not the
  // inverse of g_max.
  add(figures, roi, "inv_g_max", true, 1 / (g * 0.8));
  const struct {
    const char* map;
    bool pi;
    double mean;
    double median;
  } maps[] = {
      {"image1", false, signal, signal + 2},
      {"image2", false, signal + 1, signal + 3},
      {"signalMap", false, signal, signal + 1},
      {"noiseMap", false, signal / snr, signal / snr * 0.99},
      {"snrMap", false, snr * 1.02, median},
      {"image1PI", true, signal, signal + 2},
      {"image2PI", true, signal + 1, signal + 2},
      {"signalMapPI", true, signal, signal + 1},
      {"noiseMapPI", true, signal / snrPi, signal / snrPi * 0.99},
      {"snrMapPI", true, snrPi * 1.02, medianPi},
      {"gFactorMap", true, g * 1.01, g},
  };
  for (const auto& map : maps) {
    add(figures, roi, std::string(map.map) + "_mean", map.pi, map.mean);
    add(figures, roi, std::string(map.map) + "_median", map.pi, map.median);
  }
  if (intervals) {
    // The corrected figure a little below the figure, its interval ±4 %.
    const std::size_t count = figures.size();
    // The count is fixed before the loop because add appends to the same vector. A key such as
    // snr_mean_corrected starts with "snr_" too, so a live size would keep the loop going forever.
    for (std::size_t k = 0; k < count; ++k) {
      // A copy, since add can reallocate the vector and leave a reference dangling.
      const RoiFigure f = figures[k];
      // The underscore in the prefixes keeps map keys such as snrMap_mean and gFactorMap_mean out;
      // the maxima get no interval either.
      const bool statistic = f.key == "nema_snr" || f.key.starts_with("snr_") || f.key == "normalised_snr" ||
                             ((f.key.starts_with("g_") || f.key.starts_with("inv_g_")) && !f.key.ends_with("_max"));
      if (!statistic) continue;
      // The interval runs from 0.9552 to 1.0348 of the uncorrected value, which therefore lies
      // inside it.
      const double corrected = f.value * 0.995;
      add(figures, roi, f.key + "_corrected", f.pi, corrected);
      add(figures, roi, f.key + "_ci_low", f.pi, corrected * 0.96);
      add(figures, roi, f.key + "_ci_high", f.pi, corrected * 1.04);
    }
  }
  return figures;
}

}  // namespace

const std::vector<WeeklyScanner>& weeklyScanners() {
  // The position in this list is the scanner number that WeekChange, scatter and weeklyRecord use.
  static const std::vector<WeeklyScanner> scanners = {
      {"SIEMENS", "MAGNETOM Skyra", "41234", "MR1", "Head/Neck 20", 120, 1.25},
      {"GE MEDICAL SYSTEMS", "SIGNA Premier", "GE-7731", "MR2", "HNU", 95, 1.15},
  };
  return scanners;
}

std::vector<WeekChange> skyraDegrading() { return {{0, 12, 0.88, 1.04}, {0, 13, 0.84, 1.04}, {0, 14, 0.75, 1.04}}; }

RunRecord weeklyRecord(int s, int week, const std::vector<WeekChange>& changes, int intervalsFrom) {
  const WeeklyScanner& scanner = weeklyScanners()[static_cast<std::size_t>(s)];
  double snrFactor = 1;
  double gFactor = 1;
  for (const WeekChange& change : changes) {
    // The last matching entry replaces earlier ones, it does not multiply them: week 13 gets 0.84,
    // not 0.88 * 0.84. Entries for one scanner must therefore stand in ascending order of week.
    if (change.scanner == s && week >= change.fromWeek) {
      snrFactor = change.snrFactor;
      gFactor = change.gFactor;
    }
  }
  RunRecord record = syntheticRecord();
  record.result.identity.manufacturer = scanner.manufacturer;
  record.result.identity.model = scanner.model;
  record.result.identity.serialNumber = scanner.serial;
  record.result.identity.stationName = scanner.station;
  record.result.identity.coil = scanner.coil;
  record.result.identity.seriesDescription = "QA weekly";
  // Mondays from 2026-09-07, the GE scanner an hour after the Skyra.
  const int day = 7 + 7 * (week - 1);
  // The day counts on from 1 September, with month ends at 30, 61 and 91. Week 5 is day 35, so 5
  // October. This holds up to week 17, day 119, which is 28 December.
  const int month = day <= 30 ? 9 : day <= 61 ? 10 : day <= 91 ? 11 : 12;
  const int inMonth = day <= 30 ? day : day <= 61 ? day - 30 : day <= 91 ? day - 61 : day - 91;
  char date[32];
  std::snprintf(date, sizeof date, "2026%02d%02d", month, inMonth);
  record.result.identity.acquisitionDate = date;
  record.result.identity.acquisitionTime = s == 0 ? "080000" : "090000";
  // Copied only once date and time are set, so both series carry the same identity.
  record.result.identityPI = record.result.identity;
  record.result.request.autoRoi = true;
  // The fixture's own ROIs and figures must go first, as the loop below only appends.
  record.result.rois.clear();
  record.result.figures.clear();
  std::vector<RoiFigure> overall;
  for (int r = 0; r < static_cast<int>(std::size(kRois)); ++r) {
    const PlacedRoi& placed = kRois[r];
    record.result.rois.push_back({placed.name, placed.roi});
    const double snr = scanner.snr * placed.snr * snrFactor * scatter(s, week, r, 0);
    const double g = scanner.g * placed.g * gFactor * scatter(s, week, r, 1);
    const std::vector<RoiFigure> figures =
        roiFiguresOf(placed.name, snr, g, r, intervalsFrom > 0 && week >= intervalsFrom);
    record.result.figures.insert(record.result.figures.end(), figures.begin(), figures.end());
    // The centre's list gives the overall figures their keys and order; the values start from zero
    // to take the sums.
    if (r == 0) {
      overall = figures;
      for (RoiFigure& f : overall) f.value = 0;
    }
    // Adding by position works because every ROI of a run yields the same keys in the same order.
    // Each adds a fifth of its value, so overall inv_g_median is the mean of the inverses, not the
    // inverse of the mean g.
    for (std::size_t k = 0; k < figures.size(); ++k) overall[k].value += figures[k].value / std::size(kRois);
  }
  // Until here the entries still bear the centre's name, copied with its list.
  for (RoiFigure& f : overall) f.roi = "overall";
  record.result.figures.insert(record.result.figures.end(), overall.begin(), overall.end());
  record.outDir = std::string("/srv/qa/") + scanner.station + "/week" + std::to_string(week);
  return record;
}

void logWeeks(const std::string& log, int weeks, const std::vector<WeekChange>& changes, int intervalsFrom) {
  // Weeks run in the outer loop, so the runs are appended in order of time, scanner 0 before
  // scanner 1 on each date. With weeks at zero or below, nothing is appended.
  for (int week = 1; week <= weeks; ++week) {
    for (int s = 0; s < static_cast<int>(weeklyScanners().size()); ++s) {
      appendToQaLog(log, weeklyRecord(s, week, changes, intervalsFrom));
    }
  }
}

}  // namespace qa
