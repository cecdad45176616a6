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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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
        if (std::isfinite(value) && value > 0) inverses.push_back(static_cast<double>(1.0L / value));
      }
    }
  }
  Inverse inverse;
  if (inverses.empty()) return inverse;
  const RoiStatistics stats = snr::roiStatistics(inverses, {static_cast<int>(inverses.size()), 1, 1},
                                                 {0, 0, 0, static_cast<int>(inverses.size()) - 1}, 0);
  inverse.mean = stats.mean;
  inverse.median = stats.median;
  inverse.max = stats.max;
  return inverse;
}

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

}  // namespace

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
  if (!(voxelMl > 0) || !(bandwidthKHz > 0) || !(timing > 0)) return std::nullopt;
  return static_cast<double>(std::sqrt(bandwidthKHz / 30) / (voxelMl * std::sqrt(timing)));
}

std::vector<RoiFigure> roiFigures(const RunResult& run) {
  const Method& method = *run.method;
  const MapValues values = run.values();
  const Shape shape = run.shape();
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
  regions.push_back(-1);
  const auto statsOf = [](const MapResult& map, std::size_t roi, int slice) -> const RoiStatistics& {
    return slice < 0 ? map.volume[roi] : map.slices[roi][static_cast<std::size_t>(slice)];
  };

  std::vector<RoiFigure> figures;
  for (std::size_t k = 0; k < run.rois.size(); ++k) {
    const snr::NamedRoi& named = run.rois[k];
    for (const int slice : regions) {
      for (const bool pi : {false, true}) {
        const MapResult* snrMap = findKind(snr::MapKind::Snr, pi);
        if (snrMap == nullptr) continue;
        const RoiStatistics& stats = statsOf(*snrMap, k, slice);
        RoiFigure own = method.figure(values, shape, named.roi, pi, slice, stats);
        own.roi = named.name;
        figures.push_back(own);
        if (own.key != kSnrMean) {
          figures.push_back(figure(named.name, kSnrMean, "mean of the SNR map",
                                   "the mean of the per-pixel SNR over the ROI", pi, slice, stats.mean));
        }
        figures.push_back(figure(named.name, kSnrMedian, "median of the SNR map",
                                 "the median of the per-pixel SNR over the ROI", pi, slice, stats.median));
        const std::optional<double>& factor = pi ? run.normalisationPI : run.normalisation;
        if (factor) {
          figures.push_back(figure(named.name, kNormalisedSnr, "normalised SNR",
                                   "the SNR normalised for voxel volume, bandwidth, averages, phase-encoding steps "
                                   "and TR",
                                   pi, slice, static_cast<double>(static_cast<long double>(own.value) * *factor)));
        }
      }
      if (gMap != nullptr) {
        const RoiStatistics& g = statsOf(*gMap, k, slice);
        const Inverse inverse = inverseOf(*gMap->values, shape, named.roi, slice);
        const std::string& n = named.name;
        figures.push_back(figure(n, "g_mean", "mean g", "the mean of the g-factor over the ROI", true, slice, g.mean));
        figures.push_back(
            figure(n, "g_median", "median g", "the median of the g-factor over the ROI", true, slice, g.median));
        figures.push_back(figure(n, "g_max", "maximum g", "the largest g-factor in the ROI", true, slice, g.max));
        figures.push_back(figure(n, "inv_g_mean", "mean 1/g",
                                 "the mean of 1/g over the cells of the ROI with a g-factor", true, slice,
                                 inverse.mean));
        figures.push_back(
            figure(n, "inv_g_median", "median 1/g", "the median of 1/g over those cells", true, slice, inverse.median));
        figures.push_back(
            figure(n, "inv_g_max", "maximum 1/g", "the largest 1/g of those cells", true, slice, inverse.max));
      }
      for (const MapResult& map : run.maps) {
        const RoiStatistics& stats = statsOf(map, k, slice);
        const std::string stem = map.description->name;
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
  return figures;
}

std::vector<RoiFigure> overallFigures(std::span<const RoiFigure> figures) {
  // In the order the figures of the first ROI come in.
  std::vector<RoiFigure> overall;
  std::map<std::tuple<std::string, bool, int>, std::pair<long double, int>> sums;
  for (const RoiFigure& f : figures) {
    const auto key = std::make_tuple(f.key, f.pi, f.slice);
    auto [entry, added] = sums.try_emplace(key, 0.0L, 0);
    if (added) {
      overall.push_back(f);
      overall.back().roi = snr::kOverallName;
    }
    entry->second.first += f.value;
    entry->second.second += 1;
  }
  for (RoiFigure& f : overall) {
    const auto& [sum, count] = sums.at(std::make_tuple(f.key, f.pi, f.slice));
    f.value = static_cast<double>(sum / count);
  }
  return overall;
}

std::vector<Warning> uniformityWarnings(const Method& method, const MapValues& maps, const Shape& shape,
                                        std::span<const snr::NamedRoi> rois, int repetitions, const std::string& path) {
  std::vector<Warning> warnings;
  if (method.signalVariation == nullptr || maps(method.objectMap).empty()) return warnings;
  for (const snr::NamedRoi& named : rois) {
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
      warnings.push_back({path,
                          snr::messages::roiNotUniform(named.name, std::string(method.objectMap), percent,
                                                       shape.slices > 1 ? worstSlice + 1 : 0),
                          "roi"});
    }
  }
  return warnings;
}

}  // namespace measure
