// SPDX-License-Identifier: Apache-2.0
#pragma once

// snrmap's tests reach the layers below the command line by their plain
// names, as the command line's own code does.
#include "common/roi_statistics.h"
#include "measure/methods.h"
#include "output/output_folder.h"
#include "output/summary.h"
#include "qa/run_record.h"

namespace cli {
using namespace measure;
using namespace output;
using namespace qa;
using snr::roiStatistics;
using snr::Shape;
}  // namespace cli
