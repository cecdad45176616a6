// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "arguments.h"
#include "measure/request.h"

namespace cli {

// The request of a measuring command line, its numbers read
// (measure::finishRequest, the options named as on the command line).
// Raises snr::ConvertError naming the option and snr::Failure for an R the
// window refuses.
measure::RunRequest requestOf(const Arguments& args);

}  // namespace cli
