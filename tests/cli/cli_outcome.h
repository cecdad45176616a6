// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/snrmap.h"
#include "support/test_files.h"

// What the tests of snrmap's subcommands share: a run in this process and
// its outcome, and text files.
namespace cli {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline Outcome runCli(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runSnrmap(args, out, err, false);
  return {status, out.str(), err.str()};
}

inline std::string readText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test_support::readBytes(path);
  return {bytes.begin(), bytes.end()};
}

inline void writeText(const std::string& path, const std::string& text) {
  test_support::writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace cli
