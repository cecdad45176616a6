// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one entry point of the codec module (src/codecs/), in plain C so that
// nothing of the C++ library's layout crosses it: the reader (src/input/
// codec_module.h) opens the module with dlopen, looks up snrCodecTable and
// checks the table's interface and build before it calls anything in it.

#include <stddef.h>
#include <stdint.h>

#include "snr_codec_build.h"  // SNR_CODEC_BUILD, written by the build (src/codecs/CMakeLists.txt)

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever the table below changes its layout or the meaning of a
// function: a module of another interface is refused before anything else of
// its table is read.
#define SNR_CODEC_INTERFACE 2

// The name the reader looks up in the module.
#define SNR_CODEC_ENTRY_POINT "snrCodecTable"

// What decodeJpeg2000 gives.
enum SnrJpeg2000Outcome {
  kSnrJpeg2000Decoded = 0,
  kSnrJpeg2000Undecodable = 1,  // the data cannot be decoded or hold more than one component
  kSnrJpeg2000OtherSize = 2,    // the code stream's own header gives another size
};

// What the reader takes from Siemens' private image header (the value of
// element (0029,xx10) of creator "SIEMENS CSA HEADER"), a binary structure of
// the vendor's that a library of the module reads.
struct SnrSiemensImageHeader {
  int hasSliceNormal;  // nonzero when the header gives SliceNormalVector
  double sliceNormal[3];
  int hasMosaicImages;  // nonzero when it gives NumberOfImagesInMosaic
  int mosaicImages;
};

struct SnrCodecTable {
  // First, and the same in every interface: SNR_CODEC_INTERFACE of the
  // module's build.
  uint32_t interfaceVersion;
  // SNR_CODEC_BUILD of the module's build: the reader takes only a module of
  // its own build, since the module shares the DICOM toolkit's global list of
  // decoders with it.
  const char* build;
  // Registers the toolkit's JPEG and JPEG-LS decoders in the toolkit's global
  // list (in libdcmdata, which the reader shares), so that choosing an
  // uncompressed representation decodes them; once per process. 0 when done,
  // nonzero when memory ran out.
  int (*registerDecoders)(void);
  // Decodes one frame of JPEG 2000 pixel data (a code stream, or a JP2 file)
  // of one component of columns x rows samples into plane, which has room for
  // columns * rows values. The size the code stream's header gives is checked
  // before anything is decoded, so that a code stream that claims more than
  // the DICOM header says is never decoded; it is left in streamColumns and
  // streamRows. Never throws; leaves plane undefined unless it decoded.
  int (*decodeJpeg2000)(const uint8_t* codeStream, size_t bytes, int columns, int rows, int32_t* plane,
                        size_t* streamColumns, size_t* streamRows);
  // Reads the bytes of Siemens' image header into header (zeroed first). 0
  // when they are a header of a form the library knows, nonzero otherwise.
  // Never throws.
  int (*readSiemensImageHeader)(const uint8_t* bytes, size_t count, struct SnrSiemensImageHeader* header);
};

// The module's table; the same on every call.
const struct SnrCodecTable* snrCodecTable(void);
typedef const struct SnrCodecTable* (*SnrCodecEntryPoint)(void);

#ifdef __cplusplus
}
#endif
