// SPDX-License-Identifier: Apache-2.0
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <tuple>

#include "common/messages.h"

namespace measure {

namespace {

// Turns the maps and ROI statistics of a run into named figures, averages them over the ROIs, and
// derives warnings from them. roiFigures has to run first, because overallFigures, correctedOf and
// noiseWarnings search its list by key, ROI, half and slice. In that list slice -1 stands for the
// whole volume, and the corrected values and interval ends follow the plain figures under suffixed
// keys. The order matters too: overallFigures takes the key of the first entry as the method's own
// figure. NaN marks a value that cannot be given and passes through the sums. uniformityWarnings
// works apart from the list, straight from the maps.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The length of a column of the affine is the distance in mm between neighbouring cells along that
// axis, whatever way the slice is tilted.
double axisLength(const input::Affine& affine, int axis) {
  return std::sqrt(affine[0][axis] * affine[0][axis] + affine[1][axis] * affine[1][axis] +
                   affine[2][axis] * affine[2][axis]);
}

// The mean, median and maximum of 1/g over the cells of a ROI where g is
// positive and finite (a cell without a g-factor holds 0).
struct Inverse {
  double mean = kNaN;
  double median = kNaN;
  double max = kNaN;
};

// A negative slice takes the cells of every slice together, and the ROI's last row and column are
// included. The cells of g lie slice by slice, then row by row: with 256 x 256 planes, slice 1,
// row 2, column 3 is cell 65536 + 512 + 3 = 66051.
Inverse inverseOf(std::span<const double> g, const Shape& shape, const Roi& roi, int slice) {
  const auto plane = static_cast<std::size_t>(shape.rows) * static_cast<std::size_t>(shape.columns);
  const int first = slice < 0 ? 0 : slice;
  const int last = slice < 0 ? shape.slices - 1 : slice;
  std::vector<double> inverses;
  for (int s = first; s <= last; ++s) {
    for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
      for (int c = roi.firstColumn; c <= roi.lastColumn; ++c) {
        const double value =
            g[static_cast<std::size_t>(s) * plane +
              static_cast<std::size_t>(r) * static_cast<std::size_t>(shape.columns) + static_cast<std::size_t>(c)];
        // The test drops cells holding 0, a negative number, NaN or infinity, so the division
        // gives no infinity for a cell without a g-factor.
        if (std::isfinite(value) && value > 0) inverses.push_back(static_cast<double>(1.0L / value));
      }
    }
  }
  Inverse inverse;
  // With no cell left the three results stay NaN. Returning here also keeps the ROI built below
  // from ending at index -1.
  if (inverses.empty()) return inverse;
  // The kept values are passed as an image one line long with an ROI spanning it, so that 1/g goes
  // through the ROI statistics routine instead of arithmetic of its own.
  const RoiStatistics stats = snr::roiStatistics(inverses, {static_cast<int>(inverses.size()), 1, 1},
                                                 {0, 0, 0, static_cast<int>(inverses.size()) - 1}, 0);
  inverse.mean = stats.mean;
  inverse.median = stats.median;
  inverse.max = stats.max;
  return inverse;
}

// The key and name are what callers find and show a figure by; value may be NaN, and the figure is
// still made, so that the list keeps its shape from ROI to ROI.
RoiFigure figure(const std::string& roi, const char* key, const char* name, const char* description, bool pi, int slice,
                 double value) {
  RoiFigure f;
  f.name = name;
  f.description = description;
  f.pi = pi;
  f.slice = slice;
  f.value = value;
  f.roi = roi;
  f.key = key;
  return f;
}

// K's _corrected, _ci_low and _ci_high figures.
void pushStatistics(std::vector<RoiFigure>& figures, RoiFigure base, const CorrectedFigure& corrected) {
  // Copying base carries over its ROI, half and slice, by which correctedOf later matches the
  // three figures to theirs. A base key g_mean gives g_mean_corrected, g_mean_ci_low and
  // g_mean_ci_high.
  const auto push = [&](const char* suffix, const char* named, const char* description, double value) {
    RoiFigure f = base;
    f.key = base.key + suffix;
    f.name = base.name + named;
    f.description = description;
    f.value = value;
    figures.push_back(std::move(f));
  };
  push(kCorrectedSuffix, ", corrected", "the figure with the bias of its estimator removed", corrected.value);
  push(kIntervalLowSuffix, ", 95 % interval low", "the lower end of the 95 % interval of the corrected figure",
       corrected.low);
  push(kIntervalHighSuffix, ", 95 % interval high", "the upper end of the 95 % interval of the corrected figure",
       corrected.high);
}

// A constant factor scales the ends of an interval just as it scales the value. Low stays below
// high because normalisationFactor gives a positive factor; NaN stays NaN.
CorrectedFigure times(const CorrectedFigure& figure, double factor) {
  return {static_cast<double>(static_cast<long double>(figure.value) * factor),
          static_cast<double>(static_cast<long double>(figure.low) * factor),
          static_cast<double>(static_cast<long double>(figure.high) * factor)};
}

}  // namespace

