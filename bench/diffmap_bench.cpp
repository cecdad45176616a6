// SPDX-License-Identifier: Apache-2.0
// Speed of the difference-map engine in g-factor mode, against the bare
// reading of its four input files.
//
//   build/release/bench/bench_engines --benchmark_filter=Diff
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#include "common/file_io.h"
#include "measure/difference_engine.h"
#include "phantom.h"

namespace {

// Two pairs of head phantom images, written once per process into /tmp.
class PairsOnDisk {
 public:
  PairsOnDisk() {
    // mkdtemp writes the unique name over the X's in place, so the pattern has to be a writable
    // string that ends in six of them.
    std::string pattern = (std::filesystem::temp_directory_path() / "snr-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    const snr::Map truth = phantom::headPhantom(600);
    snr::Map sigma{};
    snr::fillMap(sigma, 12);
    snr::Map sigmaPI{};
    snr::fillMap(sigmaPI, 20);
    // One generator runs through all four images, so the two images of a pair carry different
    // noise. Seeded anew for each image, a pair would be identical and its difference zero
    // everywhere.
    phantom::Gaussian noise(3);
    for (const char* name : {"a", "b"})
      phantom::writeImageFile(path(name), phantom::noisyImage(truth, sigma, true, noise));
    for (const char* name : {"c", "d"}) {
      phantom::writeImageFile(path(name), phantom::noisyImage(truth, sigmaPI, true, noise));
    }
  }
  ~PairsOnDisk() { std::filesystem::remove_all(root_); }
  std::string path(const std::string& name) const { return (root_ / (name + ".dcm")).string(); }

 private:
  std::filesystem::path root_;
};

// The first call writes the files, later calls reuse them, and the static's destructor removes the
// folder at normal program exit.
const PairsOnDisk& pairs() {
  static const PairsOnDisk instance;
  return instance;
}

void BM_DiffMapEngineGFactorRun(benchmark::State& state) {
  // The state is allocated once and reused by every iteration. Building the inputs below also
  // calls pairs(), so the files are on disk before the timed loop starts.
  auto engineState = std::make_unique<diffmap::DiffMapState>();
  const diffmap::DifferenceInputs inputs{
      pairs().path("a"), pairs().path("b"), pairs().path("c"), pairs().path("d"), true, 2.0, 60, 20};
  for (auto _ : state) {
    diffmap::runDifferenceEngine(*engineState, inputs);
    benchmark::DoNotOptimize(engineState->gFactorMap[128][128]);
  }
}
BENCHMARK(BM_DiffMapEngineGFactorRun)->Unit(benchmark::kMillisecond);

void BM_DiffMapReadFourFiles(benchmark::State& state) {
  snr::PixelBlock block{};
  for (auto _ : state) {
    for (const char* name : {"a", "b", "c", "d"}) {
      snr::readPixelBlock(pairs().path(name), block);
      benchmark::DoNotOptimize(block[0]);
    }
  }
}
BENCHMARK(BM_DiffMapReadFourFiles)->Unit(benchmark::kMillisecond);

}  // namespace
