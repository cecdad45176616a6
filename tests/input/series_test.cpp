// SPDX-License-Identifier: Apache-2.0
// Series as the command line meets them: multi-slice acquisitions repeated,
// enhanced multi-frame files, folders of several series and odd files.
#include "input/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dicom_writer.h"
#include "input/image_error.h"
#include "support/test_files.h"

namespace input {
namespace {

using test_support::TempDir;

// Rows and columns differ in number, so a mix-up of the two would shift cells. One plane is 8 * 12
// = 96 samples.
constexpr int kRows = 8;
constexpr int kColumns = 12;

// A plane whose every value tells its repetition and slice.
std::vector<std::int16_t> planeOf(int repetition, int slice, int frames = 1) {
  // Repetition 3, slice 2 gives 302. The sum names one pair as long as slice numbers stay below
  // 100.
  return std::vector<std::int16_t>(static_cast<std::size_t>(kRows * kColumns * frames),
                                   static_cast<std::int16_t>(100 * repetition + slice));
}

// An oblique plane: rows along (1, 1, 0)/sqrt 2, columns along z.
const std::array<double, 6> kOblique{M_SQRT1_2, M_SQRT1_2, 0, 0, 0, -1};
// Its normal is row x column = (-1, 1, 0)/sqrt 2.
phantom::Point positionOfSlice(int slice) {
  // Slices lie 4 apart along the normal, so x falls and y rises while z stays 30. Slice 2 has
  // distance 8 and sits near (4.34, -14.34, 30).
  const double distance = 4.0 * slice;
  return {10.0 - distance * M_SQRT1_2, -20.0 + distance * M_SQRT1_2, 30.0};
}

phantom::DicomImage sliceImage(int repetition, int slice, const std::string& seriesUid) {
  phantom::DicomImage image;
  image.rows = kRows;
  image.columns = kColumns;
  image.samples = planeOf(repetition, slice);
  image.orientation = kOblique;
  // Spacing between rows comes first, then between columns, as DICOM orders the pair. The two
  // differ so that the affine check notices a swap.
  image.pixelSpacing = {1.5, 0.75};
  image.position = positionOfSlice(slice);
  image.seriesUid = seriesUid;
  // Numbers run on across repetitions of three slices: repetition 1, slice 0 gets 4. With a fourth
  // slice they would collide between repetitions, so the test with four slices keeps to repetition
  // 0.
  image.instanceNumber = 1 + slice + 3 * repetition;
  // Slices of one repetition share a time, and the next repetition is one second later. Repetition
  // 0 is 120010.
  image.acquisitionTime = "1200" + std::to_string(10 + repetition);
  return image;
}

// Slices follow one another in the samples, so slice 2 starts at index 192. Its first cell is
// enough, because planeOf fills the whole plane with one value.
double valueOf(const snr::Samples& samples, int slice) { return samples.at(static_cast<std::size_t>(slice * kRows * kColumns)); }

// Where the affine puts voxel (column, row, slice).
Vec3 place(const Affine& affine, double column, double row, double slice) {
  // The fourth column of the affine is the translation, so voxel (0, 0, 0) lands on that column
  // alone.
  Vec3 p{};
  for (std::size_t i = 0; i < 3; ++i) p[i] = affine[i][0] * column + affine[i][1] * row + affine[i][2] * slice + affine[i][3];
  return p;
}

// Decimal strings in the header carry ten significant digits here.
void expectNear(const Vec3& a, const Vec3& b) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << "component " << i;
}

TEST(SeriesTest, AMultiSliceSeriesRepeatedIsGroupedBySlicePositionAndAcquisition) {
  TempDir dir;
  // File names in neither slice nor acquisition order.
  for (int repetition = 0; repetition < 4; ++repetition) {
    for (int slice = 0; slice < 3; ++slice) {
      // 7 and 12 share no factor, so the twelve files get distinct numbers from 10 to 21.
      // Repetition 0 is written as im10, im17, im12, holding slices 2, 1, 0, which leaves the
      // grouping to the headers.
      phantom::writeDicom(dir.file("im" + std::to_string((7 * (slice + 3 * repetition)) % 12 + 10) + ".dcm"),
                          sliceImage(repetition, 2 - slice, "1.2.3"));
    }
  }
  const RepeatedSeries series = loadRepeatedSeries(dir.path().string());
  ASSERT_EQ(series.count(), 4);
  EXPECT_EQ(series.geometry.slices, 3);
  EXPECT_EQ(series.geometry.rows, kRows);
  EXPECT_EQ(series.geometry.columns, kColumns);
  for (int repetition = 0; repetition < 4; ++repetition) {
    for (int slice = 0; slice < 3; ++slice) {
      EXPECT_EQ(valueOf(readRepetition(series, repetition), slice), 100 * repetition + slice);
    }
  }
  // Each voxel lies where its DICOM pixel lies: the position of the slice,
  // plus columns along the row direction and rows down the column direction.
  ASSERT_TRUE(series.geometry.affine.has_value());
  for (int slice = 0; slice < 3; ++slice) {
    const phantom::Point p = positionOfSlice(slice);
    expectNear(place(*series.geometry.affine, 0, 0, slice), {p[0], p[1], p[2]});
    // Column 2 is 2 * 0.75 = 1.5 along the row direction, and row 3 is 3 * 1.5 = 4.5 down, so z is
    // 25.5. Unequal steps and spacings make exchanged axes or spacings fail here.
    expectNear(place(*series.geometry.affine, 2, 3, slice),
               {p[0] + 2 * 0.75 * M_SQRT1_2, p[1] + 2 * 0.75 * M_SQRT1_2, p[2] - 3 * 1.5});
  }
  EXPECT_EQ(series.identity.seriesUid, "1.2.3");
  EXPECT_TRUE(series.warnings.empty());
  // Read from the headers: the files, each repetition read when asked for.
  EXPECT_EQ(series.files.size(), 4u);
  EXPECT_TRUE(series.repetitions.empty());
}

TEST(SeriesTest, AnEnhancedFileIsGroupedTheSameWay) {
  TempDir dir;
  phantom::DicomImage image;
  image.rows = kRows;
  image.columns = kColumns;
  // Two repetitions of three slices. The count must match the planes, positions and temporal
  // indexes appended below.
  image.frames = 6;
  image.enhanced = true;
  image.orientation = kOblique;
  // Frames: repetition-major, slices in falling order within a repetition.
  for (int repetition = 0; repetition < 2; ++repetition) {
    for (int slice = 2; slice >= 0; --slice) {
      const std::vector<std::int16_t> plane = planeOf(repetition, slice);
      // Samples, position and temporal index are appended together, since entry n of each list
      // describes frame n. The first frame is slice 2 of repetition 0, with temporal index 1.
      image.samples.insert(image.samples.end(), plane.begin(), plane.end());
      image.framePositions.push_back(positionOfSlice(slice));
      image.frameTemporalIndexes.push_back(repetition + 1);
    }
  }
  phantom::writeDicom(dir.file("enhanced.dcm"), image);
  const RepeatedSeries series = loadRepeatedSeries(dir.file("enhanced.dcm"));
  ASSERT_EQ(series.count(), 2);
  for (int repetition = 0; repetition < 2; ++repetition) {
    for (int slice = 0; slice < 3; ++slice) EXPECT_EQ(valueOf(readRepetition(series, repetition), slice), 100 * repetition + slice);
  }
  // As one volume the same file is refused: its positions repeat.
  try {
    loadVolume(dir.file("enhanced.dcm"));
    // Reached when the load returns normally, so a missing refusal fails the test instead of
    // passing unnoticed.
    ADD_FAILURE();
  } catch (const ImageError& error) {
    EXPECT_EQ(error.refusal(), Refusal::RepeatedPosition);
  }
}

TEST(SeriesTest, AVolumeIsOrderedAlongItsNormal) {
  TempDir dir;
  for (int slice = 0; slice < 4; ++slice) {
    // Names run against the slice order: slice 0 is s3.dcm and slice 3 is s0.dcm. Ordering by name
    // would reverse the values checked below.
    phantom::writeDicom(dir.file("s" + std::to_string(3 - slice) + ".dcm"), sliceImage(0, slice, "1.2.3"));
  }
  const Volume volume = loadVolume(dir.path().string());
  EXPECT_EQ(volume.geometry.slices, 4);
  for (int slice = 0; slice < 4; ++slice) EXPECT_EQ(valueOf(volume.values, slice), slice);
  expectNear(place(*volume.geometry.affine, 0, 0, 3), {positionOfSlice(3)[0], positionOfSlice(3)[1], 30.0});
}

TEST(SeriesTest, FoldersThatAreNotOneSeriesAreRefusedNamingWhatIsWrong) {
  TempDir dir;
  const std::string several = dir.file("several");
  std::filesystem::create_directories(several);
  for (int repetition = 0; repetition < 2; ++repetition) {
    phantom::writeDicom(several + "/a" + std::to_string(repetition) + ".dcm", sliceImage(repetition, 0, "1.2.3"));
    // Same positions and times as the other series; the series UID is what sets these files apart,
    // and the description lets the message be checked.
    auto other = sliceImage(repetition, 0, "1.2.4");
    other.seriesDescription = "localizer";
    phantom::writeDicom(several + "/b" + std::to_string(repetition) + ".dcm", other);
  }
  try {
    loadRepeatedSeries(several);
    ADD_FAILURE();
  } catch (const ImageError& error) {
    EXPECT_EQ(error.refusal(), Refusal::SeveralSeries);
    EXPECT_EQ(error.path(), several);
    EXPECT_NE(error.englishReason().find("1.2.3  \"phantom\"  2 files"), std::string::npos) << error.englishReason();
    EXPECT_NE(error.englishReason().find("1.2.4  \"localizer\"  2 files"), std::string::npos) << error.englishReason();
  }
  // Naming one UID makes the same folder loadable: its two files are one slice at two acquisition
  // times, hence two repetitions.
  EXPECT_EQ(loadRepeatedSeries(several, {"1.2.4"}).count(), 2);

  // A saved map (no header) among DICOM files.
  const std::string mixed = dir.file("mixed");
  std::filesystem::create_directories(mixed);
  for (int repetition = 0; repetition < 3; ++repetition) {
    phantom::writeDicom(mixed + "/im" + std::to_string(repetition) + ".dcm", sliceImage(repetition, 0, "1.2.3"));
  }
  test_support::writeImage(mixed + "/saved.map", test_support::constantBlock(7));

  // Slices with different numbers of repetitions.
  const std::string uneven = dir.file("uneven");
  std::filesystem::create_directories(uneven);
  for (int repetition = 0; repetition < 3; ++repetition) {
    // Repetitions 0 and 1 have two slices and repetition 2 has one, so slice 0 occurs three times
    // and slice 1 twice.
    for (int slice = 0; slice < (repetition < 2 ? 2 : 1); ++slice) {
      phantom::writeDicom(uneven + "/im" + std::to_string(repetition) + std::to_string(slice) + ".dcm",
                          sliceImage(repetition, slice, "1.2.3"));
    }
  }
  const std::string empty = dir.file("empty");
  std::filesystem::create_directories(empty);

  struct Case {
    std::string path;
    Refusal refusal;
    // The path the error must carry: the odd file itself for mixed kinds, the folder for the other
    // cases.
    std::string named;
  };
  const Case cases[] = {
      {mixed, Refusal::MixedKinds, mixed + "/saved.map"},
      {uneven, Refusal::UnevenRepetitions, uneven},
      {empty, Refusal::NoImages, empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      loadRepeatedSeries(c.path);
      ADD_FAILURE();
    } catch (const ImageError& error) {
      EXPECT_EQ(error.refusal(), c.refusal) << error.what();
      EXPECT_EQ(error.path(), c.named);
    }
  }
  try {
    // A path that does not exist is expected as an snr::IoError carrying that path, unlike the
    // empty folder above, which is refused with an ImageError.
    loadRepeatedSeries(dir.file("missing"));
    ADD_FAILURE();
  } catch (const snr::IoError& error) {
    EXPECT_EQ(error.path(), dir.file("missing"));
  }
}

}  // namespace
}  // namespace input