// A method without a pixelEstimator leaves the estimator at its default. The half with PI takes
// its image type from its own identity where there is one, and otherwise from that of the first
// half.
HalfNoise halfNoiseOf(const Method& method, const Measurement& measurement, bool pi) {
  HalfNoise noise;
  if (method.pixelEstimator != nullptr) {
    noise.estimator = method.pixelEstimator(pi ? measurement.repetitionsPI : measurement.repetitions);
  }
  const input::Identity& identity = pi && measurement.identityPI ? *measurement.identityPI : measurement.identity;
  noise.model = noiseModelOf(identity.imageType);
  return noise;
}

// Pixel spacing comes from the affine, the rest from the acquisition. For example 1 x 1 x 5 mm is
// 0.005 ml; 234.375 Hz/pixel over 256 columns is 30 kHz; 1 average x 200 steps x 500 ms is 100 s.
// The factor is then sqrt(30 / 30) / (0.005 x 10) = 20.
std::optional<double> normalisationFactor(const input::Identity& identity, const input::VolumeGeometry& geometry) {
  const input::Acquisition& a = identity.acquisition;
  if (!geometry.affine || !a.sliceThicknessMm || !a.pixelBandwidthHzPerPixel || !a.averages || !a.phaseEncodingSteps ||
      !a.repetitionTimeMs) {
    return std::nullopt;
  }
  const long double voxelMl = static_cast<long double>(axisLength(*geometry.affine, 0)) *
                              axisLength(*geometry.affine, 1) * *a.sliceThicknessMm / 1000.0L;
  const long double bandwidthKHz = static_cast<long double>(*a.pixelBandwidthHzPerPixel) * geometry.columns / 2 / 1000;
  const long double timing = static_cast<long double>(*a.averages) * *a.phaseEncodingSteps * *a.repetitionTimeMs / 1000;
  // Written as negated comparisons so that NaN is refused together with zero and negative values,
  // any of which would spoil the division or the roots.
  if (!(voxelMl > 0) || !(bandwidthKHz > 0) || !(timing > 0)) return std::nullopt;
  return static_cast<double>(std::sqrt(bandwidthKHz / 30) / (voxelMl * std::sqrt(timing)));
}

