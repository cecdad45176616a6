// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/roi.h"
#include "common/roi_statistics.h"
#include "figure_statistics.h"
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
// Each SNR and g figure K of the method's estimators (the method's own,
// snr_mean, snr_median, normalised_snr, g_mean, g_median, inv_g_mean,
// inv_g_median) also gives K_corrected, the figure with its estimator's
// bias removed, and K_ci_low and K_ci_high, the 95 % interval of it
// (figure_statistics.h); K itself stays as it always was.
inline constexpr char kCorrectedSuffix[] = "_corrected";
inline constexpr char kIntervalLowSuffix[] = "_ci_low";
inline constexpr char kIntervalHighSuffix[] = "_ci_high";

// The factor that takes a measured SNR to the normalised one:
//   (1 / voxel volume in ml) x sqrt(total bandwidth in kHz / 30) / sqrt(averages x phase-encoding steps x TR in s),
// with the total bandwidth the pixel bandwidth x columns / 2. None when the
// header lacks any of pixel spacing, slice thickness, pixel bandwidth,
// averages, phase-encoding steps and TR.
std::optional<double> normalisationFactor(const input::Identity& identity, const input::VolumeGeometry& geometry);

// The half's noise of a measurement by a method (RunResult::noise): the
// method's estimator at the half's repetitions, the noise its first input's
// image type says.
HalfNoise halfNoiseOf(const Method& method, const Measurement& measurement, bool pi);

// Over each ROI of run, for each slice of a volume and then for all slices
// together (a single slice: for it alone, as slice -1), the half without PI
// and then the one with it: the method's figure, the SNR map's mean and
// median, the normalised SNR (the method's figure times the run's factor);
// for a g-run the mean, median and maximum of g and of 1/g (cells where g is
// positive and finite); then the mean and median of every map. After all
// of them, in the same order, the _corrected, _ci_low and _ci_high figures
// of each SNR and g figure but the maxima, NaN where its estimator's
// statistics give none. From the run's maps, their statistics, its
// normalisation factors and its halves' noise.
std::vector<RoiFigure> roiFigures(const RunResult& run);

// The mean over the ROIs of each figure of every slice and half, as ROI
// "overall"; NaN where a ROI's figure is NaN. The interval of the mean of
// corrected figures takes each ROI's and the correlation of ROIs whose
// pixels' windows overlap. figures: as roiFigures gave them.
std::vector<RoiFigure> overallFigures(const RunResult& run, std::span<const RoiFigure> figures);

// The key K of a figure K_corrected, K_ci_low or K_ci_high; empty for any
// other.
std::string_view baseKeyOf(std::string_view key);

// Figure K's K_corrected, K_ci_low and K_ci_high among figures (of the same
// ROI, half and slice); none where they are not there.
std::optional<CorrectedFigure> correctedOf(std::span<const RoiFigure> figures, const RoiFigure& figure);

// Where a half's image type does not say magnitude or not and its SNR in
// an ROI is below magnitudeBiasThreshold(), a warning about path (the
// half's first input) with the bias a magnitude image's noise would give
// its SNR figures and g. figures: as roiFigures gave them.
std::vector<Warning> noiseWarnings(const RunResult& run, std::span<const RoiFigure> figures, const std::string& path,
                                   const std::string& pathPI);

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
