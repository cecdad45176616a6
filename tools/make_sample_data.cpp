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
// Each series has its own Series Instance UID, number and description, so
// that a folder holding several is seen to, and the QA log tells them apart.
// The same files on every run: every noise stream has a fixed seed and the
// UIDs are fixed.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "phantom.h"

namespace {

constexpr int kSeriesLength = 32;
constexpr double kTissueSignal = 600.0;
constexpr double kSigma = 12.0;  // SNR 50 in tissue without parallel imaging
constexpr double kReduction = 2.0;
constexpr double kPeakGFactor = 1.4;

// The header of a series: its own UID, number, description and time (each
// series five minutes after the one before, as a scanner acquires them), and
// the protocol (a 256 x 256 2D acquisition, phase encoded along the rows; with
// parallel imaging every second line, R = 2).
phantom::DicomImage seriesHeader(int number, const std::string& description, bool pi) {
  phantom::DicomImage header;
  header.seriesUid = "1.2.826.0.1.3680043.10.1234." + std::to_string(number);
  header.seriesNumber = number;
  header.seriesDescription = description;
  char time[16];
  std::snprintf(time, sizeof time, "12%02d00", 5 * (number - 1));
  header.acquisitionTime = time;
  header.serialNumber = "PH-0001";
  header.protocol = {.repetitionTime = "500",
                     .echoTime = "15",
                     .flipAngle = "90",
                     .pixelBandwidth = "130",
                     .averages = "1",
                     .acquisitionMatrix = "0\\256\\256\\0",
                     .phaseEncodingDirection = "ROW",
                     .phaseEncodingSteps = pi ? "128" : "256",
                     .parallelFactor = pi ? "2" : ""};
  return header;
}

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

    phantom::writeSeries(consecutiveDir.string(), "nopi_", kSeriesLength, truth, sigma, true, 1001,
                         seriesHeader(1, "phantom consecutive", false));
    phantom::writeSeries(consecutivePI.string(), "pi_", kSeriesLength, truth, sigmaPI, true, 2002,
                         seriesHeader(2, "phantom consecutive PI R2", true));

    phantom::Gaussian noise(3003);
    phantom::writeImageFile((diffmapDir / "image1.dcm").string(), phantom::noisyImage(truth, sigma, true, noise),
                            seriesHeader(3, "phantom pair 1", false));
    phantom::writeImageFile((diffmapDir / "image2.dcm").string(), phantom::noisyImage(truth, sigma, true, noise),
                            seriesHeader(4, "phantom pair 2", false));
    phantom::writeImageFile((diffmapDir / "image1_PI.dcm").string(), phantom::noisyImage(truth, sigmaPI, true, noise),
                            seriesHeader(5, "phantom pair 1 PI R2", true));
    phantom::writeImageFile((diffmapDir / "image2_PI.dcm").string(), phantom::noisyImage(truth, sigmaPI, true, noise),
                            seriesHeader(6, "phantom pair 2 PI R2", true));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample_data: %s\n", error.what());
    return 1;
  }
  return 0;
}
