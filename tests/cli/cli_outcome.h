// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/snrmap.h"
#include "layers.h"
#include "support/test_files.h"

// What the tests of snrmap's subcommands share: a run in this process and
// its outcome, text files, and the figures of summary.csv.
namespace cli {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// terminal: as if standard error were a terminal (progress is shown).
inline Outcome runCli(const std::vector<std::string>& args, bool terminal = false) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runSnrmap(args, out, err, terminal);
  return {status, out.str(), err.str()};
}

inline std::string readText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test_support::readBytes(path);
  return {bytes.begin(), bytes.end()};
}

inline void writeText(const std::string& path, const std::string& text) {
  test_support::writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The figures of the summary row of a map and slice ("all", or a number
// from 1): mean, sd, min, median, max.
inline std::vector<double> summaryRow(const std::string& csvPath, const std::string& map, const std::string& slice) {
  std::stringstream csv(readText(csvPath));
  for (std::string line; std::getline(csv, line);) {
    if (line.rfind(map + "," + slice + ",", 0) != 0) continue;
    std::vector<double> numbers;
    std::stringstream fields(line);
    std::string field;
    // map, slice, four ROI bounds, pixels, then mean, sd, min, median, max.
    for (int k = 0; std::getline(fields, field, ','); ++k) {
      if (k >= 7 && k < 12) numbers.push_back(std::strtod(field.c_str(), nullptr));
    }
    return numbers;
  }
  ADD_FAILURE() << "no row " << map << " " << slice << " in " << csvPath;
  return {0, 0, 0, 0, 0};
}

}  // namespace cli
