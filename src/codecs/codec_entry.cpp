// SPDX-License-Identifier: Apache-2.0
// The codec module's entry point: its table of functions (codec_table.h).

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <cstdlib>
#include <new>

#include "codec_table.h"
#include "jpeg2000.h"
#include "siemens_header.h"

namespace codecs {

namespace {

// Nothing crosses the C entry point as an exception.
int registerDecoders() {
  try {
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    // Taken out of the toolkit's list again at exit, before the list itself
    // goes (the list was made before this handler was registered).
    std::atexit([] {
      DJLSDecoderRegistration::cleanup();
      DJDecoderRegistration::cleanup();
    });
    return 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

// OpenJPEG is a C library and the plane is the caller's: nothing here
// throws.
int decodeJpeg2000Frame(const std::uint8_t* codeStream, std::size_t bytes, int columns, int rows, std::int32_t* plane,
                        std::size_t* streamColumns, std::size_t* streamRows) {
  return decodeJpeg2000(codeStream, bytes, columns, rows, plane, *streamColumns, *streamRows);
}

constexpr SnrCodecTable kTable{
    .interfaceVersion = SNR_CODEC_INTERFACE,
    .build = SNR_CODEC_BUILD,
    .registerDecoders = registerDecoders,
    .decodeJpeg2000 = decodeJpeg2000Frame,
    .readSiemensImageHeader = readSiemensImageHeader,
};

}  // namespace

}  // namespace codecs

extern "C" __attribute__((visibility("default"))) const SnrCodecTable* snrCodecTable(void) { return &codecs::kTable; }
