// SPDX-License-Identifier: Apache-2.0
// Speed of the map pictures snrmap writes: a volume's mosaic and a single
// slice, each drawn through its window and encoded as PNG.
//
//   build/release/bench/bench_output
//
// The maps are noisy head phantoms (20 slices of 256 x 256 for the volume),
// made once per process.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/render.h"
#include "output/map_writers.h"
#include "output/png_file.h"
#include "phantom.h"

namespace {

output::MapToWrite phantomMap(int slices) {
  const snr::Map truth = phantom::headPhantom(600);
  snr::Map sigma{};
  snr::fillMap(sigma, 12);
  phantom::Gaussian noise(7);
  auto values = std::make_shared<std::vector<double>>();
  values->reserve(static_cast<std::size_t>(snr::kMapCells) * slices);
  for (int s = 0; s < slices; ++s) {
    const snr::PixelBlock block = phantom::noisyImage(truth, sigma, true, noise);
    values->insert(values->end(), block.begin(), block.end());
  }
  output::MapToWrite map;
  map.name = "repImage";
  map.geometry = {.columns = snr::kMapSize, .rows = snr::kMapSize, .slices = slices};
  snr::applyDefaultWindow(*values, map.window);
  map.stored = values;
  map.values = values;
  return map;
}

const output::MapToWrite& volume() {
  static const output::MapToWrite map = phantomMap(20);
  return map;
}

const output::MapToWrite& slice() {
  static const output::MapToWrite map = phantomMap(1);
  return map;
}

// The map's files as snrmap forms them: the picture is encoded here, the
// other files only when written.
void mapPicture(benchmark::State& state, const output::MapToWrite& map) {
  for (auto _ : state) {
    std::vector<output::OutputFile> files = output::mapFiles(map, {});
    benchmark::DoNotOptimize(files.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * map.stored->size()));
}

void BM_MapPictureVolume(benchmark::State& state) { mapPicture(state, volume()); }
BENCHMARK(BM_MapPictureVolume)->Unit(benchmark::kMillisecond);

void BM_MapPictureSlice(benchmark::State& state) { mapPicture(state, slice()); }
BENCHMARK(BM_MapPictureSlice)->Unit(benchmark::kMillisecond);

// The encoding alone, of the volume's mosaic drawn beforehand (5 x 4 tiles).
void BM_GreyPngMosaic(benchmark::State& state) {
  const output::MapToWrite& map = volume();
  const int width = 5 * snr::kMapSize;
  const int height = 4 * snr::kMapSize;
  std::vector<std::uint8_t> grey(map.stored->size());
  snr::renderGrey(*map.stored, map.window, grey);
  std::vector<std::uint8_t> mosaic(static_cast<std::size_t>(width) * height);
  for (int s = 0; s < 20; ++s) {
    for (int r = 0; r < snr::kMapSize; ++r) {
      const auto from = grey.begin() + (s * snr::kMapSize + r) * snr::kMapSize;
      std::copy(from, from + snr::kMapSize,
                mosaic.begin() + ((s / 5) * snr::kMapSize + r) * width + (s % 5) * snr::kMapSize);
    }
  }
  std::size_t size = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> png = output::encodeGreyPng(mosaic, width, height);
    size = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mosaic.size()));
  state.counters["png_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_GreyPngMosaic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
