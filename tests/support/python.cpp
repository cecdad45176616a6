// SPDX-License-Identifier: Apache-2.0
#include "python.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace test_support {

// Runs Python through the shell for checks made outside the C++ code. pythonWith finds an
// interpreter by trial import, runPython hands it a script in a temporary file and collects what
// it prints, and pydicomTestFiles uses both in turn to ask pydicom where it is installed.
std::string pythonWith(const std::string& modules) {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string probe = std::string(python) + " -c 'import " + modules + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

int runPython(const std::string& python, const std::string& script, std::string* output) {
  char scriptPath[] = "/tmp/snr-test-script-XXXXXX";
  const int fd = ::mkstemp(scriptPath);
  if (fd < 0) return -1;
  ::close(fd);
  { std::ofstream(scriptPath) << script; }
  // The stream above is a temporary, closed at the end of its statement, so the script is on disk
  // before Python opens it.
  const std::string command = python + " " + scriptPath;
  FILE* pipe = ::popen(command.c_str(), "r");
  int status = -1;
  if (pipe != nullptr) {
    std::array<char, 4096> chunk;
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
      if (output != nullptr) output->append(chunk.data(), got);
    }
    // A wait status as from waitpid: 0 for success, but 256 on Linux when the script exits with 1.
    status = ::pclose(pipe);
  }
  std::filesystem::remove(scriptPath);
  return status;
}

std::string pydicomTestFiles() {
  const std::string python = pythonWith("pydicom");
  if (python.empty()) return {};
  std::string folder;
  // The empty end= keeps a newline out of the folder name, which would make the directory check
  // below fail.
  runPython(python,
            "import os, pydicom\n"
            "print(os.path.join(os.path.dirname(pydicom.__file__), 'data', 'test_files'), end='')\n",
            &folder);
  return std::filesystem::is_directory(folder) ? folder : std::string();
}

}  // namespace test_support
