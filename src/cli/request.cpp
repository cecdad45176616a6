// SPDX-License-Identifier: Apache-2.0
#include "request.h"

#include "measure/request_options.h"

namespace cli {

// Turns a command line's draft into a checked request, with command-line option names.
measure::RunRequest requestOf(const Arguments& args) { return measure::finishRequest(args.draft, optionLabel); }

}  // namespace cli
