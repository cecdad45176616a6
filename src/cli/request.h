// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "arguments.h"
#include "measure/method.h"

namespace cli {

// The request of a measuring command line, its numbers read with the
// windows' rules before any image, in the order the method's window reads
// them: R (g-factor mode; 0 or below refused with the window's message) and
// the scale settings. Raises snr::ConvertError naming the option and
// snr::Failure for an R the window refuses.
measure::Request requestOf(const Arguments& args);

}  // namespace cli
