// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "common/exit_status.h"

namespace cli {

using snr::kExitActionLevel;
using snr::kExitDone;
using snr::kExitFailed;
using snr::kExitOutOfTolerance;
using snr::kExitUsage;

}  // namespace cli
