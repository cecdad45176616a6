// SPDX-License-Identifier: Apache-2.0
#include "record_of_run.h"

#include <cmath>
#include <limits>

#include "snr_version.h"

namespace cli {

namespace {

// Returns the first match, or null when no map has the name. The pointer refers into the vector
// and holds only while that is left unchanged.
const MapRecord* findMap(const std::vector<MapRecord>& maps, const std::string& name) {
  for (const MapRecord& map : maps) {
    if (map.name == name) return &map;
  }
  return nullptr;
}

// NEMA MS 1's two-image SNR over the ROI of a slice (or of all, -1): the mean
// of the first image over the SD of the difference divided by the square root
// of 2; NaN where the difference does not vary.
double nemaTwoImageSnr(const MapRecord& first, const MapRecord& second, const Roi& roi, int slice) {
  // The second image is read with the first one's geometry and indices, so both must have the same
  // shape.
  const input::VolumeGeometry& g = first.geometry;
  const auto planeCells = static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.columns);
  const int firstSlice = slice < 0 ? 0 : slice;
  const int lastSlice = slice < 0 ? g.slices - 1 : slice;
  // Calls visit with the pair of values at each ROI cell; the last row, column and slice are
  // included. Two passes use it: one for the means, one for the squared deviations.
  const auto each = [&](auto&& visit) {
    for (int s = firstSlice; s <= lastSlice; ++s) {
      for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
        for (int c = roi.firstColumn; c <= roi.lastColumn; ++c) {
          // In slices of 256 x 256, slice 1, row 2, column 3 is cell 65536 + 512 + 3 = 66051.
          const std::size_t i = static_cast<std::size_t>(s) * planeCells +
                                static_cast<std::size_t>(r) * static_cast<std::size_t>(g.columns) +
                                static_cast<std::size_t>(c);
          visit(first.values[i], second.values[i]);
        }
      }
    }
  };
  long double sum = 0, difference = 0;
  long n = 0;
  each([&](double a, double b) {
    sum += a;
    difference += static_cast<long double>(a) - b;
    ++n;
  });
  const long double meanDifference = difference / n;
  long double squares = 0;
  each([&](double a, double b) {
    const long double d = static_cast<long double>(a) - b - meanDifference;
    squares += d * d;
  });
  // Fewer than two cells leave n - 1 without a meaning, and zero squares would make the SD the
  // divisor zero.
  if (n < 2 || squares == 0) return std::numeric_limits<double>::quiet_NaN();
  const long double sd = std::sqrt(squares / (n - 1));
  // First image 10, 12 and second 9, 13: the differences 1 and -1 have mean 0 and squares 2, so
  // the SD is the root of 2, the divisor 1 and the result 11.
  return static_cast<double>((sum / n) / (sd / std::sqrt(2.0L)));
}

}  // namespace

RunRecord recordOfRun(const Arguments& args, const Measurement& measurement, double R, const Roi& roi,
                      std::vector<MapRecord> maps, const std::string& startedAt,
                      const std::vector<std::string>& outputFiles) {
  RunRecord record;
  record.version = SNR_VERSION;
  record.startedAt = startedAt;
  record.method = args.method;
  record.inputs = args.inputs;
  record.inputsPI = args.inputsPI;
  if (args.gFactorMode()) record.R = R;
  record.roi = roi;
  record.identity = measurement.identity;
  record.identityPI = measurement.identityPI;
  record.outDir = args.outDir;
  record.outputFiles = outputFiles;
  // Moved before the lookups below, because findMap returns pointers into record.maps.
  record.maps = std::move(maps);

  const int slices = measurement.geometry.slices;
  std::vector<int> regions;  // each slice of a volume, then all of it
  if (slices > 1) {
    for (int s = 0; s < slices; ++s) regions.push_back(s);
  }
  // -1 stands for the whole volume. Three slices give 0, 1, 2, -1; a single slice gives just -1,
  // which avoids listing the same figures twice.
  regions.push_back(-1);
  for (const bool pi : {false, true}) {
    if (pi && !args.gFactorMode()) break;
    const MapRecord* snrMap = findMap(record.maps, pi ? "snrMapPI" : "snrMap");
    // Without an SNR map this series adds no figures, and the loop goes on to the next.
    if (snrMap == nullptr) continue;
    for (const int slice : regions) {
      // The statistics come ready-made with the map; only the two-image SNR is computed here from
      // the cells.
      const RoiStatistics& stats = slice < 0 ? snrMap->volume : snrMap->slices[static_cast<std::size_t>(slice)];
      if (args.method == Method::DiffMap) {
        const MapRecord* first = findMap(record.maps, pi ? "image1PI" : "image1");
        const MapRecord* second = findMap(record.maps, pi ? "image2PI" : "image2");
        record.figures.push_back(
            {"SNR (NEMA two-image)",
             "the mean of image 1 over the ROI divided by the SD of image 1 − image 2 over the ROI over √2", pi,
             slice, nemaTwoImageSnr(*first, *second, roi, slice)});
      } else {
        record.figures.push_back(
            {"mean of the SNR map", "the mean of the per-pixel SNR over the ROI", pi, slice, stats.mean});
      }
      // Added for both methods, so each region yields two figures: three slices give eight per
      // series.
      record.figures.push_back(
          {"median of the SNR map", "the median of the per-pixel SNR over the ROI", pi, slice, stats.median});
    }
  }
  return record;
}

}  // namespace cli