// The method of the run must be set, and the statistics of its maps must be indexed by the same
// ROI order as run.rois. For each ROI and region the plain figures go to one list and their
// statistics to another, joined at the end.
std::vector<RoiFigure> roiFigures(const RunResult& run) {
  const Method& method = *run.method;
  const MapValues values = run.values();
  const Shape shape = run.shape();
  // A null result means that the half has no such map; the loop below then skips that half.
  const auto findKind = [&run](snr::MapKind kind, bool pi) -> const MapResult* {
    for (const MapResult& map : run.maps) {
      if (map.description->kind == kind && map.description->pi == pi) return &map;
    }
    return nullptr;
  };
  const MapResult* gMap = nullptr;
  for (const MapResult& map : run.maps) {
    if (map.gFactor()) gMap = &map;
  }
  std::vector<int> regions;  // each slice of a volume, then all of it
  if (shape.slices > 1) {
    for (int s = 0; s < shape.slices; ++s) regions.push_back(s);
  }
  // Three slices give the regions 0, 1, 2 and -1. A single slice gives -1 alone, so code looking
  // for the figure of the whole volume finds it in both cases.
  regions.push_back(-1);
  // The reference returned points into the run's own statistics, so nothing is computed again
  // here.
  const auto statsOf = [](const MapResult& map, std::size_t roi, int slice) -> const RoiStatistics& {
    return slice < 0 ? map.volume[roi] : map.slices[roi][static_cast<std::size_t>(slice)];
  };

  // The statistics of the figures come after all of them, in the same
  // order, so that every figure keeps the place it always had.
  std::vector<RoiFigure> figures;
  std::vector<RoiFigure> statistics;
  for (std::size_t k = 0; k < run.rois.size(); ++k) {
    const snr::NamedRoi& named = run.rois[k];
    for (const int slice : regions) {
      // The extent tells the interval formulas how much data stands behind a figure: the ROI in
      // one slice, or in all of them for the volume.
      const RoiExtent extent{named.roi, slice < 0 ? shape.slices : 1};
      // A half without an SNR map leaves its entry at the default, and gFigures still receives
      // both.
      Half halves[2];  // without and with PI, as their SNR maps' medians give them
      for (const bool pi : {false, true}) {
        const MapResult* snrMap = findKind(snr::MapKind::Snr, pi);
        if (snrMap == nullptr) continue;
        const HalfNoise& noise = pi ? run.noisePI : run.noise;
        const RoiStatistics& stats = statsOf(*snrMap, k, slice);
        RoiFigure own = method.figure(values, shape, named.roi, pi, slice, stats);
        own.roi = named.name;
        // The method's own figure has to be pushed before the others of its half, since
        // overallFigures reads the first key of the list as the method's own.
        figures.push_back(own);
        // The formula depends on how the method forms its figure. Any other key gets an empty
        // CorrectedFigure, and its three statistics are still pushed, so the keys are there for
        // each ROI.
        const CorrectedFigure ownCorrected = own.key == kNemaSnr ? nemaFigure(own.value, noise.model, stats.pixels)
                                             : own.key == kSnrMean
                                                 ? snrMeanFigure(own.value, noise.estimator, noise.model, extent)
                                                 : CorrectedFigure{};
        pushStatistics(statistics, own, ownCorrected);
        // A method whose own figure is snr_mean has just pushed that key. A second one would be
        // counted twice for the ROI in the sums of overallFigures.
        if (own.key != kSnrMean) {
          figures.push_back(figure(named.name, kSnrMean, "mean of the SNR map",
                                   "the mean of the per-pixel SNR over the ROI", pi, slice, stats.mean));
          pushStatistics(statistics, figures.back(), snrMeanFigure(stats.mean, noise.estimator, noise.model, extent));
        }
        figures.push_back(figure(named.name, kSnrMedian, "median of the SNR map",
                                 "the median of the per-pixel SNR over the ROI", pi, slice, stats.median));
        // The result is kept beyond this pass because the g figures below need the halves with and
        // without PI together.
        halves[pi ? 1 : 0] = halfOf(stats.median, noise.estimator, noise.model);
        pushStatistics(statistics, figures.back(), snrMedianFigure(halves[pi ? 1 : 0], extent));
        const std::optional<double>& factor = pi ? run.normalisationPI : run.normalisation;
        if (factor) {
          figures.push_back(figure(named.name, kNormalisedSnr, "normalised SNR",
                                   "the SNR normalised for voxel volume, bandwidth, averages, phase-encoding steps "
                                   "and TR",
                                   pi, slice, static_cast<double>(static_cast<long double>(own.value) * *factor)));
          // The normalised SNR is the method's own figure times a constant, so its statistics are
          // the own ones scaled, not a fresh estimate.
          pushStatistics(statistics, figures.back(), times(ownCorrected, *factor));
        }
      }
      if (gMap != nullptr) {
        const RoiStatistics& g = statsOf(*gMap, k, slice);
        const Inverse inverse = inverseOf(*gMap->values, shape, named.roi, slice);
        // The four inputs are the mean and median of g and then of 1/g. The mean of 1/g is taken
        // from the cells, as it is not 1 over the mean of g: for g of 1 and 2 it is 0.75, against
        // 1 / 1.5 = 0.67.
        const GFigures corrected =
            gFigures({g.mean, g.median, inverse.mean, inverse.median}, halves[0], halves[1], extent);
        const std::string& n = named.name;
        figures.push_back(figure(n, "g_mean", "mean g", "the mean of the g-factor over the ROI", true, slice, g.mean));
        pushStatistics(statistics, figures.back(), corrected.mean);
        figures.push_back(
            figure(n, "g_median", "median g", "the median of the g-factor over the ROI", true, slice, g.median));
        pushStatistics(statistics, figures.back(), corrected.median);
        // The maxima of g and 1/g get no statistics, so correctedOf finds none for them.
        figures.push_back(figure(n, "g_max", "maximum g", "the largest g-factor in the ROI", true, slice, g.max));
        figures.push_back(figure(n, "inv_g_mean", "mean 1/g",
                                 "the mean of 1/g over the cells of the ROI with a g-factor", true, slice,
                                 inverse.mean));
        pushStatistics(statistics, figures.back(), corrected.inverseMean);
        figures.push_back(
            figure(n, "inv_g_median", "median 1/g", "the median of 1/g over those cells", true, slice, inverse.median));
        pushStatistics(statistics, figures.back(), corrected.inverseMedian);
        figures.push_back(
            figure(n, "inv_g_max", "maximum 1/g", "the largest 1/g of those cells", true, slice, inverse.max));
      }
      for (const MapResult& map : run.maps) {
        const RoiStatistics& stats = statsOf(map, k, slice);
        const std::string stem = map.description->name;
        // The empty strings are placeholders: key and name are built from the map's name just
        // below, which a plain char pointer argument could not hold beyond the call.
        RoiFigure mean = figure(named.name, "", "", "", map.description->pi, slice, stats.mean);
        mean.key = stem + "_mean";
        mean.name = "mean of " + stem;
        RoiFigure median = figure(named.name, "", "", "", map.description->pi, slice, stats.median);
        median.key = stem + "_median";
        median.name = "median of " + stem;
        figures.push_back(std::move(mean));
        figures.push_back(std::move(median));
      }
    }
  }
  figures.insert(figures.end(), statistics.begin(), statistics.end());
  return figures;
}

