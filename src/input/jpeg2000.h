// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace input {

enum class Jpeg2000Outcome {
  Decoded,
  Undecodable,  // the data cannot be decoded or hold more than one component
  OtherSize,    // the code stream's own header gives another size
};

// Decodes one frame of JPEG 2000 pixel data (a code stream, or a JP2 file)
// of a single component of columns x rows samples, through the OpenJPEG
// library, into plane. The size the code stream's header gives is checked
// before anything is decoded, so that a code stream that claims more than the
// DICOM header says is never decoded; it is left in streamColumns and
// streamRows.
Jpeg2000Outcome decodeJpeg2000(const std::vector<std::uint8_t>& codeStream, int columns, int rows,
                               std::vector<std::int32_t>& plane, std::size_t& streamColumns, std::size_t& streamRows);

}  // namespace input
