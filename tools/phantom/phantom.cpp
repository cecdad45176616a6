// SPDX-License-Identifier: Apache-2.0
#include "phantom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "dicom_writer.h"

namespace phantom {

// Makes square test slices: signal and sigma maps are filled cell by cell, noisyImage turns a pair
// of them into 16-bit samples, and the write functions put those into a DicomImage for writeDicom.
// The noise generator is the one shared state: it moves on as numbers are drawn, so the output for
// a seed depends on the order in which pixels and images are visited. The shorter overloads only
// supply a default header.
double Gaussian::uniform() {
  // 53 random bits, shifted into (0, 1].
  return (static_cast<double>(engine_() >> 11) + 1.0) * 0x1.0p-53;
}

double Gaussian::next() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  // uniform() cannot return 0, so the log stays finite; its smallest value, 2^-53, gives a radius
  // of about 8.6, the largest draw possible. Separate statements fix which uniform number feeds
  // which term.
  const double radius = std::sqrt(-2.0 * std::log(uniform()));
  const double angle = 2.0 * std::numbers::pi * uniform();
  spare_ = radius * std::sin(angle);
  haveSpare_ = true;
  return radius * std::cos(angle);
}

namespace {

constexpr double kCentreRow = 128.0;
constexpr double kCentreColumn = 120.0;

// Squared distance in units of the radii: below 1 inside, 1 on the boundary, so callers compare
// without a square root.
double ellipse(double r, double c, double centreR, double centreC, double radiusR, double radiusC) {
  const double dr = (r - centreR) / radiusR;
  const double dc = (c - centreC) / radiusC;
  return dr * dr + dc * dc;
}

}  // namespace

snr::Map uniformDisk(double signal, double radius) {
  snr::Map map{};
  for (int r = 0; r < snr::kMapSize; ++r) {
    for (int c = 0; c < snr::kMapSize; ++c) {
      if (ellipse(r, c, kCentreRow, kCentreColumn, radius, radius) <= 1.0) map[r][c] = signal;
    }
  }
  return map;
}

snr::Map headPhantom(double tissueSignal) {
  snr::Map map{};
  for (int r = 0; r < snr::kMapSize; ++r) {
    for (int c = 0; c < snr::kMapSize; ++c) {
      const double outer = ellipse(r, c, kCentreRow, kCentreColumn, 110, 90);
      if (outer > 1.0) continue;
      double value = tissueSignal;
      // The limit is a squared distance, so the rim starts at sqrt(0.82), about 0.906 of the
      // radius: on the centre row, 82 to 90 columns from the centre.
      if (outer > 0.82) value = 1.6 * tissueSignal;  // scalp and skull marrow
      // Narrow enough that the five ROIs a QA programme places (a centre one
      // and four 40 pixels off diagonally, 20 x 20) lie in uniform tissue
      // between and around them.
      if (ellipse(r, c, 112, 102, 28, 7) <= 1.0 || ellipse(r, c, 112, 138, 28, 7) <= 1.0) {
        value = 0.35 * tissueSignal;  // ventricles
      }
      map[r][c] = value;
    }
  }
  return map;
}

snr::Map centralGFactor(double peak) {
  snr::Map map{};
  for (int r = 0; r < snr::kMapSize; ++r) {
    for (int c = 0; c < snr::kMapSize; ++c) {
      const double d2 = ellipse(r, c, kCentreRow, kCentreColumn, 70, 70);
      map[r][c] = 1.0 + (peak - 1.0) * std::exp(-d2);
    }
  }
  return map;
}

snr::PixelBlock noisyImage(const snr::Map& truth, const snr::Map& sigma, bool magnitude, Gaussian& noise) {
  snr::PixelBlock block;
  for (int r = 0; r < snr::kMapSize; ++r) {
    for (int c = 0; c < snr::kMapSize; ++c) {
      double value = truth[r][c] + sigma[r][c] * noise.next();
      if (magnitude) {
        const double imaginary = sigma[r][c] * noise.next();
        value = std::hypot(value, imaginary);
      }
      // Clamping must come before the cast, which is undefined for a double outside the 16-bit
      // range: 40000.3 becomes 32767.
      value = std::clamp(std::nearbyint(value), -32768.0, 32767.0);
      block[static_cast<std::size_t>(r * snr::kMapSize + c)] = static_cast<std::int16_t>(value);
    }
  }
  return block;
}

void writeImageFile(const std::string& path, const snr::PixelBlock& block) {
  writeImageFile(path, block, DicomImage{});
}

void writeImageFile(const std::string& path, const snr::PixelBlock& block, DicomImage header) {
  header.samples.assign(block.begin(), block.end());
  writeDicom(path, header);
}

void writeSeries(const std::string& folder, const std::string& prefix, int count, const snr::Map& truth,
                 const snr::Map& sigma, bool magnitude, std::uint64_t seed) {
  writeSeries(folder, prefix, count, truth, sigma, magnitude, seed, DicomImage{});
}

void writeSeries(const std::string& folder, const std::string& prefix, int count, const snr::Map& truth,
                 const snr::Map& sigma, bool magnitude, std::uint64_t seed, const DicomImage& header) {
  // One generator serves the whole series; seeding it inside the loop would give every image the
  // same noise.
  Gaussian noise(seed);
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.dcm", i);
    writeImageFile(folder + "/" + prefix + name, noisyImage(truth, sigma, magnitude, noise), header);
  }
}

}  // namespace phantom
