// SPDX-License-Identifier: Apache-2.0
#include "cli/sample_data.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli_outcome.h"
#include "layers.h"
#include "output/output_folder.h"
#include "support/test_files.h"

namespace cli {
namespace {

using test_support::TempDir;
namespace fs = std::filesystem;

// The files under folder, relative to it.
std::set<std::string> filesUnder(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.insert(entry.path().lexically_relative(folder).string());
  }
  return names;
}

TEST(SampleDataTest, FoundBesideTheInstalledProgramOrInItsBuildTree) {
  TempDir dir;
  // Installed: PREFIX/bin/snrmap, PREFIX/share/snr-measure/sample_data.
  fs::create_directories(dir.file("usr/share/snr-measure/sample_data/diffmap"));
  EXPECT_EQ(findSampleData(dir.file("usr/bin/snrmap")), dir.file("usr/share/snr-measure/sample_data"));

  // In a build tree, BUILD/src/cli/snrmap and BUILD/sample_data, once the
  // build has written them completely.
  fs::create_directories(dir.file("build/sample_data/diffmap"));
  EXPECT_THROW(findSampleData(dir.file("build/src/cli/snrmap")), SampleDataError);
  test_support::writeBytes(dir.file("build/sample_data/.written"), {});
  EXPECT_EQ(findSampleData(dir.file("build/src/cli/snrmap")), dir.file("build/sample_data"));

  // Neither: the message says where the program looked and what installs them.
  try {
    findSampleData(dir.file("opt/bin/snrmap"));
    FAIL() << "sample data found where there are none";
  } catch (const SampleDataError& error) {
    EXPECT_EQ(error.path(), dir.file("opt/share/snr-measure/sample_data"));
    EXPECT_EQ(error.english(), "holds no sample data: they come with the Debian package snr-measure-data");
  }
}

TEST(SampleDataTest, EveryFileIsCopiedWithItsFoldersIntoANewOrEmptyFolder) {
  TempDir dir;
  const std::string data = dir.file("data");
  fs::create_directories(data + "/consecutive/PI");
  fs::create_directories(data + "/diffmap/.cache");
  test_support::writeBytes(data + "/consecutive/nopi_01.dcm", {1, 2, 3});
  test_support::writeBytes(data + "/consecutive/PI/pi_01.dcm", {4, 5});
  test_support::writeBytes(data + "/diffmap/image1.dcm", {6});
  // Hidden entries, such as the build's stamp, stay behind.
  test_support::writeBytes(data + "/.written", {});
  test_support::writeBytes(data + "/diffmap/.cache/x", {7});

  const std::string copy = dir.file("copy");
  copySampleData(data, copy);
  EXPECT_EQ(filesUnder(copy),
            (std::set<std::string>{"consecutive/PI/pi_01.dcm", "consecutive/nopi_01.dcm", "diffmap/image1.dcm"}));
  EXPECT_EQ(test_support::readBytes(copy + "/consecutive/PI/pi_01.dcm"), (std::vector<std::uint8_t>{4, 5}));
  EXPECT_EQ(test_support::readBytes(copy + "/consecutive/nopi_01.dcm"), (std::vector<std::uint8_t>{1, 2, 3}));

  // A folder that holds anything is refused and left as it was.
  EXPECT_THROW(copySampleData(data, copy), OutputError);
  EXPECT_EQ(filesUnder(copy).size(), 3u);

  fs::create_directory(dir.file("empty"));
  EXPECT_THROW(copySampleData(dir.file("empty"), dir.file("copy2")), SampleDataError);
  EXPECT_FALSE(fs::exists(dir.file("copy2")));
}

int runProgram(const std::string& arguments, const std::string& errPath) {
  const std::string command = std::string("'") + SNRMAP_BINARY + "' " + arguments + " 2>'" + errPath + "'";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The built program copies the sample data of its build tree: the series and
// pairs that the user guide walks through.
TEST(SampleDataTest, TheBuiltProgramCopiesTheGuidesSeriesAndPairs) {
  TempDir dir;
  const std::string out = dir.file("guide");
  ASSERT_EQ(runProgram("--sample-data '" + out + "'", dir.file("err")), 0) << readText(dir.file("err"));
  std::set<std::string> consecutive, pi, diffmap;
  for (const std::string& name : filesUnder(out)) {
    const fs::path path(name);
    const std::string folder = path.parent_path().string();
    (folder == "consecutive" ? consecutive : folder == "consecutive/PI" ? pi : diffmap).insert(name);
    EXPECT_EQ(test_support::readBytes(out + "/" + name),
              test_support::readBytes(findSampleData(SNRMAP_BINARY) + "/" + name))
        << name;
  }
  EXPECT_EQ(consecutive.size(), 32u);
  EXPECT_EQ(pi.size(), 32u);
  EXPECT_EQ(diffmap, (std::set<std::string>{"diffmap/image1.dcm", "diffmap/image1_PI.dcm", "diffmap/image2.dcm",
                                            "diffmap/image2_PI.dcm"}));

  // Not again into the same folder; a bare --sample-data is a usage error.
  EXPECT_EQ(runProgram("--sample-data '" + out + "'", dir.file("err")), 1);
  EXPECT_EQ(readText(dir.file("err")), "snrmap: " + out + ": the output folder is not empty\n");
  EXPECT_EQ(runProgram("--sample-data", dir.file("err")), 2);
}

// The series without and with parallel imaging are two series: their own
// UIDs, numbers and descriptions, so that a folder holding both is refused
// with the two listed, and --series picks either.
TEST(SampleDataTest, TheSeriesWithoutAndWithParallelImagingAreTwoSeries) {
  TempDir dir;
  const std::string data = findSampleData(SNRMAP_BINARY);
  const std::string mixed = dir.file("mixed");
  fs::create_directories(mixed);
  for (int k = 1; k <= 10; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.dcm", k);
    fs::copy_file(data + "/consecutive/nopi_" + name, mixed + "/nopi_" + name);
    fs::copy_file(data + "/consecutive/PI/pi_" + name, mixed + "/pi_" + name);
  }
  const Outcome both = runCli({"consecutive", mixed, "--out", dir.file("both")});
  EXPECT_EQ(both.status, kExitFailed);
  EXPECT_NE(both.err.find("several series"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("phantom consecutive PI R2"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("1.2.826.0.1.3680043.10.1234.1"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("1.2.826.0.1.3680043.10.1234.2"), std::string::npos) << both.err;
  const Outcome picked =
      runCli({"consecutive", mixed, "--series", "1.2.826.0.1.3680043.10.1234.2", "--out", dir.file("pi")});
  EXPECT_EQ(picked.status, kExitDone) << picked.err;
}

}  // namespace
}  // namespace cli
