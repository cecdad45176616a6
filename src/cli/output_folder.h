#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A problem with the output folder that the command itself refuses (the
// windows have no such case, so it has no window message).
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks, before anything is measured, that outDir can take the results: an
// empty folder, or a name not yet taken inside an existing folder. Raises
// OutputError for something that is not a folder or a folder that holds
// anything (also hidden entries), and snr::IoError when the folder or its
// parent cannot be reached (a missing parent gives code 3).
void checkOutputFolder(const std::string& outDir);

// One file of the results: write creates it at the path it is given and
// raises on failure.
struct OutputFile {
  std::string name;
  std::function<void(const std::string& path)> write;
};

// Writes every file into a hidden staging folder and moves them into outDir
// only when all are written: a missing outDir is created by renaming the
// staging folder (beside it) in one step; into an existing empty outDir the
// files are moved one by one from a staging folder inside it. On any failure
// the staging folder is removed, files already moved are removed again, and
// outDir is as it was. Raises what a writer raises, snr::IoError or
// OutputError.
void writeOutputFolder(const std::string& outDir, const std::vector<OutputFile>& files);

// Writes bytes as a new file at path. Raises snr::IoError.
void writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace cli
