// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "common/map.h"

namespace snr {

// The value a map file holds for element x: Floor(x), times 10 when the
// g-factor entry is selected (kGFactorFilePerStored: g in thousandths), of which the low 16 bits
// are kept, read as a signed number. Values outside -32768..32767 wrap around.
std::int16_t mapFileRecord(double x, bool gFactorEntry);

// Writes displayMap as a map file: exactly 131072 bytes, element [0][0] first,
// row after row, each record little-endian. An existing file is emptied and
// replaced. Raises IoError: a file that cannot be created is left untouched
// (a missing folder gives code 3, a folder in the path's place code 5); a
// full disk gives code 101, and the records written before it stay in the
// file.
void saveDisplayMap(const std::string& path, const Map& displayMap, bool gFactorEntry);

}  // namespace snr
