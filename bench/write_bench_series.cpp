// SPDX-License-Identifier: Apache-2.0
// Writes the series the whole-process benchmark measures, as DICOM files.
//
//   write_bench_series OUTDIR series N         OUTDIR/nopi, OUTDIR/pi: N images of 256 x 256 each
//   write_bench_series OUTDIR volume N SLICES  the same with N repetitions of 256 x 256 x SLICES
//   write_bench_series OUTDIR pair             OUTDIR/i1.dcm, i2.dcm, i1pi.dcm, i2pi.dcm
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "phantom.h"
#include "volume.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: write_bench_series OUTDIR series N | volume N SLICES | pair\n");
    return 2;
  }
  try {
    const std::string out = argv[1];
    const std::string kind = argv[2];
    const snr::Map truth = phantom::headPhantom(600);
    snr::Map sigma{};
    snr::fillMap(sigma, 12);
    snr::Map sigmaPI = phantom::centralGFactor(1.4);
    for (auto& row : sigmaPI) {
      for (double& value : row) value *= 12 * std::sqrt(2.0);
    }
    if (kind == "pair") {
      std::filesystem::create_directories(out);
      phantom::Gaussian noise(7);
      for (const char* name : {"i1.dcm", "i2.dcm"}) {
        phantom::writeImageFile(out + "/" + name, phantom::noisyImage(truth, sigma, true, noise));
      }
      for (const char* name : {"i1pi.dcm", "i2pi.dcm"}) {
        phantom::writeImageFile(out + "/" + name, phantom::noisyImage(truth, sigmaPI, true, noise));
      }
      return 0;
    }
    if (argc < 4) return 2;
    const int count = std::atoi(argv[3]);
    std::filesystem::create_directories(out + "/nopi");
    std::filesystem::create_directories(out + "/pi");
    if (kind == "series") {
      phantom::writeSeries(out + "/nopi", "a", count, truth, sigma, true, 1);
      phantom::writeSeries(out + "/pi", "b", count, truth, sigmaPI, true, 2);
      return 0;
    }
    if (kind == "volume" && argc >= 5) {
      const int slices = std::atoi(argv[4]);
      const phantom::VolumeTruth volume = phantom::diskVolume(256, 256, slices, 600, 12, 1.0);
      const phantom::VolumeTruth volumePI = phantom::diskVolume(256, 256, slices, 600, 12 * std::sqrt(2.0), 1.4);
      const phantom::VolumePlacement placement;
      phantom::writeRepeatedSeries(out + "/nopi", volume, placement, count, true, 1, "1.2.826.0.1.3680043.10.99.1");
      phantom::writeRepeatedSeries(out + "/pi", volumePI, placement, count, true, 2, "1.2.826.0.1.3680043.10.99.2");
      return 0;
    }
    std::fprintf(stderr, "write_bench_series: unknown kind %s\n", kind.c_str());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_bench_series: %s\n", error.what());
    return 1;
  }
}
