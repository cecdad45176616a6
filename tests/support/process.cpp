// SPDX-License-Identifier: Apache-2.0
#include "process.h"

#include <dirent.h>
#include <fstream>

namespace test_support {

// Reads figures about the running process from /proc/self. The descriptor count includes the one
// opendir itself holds, so compare two counts rather than reading one alone.
int openDescriptorCount() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

long statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon stops a field matching a longer name; stol skips the padding and stops before the
    // unit.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace test_support
