// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace diffmap {

// Scans the leading bytes of the file at path for the marker "DICM": zero
// bytes are skipped wherever they occur, the letters D, I, C and M are
// collected, and the scan stops at the first byte that is neither zero nor
// one of those letters, or at the end of the file. True exactly when the
// collected letters are "DICM", once each and in this order. Nothing past the
// stopping byte affects the verdict.
//
// A file that cannot be opened or read raises snr::IoError, never false;
// anything that is not a regular file (a folder, a pipe, a device) is refused
// as access denied. The file is closed on every way out.
bool isDicomFile(const std::string& path);

}  // namespace diffmap
