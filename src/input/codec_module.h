// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

struct SnrCodecTable;  // codecs/codec_table.h

namespace input {

// The codec module (src/codecs/: the JPEG, JPEG-LS and JPEG 2000 decoders),
// opened with dlopen by the first call in the process, whichever thread makes
// it, with its JPEG and JPEG-LS decoders registered in the toolkit's list;
// the others wait for it. Raises ImageError (Refusal::NoDecoder) naming path,
// the file that needs it, with syntax (its transfer syntax, for the message),
// where the module was looked for and why, when the module is not there,
// cannot be loaded or belongs to another build; every later call raises the
// same, and nothing of a refused module stays loaded but what it registered.
const SnrCodecTable& codecModule(const std::string& path, const std::string& syntax);

// Where a program whose file is programPath (as /proc/self/exe names it)
// looks for the module: the build's own module when the program lies in the
// build tree, else the installed one beside the program's prefix.
std::string codecModulePath(const std::string& programPath);

}  // namespace input
