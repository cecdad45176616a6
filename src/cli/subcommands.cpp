// SPDX-License-Identifier: Apache-2.0
#include "subcommands.h"

#include <array>

#include "batch.h"
#include "command.h"
#include "trend_command.h"

namespace cli {

std::span<const Subcommand> subcommands() {
  static const std::array<Subcommand, 2> all{{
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
  }};
  return all;
}

}  // namespace cli
