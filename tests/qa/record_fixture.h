// SPDX-License-Identifier: Apache-2.0
#pragma once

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

}  // namespace qa