// Three passes: sum each figure over the ROIs, work out the intervals of the corrected means, then
// put those intervals in place of the averaged ends. An empty list gives an empty result.
std::vector<RoiFigure> overallFigures(const RunResult& run, std::span<const RoiFigure> figures) {
  // In the order the figures of the first ROI come in.
  std::vector<RoiFigure> overall;
  std::map<std::tuple<std::string, bool, int>, std::pair<long double, int>> sums;
  std::map<std::tuple<std::string, std::string, bool, int>, double> byRoi;
  for (const RoiFigure& f : figures) {
    const auto key = std::make_tuple(f.key, f.pi, f.slice);
    // try_emplace leaves an existing sum alone and reports whether the key is new. Only a new key
    // adds an entry to the result, which fixes the order.
    auto [entry, added] = sums.try_emplace(key, 0.0L, 0);
    if (added) {
      overall.push_back(f);
      overall.back().roi = snr::kOverallName;
    }
    entry->second.first += f.value;
    entry->second.second += 1;
    byRoi[std::make_tuple(f.roi, f.key, f.pi, f.slice)] = f.value;
  }
  for (RoiFigure& f : overall) {
    // Values of 20, 30 and 40 give 90 / 3 = 30. One NaN makes the sum NaN, so an ROI without the
    // figure is not passed over silently.
    const auto& [sum, count] = sums.at(std::make_tuple(f.key, f.pi, f.slice));
    f.value = static_cast<double>(sum / count);
  }

  // The interval of the mean of corrected figures: from each ROI's, with
  // the correlation of ROIs whose pixels share values. The method's own
  // figure, from which the normalised SNR is formed, comes first.
  const std::string ownKey = figures.empty() ? std::string() : figures.front().key;
  std::map<std::tuple<std::string, bool, int>, CorrectedFigure> intervals;
  for (const RoiFigure& f : overall) {
    if (!f.key.ends_with(kCorrectedSuffix)) continue;
    const std::string base(baseKeyOf(f.key));
    // The normalised SNR inherits the form of the method's own figure, so it counts as pooled just
    // when that figure is nema_snr. Pooled figures use a fixed estimator in place of the half's
    // per-pixel one.
    const bool pooled = base == kNemaSnr || (base == kNormalisedSnr && ownKey == kNemaSnr);
    const PixelEstimator estimator = pooled ? PixelEstimator{1, 1, 1} : (f.pi ? run.noisePI : run.noise).estimator;
    // The form is read from the key: snr_median, g_median and inv_g_median are medians, the rest
    // are treated as means.
    const FigureForm form = base.find("median") != std::string::npos ? FigureForm::Median : FigureForm::Mean;
    std::vector<CorrectedFigure> each;
    std::vector<Roi> places;
    // Going through run.rois keeps each and places in step, so index i means the same ROI in both
    // when the correlation is asked for below. A figure that is not found enters as kNoFigure.
    for (const snr::NamedRoi& named : run.rois) {
      const auto at = [&](const char* suffix) {
        const auto found = byRoi.find(std::make_tuple(named.name, base + suffix, f.pi, f.slice));
        return found == byRoi.end() ? kNoFigure : found->second;
      };
      each.push_back({at(kCorrectedSuffix), at(kIntervalLowSuffix), at(kIntervalHighSuffix)});
      places.push_back(named.roi);
    }
    intervals[std::make_tuple(base, f.pi, f.slice)] = meanOfFigures(
        each, [&](std::size_t i, std::size_t j) { return roiCorrelation(places[i], places[j], estimator, form); });
  }
  // The first pass left the averages of the ROIs' interval ends here, which are not the interval
  // of a mean over ROIs. They are replaced; the corrected value itself stays the plain mean.
  for (RoiFigure& f : overall) {
    const bool low = f.key.ends_with(kIntervalLowSuffix);
    if (!low && !f.key.ends_with(kIntervalHighSuffix)) continue;
    const auto found = intervals.find(std::make_tuple(std::string(baseKeyOf(f.key)), f.pi, f.slice));
    if (found != intervals.end()) f.value = low ? found->second.low : found->second.high;
  }
  return overall;
}

