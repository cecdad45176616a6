// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dicom_writer.h"
#include "phantom.h"

// Phantoms of any matrix and slice count: multi-slice acquisitions repeated
// N times, written as DICOM files as a scanner exports them, or as a 4D
// NIfTI file.
namespace phantom {

// Where a volume lies: the first slice's first pixel, the directions of a row
// and of a column, the pixel spacing (between rows, between columns) and the
// distance between slices along the normal (row x column).
struct VolumePlacement {
  Point origin{-90.0, -100.0, -20.0};
  std::array<double, 6> orientation{1, 0, 0, 0, 1, 0};
  std::array<double, 2> pixelSpacing{1.25, 1.25};
  double sliceSpacing = 6.0;

  // The patient position of the first pixel of slice s.
  Point sliceOrigin(int slice) const;
};

// A volume's truth: rows x columns x slices values, slice after slice.
struct VolumeTruth {
  int rows = 0;
  int columns = 0;
  int slices = 0;
  std::vector<double> signal;
  std::vector<double> sigma;  // noise per acquisition
};

// A disk of signal in every slice (its radius shrinking towards the outer
// slices), with noise sigma scaled per cell by gFactor (1 at the edges, peak
// at the centre, as centralGFactor) when peakGFactor is above 1.
VolumeTruth diskVolume(int rows, int columns, int slices, double signal, double sigma, double peakGFactor);

// One acquisition of the volume: each value truth + noise, rounded, limited to
// 16 bits; a magnitude image when magnitude.
std::vector<std::int16_t> noisyVolume(const VolumeTruth& truth, bool magnitude, Gaussian& noise);

// repetitions acquisitions of the volume into folder, one DICOM file per
// slice and repetition: named so that their order tells nothing, with the
// acquisition time, acquisition number and instance number of a scanner
// acquiring repetition after repetition, slice after slice.
void writeRepeatedSeries(const std::string& folder, const VolumeTruth& truth, const VolumePlacement& placement,
                         int repetitions, bool magnitude, std::uint64_t seed, const std::string& seriesUid);

// The same acquisitions as one 4D NIfTI file (".nii" or ".nii.gz"): columns
// x rows x slices x repetitions, 16-bit samples, its sform and qform those of
// the placement (in NIfTI's RAS space).
void writeRepeatedNifti(const std::string& path, const VolumeTruth& truth, const VolumePlacement& placement,
                        int repetitions, bool magnitude, std::uint64_t seed);

}  // namespace phantom
