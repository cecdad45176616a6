// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command.h"
#include "exit_status.h"
#include "qa/trend.h"

// snrmap trend: the trend of the QA log written into an output folder.
namespace cli {

struct TrendArguments : qa::TrendSettings {
  std::string outDir;
  std::optional<Language> lang;  // --lang: the pages' and the lines' language, over the locale's
};

// The usage of the trend command, ending in a newline.
extern const char* const kTrendUsage;

// The declaration of the trend command line, storing into into.
Command trendCommand(TrendArguments& into);

// Runs "snrmap trend" with the arguments that follow "trend": writes
// OUTDIR/trend.csv and OUTDIR/trend.html (OUTDIR new or empty, written
// whole or not at all); a line on err for each test whose newest run is
// beyond its tolerance or action level. Returns kExitDone when every test is
// OK (or has no reference yet), kExitOutOfTolerance when any is beyond its
// tolerance level and none beyond its action level, kExitActionLevel when
// any is beyond its action level, kExitFailed (the message on err) or
// kExitUsage.
int runTrend(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cli
