// SPDX-License-Identifier: Apache-2.0
// The pixels of a series read once parsed (the place the header pass found)
// against the whole reading of each file, over the layouts files come in;
// and the conversion of stored values by bits stored, high bit and sign.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrleerg.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dicom_writer.h"
#include "input/image_error.h"
#include "input/image_reader.h"
#include "input/sample_conversion.h"
#include "input/series.h"
#include "support/test_files.h"

namespace input {
namespace {

using test_support::TempDir;

constexpr int kRows = 6;
constexpr int kColumns = 10;

// Samples that differ from file to file and cell to cell, with the bits
// above the high bit set where the layout has any.
std::vector<std::int16_t> samplesOf(int file, int bitsStored) {
  std::vector<std::int16_t> samples(kRows * kColumns);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int value = (static_cast<int>(i) * 37 + file * 101) % (1 << (bitsStored - 1));
    const int garbage = bitsStored < 16 ? 0xF000 & (static_cast<int>(i) << 12) : 0;
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value | garbage));
  }
  return samples;
}

struct Layout {
  const char* name;
  E_TransferSyntax syntax;
  int bitsStored;
  bool signedSamples;
  int frames;
  bool rescale;
  bool placed;  // whether the passes read the pixels alone
};

// Writes a series of count files of layout into folder.
void writeSeries(const std::string& folder, const Layout& layout, int count) {
  std::filesystem::create_directories(folder);
  for (int k = 0; k < count; ++k) {
    phantom::DicomImage image;
    image.rows = kRows;
    image.columns = kColumns;
    image.frames = layout.frames;
    std::vector<std::int16_t> samples;
    for (int f = 0; f < layout.frames; ++f) {
      const std::vector<std::int16_t> frame = samplesOf(k * layout.frames + f, layout.bitsStored);
      samples.insert(samples.end(), frame.begin(), frame.end());
    }
    image.samples = samples;
    image.bitsStored = layout.bitsStored;
    image.signedSamples = layout.signedSamples;
    if (layout.rescale) {
      image.rescaleSlope = 0.5;
      image.rescaleIntercept = -3.25;
    }
    image.instanceNumber = k + 1;
    image.acquisitionTime = "1200" + std::to_string(10 + k);
    image.elementsAfterPixelData = k == 1;
    const std::string path = folder + "/" + std::to_string(k) + ".dcm";
    phantom::writeDicom(path, image);
    if (layout.syntax == EXS_LittleEndianExplicit) continue;
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    if (layout.syntax == EXS_RLELossless) {
      DcmRLEEncoderRegistration::registerCodecs();
      ASSERT_TRUE(file.getDataset()->chooseRepresentation(EXS_RLELossless, nullptr).good());
    }
    ASSERT_TRUE(file.saveFile(path.c_str(), layout.syntax).good());
  }
}

void expectSameValues(const snr::Samples& placed, const snr::Samples& whole, const std::string& what) {
  ASSERT_EQ(placed.compact(), whole.compact()) << what;
  if (placed.compact()) {
    EXPECT_EQ(placed.small(), whole.small()) << what;
  } else {
    EXPECT_EQ(placed.wide(), whole.wide()) << what;
  }
}

// Every repetition read by the passes against the files read whole, one by
// one.
void expectPassesReadAsWhole(const RepeatedSeries& series, const std::string& what) {
  for (int r = 0; r < series.count(); ++r) {
    const snr::Samples passes = readRepetition(series, r);
    const Image whole = readImage(series.files[static_cast<std::size_t>(r)].front());
    expectSameValues(passes, whole.values, what + ", repetition " + std::to_string(r));
  }
}

