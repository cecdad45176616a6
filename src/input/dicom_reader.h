// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"
#include "image_reader.h"

class DcmFileFormat;

namespace input {

// Reads the DICOM file whose bytes are given (the whole file) through the
// DICOM library: the header's rows, columns, frames, bits, pixel
// representation and photometric interpretation; the pixel data in whatever
// transfer syntax, decoded; the rescale slope and intercept (per frame where
// the header has them per frame); geometry and identifiers. Raises
// ImageError, naming path, for anything that cannot be measured or is beyond
// the limits of limits.h (checked before anything is allocated or decoded
// for it: a deflated data set is inflated no further than its header needs,
// a JPEG 2000 code stream's own size is checked before it is decoded); with
// rules.windowImage the size and frame count are checked from the header,
// before the pixel data are decoded.
Image readDicom(const std::string& path, std::string_view bytes, const ReadRules& rules);

// The same without the values: everything the header says up to the pixel
// data, from bytes that are the first part of a file of fileBytes (or all of
// it). Nothing when the bytes end before the header does (unless they are the
// whole file) or the header cannot be read; raises ImageError for a header
// that describes what cannot be measured or more frames than the rest of the
// file can hold.
std::optional<Image> readDicomHeader(const std::string& path, std::string_view bytes, std::size_t fileBytes,
                                     const ReadRules& rules);

// The whole data set of the DICOM file whose bytes are given (the whole
// file), for a program that keeps or sends it on rather than measures it:
// read through the DICOM library under the same limits as an image (limits.h:
// sequences nested no deeper than the stack allows; a deflated data set
// inflated no further than compressed data may expand). Raises ImageError,
// naming path. What file reads may refer to bytes and to inflated (the data
// set inflated) until it goes.
void readDicomDataSet(const std::string& path, std::string_view bytes, DcmFileFormat& file,
                      std::vector<char>& inflated);

}  // namespace input
