// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "qa/run_record.h"

// A run record whose figures are known, for the tests of the report, the
// QA log and the trend.
namespace qa {

// A run of the difference method with PI over a 2-slice volume of 48
// columns x 40 rows, ROI rows 10..29 and columns 8..39, whose values are
// known: the SNR maps hold 20 + column / 2 + 10 * slice (the PI one half of
// that), the g-factor map 1 + column / 100. The statistics and figures are
// worked out from those values; the header identifies a coil "Head 32"
// on station "MR1" acquired on 2026-12-01.
RunRecord syntheticRecord();

// The value of the SNR map (without PI) at a cell.
double syntheticSnr(int slice, int row, int column);

// Appends to the QA log at log runs of one coil, one a day from 2026-12-01,
// with these NEMA figures (the other figures of the record stay as they are).
void logRuns(const std::string& log, const std::vector<double>& nema, const std::string& coil = "Head 32");

// The flag column of the NEMA figure without PI in a trend.csv text, run
// after run: "." within the band, "X" outside, "-" no baseline yet.
std::string nemaFlags(const std::string& trendCsvText);

}  // namespace qa
