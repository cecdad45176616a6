// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "arguments.h"
#include "measure/request.h"

namespace cli {

// The request of a measuring command line, its numbers read with the
// windows' rules before any image, in the order the method's window reads
// them: R (g-factor mode; 0 or below refused with the window's message) and
// the scale settings. Raises snr::ConvertError naming the option and
// snr::Failure for an R the window refuses.
measure::RunRequest requestOf(const Arguments& args);

// What the command line asks to be written, and where.
measure::Outputs outputsOf(const Arguments& args);

}  // namespace cli
