// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The commands of snrmap besides the measurements: the first argument picks
// one, which then reads the rest of the command line itself.
namespace cli {

struct Subcommand {
  std::string_view name;  // "trend"
  std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)> run;
  std::function<std::string()> synopsis;  // its line in snrmap's usage
};

// In the order of snrmap's usage.
std::span<const Subcommand> subcommands();

}  // namespace cli
