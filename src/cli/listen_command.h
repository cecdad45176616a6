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
  double retryWait = 30;
  std::string tlsKey, tlsCert, tlsCa;
  std::string forwardTlsKey, forwardTlsCert, forwardTlsCa;
  bool list = false;
  std::string retry;  // --retry SERIES|failed|unpaired|unmatched
};

// The declaration of the listen command line, storing into into; and of
// its other forms, "snrmap listen --spool SPOOL --list" and
// "snrmap listen --spool SPOOL --retry SERIES|failed|unpaired|unmatched".
Command listenCommand(ListenArguments& into);
Command listCommand(ListenArguments& into);
Command retryCommand(ListenArguments& into);

// Runs "snrmap listen" with the arguments that follow "listen": the node
// until SIGTERM, SIGINT or SIGHUP (then kExitDone), or with --list the
// spool's series as CSV on out. Each measurement runs in a copy of a
// process forked from this one before the node starts (RunServer): call it
// while the process has one thread. Returns kExitFailed (the message on err)
// when the node cannot run or its measuring process has gone, or kExitUsage.
int runListen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