// The result is a view into key, so the caller's string must outlive it or be copied. For example
// g_mean_ci_low, 13 characters, loses the 7 of _ci_low and gives g_mean. A key that is nothing but
// a suffix gives an empty view.
std::string_view baseKeyOf(std::string_view key) {
  for (const std::string_view suffix : {kCorrectedSuffix, kIntervalLowSuffix, kIntervalHighSuffix}) {
    if (key.size() > suffix.size() && key.ends_with(suffix)) return key.substr(0, key.size() - suffix.size());
  }
  return {};
}

// Gives a result if the three parts are all present, even where their values are NaN; a caller has
// to test the numbers separately.
std::optional<CorrectedFigure> correctedOf(std::span<const RoiFigure> figures, const RoiFigure& figure) {
  const auto find = [&](const char* suffix) -> const RoiFigure* {
    const std::string key = figure.key + suffix;
    for (const RoiFigure& f : figures) {
      if (f.key == key && f.roi == figure.roi && f.pi == figure.pi && f.slice == figure.slice) return &f;
    }
    return nullptr;
  };
  const RoiFigure* value = find(kCorrectedSuffix);
  const RoiFigure* low = find(kIntervalLowSuffix);
  const RoiFigure* high = find(kIntervalHighSuffix);
  if (value == nullptr || low == nullptr || high == nullptr) return std::nullopt;
  return CorrectedFigure{value->value, low->value, high->value};
}

