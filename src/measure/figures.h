// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/roi.h"
#include "common/roi_statistics.h"
#include "input/image.h"
#include "input/series.h"
#include "method.h"
#include "run_result.h"

// The figures of a run over each of its ROIs: the method's own figure, the
// mean and median of the SNR maps, the normalised SNR, the g-factor figures
// and the mean and median of every map; their mean over the ROIs; and the
// warnings about an ROI that does not cover a uniform part of the object.
namespace measure {

// The figure keys, as the JSON, figures.csv, the QA log and the trend name
// them. Each map also gives "<map>_mean" and "<map>_median".
inline constexpr char kNemaSnr[] = "nema_snr";
inline constexpr char kSnrMean[] = "snr_mean";
inline constexpr char kSnrMedian[] = "snr_median";
inline constexpr char kNormalisedSnr[] = "normalised_snr";

// The factor that takes a measured SNR to the normalised one:
//   (1 / voxel volume in ml) x sqrt(total bandwidth in kHz / 30) / sqrt(averages x phase-encoding steps x TR in s),
// with the total bandwidth the pixel bandwidth x columns / 2. None when the
// header lacks any of pixel spacing, slice thickness, pixel bandwidth,
// averages, phase-encoding steps and TR.
std::optional<double> normalisationFactor(const input::Identity& identity, const input::VolumeGeometry& geometry);

// Over each ROI of run, for each slice of a volume and then for all slices
// together (a single slice: for it alone, as slice -1), the half without PI
// and then the one with it: the method's figure, the SNR map's mean and
// median, the normalised SNR (the method's figure times the run's factor);
// for a g-run the mean, median and maximum of g and of 1/g (cells where g is
// positive and finite); then the mean and median of every map. From the
// run's maps, their statistics and normalisation factors.
std::vector<RoiFigure> roiFigures(const RunResult& run);

// The mean over the ROIs of each figure of every slice and half, as ROI
// "overall"; NaN where a ROI's figure is NaN.
std::vector<RoiFigure> overallFigures(std::span<const RoiFigure> figures);

// The largest coefficient of variation of the signal over an ROI that a
// uniform part of an object shows; above it the ROI covers a feature or an
// edge. Coil shading varies the signal by a few per cent over a 20-pixel
// ROI; a feature or an edge by tens of per cent.
inline constexpr double kUniformVariation = 0.10;

// Warnings about each ROI over which the signal of the method's object map
// varies by more than kUniformVariation of its mean in a slice, the noise's
// part taken out (Method::signalVariation). path names the input.
std::vector<Warning> uniformityWarnings(const Method& method, const MapValues& maps, const Shape& shape,
                                        std::span<const snr::NamedRoi> rois, int repetitions, const std::string& path);

}  // namespace measure
