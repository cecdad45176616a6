// SPDX-License-Identifier: Apache-2.0
// snrmap on series as scanners give them: other matrices, several slices
// repeated, NIfTI in, maps that lie over their source.
#include <gtest/gtest.h>

#include <nifti2_io.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/snrmap.h"
#include "cli_outcome.h"
#include "layers.h"
#include "support/python.h"
#include "support/test_files.h"
#include "volume.h"

namespace cli {
namespace {

using test_support::TempDir;
using Args = std::vector<std::string>;

struct NiftiVolume {
  int columns = 0, rows = 0, slices = 0;
  std::vector<double> values;
  nifti_dmat44 sform{};
};

NiftiVolume readNifti(const std::string& path) {
  NiftiVolume volume;
  const std::unique_ptr<nifti_image, decltype(&nifti_image_free)> image(nifti_image_read(path.c_str(), 1),
                                                                        nifti_image_free);
  EXPECT_NE(image, nullptr) << path;
  if (!image) return volume;
  EXPECT_EQ(image->datatype, DT_FLOAT64);
  volume.columns = static_cast<int>(image->nx);
  volume.rows = static_cast<int>(image->ny);
  volume.slices = static_cast<int>(image->nz);
  const auto* data = static_cast<const double*>(image->data);
  volume.values.assign(data, data + image->nvox);
  volume.sform = image->sto_xyz;
  return volume;
}

class VolumeTest : public ::testing::Test {
 protected:
  // Messages in English, whatever the machine's locale.
  void SetUp() override { ::setenv("LC_ALL", "C", 1); }
  std::string folder(const std::string& name) {
    std::filesystem::create_directories(dir.path() / name);
    return dir.file(name);
  }
  TempDir dir;
};

TEST_F(VolumeTest, ThreeSlicesOf192RepeatedMeasureTheTruthFromDicomAndFromNifti) {
  // Gaussian noise 20 without PI; with PI (R = 2) sqrt 2 * 20 * g, g rising
  // to 1.3 at the centre: SNR 50 and g 1.3 there.
  constexpr int kRepetitions = 32;
  const phantom::VolumeTruth truth = phantom::diskVolume(192, 192, 3, 1000, 20, 1.0);
  const phantom::VolumeTruth truthPI = phantom::diskVolume(192, 192, 3, 1000, 20 * std::sqrt(2.0), 1.3);
  const phantom::VolumePlacement placement;
  phantom::writeRepeatedSeries(folder("nopi"), truth, placement, kRepetitions, false, 21, "1.2.3.1");
  phantom::writeRepeatedSeries(folder("pi"), truthPI, placement, kRepetitions, false, 22, "1.2.3.2");
  phantom::writeRepeatedNifti(dir.file("nopi.nii.gz"), truth, placement, kRepetitions, false, 21);
  phantom::writeRepeatedNifti(dir.file("pi.nii.gz"), truthPI, placement, kRepetitions, false, 22);

  // A 10 x 10 ROI at the centre of every slice.
  const Args common = {"--r", "2", "--roi", "91,91,100,100"};
  Args fromDicom = {"consecutive", dir.file("nopi"), "--pi", dir.file("pi"), "--out", dir.file("dicom")};
  Args fromNifti = {"consecutive", dir.file("nopi.nii.gz"), "--pi", dir.file("pi.nii.gz"), "--out", dir.file("nifti")};
  fromDicom.insert(fromDicom.end(), common.begin(), common.end());
  fromNifti.insert(fromNifti.end(), common.begin(), common.end());
  for (const Args& args : {fromDicom, fromNifti}) {
    const Outcome outcome = runCli(args);
    ASSERT_EQ(outcome.status, kExitDone) << outcome.err;
    EXPECT_EQ(outcome.err, "");
  }

  // The truth of g over the ROI, for the comparison.
  double gTruth = 0.0;
  for (int s = 0; s < 3; ++s) {
    for (int r = 91; r <= 100; ++r) {
      for (int c = 91; c <= 100; ++c) {
        const std::size_t i = static_cast<std::size_t>((s * 192 + r) * 192 + c);
        gTruth += truthPI.sigma[i] / (std::sqrt(2.0) * truth.sigma[i]) / 300.0;
      }
    }
  }
  const std::string summary = dir.file("dicom/summary.csv");
  for (const char* slice : {"1", "2", "3", "all"}) {
    SCOPED_TRACE(slice);
    EXPECT_NEAR(summaryRow(summary, "signalMap", slice)[0], 1000.0, 2.0);
    // The median of an SD of 32 samples lies a little below the truth.
    EXPECT_NEAR(summaryRow(summary, "snrMap", slice)[3], 50.0, 1.5);
    EXPECT_NEAR(summaryRow(summary, "gFactorMap", slice)[3], gTruth, 0.05);
  }

  // The same samples through the 4D NIfTI file: the same maps bit for bit, at
  // the same place.
  for (const char* name : {"snrMap", "snrMapPI", "gFactorMap", "signalMap", "repImage"}) {
    SCOPED_TRACE(name);
    const NiftiVolume dicom = readNifti(dir.file(std::string("dicom/") + name + ".nii"));
    const NiftiVolume nifti = readNifti(dir.file(std::string("nifti/") + name + ".nii"));
    EXPECT_EQ(dicom.columns, 192);
    EXPECT_EQ(dicom.slices, 3);
    EXPECT_EQ(dicom.values, nifti.values);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(dicom.sform.m[r][c], nifti.sform.m[r][c], 1e-6);
    }
  }
  // A picture of three 192 x 192 tiles, two across; no map file, which holds
  // 256 x 256 slices only.
  EXPECT_FALSE(std::filesystem::exists(dir.file("dicom/snrMap.map")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("dicom/snrMap.png")));
}

// Each voxel of every map lies where its pixel lies in the DICOM files, as
// an independent reader of both (pydicom, nibabel) sees them.
TEST_F(VolumeTest, MapsLieWhereTheirPixelsLie) {
  const std::string python = test_support::pythonWith("pydicom, nibabel, numpy");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with pydicom, nibabel and numpy";
  // An oblique stack of 4 slices, 40 x 56, rows and columns of different
  // spacing.
  const phantom::VolumeTruth truth = phantom::diskVolume(40, 56, 4, 800, 15, 1.0);
  phantom::VolumePlacement oblique;
  // Rows turned 0.3 rad about z, columns tilted 0.2 rad out of the plane.
  const double a = 0.3;
  const double b = 0.2;
  oblique.orientation = {std::cos(a), std::sin(a), 0.0, -std::sin(a) * std::cos(b), std::cos(a) * std::cos(b),
                         -std::sin(b)};
  oblique.pixelSpacing = {1.7, 0.9};
  oblique.sliceSpacing = 4.5;
  oblique.origin = {12.5, -40.25, 30.0};
  phantom::writeRepeatedSeries(folder("first"), truth, oblique, 1, false, 31, "1.2.9.1");
  phantom::writeRepeatedSeries(folder("second"), truth, oblique, 1, false, 32, "1.2.9.2");
  const Outcome outcome =
      runCli({"diffmap", dir.file("first"), dir.file("second"), "--gzip", "--out", dir.file("out")});
  ASSERT_EQ(outcome.status, kExitDone) << outcome.err;

  std::ofstream(dir.file("check.py")) << R"(import glob, sys
import numpy as np, nibabel as nib, pydicom
folder, nifti = sys.argv[1], sys.argv[2]
image = nib.load(nifti)
data = np.asanyarray(image.dataobj)
checked = 0
for path in glob.glob(folder + "/*.dcm"):
    ds = pydicom.dcmread(path)
    ipp = np.array([float(v) for v in ds.ImagePositionPatient])
    iop = np.array([float(v) for v in ds.ImageOrientationPatient])
    spacing = [float(v) for v in ds.PixelSpacing]
    pixels = ds.pixel_array
    # The slice whose first voxel lies at this file's position.
    lps_to_ras = np.diag([-1.0, -1.0, 1.0])
    slice_of = None
    for k in range(data.shape[2]):
        if np.allclose(image.affine @ [0, 0, k, 1], np.append(lps_to_ras @ ipp, 1), atol=1e-3):
            slice_of = k
    assert slice_of is not None, path
    for r in range(0, ds.Rows, 7):
        for c in range(0, ds.Columns, 5):
            lps = ipp + c * spacing[1] * iop[:3] + r * spacing[0] * iop[3:]
            world = image.affine @ [c, r, slice_of, 1]
            assert np.allclose(world[:3], lps_to_ras @ lps, atol=1e-3), (path, r, c, world, lps)
            assert data[c, r, slice_of] == pixels[r, c], (path, r, c)
            checked += 1
print("checked", checked)
)";
  std::string printed;
  const int status =
      test_support::runPython(python,
                              "import sys; sys.argv = ['', '" + dir.file("first") + "', '" +
                                  dir.file("out/image1.nii.gz") + "']\n" + readText(dir.file("check.py")),
                              &printed);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(printed, "checked " + std::to_string(4 * 6 * 12) + "\n");
}

