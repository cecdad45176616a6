// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// Folder names the node builds from header text that a sender chose.
namespace node {

// text as one path component that is safe to create: "/", "\", control
// characters and a leading "." become "_", surrounding spaces go, UTF-8 that
// is not well formed is replaced byte by byte, and the result is cut to at
// most 64 bytes on a character boundary. Empty text (or only replaced
// characters) gives fallback, which must itself be safe.
std::string safeName(std::string_view text, std::string_view fallback);

// A DICOM date (YYYYMMDD) as YYYY-MM-DD; "undated" when text is none.
std::string folderDate(std::string_view text);

}  // namespace node
