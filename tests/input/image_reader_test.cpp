// SPDX-License-Identifier: Apache-2.0
// The image reader against the truth: real DICOM files read by an independent
// reader (pydicom), files written with the DICOM library in every form a
// scanner writes, and the refusals, each naming the file.
#include "input/image_reader.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/file_io.h"
#include "dicom_writer.h"
#include "input/dicom_reader.h"
#include "input/image_error.h"
#include "measure/dicom_marker.h"
#include "support/python.h"
#include "support/test_files.h"

namespace input {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

std::vector<double> valuesOf(const Image& image) {
  std::vector<double> values(image.values.size());
  snr::copyValues(snr::viewOf(image.values), values);
  return values;
}

// What pydicom makes of a file: its pixel array through the modality
// transform (rescale slope and intercept), as doubles.
class PydicomTruth {
 public:
  explicit PydicomTruth(const std::vector<std::string>& files) {
    const std::string python = test_support::pythonWith("pydicom, numpy");
    if (python.empty()) return;
    std::string script =
        "import sys, numpy, pydicom\n"
        "from pydicom.pixel_data_handlers.util import apply_modality_lut\n"
        "for path, out in [\n";
    for (const std::string& file : files)
      script += "  ('" + file + "', '" + dir_.file(fs::path(file).filename()) + "'),\n";
    script +=
        "]:\n"
        "  ds = pydicom.dcmread(path)\n"
        "  apply_modality_lut(ds.pixel_array, ds).astype(numpy.float64).tofile(out)\n";
    available_ = test_support::runPython(python, script) == 0;
  }
  bool available() const { return available_; }
  std::vector<double> values(const std::string& file) const {
    std::ifstream in(dir_.file(fs::path(file).filename()), std::ios::binary);
    std::vector<double> values;
    double value = 0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) values.push_back(value);
    return values;
  }

 private:
  TempDir dir_;
  bool available_ = false;
};

class PydicomFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = test_support::pydicomTestFiles();
    if (folder_.empty()) return;
    truth_ = std::make_unique<PydicomTruth>(std::vector<std::string>{path("MR_small.dcm"), path("CT_small.dcm"),
                                                                     path("image_dfl.dcm"), path("rtdose_1frame.dcm")});
  }
  static void TearDownTestSuite() { truth_.reset(); }
  void SetUp() override {
    if (folder_.empty()) GTEST_SKIP() << "pydicom's test files are not installed (Debian python3-pydicom)";
    if (!truth_->available()) GTEST_SKIP() << "pydicom cannot read its own test files here";
  }
  static std::string path(const std::string& name) { return folder_ + "/" + name; }

  static std::string folder_;
  static std::unique_ptr<PydicomTruth> truth_;
};
std::string PydicomFilesTest::folder_;
std::unique_ptr<PydicomTruth> PydicomFilesTest::truth_;

TEST_F(PydicomFilesTest, EveryEncodingOfAnImageGivesTheValuesAnIndependentReaderGives) {
  struct Case {
    const char* file;
    const char* truthFile;  // the file whose pydicom values it must equal
  };
  const Case cases[] = {
      {"MR_small.dcm", "MR_small.dcm"},
      // The same image in other transfer syntaxes: compressed without loss,
      // big endian, implicit VR, with padding after the pixel data.
      {"MR_small_RLE.dcm", "MR_small.dcm"},
      {"MR_small_jpeg_ls_lossless.dcm", "MR_small.dcm"},
      {"MR_small_jp2klossless.dcm", "MR_small.dcm"},
      {"MR_small_bigendian.dcm", "MR_small.dcm"},
      {"MR_small_expb.dcm", "MR_small.dcm"},
      {"MR_small_implicit.dcm", "MR_small.dcm"},
      {"MR_small_padded.dcm", "MR_small.dcm"},
      {"CT_small.dcm", "CT_small.dcm"},            // rescale intercept -1024
      {"image_dfl.dcm", "image_dfl.dcm"},          // a deflated data set, 8-bit samples
      {"rtdose_1frame.dcm", "rtdose_1frame.dcm"},  // 32-bit samples, slope 1e-6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Image image = readImage(path(c.file));
    EXPECT_EQ(image.format, Format::Dicom);
    EXPECT_EQ(image.frameCount(), 1);
    const std::vector<double> expected = truth_->values(path(c.truthFile));
    ASSERT_EQ(image.values.size(), expected.size());
    EXPECT_EQ(valuesOf(image), expected);
  }
  const Image mr = readImage(path("MR_small.dcm"));
  EXPECT_EQ(mr.rows, 64);
  EXPECT_EQ(mr.columns, 64);
  EXPECT_TRUE(mr.values.compact());
  ASSERT_TRUE(mr.plane.has_value());
  EXPECT_DOUBLE_EQ(mr.plane->rowSpacing, 0.3125);
  ASSERT_TRUE(mr.frames[0].position.has_value());
  EXPECT_DOUBLE_EQ((*mr.frames[0].position)[0], -83.9063);
}

