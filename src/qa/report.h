// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "run_record.h"

// report.html: what a run measured, for people, in one file that opens
// offline in any browser.
namespace qa {

// The page: at the top what was measured (inputs, method, R, ROI, the
// scanner, coil, sequence and acquisition from the header, the version and
// time of the run), then the ROI figures, then per map its picture in
// viridis with the ROI outlined (a volume as a mosaic of its slices) and a
// colour bar, a histogram of the ROI and its statistics. Pictures are
// embedded PNG and charts inline SVG; the page loads nothing from anywhere.
// Every text from the record is escaped. Raises std::invalid_argument for a
// map whose values do not fill its geometry.
std::string reportHtml(const RunRecord& record);

}  // namespace qa
