// SPDX-License-Identifier: Apache-2.0
#pragma once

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

// True for a name ending in ".nii" or ".nii.gz".
bool hasNiftiName(const std::string& path);

}  // namespace input