TEST_F(PydicomFilesTest, WhatCannotBeMeasuredIsRefusedNamingTheFile) {
  struct Case {
    const char* file;
    Refusal refusal;
  };
  const Case cases[] = {
      {"MR_truncated.dcm", Refusal::CutShort},
      {"SC_rgb.dcm", Refusal::Colour},
      {"SC_rgb_rle_2frame.dcm", Refusal::Colour},
      {"SC_ybr_full_422_uncompressed.dcm", Refusal::Colour},
      {"liver_1frame.dcm", Refusal::PixelFormat},  // one bit per pixel
      {"rtplan.dcm", Refusal::NoPixelData},
      {"test-SR.dcm", Refusal::NoPixelData},
      {"JPEG2000-embedded-sequence-delimiter.dcm", Refusal::Undecodable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!fs::exists(path(c.file))) continue;  // not in every pydicom release
    try {
      readImage(path(c.file));
      ADD_FAILURE() << "read without complaint";
    } catch (const ImageError& error) {
      EXPECT_EQ(error.refusal(), c.refusal) << error.what();
      EXPECT_EQ(error.path(), path(c.file));
      EXPECT_EQ(std::string(error.what()).rfind(c.file, 0), 0u) << error.what();
    }
  }
  // Without "DICM" at byte 128 a file is no DICOM file: the trailing block
  // is read, and this one is too short for it.
  try {
    readImage(path("ExplVR_BigEndNoMeta.dcm"));
    ADD_FAILURE();
  } catch (const snr::IoError& error) {
    EXPECT_EQ(error.code(), snr::IoError::kFileTooShort);
    EXPECT_EQ(error.path(), path("ExplVR_BigEndNoMeta.dcm"));
  }
}

