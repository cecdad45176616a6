// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

namespace snr {

// The root of the DICOM UIDs a site may set: digits and dots, components
// without leading zeros, at most kMostUidRootCharacters so that every UID
// made under it keeps within DICOM's 64 characters.
inline constexpr std::size_t kMostUidRootCharacters = 36;
bool validUidRoot(const std::string& root);

}  // namespace snr
