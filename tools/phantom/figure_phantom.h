// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

#include "common/roi.h"

#include "measure/method.h"

// Runs of either method on a phantom of known SNR and g-factor, measured by
// the engines in memory and turned into the ROI figures as snrmap forms
// them: the truth the statistics of the figures are checked against.
namespace phantom {

struct FigureCase {
  const measure::Method* method = nullptr;  // measure::consecutiveMethod() or measure::diffMapMethod()
  int repetitions = 16;                     // of each consecutive series; a pair for the difference method
  double snr = 20;                          // of the half without PI: signal over the SD of each image's noise
  double g = 1.2;                           // the half with PI has noise g sqrt(R) times as strong
  double R = 2;
  bool magnitude = false;  // complex noise and magnitude images (Rician), else normal noise
  int roiSide = 20;        // one square ROI, every pixel's window inside the image
  // Or these ROIs (roi1, roi2, ...) in an image of imageSide x imageSide,
  // whose windows must lie in it.
  std::vector<snr::Roi> rois;
  int imageSide = 0;
  bool withPI = true;  // also the half with PI and the g-factor
};

// The true SNR of a half.
double trueSnr(const FigureCase& c, bool pi);

// The figures over the ROIs (slice -1) of one run whose noise comes from
// seed, with those of ROI overall for several: both halves, the g-factor,
// the statistics of each figure; the noise model the run is told is the
// one it has.
std::vector<measure::RoiFigure> simulatedFigures(const FigureCase& c, std::uint64_t seed);

// The truth a figure estimates, by its key (an SNR of its half, g or 1 / g,
// the same for its _corrected, _ci_low and _ci_high figures); NaN for figures
// without one (maxima, the maps' own means and medians).
double truthOf(const FigureCase& c, const measure::RoiFigure& figure);

}  // namespace phantom
