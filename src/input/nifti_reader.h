// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

#include "image.h"

namespace input {

// Reads a NIfTI-1 or NIfTI-2 file (".nii" or ".nii.gz") through the NIfTI
// library: up to four axes (columns, rows, slices, volumes), the data type
// turned into values with the file's scaling, and the voxel-to-patient
// matrix of its sform (else its qform; none when both codes are 0). Raises
// snr::IoError when the file cannot be opened and ImageError, naming path,
// when it is no NIfTI file or holds something that cannot be measured.
Image readNifti(const std::string& path);

// A NIfTI file opened once for its volumes to be read one at a time: its
// header read and checked as readNifti checks it, and the file kept open.
class NiftiVolumes {
 public:
  // Raises what readNifti raises for the header.
  explicit NiftiVolumes(const std::string& path);
  ~NiftiVolumes();
  NiftiVolumes(const NiftiVolumes&) = delete;
  NiftiVolumes& operator=(const NiftiVolumes&) = delete;

  // The image as readNifti gives it, without values.
  const Image& header() const { return header_; }

  // The values of volume t (from 0), checked and scaled as readNifti does
  // (snr::Samples::fromValues of the volume's voxels). Safe to call from
  // several threads at once. A compressed file is read on from where it
  // is: volumes asked for in order (a few side by side) cost one reading
  // of the file, one before the last read costs reading it from its start
  // again. Raises ImageError naming the file for a value readNifti refuses
  // and for a file cut short.
  snr::Samples volume(int t);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  Image header_;
  friend Image readNifti(const std::string& path);
};

// True for a name ending in ".nii" or ".nii.gz".
bool hasNiftiName(const std::string& path);

}  // namespace input