TEST_F(PydicomFilesTest, AFileCutAnywhereIsRefusedOrReadWhole) {
  // Cut at every byte after "DICM": the reader either refuses the file or,
  // where the cut falls after the pixel data at the end of an element, gives
  // every value. It never stops the program.
  for (const char* name : {"MR_small_padded.dcm", "MR_small_RLE.dcm", "MR_small_jp2klossless.dcm"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> whole = test_support::readBytes(path(name));
    const std::vector<double> expected = valuesOf(readImage(path(name)));
    int refused = 0;
    for (std::size_t size = 132; size < whole.size(); ++size) {
      const std::string_view bytes(reinterpret_cast<const char*>(whole.data()), size);
      try {
        EXPECT_EQ(valuesOf(readDicom(path(name), bytes, {})), expected) << "cut at " << size;
      } catch (const ImageError& error) {
        EXPECT_EQ(error.path(), path(name));
        ++refused;
      }
    }
    EXPECT_GT(refused, 0);
  }
}

TEST_F(PydicomFilesTest, TheWindowsRefuseAnyOtherMatrixBeforeDecoding) {
  try {
    readImage(path("MR_small_jp2klossless.dcm"), ReadRules{.windowImage = true});
    ADD_FAILURE();
  } catch (const ImageError& error) {
    EXPECT_EQ(error.refusal(), Refusal::MatrixSize);
    EXPECT_STREQ(error.what(), "MR_small_jp2klossless.dcm は 256×256 の画像ではありません (64×64)");
    EXPECT_EQ(error.englishReason(), "is not a 256 x 256 image (64 x 64)");
  }
}

// Files written with the DICOM library, in the forms the windows meet.
class WrittenFilesTest : public ::testing::Test {
 protected:
  static std::vector<std::int16_t> randomSamples(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<std::int16_t> samples(count);
    for (auto& s : samples) s = static_cast<std::int16_t>(value(engine));
    return samples;
  }
  std::string write(const std::string& name, phantom::DicomImage image) {
    const std::size_t cells =
        static_cast<std::size_t>(image.rows) * static_cast<std::size_t>(image.columns) * image.frames;
    if (image.samples.empty()) image.samples = randomSamples(cells, 7);
    const std::string path = dir_.file(name);
    phantom::writeDicom(path, image);
    return path;
  }
  TempDir dir_;
};

TEST_F(WrittenFilesTest, AFileInTheLegacyFormGivesTheSamplesOfItsTrailingBlock) {
  const std::string path = write("legacy.dcm", {});
  snr::PixelBlock block;
  snr::readPixelBlock(path, block);
  const Image image = readImage(path, ReadRules{.windowImage = true});
  ASSERT_TRUE(image.values.compact());
  EXPECT_EQ(image.values.small(), std::vector<std::int16_t>(block.begin(), block.end()));
}

TEST_F(WrittenFilesTest, TheHeaderDecidesNotTheFilesEnd) {
  const std::vector<std::int16_t> samples = randomSamples(256 * 256, 3);
  std::vector<std::uint8_t> preamble(128);
  // A TIFF header, as files readable by both kinds of program carry.
  for (std::size_t i = 0; i < preamble.size(); ++i) preamble[i] = static_cast<std::uint8_t>("II*\x00\x08\x01"[i % 6]);

  // A preamble that is not zeros (the marker scan refuses it) and elements
  // after the pixel data (the trailing block would be shifted).
  const std::string odd = write("odd.dcm", {.samples = samples, .preamble = preamble, .elementsAfterPixelData = true});
  EXPECT_TRUE(hasDicomPrefix(odd));
  EXPECT_FALSE(diffmap::isDicomFile(odd));
  const Image image = readImage(odd, ReadRules{.windowImage = true});
  EXPECT_EQ(image.values.small(), samples);
  snr::PixelBlock block;
  snr::readPixelBlock(odd, block);
  EXPECT_NE(std::vector<std::int16_t>(block.begin(), block.end()), samples);

  // Rescale: the modality values, not the stored ones.
  const std::string rescaled =
      write("rescaled.dcm", {.samples = samples, .rescaleSlope = 2.47, .rescaleIntercept = -5053.0});
  const Image modality = readImage(rescaled);
  ASSERT_FALSE(modality.values.compact());
  for (std::size_t i : {std::size_t{0}, std::size_t{1000}, std::size_t{65535}}) {
    EXPECT_EQ(modality.values.at(i), 2.47 * samples[i] + -5053.0);
  }
  // A slope of 1 and an integral intercept keep whole numbers compact.
  const Image shifted = readImage(
      write("shifted.dcm",
            {.samples = std::vector<std::int16_t>(65536, 100), .rescaleSlope = 1.0, .rescaleIntercept = -24.0}));
  EXPECT_TRUE(shifted.values.compact());
  EXPECT_EQ(shifted.values.at(5), 76.0);

  // Unsigned 12-bit samples with garbage above bit 11: the stored bits only.
  const Image masked =
      readImage(write("masked.dcm", {.samples = std::vector<std::int16_t>(65536, static_cast<std::int16_t>(0xF123)),
                                     .signedSamples = false,
                                     .bitsStored = 12}));
  EXPECT_EQ(masked.values.at(0), 0x123);
}

TEST_F(WrittenFilesTest, TheWindowsTakeOneFrameOf256By256Only) {
  const std::string big = write("IM_0001.dcm", {.rows = 512, .columns = 512});
  const std::string frames = write("three.dcm", {.frames = 3});
  struct Case {
    std::string path;
    Refusal refusal;
    const char* message;
  };
  const Case cases[] = {
      {big, Refusal::MatrixSize, "IM_0001.dcm は 256×256 の画像ではありません (512×512)"},
      {frames, Refusal::FrameCount, "three.dcm は 1 フレームの画像ではありません (3 フレーム)"},
  };
  for (const Case& c : cases) {
    try {
      readImage(c.path, ReadRules{.windowImage = true});
      ADD_FAILURE() << c.path;
    } catch (const ImageError& error) {
      EXPECT_EQ(error.refusal(), c.refusal);
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // Without the windows' rules both are read whole.
  EXPECT_EQ(readImage(big).values.size(), 512u * 512u);
  const Image three = readImage(frames);
  EXPECT_EQ(three.frameCount(), 3);
  EXPECT_EQ(three.values.size(), 3u * 65536u);
}

TEST_F(WrittenFilesTest, AnEnhancedFileGivesEachFrameItsPositionAndRescale) {
  const std::vector<phantom::Point> positions = {{0, 0, -5}, {0, 0, 0}, {0, 0, 5}};
  const Image image = readImage(write("enhanced.dcm", {.rows = 32,
                                                       .columns = 48,
                                                       .frames = 3,
                                                       .rescaleSlope = 0.5,
                                                       .orientation = {0, 1, 0, 0, 0, -1},
                                                       .pixelSpacing = {2.0, 1.5},
                                                       .enhanced = true,
                                                       .framePositions = positions,
                                                       .frameTemporalIndexes = {1, 1, 1}}));
  ASSERT_EQ(image.frameCount(), 3);
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(image.frames[k].position.has_value());
    EXPECT_EQ(*image.frames[k].position, (Vec3{0, 0, -5.0 + 5.0 * k}));
    EXPECT_EQ(image.frames[k].order.temporalIndex, 1);
  }
  ASSERT_TRUE(image.plane.has_value());
  EXPECT_EQ(image.plane->rowDirection, (Vec3{0, 1, 0}));
  EXPECT_EQ(image.plane->columnDirection, (Vec3{0, 0, -1}));
  EXPECT_EQ(image.plane->rowSpacing, 2.0);
  EXPECT_EQ(image.plane->columnSpacing, 1.5);
  EXPECT_EQ(image.identity.coil, "HeadCoil");
  // Slope 0.5 of random samples leaves halves.
  EXPECT_FALSE(image.values.compact());
}

TEST_F(WrittenFilesTest, AFileThatCannotBeReadNamesItself) {
  const std::string missing = dir_.file("missing.dcm");
  try {
    readImage(missing);
    ADD_FAILURE();
  } catch (const snr::IoError& error) {
    EXPECT_EQ(error.code(), snr::IoError::kFileNotFound);
    EXPECT_EQ(error.path(), missing);
  }
  // "DICM" in its place but nothing a DICOM reader can read after it.
  std::vector<std::uint8_t> bytes(128, 0);
  for (char ch : std::string("DICM\x02\x00garbage")) bytes.push_back(static_cast<std::uint8_t>(ch));
  bytes.resize(140000, 0xFF);
  const std::string broken = dir_.file("broken.dcm");
  test_support::writeBytes(broken, bytes);
  try {
    readImage(broken);
    ADD_FAILURE();
  } catch (const ImageError& error) {
    EXPECT_EQ(error.refusal(), Refusal::NotDicomReadable);
    EXPECT_EQ(error.path(), broken);
  }
}

// NIfTI files of every data type the reader takes, in either byte order,
// scaled and compressed, written by an independent writer (nibabel): the
// values are those nibabel reads back.
TEST(NiftiFilesTest, EveryLayoutGivesTheValuesAnIndependentReaderGives) {
  const std::string python = test_support::pythonWith("nibabel, numpy");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with nibabel and numpy";
  TempDir dir;
  const std::vector<std::string> names = {"i2.nii", "i2_big.nii", "u1_scaled.nii",     "f4_big.nii",
                                          "f8.nii", "u2.nii.gz",  "i4_big_scaled.nii", "u4.nii"};
  const std::string script =
      "import numpy as np, nibabel as nib\n"
      "rng = np.random.default_rng(3)\n"
      "folder = '" +
      dir.path().string() +
      "'\n"
      "for name, dtype, slope, inter in [('i2.nii', '<i2', None, None),\n"
      "    ('i2_big.nii', '>i2', None, None), ('u1_scaled.nii', 'u1', 0.5, -3.0),\n"
      "    ('f4_big.nii', '>f4', None, None), ('f8.nii', '<f8', None, None),\n"
      "    ('u2.nii.gz', '<u2', None, None), ('i4_big_scaled.nii', '>i4', 2.0, 1.5),\n"
      "    ('u4.nii', '<u4', None, None)]:\n"
      "  info = np.iinfo(dtype) if np.dtype(dtype).kind in 'iu' else None\n"
      "  low, high = (info.min, info.max) if info else (-1e4, 1e4)\n"
      "  data = rng.uniform(low, high, (7, 5, 3, 2)).astype(dtype)\n"
      "  header = nib.Nifti1Header(endianness='>' if dtype[0] == '>' else '<')\n"
      "  image = nib.Nifti1Image(data, np.eye(4), header=header)\n"
      "  image.header.set_data_dtype(dtype)\n"
      "  if slope is not None: image.header.set_slope_inter(slope, inter)\n"
      "  nib.save(image, folder + '/' + name)\n"
      "  read = nib.load(folder + '/' + name)\n"
      "  np.asarray(read.get_fdata(), dtype='<f8').ravel(order='F').tofile(folder + '/' + name + '.f64')\n";
  std::string output;
  ASSERT_EQ(test_support::runPython(python, script, &output), 0) << output;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Image image = readImage(dir.file(name), ReadRules{.acceptNifti = true});
    EXPECT_EQ(image.columns, 7);
    EXPECT_EQ(image.rows, 5);
    EXPECT_EQ(image.niftiSlices, 3);
    EXPECT_EQ(image.niftiVolumes, 2);
    std::ifstream in(dir.file(name + ".f64"), std::ios::binary);
    std::vector<double> expected(7 * 5 * 3 * 2);
    in.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size() * sizeof(double)));
    ASSERT_TRUE(in) << "no values from nibabel";
    EXPECT_EQ(valuesOf(image), expected);
  }
  // Data that end before the header's do: refused by name, plain or
  // compressed.
  for (const std::string name : {"i2.nii", "u2.nii.gz"}) {
    std::vector<std::uint8_t> bytes = test_support::readBytes(dir.file(name));
    bytes.resize(bytes.size() - 40);
    const std::string cut = dir.file("cut_" + name);
    test_support::writeBytes(cut, bytes);
    try {
      readImage(cut, ReadRules{.acceptNifti = true});
      ADD_FAILURE() << name;
    } catch (const ImageError& error) {
      EXPECT_EQ(error.refusal(), Refusal::CutShort) << error.what();
      EXPECT_EQ(error.path(), cut);
    }
  }
}

