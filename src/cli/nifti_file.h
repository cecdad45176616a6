// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "common/map.h"

namespace cli {

// Size of a NIfTI-1 single file of one map: the 348-byte header, the 4-byte
// extension flag and 256 x 256 doubles.
inline constexpr long kNiftiFileBytes = 352 + 8L * snr::kMapCells;

// Writes values as a NIfTI-1 single file, its header formed by the NIfTI
// library: 256 x 256 x 1 voxels of 64-bit floats, the column index fastest
// (voxel (i, j, 0) is values[j][i]), 1 mm pixels, no scaling, description in
// the header's descrip field (at most 79 characters are kept). The file
// must not exist yet. Prints nothing. Raises snr::IoError; a file that was
// created stays behind incomplete.
void writeNiftiMap(const std::string& path, const snr::Map& values, const std::string& description);

}  // namespace cli
