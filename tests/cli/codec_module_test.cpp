// SPDX-License-Identifier: Apache-2.0
// snrmap as installed, away from its build tree: copied into a prefix of its
// own, it finds the codec module only beside that prefix, refuses compressed
// files by name when the module is missing, broken or of another build, and
// still measures uncompressed ones.
#include <gtest/gtest.h>

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmjpls/djencode.h>

#include <sys/wait.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_outcome.h"
#include "phantom.h"
#include "support/test_files.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// program (a copy of snrmap) run as a process of its own.
Outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& errPath) {
  std::string command = "LC_ALL=C '" + program + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>'" + errPath + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {}, readText(errPath)};
}

// The image at path again, its pixel data compressed as JPEG-LS without
// loss, by the DICOM toolkit's encoder.
void writeJpegLs(const std::string& from, const std::string& to) {
  DJLSEncoderRegistration::registerCodecs();
  DcmFileFormat file;
  ASSERT_TRUE(file.loadFile(from.c_str()).good());
  ASSERT_TRUE(file.getDataset()->chooseRepresentation(EXS_JPEGLSLossless, nullptr).good());
  ASSERT_TRUE(file.saveFile(to.c_str(), EXS_JPEGLSLossless).good());
}

// The result maps of a run, as bytes (the CSV files also hold the inputs'
// paths and the time).
std::vector<std::vector<std::uint8_t>> mapsOf(const std::string& out) {
  std::vector<std::vector<std::uint8_t>> maps;
  for (const char* name : {"signalMap.map", "noiseMap.map", "snrMap.map", "image1.map", "image2.map"}) {
    maps.push_back(test_support::readBytes(out + "/" + name));
  }
  return maps;
}

TEST(CodecModuleTest, AnInstalledProgramFindsItsModuleOrRefusesCompressedFilesByName) {
  TempDir dir;
  snr::Map sigma{};
  snr::fillMap(sigma, 15);
  phantom::Gaussian noise(7);
  for (const char* name : {"image1", "image2"}) {
    phantom::writeImageFile(dir.file(std::string(name) + ".dcm"),
                            phantom::noisyImage(phantom::headPhantom(600), sigma, true, noise));
    writeJpegLs(dir.file(std::string(name) + ".dcm"), dir.file(std::string(name) + "_jls.dcm"));
  }
  const std::vector<std::string> plain = {"diffmap", dir.file("image1.dcm"), dir.file("image2.dcm"), "--out"};
  const std::vector<std::string> compressed = {"diffmap", dir.file("image1_jls.dcm"), dir.file("image2_jls.dcm"),
                                               "--out"};
  const auto with = [](std::vector<std::string> args, const std::string& out) {
    args.push_back(out);
    return args;
  };
  // The truth: the uncompressed pair measured by the program of the build.
  ASSERT_EQ(run(SNRMAP_BINARY, with(plain, dir.file("truth")), dir.file("err")).status, kExitDone);
  const auto truth = mapsOf(dir.file("truth"));

  const std::string program = dir.file("usr/bin/snrmap");
  const std::string module = (fs::path(dir.file("usr/bin")) / SNR_CODEC_MODULE_INSTALLED).lexically_normal().string();
  fs::create_directories(fs::path(program).parent_path());
  fs::create_directories(fs::path(module).parent_path());
  fs::copy_file(SNRMAP_BINARY, program);

  struct Case {
    const char* what;
    const char* moduleFrom;  // copied to where the module belongs; nullptr: none, "": an empty file
    const char* whyNot;      // the end of the refusal; nullptr: the pair is measured
  };
  const Case cases[] = {
      {"no module", nullptr, "no such file or folder"},
      {"not a shared object", "", "file too short"},
      {"a module of another build", SNR_OTHER_BUILD_MODULE,
       "a module of another build of the program (reinstall the package snr-measure-cli)"},
      {"its own build's module", SNR_CODEC_MODULE_BUILD, nullptr},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(module);
    if (c.moduleFrom != nullptr && *c.moduleFrom == '\0') test_support::writeBytes(module, {});
    if (c.moduleFrom != nullptr && *c.moduleFrom != '\0') fs::copy_file(c.moduleFrom, module);
    const std::string tag = std::to_string(++serial);

    // Uncompressed files need no module.
    const Outcome uncompressed = run(program, with(plain, dir.file("plain" + tag)), dir.file("err"));
    ASSERT_EQ(uncompressed.status, kExitDone) << uncompressed.err;
    EXPECT_EQ(mapsOf(dir.file("plain" + tag)), truth);

    const std::string out = dir.file("out" + tag);
    const Outcome outcome = run(program, with(compressed, out), dir.file("err"));
    if (c.whyNot == nullptr) {
      ASSERT_EQ(outcome.status, kExitDone) << outcome.err;
      EXPECT_EQ(mapsOf(out), truth);
      continue;
    }
    EXPECT_EQ(outcome.status, kExitFailed);
    // Whichever of the pair is read first is named.
    const auto refusal = [&](const std::string& file) {
      return "snrmap: " + file + ": its image data are compressed, and the program's decoders cannot be loaded " +
             "(JPEG-LS; " + module + ": " + c.whyNot + ")\n";
    };
    EXPECT_TRUE(outcome.err == refusal(dir.file("image1_jls.dcm")) ||
                outcome.err == refusal(dir.file("image2_jls.dcm")))
        << outcome.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace cli
