// SPDX-License-Identifier: Apache-2.0
// The DICOM marker scan on a file holding the fuzz input. Its verdict must be
// that of reading the marker rule byte by byte, whatever the file holds and
// however long it is; it must never raise for a readable file, and it must
// close what it opens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "measure/dicom_marker.h"
#include "fuzz_file.h"

namespace {

// The rule, one byte at a time: zero bytes are skipped, D, I, C and M are
// collected, any other byte ends the scan; the collected text must be "DICM".
bool markerRule(const std::uint8_t* data, std::size_t size) {
  std::string collected;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (byte == 0x00) continue;
    if (byte != 'D' && byte != 'I' && byte != 'C' && byte != 'M') break;
    collected.push_back(static_cast<char>(byte));
  }
  return collected == "DICM";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::FuzzFile file;
  file.write(data, size);
  const int firstFree = fuzzing::lowestFreeDescriptor();
  if (diffmap::isDicomFile(file.path()) != markerRule(data, size)) std::abort();
  if (fuzzing::lowestFreeDescriptor() != firstFree) std::abort();
  return 0;
}
