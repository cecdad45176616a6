// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "common/map.h"
#include "dicom_writer.h"

// Synthetic MR images with known signal and noise, for the truth tests, the
// benchmarks and the bundled sample data.
namespace phantom {

// Standard normal numbers from a fixed seed, the same on every platform and
// standard library (Box-Muller over the fully specified mt19937_64).
class Gaussian {
 public:
  explicit Gaussian(std::uint64_t seed) : engine_(seed) {}
  double next();

 private:
  double uniform();  // in (0, 1]
  std::mt19937_64 engine_;
  bool haveSpare_ = false;
  double spare_ = 0.0;
};

// A disk of the given signal (0 outside) centred at (128, 120), clear of the
// scale band at the right edge.
snr::Map uniformDisk(double signal, double radius);

// A head-like slice: an ellipse of tissue with a brighter rim and two darker
// ventricles either side of the centre, 0 outside.
snr::Map headPhantom(double tissueSignal);

// A g-factor map typical of parallel imaging: 1 at the edges of the field,
// rising smoothly to peak at its centre.
snr::Map centralGFactor(double peak);

// One acquisition: each sample is truth + sigma * noise, rounded to the
// nearest integer and limited to the 16-bit range. With magnitude set the
// noise is complex and the sample its magnitude, as in an MR magnitude image
// (Rician statistics, Rayleigh in the background).
snr::PixelBlock noisyImage(const snr::Map& truth, const snr::Map& sigma, bool magnitude, Gaussian& noise);

// Writes an MR image file: a DICOM file of one 256 x 256 frame of signed
// 16-bit samples, without rescale, the pixel data last (so that the block is
// also the file's last 131072 bytes).
void writeImageFile(const std::string& path, const snr::PixelBlock& block);

// The same with header's identifiers and protocol (its samples are
// block's).
void writeImageFile(const std::string& path, const snr::PixelBlock& block, DicomImage header);

// count acquisitions of the same slice into folder, named prefix001.dcm ...
void writeSeries(const std::string& folder, const std::string& prefix, int count, const snr::Map& truth,
                 const snr::Map& sigma, bool magnitude, std::uint64_t seed);
void writeSeries(const std::string& folder, const std::string& prefix, int count, const snr::Map& truth,
                 const snr::Map& sigma, bool magnitude, std::uint64_t seed, const DicomImage& header);

}  // namespace phantom