TEST_F(VolumeTest, SeriesThatCannotBeMeasuredTogetherAreRefusedNamingThem) {
  const phantom::VolumeTruth small = phantom::diskVolume(32, 32, 2, 500, 10, 1.0);
  const phantom::VolumeTruth other = phantom::diskVolume(32, 48, 2, 500, 10, 1.0);
  const phantom::VolumePlacement placement;
  const std::string a = folder("a");
  const std::string b = folder("b");
  const std::string mixed = folder("mixed");
  phantom::writeRepeatedSeries(a, small, placement, 10, false, 1, "1.2.4.1");
  phantom::writeRepeatedSeries(b, other, placement, 10, false, 2, "1.2.4.2");
  // Two series in one folder, as an export of a whole study lays them out.
  for (const auto& [uid, seed] : {std::pair{"1.2.4.3", 3}, std::pair{"1.2.4.4", 4}}) {
    const std::string own = folder(uid);
    phantom::writeRepeatedSeries(own, small, placement, 10, false, static_cast<std::uint64_t>(seed), uid);
    for (const auto& entry : std::filesystem::directory_iterator(own)) {
      std::filesystem::copy_file(entry.path(), mixed + "/" + uid + "-" + entry.path().filename().string());
    }
  }

  const struct {
    Args args;
    int status;
    std::string err;  // its first line
  } cases[] = {
      {{"consecutive", a, "--pi", b, "--r", "2"},
       kExitFailed,
       "snrmap: " + b + ": differs in shape from " + a +
           " (48 x 32 x 2 where that has 32 x 32 x 2; columns x rows x slices)"},
      {{"consecutive", mixed},
       kExitFailed,
       "snrmap: " + mixed + ": holds files of several series; choose one with --series ("},
      {{"consecutive", a, "--scale-bar"},
       kExitUsage,
       "snrmap: --scale-bar is for 256 x 256 single slices; these images are 32 x 32 x 2 (columns x rows x slices)"},
      {{"consecutive", a, "--roi", "0,0,31,32"},
       kExitUsage,
       "snrmap: --roi 0,0,31,32 does not lie in the images of 32 rows and 32 columns"},
  };
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.end(), {"--out", dir.file("out")});
    const Outcome outcome = runCli(args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.err);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
  }
  // The listing names each series with its number of files.
  const Outcome several = runCli({"consecutive", mixed, "--out", dir.file("out")});
  EXPECT_NE(several.err.find("\n  1.2.4.3  \"phantom\"  20 files\n  1.2.4.4  \"phantom\"  20 files)"),
            std::string::npos)
      << several.err;
  // --series picks one; per slice and for the volume in the summary.
  const Outcome picked = runCli({"consecutive", mixed, "--series", "1.2.4.4", "--out", dir.file("picked")});
  ASSERT_EQ(picked.status, kExitDone) << picked.err;
  const std::string csv = readText(dir.file("picked/summary.csv"));
  for (const char* row : {"\nsnrMap,1,0,0,31,31,1024,", "\nsnrMap,2,0,0,31,31,1024,", "\nsnrMap,all,0,0,31,31,2048,"}) {
    EXPECT_NE(csv.find(row), std::string::npos) << row;
  }
}

