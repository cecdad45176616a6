// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

namespace input {

// Decodes one frame of JPEG 2000 pixel data (a code stream, or a JP2 file)
// of a single component of columns x rows samples, through the OpenJPEG
// library, into plane. False when the data cannot be decoded or do not hold
// such a frame.
bool decodeJpeg2000(const std::vector<std::uint8_t>& codeStream, int columns, int rows,
                    std::vector<std::int32_t>& plane);

}  // namespace input