TEST(PixelPlace, PassesReadWhatTheWholeReaderReadsOverLayouts) {
  const Layout layouts[] = {
      {"explicit VR little endian, 16 signed", EXS_LittleEndianExplicit, 16, true, 1, false, true},
      {"12 bits unsigned, garbage above the high bit", EXS_LittleEndianExplicit, 12, false, 1, false, true},
      {"12 bits signed", EXS_LittleEndianExplicit, 12, true, 1, false, true},
      {"16 unsigned", EXS_LittleEndianExplicit, 16, false, 1, false, true},
      {"rescaled", EXS_LittleEndianExplicit, 12, false, 1, true, true},
      {"implicit VR little endian", EXS_LittleEndianImplicit, 12, false, 1, false, true},
      {"explicit VR big endian (read whole)", EXS_BigEndianExplicit, 12, false, 1, false, false},
      {"deflated (read whole)", EXS_DeflatedLittleEndianExplicit, 12, false, 1, false, false},
      {"RLE (read whole)", EXS_RLELossless, 16, true, 1, false, false},
  };
  for (const Layout& layout : layouts) {
    TempDir dir;
    const std::string folder = dir.file("series");
    writeSeries(folder, layout, 3);
    const RepeatedSeries series = loadRepeatedSeries(folder);
    ASSERT_EQ(series.count(), 3) << layout.name;
    ASSERT_EQ(series.places.size(), 3u) << layout.name;
    for (const auto& places : series.places) EXPECT_EQ(places.front() != nullptr, layout.placed) << layout.name;
    expectPassesReadAsWhole(series, layout.name);
  }
}

// Every repetition read frame by frame against the frame the whole reading
// of its file gives.
void expectFramesReadAsWhole(const RepeatedSeries& series, const std::string& what) {
  for (int r = 0; r < series.count(); ++r) {
    const auto k = static_cast<std::size_t>(r);
    const Image whole = readImage(series.files[k].front());
    const std::size_t cells = whole.planeCells();
    const snr::SampleView frame =
        snr::viewOf(whole.values).slice(static_cast<std::size_t>(series.frames[k].front()) * cells, cells);
    const snr::Samples passes = readRepetition(series, r);
    ASSERT_EQ(passes.size(), cells) << what;
    for (std::size_t i = 0; i < cells; ++i) ASSERT_EQ(passes.at(i), frame.at(i)) << what << ", repetition " << r;
  }
}

// Files of several frames, in a folder and alone, are read frame by frame;
// one replaced after the header pass is read whole and its frame taken.
TEST(PixelPlace, FilesOfSeveralFramesAreReadFrameByFrame) {
  for (const Layout& layout : {Layout{"two frames", EXS_LittleEndianExplicit, 12, false, 2, false, true},
                               Layout{"rescaled, implicit VR", EXS_LittleEndianImplicit, 12, true, 2, true, true}}) {
    TempDir dir;
    const std::string folder = dir.file("series");
    writeSeries(folder, layout, 2);
    const RepeatedSeries series = loadRepeatedSeries(folder);
    ASSERT_EQ(series.count(), 4) << layout.name;
    for (const auto& places : series.places) {
      ASSERT_TRUE((places.front() != nullptr)) << layout.name;
      EXPECT_EQ(places.front()->frames(), 2u) << layout.name;
    }
    expectFramesReadAsWhole(series, layout.name);

    const std::string one = series.files.front().front();
    const RepeatedSeries alone = loadRepeatedSeries(one);
    ASSERT_EQ(alone.count(), 2) << layout.name;
    EXPECT_EQ(alone.frames[1].front(), 1) << layout.name;
    expectFramesReadAsWhole(alone, layout.name + std::string(", one file"));

    std::filesystem::copy_file(series.files.back().front(), dir.file("copy.dcm"));
    std::filesystem::rename(dir.file("copy.dcm"), one);
    expectFramesReadAsWhole(alone, layout.name + std::string(", replaced"));
  }
}

