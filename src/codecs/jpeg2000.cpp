// SPDX-License-Identifier: Apache-2.0
#include "jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace codecs {

namespace {

// The code stream in memory, read through the library's stream interface.
struct MemorySource {
  const std::uint8_t* data;
  OPJ_SIZE_T size;
  OPJ_SIZE_T offset;
};

// Copies at most what is left from offset on and moves offset past it, so a request near the end
// comes back short: with 100 bytes and offset 90, asking for 64 gives 10. The next call returns -1
// cast to the unsigned type, which is how OpenJPEG is told that the stream has ended; 0 would not
// say so.
OPJ_SIZE_T readSource(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  if (source->offset >= source->size) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T taken = std::min(count, source->size - source->offset);
  std::memcpy(buffer, source->data + source->offset, taken);
  source->offset += taken;
  return taken;
}

// A skip past the end stops offset at size yet still returns the full count; the read that follows
// then reports the end. A target before the start is refused and leaves offset as it was.
OPJ_OFF_T skipSource(OPJ_OFF_T count, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  const auto target = static_cast<OPJ_OFF_T>(source->offset) + count;
  if (target < 0) return -1;
  source->offset = std::min(static_cast<OPJ_SIZE_T>(target), source->size);
  return count;
}

// A position equal to size is accepted, as the end of the data; one beyond it leaves offset
// unchanged.
OPJ_BOOL seekSource(OPJ_OFF_T position, void* user) {
  auto* source = static_cast<MemorySource*>(user);
  if (position < 0 || static_cast<OPJ_SIZE_T>(position) > source->size) return OPJ_FALSE;
  source->offset = static_cast<OPJ_SIZE_T>(position);
  return OPJ_TRUE;
}

struct CodecFree {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamFree {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageFree {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// A JP2 file begins with its signature box; anything else is taken for a
// bare code stream.
bool isJp2File(const std::uint8_t* data, std::size_t bytes) {
  // The length is compared first, so that memcmp never reads past data shorter than the signature.
  static const std::uint8_t kSignature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  return bytes >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

}  // namespace

SnrJpeg2000Outcome decodeJpeg2000(const std::uint8_t* codeStream, std::size_t bytes, int columns, int rows,
                                  std::int32_t* plane, std::size_t& streamColumns, std::size_t& streamRows) {
  // Set before the first return, so the caller finds 0 x 0 whenever the header gave no usable
  // size.
  streamColumns = streamRows = 0;
  if (bytes == 0) return kSnrJpeg2000Undecodable;
  const std::unique_ptr<opj_codec_t, CodecFree> codec(
      opj_create_decompress(isJp2File(codeStream, bytes) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return kSnrJpeg2000Undecodable;
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return kSnrJpeg2000Undecodable;

  // Declared before stream and so destroyed after it: the stream keeps a bare pointer to source,
  // and the null free function leaves its ownership here.
  MemorySource source{codeStream, bytes, 0};
  const std::unique_ptr<opj_stream_t, StreamFree> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return kSnrJpeg2000Undecodable;
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), source.size);
  opj_stream_set_read_function(stream.get(), readSource);
  opj_stream_set_skip_function(stream.get(), skipSource);
  opj_stream_set_seek_function(stream.get(), seekSource);

  opj_image_t* header = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &header)) {
    opj_image_destroy(header);
    return kSnrJpeg2000Undecodable;
  }
  const std::unique_ptr<opj_image_t, ImageFree> image(header);
  // The size the code stream claims, from its header alone: the library
  // would allocate and decode all of it before a check of the result.
  if (image->numcomps != 1 || image->comps == nullptr) return kSnrJpeg2000Undecodable;
  const opj_image_comp_t& claimed = image->comps[0];
  streamColumns = claimed.w;
  streamRows = claimed.h;
  // Subsampling and the extent on the reference grid must agree too. For 256 x 256 asked and 512 x
  // 256 claimed, the caller gets kSnrJpeg2000OtherSize with streamColumns 512.
  if (claimed.w != static_cast<OPJ_UINT32>(columns) || claimed.h != static_cast<OPJ_UINT32>(rows) || claimed.dx != 1 ||
      claimed.dy != 1 || image->x1 - image->x0 != claimed.w || image->y1 - image->y0 != claimed.h) {
    return kSnrJpeg2000OtherSize;
  }
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
    return kSnrJpeg2000Undecodable;
  }
  // Checked again because decoding can rework the image: a JP2 palette, for one, can turn a single
  // component into several.
  if (image->numcomps != 1) return kSnrJpeg2000Undecodable;
  const opj_image_comp_t& component = image->comps[0];
  if (component.data == nullptr || component.w != static_cast<OPJ_UINT32>(columns) ||
      component.h != static_cast<OPJ_UINT32>(rows) || component.dx != 1 || component.dy != 1) {
    return kSnrJpeg2000Undecodable;
  }
  // Widened before multiplying, since 65535 x 65535 would overflow an int.
  const std::size_t cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  std::copy(component.data, component.data + cells, plane);
  return kSnrJpeg2000Decoded;
}

}  // namespace codecs
