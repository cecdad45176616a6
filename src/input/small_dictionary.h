// SPDX-License-Identifier: Apache-2.0
#pragma once

// The entries of the DICOM toolkit's data dictionary the reader needs, in
// the toolkit's own format, generated at build time
// (cmake/small_dictionary.cmake).
namespace input {

extern const char* const kSmallDictionaryText;
extern const int kSmallDictionaryEntries;

}  // namespace input