// Replaced, rewritten in place, or changed behind an unchanged time stamp:
// the passes read what the whole reader reads of the file as it is now.
TEST(PixelPlace, AFileChangedAfterTheHeaderPassIsReadWhole) {
  const Layout plain{"plain", EXS_LittleEndianExplicit, 12, false, 1, false, true};
  TempDir dir;
  const std::string folder = dir.file("series");
  writeSeries(folder, plain, 3);
  const RepeatedSeries series = loadRepeatedSeries(folder);
  const std::string first = series.files[0].front();

  // Replaced by another file of other values (a new inode).
  const std::string other = dir.file("other.dcm");
  phantom::DicomImage image;
  image.rows = kRows;
  image.columns = kColumns;
  image.samples = samplesOf(77, 12);
  image.bitsStored = 12;
  image.signedSamples = false;
  phantom::writeDicom(other, image);
  std::filesystem::rename(other, first);
  expectPassesReadAsWhole(series, "replaced");
  EXPECT_EQ(readRepetition(series, 0).at(1), readImage(first).values.at(1));

  // The pixel data element's tag overwritten in place, the time of change
  // put back: the element is no longer where the header pass found it.
  const std::string second = series.files[1].front();
  ASSERT_TRUE(series.places[1].front() != nullptr);
  const PixelPlace& place = *series.places[1].front();
  struct stat before {};
  ASSERT_EQ(::stat(second.c_str(), &before), 0);
  {
    std::fstream file(second, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(place.elementStart + 2));
    file.put('\x08');  // (7FE0,0008): floating point pixel data
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, second.c_str(), times, 0), 0);
  EXPECT_THROW(readRepetition(series, 1), ImageError);
  EXPECT_THROW(readImage(second), ImageError);

  // Untouched files still read as before.
  const snr::Samples third = readRepetition(series, 2);
  expectSameValues(third, readImage(series.files[2].front()).values, "untouched");
}

// Headers of every size, read one after the other in one thread (which
// reads first as much as the last header took): each as the whole reader
// reads it, its pixels found where they lie.
TEST(PixelPlace, TheHeaderPassReadsHeadersOfAnySizeAsTheWholeReaderDoes) {
  TempDir dir;
  const std::size_t privateBytes[] = {0, 6000, 30000, 90000, 0, 30000};
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < std::size(privateBytes); ++k) {
    phantom::DicomImage image;
    image.rows = kRows;
    image.columns = kColumns;
    image.samples = samplesOf(static_cast<int>(k), 12);
    image.bitsStored = 12;
    image.signedSamples = false;
    image.instanceNumber = static_cast<int>(k) + 1;
    const std::string path = dir.file(std::to_string(k) + ".dcm");
    phantom::writeDicom(path, image);
    if (privateBytes[k] > 0) {
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile(path.c_str()).good());
      DcmDataset& set = *file.getDataset();
      ASSERT_TRUE(set.putAndInsertString(DcmTag(0x0029, 0x0010, EVR_LO), "TEST BLOB").good());
      const std::vector<Uint8> blob(privateBytes[k], 0x5A);
      ASSERT_TRUE(set.putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), blob.data(), blob.size()).good());
      ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    }
    paths.push_back(path);
  }
  for (const std::string& path : paths) {
    const Image header = readImage(path, ReadRules{.headerOnly = true});
    const Image whole = readImage(path);
    EXPECT_EQ(header.frameCount(), 1) << path;
    EXPECT_EQ(header.frames.front().order.instanceNumber, whole.frames.front().order.instanceNumber) << path;
    EXPECT_EQ(header.dicom.instance, whole.dicom.instance) << path;
    ASSERT_TRUE(header.pixelPlace.has_value()) << path;
    const std::optional<snr::Samples> placed = readPlacedPixels(path, *header.pixelPlace);
    ASSERT_TRUE(placed.has_value()) << path;
    expectSameValues(*placed, whole.values, path);
  }
}

// --- Conversion of stored values -------------------------------------------

struct StoredCase {
  int bitsAllocated;
  int bitsStored;
  int highBit;
  bool isSigned;
  std::uint32_t unit;
  double expected;
};