// The address space this process has mapped, from /proc/self/status.
std::optional<rlim_t> mappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
  }
  return std::nullopt;
}

TEST_F(WrittenFilesTest, ALengthBeyondTheFileIsRefusedBeforeAnythingIsAllocatedForIt) {
  // A small file whose pixel data declare 2.7 GB: a reader that takes the
  // length at its word asks for the 2.7 GB first, which a server with
  // little memory refuses (and a fuzzer's allocator calls a fault).
  const std::string path = write("long.dcm", {.rows = 4, .columns = 4, .samples = std::vector<std::int16_t>(16, 7)});
  std::vector<std::uint8_t> bytes = test_support::readBytes(path);
  const std::uint8_t pixelData[] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'W', 0x00, 0x00};  // tag, VR, reserved
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(pixelData), std::end(pixelData));
  ASSERT_NE(at, bytes.end());
  const std::uint32_t declared = 0xA4000000u;
  for (int k = 0; k < 4; ++k) at[8 + k] = static_cast<std::uint8_t>(declared >> (8 * k));
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  // With room for no more than 1 GB more than is mapped now, so that such a
  // request fails here too; not under the address sanitizer, which maps
  // terabytes of shadow memory.
#if !defined(__SANITIZE_ADDRESS__)
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  const std::optional<rlim_t> mapped = mappedBytes();
  ASSERT_TRUE(mapped.has_value());
  rlimit lowered = before;
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, *mapped + (rlim_t{1} << 30));
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
#endif
  std::optional<Refusal> refusal;
  std::string named;
  try {
    readDicom(path, view, {});
  } catch (const ImageError& error) {
    refusal = error.refusal();
    named = error.path();
  }
