// SPDX-License-Identifier: Apache-2.0
// snrmap --dicom end to end, checked by readers and a server that are not
// ours: dciodvfy, pydicom, dcm2niix and Orthanc (dicom_maps.py, dicom_pacs.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "cli_outcome.h"
#include "support/python.h"

namespace cli {
namespace {

bool installed(const char* program) {
  // The shell's own lookup answers with status 0 when the program is found. The name goes into the
  // command line unquoted, so pass a plain word.
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(DicomResultsTest, MapsPassTheValidatorAndReadBackWhereAndAsTheSourceAndNiftiSay) {
  const std::string python = test_support::pythonWith("pydicom, nibabel, numpy");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with pydicom, nibabel and numpy";
  for (const char* program : {"dciodvfy", "dcm2niix"}) {
    // GTEST_SKIP returns from the test, so the first missing program ends it.
    if (!installed(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
  }
  std::string output;
  // The script is passed as text, so a line put before it sets sys.argv, with the path of the
  // binary as argv[1].
  const int status = test_support::runPython(
      python, "import sys\nsys.argv = ['', '" SNRMAP_BINARY "']\n" + readText(DICOM_MAPS_SCRIPT), &output);
  EXPECT_EQ(status, 0) << output;
  // Status 0 alone would also pass a script that stopped before its count of failures.
  EXPECT_NE(output.find("failures 0"), std::string::npos) << output;
  // The validator's warnings, for the record.
  const std::size_t warnings = output.find("dciodvfy warnings");
  if (warnings != std::string::npos) std::cout << output.substr(warnings) << std::flush;
}

TEST(DicomResultsTest, ArchiveFilesTheResultsUnderTheSourcesPatientAndStudy) {
  const std::string python = test_support::pythonWith("pydicom, numpy");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with pydicom and numpy";
  std::string output;
  const int status = test_support::runPython(
      python, "import sys\nsys.argv = ['', '" SNRMAP_BINARY "']\n" + readText(DICOM_PACS_SCRIPT), &output);
  // This has to come before the checks below, since a skipped run need not print "failures 0".
  // Only output that starts with the marker counts.
  if (output.rfind("SKIPPED: ", 0) == 0) GTEST_SKIP() << output;
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("failures 0"), std::string::npos) << output;
}

}  // namespace
}  // namespace cli
