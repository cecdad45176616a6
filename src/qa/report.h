// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "run_record.h"
#include "trend.h"

// report.html: what a run measured, for people, in one file that opens
// offline in any browser.
namespace qa {

struct ReportOptions {
  snr::messages::Language language = snr::messages::Language::English;
  // The run's tests against the QA log it is logged to (testsOfRun), which
  // the page shows at its top with the verdict; none: the run is not logged.
  std::optional<std::vector<RunTest>> tests;
  std::string log;  // that QA log, as given
};

// The page, in options.language: at the top the run's tests where it is
// logged, then what was measured (inputs, method, R, ROI, the scanner with
// its serial number, coil, sequence and acquisition from the header, the
// version and time of the run), then the ROI figures, then per map its
// picture in viridis with the ROI outlined (a volume as a mosaic of its
// slices) and a colour bar, a histogram of the ROIs' values and its
// statistics. Pictures are embedded PNG and charts inline SVG; the page
// loads nothing from anywhere. Every text from the record is escaped.
// Raises std::invalid_argument for a map whose values do not fill its
// geometry.
std::string reportHtml(const RunRecord& record, const ReportOptions& options = {});

}  // namespace qa