#if !defined(__SANITIZE_ADDRESS__)
  ::setrlimit(RLIMIT_AS, &before);
#endif
  EXPECT_EQ(refusal, Refusal::CutShort);
  EXPECT_EQ(named, path);
}

TEST_F(WrittenFilesTest, MemoryThatRunsOutWhileAFileIsReadNamesTheFile) {
  // 2048 x 2048 x 2 samples rescaled: 16 MB in the file, 64 MB of values.
  const std::string path = write("large.dcm", {.rows = 2048,
                                               .columns = 2048,
                                               .frames = 2,
                                               .samples = std::vector<std::int16_t>(2048 * 2048 * 2, 7),
                                               .rescaleSlope = 0.5});
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps terabytes: no limit of the address space applies";
#else
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  const std::optional<rlim_t> mapped = mappedBytes();
  ASSERT_TRUE(mapped.has_value());
  rlimit lowered = before;
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, *mapped + (rlim_t{48} << 20));
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
  std::optional<Refusal> refusal;
  std::string named;
  try {
    readImage(path);
  } catch (const ImageError& error) {
    refusal = error.refusal();
    named = error.path();
  }
  ::setrlimit(RLIMIT_AS, &before);
  EXPECT_EQ(refusal, Refusal::OutOfMemory);
  EXPECT_EQ(named, path);
#endif
}

}  // namespace
}  // namespace input
