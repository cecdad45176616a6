// SPDX-License-Identifier: Apache-2.0
#include "measure/roi_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/errors.h"
#include "measure/figures.h"
#include "measure/methods.h"
#include "phantom.h"

namespace measure {
namespace {

// A round object of signal 1000 in a magnitude image with noise of SD 20
// (Rayleigh in the background), optionally with a dark feature of signal
// 300 and the given radius at its centre.
struct Disk {
  int rows = 256;
  int columns = 256;
  double centreRow = 0;
  double centreColumn = 0;
  double radius = 0;
  double featureRadius = 0;

  bool inside(double r, double c) const { return std::hypot(r - centreRow, c - centreColumn) <= radius; }
};

std::vector<double> acquire(const Disk& disk, phantom::Gaussian& noise) {
  std::vector<double> plane;
  for (int r = 0; r < disk.rows; ++r) {
    for (int c = 0; c < disk.columns; ++c) {
      double signal = disk.inside(r, c) ? 1000.0 : 0.0;
      if (std::hypot(r - disk.centreRow, c - disk.centreColumn) <= disk.featureRadius) signal = 300.0;
      plane.push_back(std::hypot(signal + 20 * noise.next(), 20 * noise.next()));
    }
  }
  return plane;
}

std::string failureOf(const std::vector<double>& values, const snr::Shape& shape) {
  try {
    placeAutoRois(values, shape, "/data/phantom.dcm");
  } catch (const snr::Failure& failure) {
    EXPECT_EQ(failure.path(), "/data/phantom.dcm");
    return failure.english();
  }
  ADD_FAILURE() << "placed";
  return {};
}

TEST(RoiPlacementTest, FiveRoisAboutTheCentroidOfAnObjectOffCentreScaledWithTheMatrix) {
  struct Case {
    int rows, columns;
    int sideRows, sideColumns, offsetRows, offsetColumns;
  };
  for (const Case& m : {Case{256, 256, 20, 20, 40, 40}, Case{128, 128, 10, 10, 20, 20}, Case{512, 512, 40, 40, 80, 80},
                        Case{256, 192, 20, 15, 40, 30}}) {
    SCOPED_TRACE(std::to_string(m.rows) + " x " + std::to_string(m.columns));
    const Disk disk{m.rows, m.columns, 0.55 * m.rows, 0.45 * m.columns, 0.33 * std::min(m.rows, m.columns)};
    phantom::Gaussian noise(7);
    const std::vector<double> plane = acquire(disk, noise);
    const std::vector<snr::NamedRoi> rois = placeAutoRois(plane, {m.columns, m.rows, 1}, "phantom.dcm");
    ASSERT_EQ(rois.size(), 5u);
    const char* names[] = {"centre", "upper-left", "upper-right", "lower-left", "lower-right"};
    const int rowSigns[] = {0, -1, -1, 1, 1};
    const int columnSigns[] = {0, -1, 1, -1, 1};
    for (std::size_t k = 0; k < rois.size(); ++k) {
      const snr::Roi& roi = rois[k].roi;
      EXPECT_EQ(rois[k].name, names[k]);
      EXPECT_EQ(roi.lastRow - roi.firstRow + 1, m.sideRows);
      EXPECT_EQ(roi.lastColumn - roi.firstColumn + 1, m.sideColumns);
      // The centre of each ROI where the truth puts it, within the rounding
      // of a centre to whole cells.
      EXPECT_NEAR((roi.firstRow + roi.lastRow) / 2.0, disk.centreRow + rowSigns[k] * m.offsetRows, 0.75);
      EXPECT_NEAR((roi.firstColumn + roi.lastColumn) / 2.0, disk.centreColumn + columnSigns[k] * m.offsetColumns, 0.75);
      for (const double r : {roi.firstRow, roi.lastRow}) {
        for (const double c : {roi.firstColumn, roi.lastColumn}) EXPECT_TRUE(disk.inside(r, c)) << names[k];
      }
      // Offsets are exact between the ROIs themselves.
      EXPECT_EQ(roi.firstRow - rois[0].roi.firstRow, rowSigns[k] * m.offsetRows);
      EXPECT_EQ(roi.firstColumn - rois[0].roi.firstColumn, columnSigns[k] * m.offsetColumns);
    }
  }
}

TEST(RoiPlacementTest, NoObjectOrAnRoiLeavingItIsRefusedNamingTheFile) {
  const snr::Shape plane{256, 256, 1};
  EXPECT_NE(failureOf(std::vector<double>(256 * 256, 5.0), plane).find("no object found"), std::string::npos);

  phantom::Gaussian noise(8);
  // Too small for the ROIs 40 pixels off the centre.
  const std::string small = failureOf(acquire({256, 256, 130, 120, 30}, noise), plane);
  EXPECT_NE(small.find("ROI upper-left"), std::string::npos) << small;
  EXPECT_NE(small.find("would leave the object in slice 1"), std::string::npos) << small;
  // Cut by the top edge of the image: the upper ROIs would leave the image.
  const std::string cut = failureOf(acquire({256, 256, 10, 128, 60}, noise), plane);
  EXPECT_NE(cut.find("would leave the image"), std::string::npos) << cut;

  // A volume whose second slice holds a smaller object: the ROIs must fit
  // every slice, and the refusal says which.
  std::vector<double> volume = acquire({256, 256, 128, 128, 100}, noise);
  const std::vector<double> second = acquire({256, 256, 128, 128, 45}, noise);
  volume.insert(volume.end(), second.begin(), second.end());
  const std::string thin = failureOf(volume, {256, 256, 2});
  EXPECT_NE(thin.find("in slice 2"), std::string::npos) << thin;
}

TEST(RoiPlacementTest, AFeatureInsideTheObjectIsObjectAndItsRoiIsNotUniform) {
  // The dark feature at the centre does not move the centroid or end the
  // object; the centre ROI over it is flagged, the four around it are not.
  const Disk disk{256, 256, 130, 124, 100, 7};
  phantom::Gaussian noise(9);
  const std::vector<double> image1 = acquire(disk, noise);
  const std::vector<double> image2 = acquire(disk, noise);
  const snr::Shape shape{256, 256, 1};
  const std::vector<snr::NamedRoi> rois = placeAutoRois(image1, shape, "image1.dcm");
  ASSERT_EQ(rois.size(), 5u);
  EXPECT_NEAR((rois[0].roi.firstRow + rois[0].roi.lastRow) / 2.0, disk.centreRow, 0.75);
  const MapValues maps = [&](std::string_view name) -> std::span<const double> {
    if (name == "image1") return image1;
    if (name == "image2") return image2;
    return {};
  };
  const std::vector<Warning> warnings = uniformityWarnings(diffMapMethod(), maps, shape, rois, 0, "image1.dcm");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, "roi");
  EXPECT_EQ(warnings[0].path, "image1.dcm");
  EXPECT_NE(warnings[0].reason.english.find("ROI centre is not uniform"), std::string::npos);

  // Noise alone, however strong, is no lack of uniformity: SNR about 10.
  const Disk plain{256, 256, 130, 124, 100, 0};
  std::vector<double> noisy1 = acquire(plain, noise);
  std::vector<double> noisy2 = acquire(plain, noise);
  for (std::vector<double>* image : {&noisy1, &noisy2}) {
    phantom::Gaussian more(image == &noisy1 ? 10 : 11);
    for (double& value : *image) value += 100 * more.next();
  }
  const MapValues noisyMaps = [&](std::string_view name) -> std::span<const double> {
    if (name == "image1") return noisy1;
    if (name == "image2") return noisy2;
    return {};
  };
  EXPECT_TRUE(uniformityWarnings(diffMapMethod(), noisyMaps, shape, rois, 0, "image1.dcm").empty());
}

}  // namespace
}  // namespace measure
