// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "image.h"

namespace input {

// What a caller can take.
struct ReadRules {
  // The windows show one 256 x 256 frame: anything else is refused, from the
  // header, before its pixel data are decoded.
  bool windowImage = false;
  // The command line also reads NIfTI files (".nii", ".nii.gz"); the windows
  // read such a file as any other file without DICOM structure.
  bool acceptNifti = false;
  // What the header says only, without the values (Image::values empty):
  // for a DICOM file the part before its pixel data, for a file without a
  // header its length. A NIfTI file is read whole.
  bool headerOnly = false;
};

// True when the file is a DICOM file by its "DICM" at bytes 128..131, what
// its 128-byte preamble holds. Raises snr::IoError, naming path, when the
// file cannot be opened or read; anything that is not a regular file is
// refused as access denied.
bool hasDicomPrefix(const std::string& path);

// Which image is in the file at path:
// - a DICOM file (hasDicomPrefix) is read as its header describes it;
// - with rules.acceptNifti, a file named *.nii or *.nii.gz is read as NIfTI;
// - any other file is a 256 x 256 image of 16-bit samples taken from its
//   last 131072 bytes, as images without a header have always been read.
// Raises snr::IoError for a file that cannot be read (naming it) and
// ImageError for one that cannot be measured, that is beyond the reader's
// limits (limits.h), or while reading which memory ran out.
Image readImage(const std::string& path, const ReadRules& rules = {});

}  // namespace input
