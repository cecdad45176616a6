// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// How a slice is shown to people. Inside the programs a slice is its index
// from 0 in the order along the slice normal, and -1 stands for all slices
// together; every file and page numbers slices from 1, as the DICOM files
// (Instance Number) and the scanner's console count them.
namespace snr {

inline constexpr int kAllSlices = -1;

// The text of slice index slice: "1" for the first, "all" for kAllSlices.
inline std::string sliceText(int slice) { return slice < 0 ? "all" : std::to_string(slice + 1); }

}  // namespace snr
