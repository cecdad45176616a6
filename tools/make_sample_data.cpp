// SPDX-License-Identifier: Apache-2.0
// Writes the bundled sample data: a phantom series with and without parallel
// imaging for the consecutive method, and two pairs for the difference method.
//
//   make_sample_data OUTDIR
//
// OUTDIR/consecutive/      32 acquisitions without parallel imaging
// OUTDIR/consecutive/PI/   32 acquisitions with parallel imaging (R = 2)
// OUTDIR/diffmap/          image1.dcm, image2.dcm, image1_PI.dcm, image2_PI.dcm
//
// The same files on every run: every noise stream has a fixed seed.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "phantom.h"

namespace {

constexpr int kSeriesLength = 32;
constexpr double kTissueSignal = 600.0;
constexpr double kSigma = 12.0;  // SNR 50 in tissue without parallel imaging
constexpr double kReduction = 2.0;
constexpr double kPeakGFactor = 1.4;

snr::Map scaled(const snr::Map& map, double factor) {
  snr::Map out = map;
  for (auto& row : out) {
    for (double& value : row) value *= factor;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_data OUTDIR\n");
    return 2;
  }
  try {
    const std::filesystem::path out = argv[1];
    const std::filesystem::path consecutiveDir = out / "consecutive";
    const std::filesystem::path consecutivePI = consecutiveDir / "PI";
    const std::filesystem::path diffmapDir = out / "diffmap";
    for (const auto& dir : {consecutivePI, diffmapDir}) std::filesystem::create_directories(dir);

    const snr::Map truth = phantom::headPhantom(kTissueSignal);
    snr::Map sigma{};
    snr::fillMap(sigma, kSigma);
    // With parallel imaging the noise grows by g * sqrt(R).
    snr::Map sigmaPI = phantom::centralGFactor(kPeakGFactor);
    sigmaPI = scaled(sigmaPI, kSigma * std::sqrt(kReduction));

    phantom::writeSeries(consecutiveDir.string(), "nopi_", kSeriesLength, truth, sigma, true, 1001);
    phantom::writeSeries(consecutivePI.string(), "pi_", kSeriesLength, truth, sigmaPI, true, 2002);

    phantom::Gaussian noise(3003);
    phantom::writeImageFile((diffmapDir / "image1.dcm").string(), phantom::noisyImage(truth, sigma, true, noise));
    phantom::writeImageFile((diffmapDir / "image2.dcm").string(), phantom::noisyImage(truth, sigma, true, noise));
    phantom::writeImageFile((diffmapDir / "image1_PI.dcm").string(), phantom::noisyImage(truth, sigmaPI, true, noise));
    phantom::writeImageFile((diffmapDir / "image2_PI.dcm").string(), phantom::noisyImage(truth, sigmaPI, true, noise));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample_data: %s\n", error.what());
    return 1;
  }
  return 0;
}
