// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input/series.h"

namespace output {

// The bytes of a NIfTI-1 single file of one map, its header formed by the
// NIfTI library: columns x rows x slices voxels of 64-bit floats as values
// holds them (32-bit floats, each value rounded to the nearest, with
// float32) (column fastest, then row, then slice), no scaling, the
// description in the header's descrip field (at most 79 characters kept).
// Where the geometry is known, the qform and the sform both take each voxel
// to the patient position of its pixel (NIfTI's RAS space, code
// geometry.xformCode) and the voxel sizes follow from it; otherwise both
// codes are 0 and the voxels are 1 mm. With gzip, the file compressed in the
// gzip format (".nii.gz"). Prints nothing; raises snr::Failure when the
// header cannot be formed for the values or they cannot be compressed.
std::vector<std::uint8_t> niftiFileBytes(std::span<const double> values, const input::VolumeGeometry& geometry,
                                         const std::string& description, bool gzip, bool float32 = false);

// The first bytes of such a file, not compressed: the header and the four
// bytes that say no extension follows; the values follow them as they stand.
std::vector<std::uint8_t> niftiHeaderBytes(std::size_t voxels, const input::VolumeGeometry& geometry,
                                           const std::string& description, bool float32 = false);

// The values rounded to the nearest 32-bit floats.
std::vector<float> float32Values(std::span<const double> values);

}  // namespace output
