// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

// What one input file may make the reader allocate and decode. Memory is set
// by what a file really holds: values that are in the file, or compressed data
// that expand no further than real images do. A file beyond these limits is
// refused by name before anything is allocated for it.
namespace input::limits {

// Samples (rows x columns x frames, or the voxels of a NIfTI file) of one
// file: a 512 x 512 series of 1024 frames. Held as 16-bit values where they
// fit, as doubles otherwise.
constexpr std::size_t kMostSamples = std::size_t{1} << 28;

// Frames of one file (the slices times the volumes of a NIfTI file): each
// has a record of its place and order, some hundred bytes, whatever its size.
// A DICOM file of a 1000 slices, a 4D NIfTI file of 128 slices in 2000
// volumes.
constexpr std::size_t kMostFrames = std::size_t{1} << 18;

// Compressed data (JPEG, JPEG-LS, JPEG 2000 and RLE pixel data, a deflated
// DICOM data set, a .nii.gz file) may expand to this many times their own
// bytes, or to kLeastExpansionAllowance whatever their size. Images of
// patients and phantoms compress less than 10 : 1 without loss and some 50 : 1
// with it; a file of zeros, the form a decompression bomb takes, 1000 : 1.
constexpr std::size_t kMostExpansion = 100;
constexpr std::size_t kLeastExpansionAllowance = std::size_t{64} << 20;

// The bytes a compressed file of compressedBytes may expand to.
constexpr std::size_t expansionAllowance(std::size_t compressedBytes) {
  return compressedBytes > kLeastExpansionAllowance / kMostExpansion ? compressedBytes * kMostExpansion
                                                                     : kLeastExpansionAllowance;
}

// The header of a deflated DICOM data set (everything before the pixel data,
// inflated) and the header of a NIfTI file with its extensions. Enhanced
// multi-frame headers of a thousand frames take a few megabytes.
constexpr std::size_t kMostHeaderBytes = std::size_t{64} << 20;

// Elements after the pixel data of a deflated data set.
constexpr std::size_t kMostTrailingBytes = std::size_t{1} << 20;

// The DICOM library reads nested sequences by recursion, one set of stack
// frames per level. It may take this much of the reading thread's stack (and
// no more than half of what the thread has left): some 700 levels in a
// release build, fewer under the sanitizers. Scanners nest fewer than ten.
constexpr std::size_t kMostNestingStackBytes = std::size_t{1} << 20;

// The largest modality value (rescaled, or a NIfTI file's scaled value) the
// measurements take: sums of a million of them and of their squares stay
// within the range of a double, so that every map is finite. Images hold
// values below 10^7.
constexpr double kLargestValue = 1e150;

// Positions farther from the scanner's origin than this (mm), and spacings
// between pixels or slices wider than this, place nothing that was ever
// scanned.
constexpr double kFarthestMillimetres = 1e5;
constexpr double kWidestSpacingMillimetres = 1e4;

}  // namespace input::limits
