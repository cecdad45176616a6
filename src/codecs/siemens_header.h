// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec_table.h"

namespace codecs {

// The table's readSiemensImageHeader, through GDCM's reader of the vendor's
// header.
int readSiemensImageHeader(const std::uint8_t* bytes, std::size_t count, SnrSiemensImageHeader* header);

}  // namespace codecs
