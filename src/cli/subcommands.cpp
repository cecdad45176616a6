// SPDX-License-Identifier: Apache-2.0
#include "subcommands.h"

#include <array>

#include "batch.h"
#include "command.h"
#include "listen_command.h"
#include "trend_command.h"

namespace cli {

// Builds the table of subcommands once, on the first call, and hands out a view of it that stays
// valid until the program exits. The command declarations need an arguments object to store into,
// so each synopsis function gives them a throwaway one.
std::span<const Subcommand> subcommands() {
  static const std::array<Subcommand, 3> all{{
      {"trend", [](const auto& args, auto& out, auto& err) { return runTrend(args, out, err); },
       [] {
         TrendArguments unused;
         return synopsisOf(trendCommand(unused));
       }},
      {"batch", [](const auto& args, auto& out, auto& err) { return runBatch(args, out, err); },
       [] {
         BatchArguments unused;
         return synopsisOf(batchCommand(unused));
       }},
      {"listen", [](const auto& args, auto& out, auto& err) { return runListen(args, out, err); },
       [] {
         ListenArguments unused;
         return synopsisOf(listenCommand(unused));
       }},
  }};
  return all;
}

}  // namespace cli
