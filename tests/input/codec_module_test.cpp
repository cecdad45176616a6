// SPDX-License-Identifier: Apache-2.0
// The codec module: loaded by the first JPEG, JPEG-LS or JPEG 2000 file and
// by nothing else, and where a program looks for it. Its own program, so that
// nothing has read a compressed file before the test looks at what the
// process has loaded.
#include "input/codec_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/samples.h"
#include "input/image_error.h"
#include "input/image_reader.h"
#include "phantom.h"
#include "support/python.h"
#include "support/test_files.h"

namespace input {
namespace {

namespace fs = std::filesystem;

// The libraries that only the codec module brings (and the module itself),
// as the process has them mapped now: the names of /proc/self/maps whose file
// name starts with one of them.
std::set<std::string> codecLibrariesMapped() {
  static const char* const kCodecLibraries[] = {"libdcmjpeg.so",     "libijg8.so",     "libijg12.so",
                                                "libijg16.so",       "libdcmimgle.so", "libdcmjpls.so",
                                                "libdcmtkcharls.so", "libopenjp2.so",  "snr_codecs.so"};
  std::set<std::string> found;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    for (const char* library : kCodecLibraries) {
      if (name.starts_with(library)) found.insert(library);
    }
  }
  return found;
}

std::vector<double> valuesOf(const Image& image) {
  std::vector<double> values(image.values.size());
  snr::copyValues(snr::viewOf(image.values), values);
  return values;
}

TEST(CodecModuleTest, LoadedByTheFirstCompressedFileAndByNothingElse) {
  test_support::TempDir dir;
  phantom::DicomImage header;
  header.samples.assign(256 * 256, 100);
  phantom::writeDicom(dir.file("plain.dcm"), header);
  EXPECT_EQ(readImage(dir.file("plain.dcm")).values.size(), 256u * 256u);
  test_support::writeImage(dir.file("raw"), test_support::constantBlock(7));
  EXPECT_EQ(readImage(dir.file("raw")).values.size(), 256u * 256u);

  const std::string pydicom = test_support::pydicomTestFiles();
  if (pydicom.empty()) {
    EXPECT_EQ(codecLibrariesMapped(), std::set<std::string>{});
    GTEST_SKIP() << "pydicom's test files are not installed (Debian python3-pydicom)";
  }
  const auto file = [&](const char* name) { return pydicom + "/" + name; };
  // Every uncompressed encoding, a deflated data set, and RLE, whose decoder
  // is the toolkit's own.
  const std::vector<double> truth = valuesOf(readImage(file("MR_small.dcm")));
  for (const char* name : {"MR_small_bigendian.dcm", "MR_small_implicit.dcm", "MR_small_RLE.dcm"}) {
    EXPECT_EQ(valuesOf(readImage(file(name))), truth) << name;
  }
  EXPECT_NO_THROW(readImage(file("image_dfl.dcm")));
  // Refused before its pixels are decoded: the window takes no 64 x 64.
  EXPECT_THROW(readImage(file("MR_small_jp2klossless.dcm"), ReadRules{.windowImage = true}), ImageError);
  EXPECT_EQ(codecLibrariesMapped(), std::set<std::string>{});

  // JPEG-LS, JPEG 2000 and JPEG (of another image) met first by several
  // threads at once, each in another order: the module is opened once, and
  // each file decodes alike in every thread.
  const char* const names[] = {"MR_small_jpeg_ls_lossless.dcm", "MR_small_jp2klossless.dcm", "JPGExtended.dcm"};
  std::vector<std::vector<std::vector<double>>> values(6, std::vector<std::vector<double>>(3));
  std::vector<std::string> errors(values.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < values.size(); ++t) {
    threads.emplace_back([&, t] {
      try {
        for (std::size_t k = 0; k < 3; ++k) {
          const std::size_t which = (t + k) % 3;
          values[t][which] = valuesOf(readImage(file(names[which])));
        }
      } catch (const std::exception& error) {
        errors[t] = error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(errors, std::vector<std::string>(values.size()));
  for (std::size_t t = 1; t < values.size(); ++t) EXPECT_EQ(values[t], values[0]) << "thread " << t;
  EXPECT_EQ(values[0][0], truth);
  EXPECT_EQ(values[0][1], truth);
  const Image jpegHeader = readImage(file(names[2]), ReadRules{.headerOnly = true});
  EXPECT_EQ(values[0][2].size(), static_cast<std::size_t>(jpegHeader.rows) * jpegHeader.columns);
  EXPECT_EQ(codecLibrariesMapped(),
            (std::set<std::string>{"libdcmjpeg.so", "libijg8.so", "libijg12.so", "libijg16.so", "libdcmimgle.so",
                                   "libdcmjpls.so", "libdcmtkcharls.so", "libopenjp2.so", "snr_codecs.so"}));
}

TEST(CodecModuleTest, FoundInTheBuildTreeOrBesideTheInstalledProgram) {
  // This test's own program lies in the build tree.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(codecModulePath(self), SNR_CODEC_MODULE_BUILD);
  EXPECT_EQ(codecModulePath(self + " (deleted)"), SNR_CODEC_MODULE_BUILD);  // replaced by a newer build

  // Anywhere else, the module beside the program's prefix, whoever is in
  // the working folder or the environment: a folder whose name only begins
  // like the build tree's is not in it.
  const fs::path installed(SNR_CODEC_MODULE_INSTALLED);
  for (const std::string& prefix :
       {std::string("/usr"), std::string("/opt/snr"), std::string(SNR_BUILD_TREE) + "-copy"}) {
    SCOPED_TRACE(prefix);
    const std::string expected = (fs::path(prefix) / "bin" / installed).lexically_normal().string();
    EXPECT_EQ(codecModulePath(prefix + "/bin/snrmap"), expected);
    EXPECT_EQ(codecModulePath(prefix + "/bin/snrmap (deleted)"), expected);  // upgraded while it runs
    EXPECT_TRUE(expected.starts_with(prefix + "/lib")) << expected;
  }
}

}  // namespace
}  // namespace input
