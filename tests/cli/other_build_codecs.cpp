// SPDX-License-Identifier: Apache-2.0
// A codec module of another build: the same interface, another build's
// identity. The programs must refuse it without calling anything in it.
#include <cstdlib>

#include "codec_table.h"

namespace {

int registerDecoders() { std::abort(); }

int decodeJpeg2000(const uint8_t*, size_t, int, int, int32_t*, size_t*, size_t*) { std::abort(); }

int readSiemensImageHeader(const uint8_t*, size_t, SnrSiemensImageHeader*) { std::abort(); }

constexpr SnrCodecTable kTable{
    .interfaceVersion = SNR_CODEC_INTERFACE,
    .build = "0.0.0 another build",
    .registerDecoders = registerDecoders,
    .decodeJpeg2000 = decodeJpeg2000,
    .readSiemensImageHeader = readSiemensImageHeader,
};

}  // namespace

extern "C" const SnrCodecTable* snrCodecTable(void) { return &kTable; }