TEST(PydicomLayoutsTest, FilesOfOtherLayoutsGiveTheValuesTheirWriterStored) {
  // Bits stored below or above garbage bits, signed 12 of 16 bits, 8 and 32
  // bits, big endian, implicit VR, deflated frames, MONOCHROME1, elements
  // after the pixel data, a folder written out of order of position.
  const std::string python = test_support::pythonWith("pydicom, nibabel, numpy");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with pydicom, nibabel and numpy";
  std::string output;
  const int status = test_support::runPython(
      python, "import sys\nsys.argv = ['', '" SNRMAP_BINARY "']\n" + readText(PYDICOM_LAYOUTS_SCRIPT), &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("failures 0"), std::string::npos) << output;
}

TEST(FrameKindsTest, OnlyRepetitionsOfOneImageAreMeasuredAndEveryFrameLiesWhereItWasAcquired) {
  // Echoes, magnitude and phase, a field map, diffusion b-values and
  // directions (standard and Siemens' private elements), pairs of two kinds
  // or of one acquisition, tied times, rescaled constant voxels, frames
  // placed by offsets, Siemens mosaics against dcm2niix's placement, and
  // headers and NIfTI affines that place nothing: the script writes each
  // with pydicom and checks the refusal or the map.
  const std::string python = test_support::pythonWith("pydicom, nibabel, numpy");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with pydicom, nibabel and numpy";
  if (std::system("command -v dcm2niix >/dev/null 2>&1") != 0) GTEST_SKIP() << "no dcm2niix";
  std::string output;
  const int status = test_support::runPython(
      python, "import sys\nsys.argv = ['', '" SNRMAP_BINARY "']\n" + readText(FRAME_KINDS_SCRIPT), &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("failures 0"), std::string::npos) << output;
}

TEST_F(VolumeTest, HeaderTextOfEveryCharacterSetReachesTheOutputsAsUtf8) {
  // Japanese (ISO 2022 IR 87), Latin-1, UTF-8 and no character set; a folder
  // name that is not UTF-8; a hostile series description. The script checks
  // the report, the QA log, the trend and the JSON against pydicom's reading.
  const std::string python = test_support::pythonWith("pydicom, numpy");
  if (python.empty()) GTEST_SKIP() << "no Python 3 with pydicom and numpy";
  std::string output;
  const int status = test_support::runPython(
      python, "import sys\nsys.argv = ['', '" SNRMAP_BINARY "']\n" + readText(PYDICOM_CHARSETS_SCRIPT), &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("failures 0"), std::string::npos) << output;
}

}  // namespace
}  // namespace cli
