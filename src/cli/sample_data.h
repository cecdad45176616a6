// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "common/errors.h"

// The sample data of the user guide (phantom series written by
// tools/make_sample_data), which snrmap --sample-data copies into a folder of
// the user's choosing, so that a package user can follow the guide's
// walk-through.
namespace cli {

// No sample data where the program looked; the message says where that was
// and which package installs them.
class SampleDataError : public snr::Failure {
 public:
  using snr::Failure::Failure;
};

// The folder of the sample data, found from the folder of the running
// program (bin): installed, ../share/snr-measure/sample_data (Debian package
// snr-measure-data); else, run from a build tree, that tree's sample_data,
// recognised by the stamp the build writes into it. Raises SampleDataError.
std::string findSampleData();

// findSampleData() for the program at programPath, the same way.
std::string findSampleData(const std::string& programPath);

// Copies every file of from, keeping the sub-folders (hidden entries left
// out), into outDir, which must be new or empty (checkOutputFolder), in one
// step (writeOutputFolder): on failure outDir is as it was. Raises
// SampleDataError when from holds no files, and what the two calls raise.
void copySampleData(const std::string& from, const std::string& outDir);

}  // namespace cli
