// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec_table.h"

namespace codecs {

// decodeJpeg2000 of the module's table (codec_table.h), through the OpenJPEG
// library.
SnrJpeg2000Outcome decodeJpeg2000(const std::uint8_t* codeStream, std::size_t bytes, int columns, int rows,
                                  std::int32_t* plane, std::size_t& streamColumns, std::size_t& streamRows);

}  // namespace codecs
