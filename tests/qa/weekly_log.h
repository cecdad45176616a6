// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "qa/run_record.h"

// A QA log of weekly runs of two scanners, written by the tests of the trend
// and its command.
namespace qa {

struct WeeklyScanner {
  const char* manufacturer;
  const char* model;
  const char* serial;
  const char* station;
  const char* coil;
  double snr;  // the NEMA figure at the centre ROI of a healthy week
  double g;    // the median of g there
};

// The two scanners: a SIEMENS MAGNETOM Skyra (SN 41234, station MR1, coil
// "Head/Neck 20", SNR 120, g 1.25) and a GE SIGNA Premier (SN GE-7731,
// station MR2, coil "HNU", SNR 95, g 1.15).
const std::vector<WeeklyScanner>& weeklyScanners();

// A change of one scanner's figures from a week on (weeks from 1): its SNR
// and g figures times these factors.
struct WeekChange {
  int scanner;
  int fromWeek;
  double snrFactor;
  double gFactor;
};

// The change of the tests: the Skyra degrading from week 12 on, its SNR
// 12 % down in week 12 (beyond the 10 % tolerance level), 16 % in week 13 and
// 25 % in week 14 (beyond the 20 % action level), its g 4 % up.
std::vector<WeekChange> skyraDegrading();

// Appends to the log one run a week of each scanner, from Monday 2026-09-07
// on, for weeks weeks: the difference method with PI (R = 2) over the five
// ROIs the program places (centre, upper-left, upper-right, lower-left,
// lower-right) and their mean (overall), every figure a run logs (the SNR
// figures of both halves, g and 1/g, every map's mean and median: snrMap_mean
// holds snr_mean's value, gFactorMap_median g_median's). The figures scatter
// by up to 2 % from week to week. From week intervalsFrom on (0: never) the
// SNR and g figures also come with K_corrected, K_ci_low and K_ci_high.
void logWeeks(const std::string& log, int weeks, const std::vector<WeekChange>& changes = {}, int intervalsFrom = 0);

// The run of one scanner (0 or 1) in one week (from 1) that logWeeks logs.
RunRecord weeklyRecord(int scanner, int week, const std::vector<WeekChange>& changes = {}, int intervalsFrom = 0);

}  // namespace qa
