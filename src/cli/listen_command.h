// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "command.h"
#include "node/measure_series.h"

// snrmap listen: the DICOM node that measures QA series as they arrive.
namespace cli {

struct ListenArguments {
  std::string aet;
  int port = 0;
  std::string rules;
  std::string spool;
  std::string outDir;
  std::string logPath;
  std::string forward;
  std::vector<std::string> allow;
  double settle = 30;
  double pairWait = 0;  // 0: twice the settle time
  double timeout = 30;  // seconds a peer may stay silent mid-association
  bool list = false;
};

// The declaration of the listen command line, storing into into; and of
// its other form, "snrmap listen --spool SPOOL --list".
Command listenCommand(ListenArguments& into);
Command listCommand(ListenArguments& into);

// What this snrmap's measurements accept beyond every version's options,
// found from their own declarations.
node::Features measurementFeatures();

// Runs "snrmap listen" with the arguments that follow "listen": the node
// until SIGTERM, SIGINT or SIGHUP (then kExitDone), or with --list the
// spool's series as CSV on out. program is run for each measurement.
// Returns kExitFailed (the message on err) or kExitUsage otherwise.
int runListen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::string& program = "/proc/self/exe");

}  // namespace cli