TEST(SampleConversion, StoredValuesByBitsStoredHighBitAndSign) {
  const StoredCase cases[] = {
      {16, 16, 15, true, 0x7FFF, 32767},
      {16, 16, 15, true, 0x8000, -32768},
      {16, 16, 15, false, 0x8000, 32768},
      {16, 16, 15, false, 0xFFFF, 65535},
      {16, 16, 15, false, 0x7FFF, 32767},
      {16, 12, 11, false, 0xF123, 0x123},  // garbage above the high bit
      {16, 12, 11, false, 0x0FFF, 4095},
      {16, 12, 11, true, 0x0800, -2048},
      {16, 12, 11, true, 0xF7FF, 2047},  // garbage above, positive value
      {16, 12, 11, true, 0x0FFF, -1},
      {16, 12, 15, false, 0xABC5, 0xABC},  // stored in the upper bits, overlay bits below
      {16, 12, 15, true, 0x8005, -2048},
      {16, 1, 0, true, 0xFFFF, -1},
      {16, 1, 0, false, 0xFFFE, 0},
      {8, 8, 7, true, 0x80, -128},
      {8, 8, 7, false, 0x80, 128},
      {8, 7, 6, false, 0xFF, 127},
      {8, 4, 5, true, 0x20, -8},
      {32, 32, 31, true, 0x80000000u, -2147483648.0},
      {32, 32, 31, false, 0xFFFFFFFFu, 4294967295.0},
      {32, 16, 15, true, 0xABCD8000u, -32768},
      {32, 12, 27, false, 0x0ABC0000u, 0xABC},
  };
  for (const StoredCase& c : cases) {
    const StoredLayout layout{c.bitsAllocated, c.bitsStored, c.highBit, c.isSigned};
    const std::string what = std::to_string(c.bitsAllocated) + "/" + std::to_string(c.bitsStored) + "/" +
                             std::to_string(c.highBit) + (c.isSigned ? " signed " : " unsigned ") +
                             std::to_string(c.unit);
    EXPECT_EQ(static_cast<double>(layout.value(c.unit)), c.expected) << what;
    // Enough samples for the vector loops' main body and their tail; every
    // one the case's unit.
    constexpr std::size_t kCells = 37;
    std::vector<std::uint8_t> bytes(kCells * static_cast<std::size_t>(c.bitsAllocated / 8));
    for (std::size_t i = 0; i < kCells; ++i) {
      for (int b = 0; b < c.bitsAllocated / 8; ++b) {
        bytes[i * static_cast<std::size_t>(c.bitsAllocated / 8) + static_cast<std::size_t>(b)] =
            static_cast<std::uint8_t>(c.unit >> (8 * b));
      }
    }
    for (const Rescale& rescale : {Rescale{}, Rescale{2.0, -1.0}}) {
      const Converted converted = convertSamples(bytes.data(), kCells, layout, {rescale});
      ASSERT_FALSE(converted.overflowFrame) << what;
      ASSERT_EQ(converted.values.size(), kCells) << what;
      for (std::size_t i = 0; i < kCells; ++i) {
        ASSERT_EQ(converted.values.at(i), rescale.slope * c.expected + rescale.intercept) << what << " at " << i;
      }
      // Kept as 16-bit integers exactly when every value fits them.
      const double value = rescale.slope * c.expected + rescale.intercept;
      EXPECT_EQ(converted.values.compact(), value >= -32768 && value <= 32767) << what;
    }
  }
}

TEST(SampleConversion, FramesTakeTheirOwnRescaleAndOverflowIsReported) {
  const std::vector<std::uint16_t> words = {1, 2, 3, 4};
  const StoredLayout layout{16, 16, 15, false};
  const Converted two = convertSamples(words.data(), 2, layout, {Rescale{}, Rescale{10.0, 0.5}});
  ASSERT_FALSE(two.overflowFrame);
  EXPECT_EQ(two.values.at(1), 2.0);
  EXPECT_EQ(two.values.at(2), 30.5);
  EXPECT_EQ(two.values.at(3), 40.5);
  const Converted over = convertSamples(words.data(), 2, layout, {Rescale{}, Rescale{1e308, 0.0}});
  EXPECT_EQ(over.overflowFrame, std::optional<std::size_t>(1));
}

}  // namespace
}  // namespace input
