// SPDX-License-Identifier: Apache-2.0
// Speed of the consecutive engine against the bare reading of its input, and
// of drawing one frame.
//
//   build/release/bench/bench_engines
//
// The engine reads every file twice (one pass for the mean, one for the
// deviations), so its fair reference is reading the same files twice.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <memory>

#include "common/file_io.h"
#include "common/parallel.h"
#include "common/render.h"
#include "measure/consecutive_engine.h"
#include "input/folder_listing.h"
#include "phantom.h"

namespace {

constexpr int kSeriesLength = 64;

// Two phantom series of 64 images, written once per process into /tmp.
class SeriesOnDisk {
 public:
  SeriesOnDisk() {
    std::string pattern = (std::filesystem::temp_directory_path() / "snr-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(root_ / "nopi");
    std::filesystem::create_directories(root_ / "pi");
    const snr::Map truth = phantom::headPhantom(600);
    snr::Map sigma{};
    snr::fillMap(sigma, 12);
    snr::Map sigmaPI{};
    snr::fillMap(sigmaPI, 20);
    phantom::writeSeries(noPI(), "a", kSeriesLength, truth, sigma, true, 1);
    phantom::writeSeries(withPI(), "b", kSeriesLength, truth, sigmaPI, true, 2);
  }
  ~SeriesOnDisk() { std::filesystem::remove_all(root_); }
  std::string noPI() const { return (root_ / "nopi").string(); }
  std::string withPI() const { return (root_ / "pi").string(); }

 private:
  std::filesystem::path root_;
};

const SeriesOnDisk& series() {
  static const SeriesOnDisk instance;
  return instance;
}

void BM_ConsecutiveEngineGFactorRun(benchmark::State& state) {
  auto engineState = std::make_unique<consecutive::ConsecutiveState>();
  const consecutive::ConsecutiveInputs inputs{series().noPI(), series().withPI(), true, 2.0, 60, 20};
  for (auto _ : state) {
    consecutive::runConsecutiveEngine(*engineState, inputs, [](consecutive::Pass, int, int) {});
    benchmark::DoNotOptimize(engineState->gFactorMap[128][128]);
  }
}
BENCHMARK(BM_ConsecutiveEngineGFactorRun)->Unit(benchmark::kMillisecond);

void BM_ReadBothSeriesTwice(benchmark::State& state) {
  snr::PixelBlock block{};
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& folder : {series().noPI(), series().withPI()}) {
        for (const std::string& name : input::listFolderFiles(folder)) {
          snr::readPixelBlock(input::joinPath(folder, name), block);
          benchmark::DoNotOptimize(block[0]);
        }
      }
    }
  }
}
BENCHMARK(BM_ReadBothSeriesTwice)->Unit(benchmark::kMillisecond);

void BM_RenderFrame(benchmark::State& state) {
  const snr::Map map = phantom::headPhantom(600);
  auto bitmap = std::make_unique<snr::Bitmap24>();
  snr::WindowState window{};
  snr::applyDefaultWindow(map, window);
  for (auto _ : state) {
    snr::renderMapToBitmap(map, window, *bitmap);
    benchmark::DoNotOptimize(bitmap->data());
  }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The programs keep freed memory for their next command (snr::keepFreedMemory);
// so do the benchmarks, which run the same commands again and again.
int main(int argc, char** argv) {
  snr::keepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