std::vector<Warning> noiseWarnings(const RunResult& run, std::span<const RoiFigure> figures, const std::string& path,
                                   const std::string& pathPI) {
  // A half's SNR over each ROI: its corrected median over every slice.
  const std::string key = std::string(kSnrMedian) + kCorrectedSuffix;
  const auto snrOf = [&](const std::string& roi, bool pi) {
    for (const RoiFigure& f : figures) {
      if (f.key == key && f.slice < 0 && f.pi == pi && f.roi == roi) return f.value;
    }
    return kNoFigure;
  };
  // How far a half's SNR would read high were it a magnitude image of
  // unknown type: shown / true.
  const auto ratioOf = [&](double shown, bool pi) {
    if ((pi ? run.noisePI : run.noise).model != NoiseModel::Unknown || !(shown > 0)) return 1.0;
    const double snr = snrOfMagnitude(shown);
    return snr > 0 ? shown / snr : std::numeric_limits<double>::infinity();
  };
  const bool gRun = std::any_of(figures.begin(), figures.end(), [](const RoiFigure& f) { return f.key == "g_mean"; });
  const double threshold = magnitudeBiasThreshold();
  std::vector<Warning> warnings;
  for (const bool pi : {false, true}) {
    if ((pi ? run.noisePI : run.noise).model != NoiseModel::Unknown) continue;
    double lowest = kNoFigure;
    std::string where;
    for (const snr::NamedRoi& named : run.rois) {
      const double snr = snrOf(named.name, pi);
      // The negated comparison also holds while lowest is NaN, so the first usable SNR is taken.
      // On a tie the earlier ROI stays.
      if (snr > 0 && !(snr >= lowest)) {
        lowest = snr;
        where = named.name;
      }
    }
    // NaN fails this comparison, so a half without a usable SNR gives no warning.
    if (!(lowest < threshold)) continue;
    const auto format = [](const char* pattern, double value) {
      char text[32];
      std::snprintf(text, sizeof text, pattern, value);
      return std::string(text);
    };
    const double ratio = ratioOf(lowest, pi);
    // A shown SNR of 3.3 for a true 3 is a ratio of 1.1, reported as 10.0 per cent.
    const std::string snrBias = std::isfinite(ratio) ? format("%.1f", 100 * (ratio - 1)) : ">100";
    std::string gBias;
    bool gHigh = false;
    if (gRun) {
      const double other = ratioOf(snrOf(where, !pi), !pi);
      // g goes as the SNR without PI over the SNR with it, so its bias is the quotient of the
      // halves' ratios in that order, whichever half is being warned about. Ratios of 1.02 without
      // and 1.10 with PI give 0.927: g reads 7.3 per cent low.
      const double g = pi ? other / ratio : ratio / other;
      // An infinite ratio in either half makes the quotient zero, infinite or NaN; the text for g
      // then stays empty.
      if (std::isfinite(g) && g > 0) {
        gBias = format("%.1f", 100 * std::abs(g - 1));
        gHigh = g > 1;
      }
    }
    warnings.push_back({pi ? pathPI : path,
                        snr::messages::magnitudeBiasPossible(where, format("%.1f", lowest), format("%.1f", threshold),
                                                             snrBias, gBias, gHigh),
                        "noise"});
  }
  return warnings;
}

// Judges each slice by itself and gives at most one warning per ROI, naming its worst slice. A
// method without signalVariation, or without values in its object map, gives none.
std::vector<Warning> uniformityWarnings(const Method& method, const MapValues& maps, const Shape& shape,
                                        std::span<const snr::NamedRoi> rois, int repetitions, const std::string& path) {
  std::vector<Warning> warnings;
  if (method.signalVariation == nullptr || maps(method.objectMap).empty()) return warnings;
  for (const snr::NamedRoi& named : rois) {
    // Starting below zero lets a variation of 0 count. If no slice gives a finite value, worst
    // stays at -1 and the test below fails.
    double worst = -1;
    int worstSlice = 0;
    for (int s = 0; s < shape.slices; ++s) {
      const double variation = method.signalVariation(maps, shape, named.roi, s, repetitions);
      if (std::isfinite(variation) && variation > worst) {
        worst = variation;
        worstSlice = s;
      }
    }
    if (worst > kUniformVariation) {
      char percent[32];
      std::snprintf(percent, sizeof percent, "%.0f", 100 * worst);
      // The message counts slices from 1, so index 2 is shown as 3; 0 stands for an image of a
      // single slice.
      warnings.push_back({path,
                          snr::messages::roiNotUniform(named.name, std::string(method.objectMap), percent,
                                                       shape.slices > 1 ? worstSlice + 1 : 0),
                          "roi"});
    }
  }
  return warnings;
}

}  // namespace measure
