// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "exit_status.h"
#include "measure/request.h"

// snrmap: the measurements of the two window programs from the command line,
// with the same engines, for series measured in bulk and in scripts.
namespace cli {

// Runs snrmap with the arguments that follow the program name. With --json
// the statistics go to out once the results are in place; every failure
// message goes to err, as the text the window's error box shows for the same
// failure. Progress is written to err while images are read, only when
// errIsTerminal. Returns the exit status; OUTDIR receives files only when
// the status is kExitDone, or when only the JSON could not be written to
// out, which fails the run too. SIGINT, SIGTERM and SIGHUP that come while
// the results are written take effect once the staging folder is gone, with
// OUTDIR holding nothing new or the complete result (see writeOutputFolder).
int runSnrmap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal);

// Runs a measurement asked and checked elsewhere (a batch's row, a node's
// rule), as runSnrmap runs that of a command line once it is read: its
// outputs checked, measured, written, logged; a failure on err as
// runSnrmap words it. Returns the exit status.
int runRequest(const measure::RunRequest& request, std::ostream& out, std::ostream& err, bool errIsTerminal);

}  // namespace cli
