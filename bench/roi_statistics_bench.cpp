// SPDX-License-Identifier: Apache-2.0
// Speed of the ROI statistics of one map of 256 x 256 x 20 over the whole
// plane: every slice and the volume, as snrmap forms them for each map.
//
//   build/release/bench/bench_roi_statistics --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cmath>
#include <span>
#include <vector>

#include "common/roi.h"
#include "common/roi_statistics.h"
#include "phantom.h"

namespace {

constexpr int kSlices = 20;
const snr::Shape kShape{256, 256, kSlices};

// A map like an SNR map of a head phantom: the tissue's SNR with noise over
// it, and noise of about 1 outside. With quantised set the values are
// multiples of 1/32, as the means of 32 repetitions of integer samples are:
// many cells then share a value.
std::vector<double> mapOf(bool quantised) {
  const snr::Map truth = phantom::headPhantom(600);
  phantom::Gaussian noise(7);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(snr::kMapCells) * kSlices);
  for (int s = 0; s < kSlices; ++s) {
    const double scale = 0.6 + 0.04 * s;
    for (const auto& row : truth) {
      for (const double cell : row) {
        const double value = std::abs(cell * scale / 12 + noise.next());
        values.push_back(quantised ? std::round(value * 32) / 32 : value);
      }
    }
  }
  return values;
}

const std::vector<double>& map(bool quantised) {
  static const std::vector<double> noiseLike = mapOf(false);
  static const std::vector<double> ties = mapOf(true);
  return quantised ? ties : noiseLike;
}

// One call per slice and one over the volume.
void BM_RoiStatisticsCallBySlice(benchmark::State& state) {
  const std::vector<double>& values = map(state.range(0) != 0);
  const snr::Roi roi = snr::wholePlane(256, 256);
  for (auto _ : state) {
    for (int s = 0; s < kSlices; ++s) benchmark::DoNotOptimize(snr::roiStatistics(values, kShape, roi, s));
    benchmark::DoNotOptimize(snr::roiStatistics(values, kShape, roi, -1));
  }
}
BENCHMARK(BM_RoiStatisticsCallBySlice)->ArgName("quantised")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One slice of 256 x 256, as a run on single images forms it for each map.
void BM_RoiStatisticsOneSlice(benchmark::State& state) {
  const std::vector<double>& values = map(state.range(0) != 0);
  const snr::Shape plane{256, 256, 1};
  const snr::Roi roi = snr::wholePlane(256, 256);
  for (auto _ : state) benchmark::DoNotOptimize(snr::roiStatistics(values, plane, roi, 0));
}
BENCHMARK(BM_RoiStatisticsOneSlice)->ArgName("quantised")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every slice and the volume in shared passes, as snrmap forms them.
void BM_RoiStatisticsBySlice(benchmark::State& state) {
  const std::vector<double>& values = map(state.range(0) != 0);
  const snr::Roi roi = snr::wholePlane(256, 256);
  for (auto _ : state) benchmark::DoNotOptimize(snr::roiStatisticsBySlice(values, kShape, roi));
}
BENCHMARK(BM_RoiStatisticsBySlice)->ArgName("quantised")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
