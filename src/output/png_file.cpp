// SPDX-License-Identifier: Apache-2.0
#include "png_file.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include <png.h>
#include <zlib.h>

#include "common/errors.h"
#include "common/messages.h"

namespace output {

namespace {

// How a picture is compressed, chosen on the programs' own pictures.
// - The map pictures are noisy grey, in which deflate's string matching
//   finds next to nothing: Huffman coding alone takes a third of the time
//   of zlib level 3 (two fifths on small pictures). The Up filter costs up
//   to a tenth more and keeps them from growing where rows repeat their
//   neighbours (without it the difference maps grew by a sixth); with it
//   they are 0.6 to 11 % smaller than at level 3 without filters. Sub and
//   Average do no better; Paeth, and libpng's choice among all filters, are
//   smaller on the difference maps only, at one and a half to twice the
//   time.
// - The report's colour pictures (kept and mailed) map values through a
//   colour scale, so the same few hundred colours recur, which deflate finds
//   as strings of three bytes as long as no filter mixes neighbouring
//   pixels: without filters they are 41 to 46 % smaller than with libpng's
//   adaptive ones at the same zlib level 6, and a little faster. (Level 3
//   would be three times as fast and 7 % larger.)
struct Compression {
  int colourType;  // PNG_COLOR_TYPE_*
  int bytesPerPixel;
  int filters;  // png_set_filter's mask
  int strategy;
  int level;
};

constexpr Compression kGrey{PNG_COLOR_TYPE_GRAY, 1, PNG_FILTER_UP, Z_HUFFMAN_ONLY, 1};
constexpr Compression kRgb{PNG_COLOR_TYPE_RGB, 3, PNG_FILTER_NONE, Z_DEFAULT_STRATEGY, 6};

// What libpng's callbacks share with the encoder. Plain data: an error
// leaves libpng by longjmp, which must skip no destructor.
struct Sink {
  std::vector<std::uint8_t>* bytes;
  std::array<char, 200> reason;  // libpng's message of the error
};

// libpng's error callback: keeps the message and returns to the setjmp of
// writePng (or of libpng's own while the structure is made).
[[noreturn]] void keepError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  if (sink != nullptr && message != nullptr) {
    std::strncpy(sink->reason.data(), message, sink->reason.size() - 1);
    sink->reason.back() = '\0';
  }
  png_longjmp(png, 1);
}

// Warnings are about what a picture of ours never holds (text, profiles).
void ignoreWarning(png_structp, png_const_charp) {}

// Nothing may be thrown through libpng's frames: a failed append becomes
// libpng's error once the handler is left.
void appendBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  bool appended = false;
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
    appended = true;
  } catch (...) {
  }
  if (!appended) png_error(png, "Out of memory");
}

void flushNothing(png_structp) {}

// The libpng calls, in a frame of their own: libpng leaves them by longjmp
// back to here on an error, so no object with a destructor lives between
// the setjmp and the calls. false: refused, the sink holds the reason.
bool writePng(png_structp png, png_infop info, Sink* sink, const Compression& compression, int width, int height,
              const PngRows& rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, sink, appendBytes, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, compression.colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // As libpng's simplified writer marks 8-bit pictures.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, compression.filters);
  png_set_compression_strategy(png, compression.strategy);
  png_set_compression_level(png, compression.level);
  png_write_info(png, info);
  for (int r = 0; r < height; ++r) png_write_row(png, rows(r).data());
  png_write_end(png, nullptr);
  return true;
}

std::vector<std::uint8_t> encodePng(const Compression& compression, int width, int height, const PngRows& rows) {
  std::vector<std::uint8_t> bytes;
  if (width > 0 && height > 0) {
    // Room for the worst case (stored blocks), so that the picture is never
    // moved; only the pages written are touched.
    const std::size_t raw = (static_cast<std::size_t>(width) * compression.bytesPerPixel + 1) * height;
    bytes.reserve(raw + raw / 128 + 1024);
  }
  Sink sink{&bytes, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, keepError, ignoreWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  struct Structures {
    png_structp png;
    png_infop info;
    ~Structures() {
      if (png != nullptr) png_destroy_write_struct(&png, &info);
    }
  } structures{png, info};
  if (info == nullptr) {
    throw snr::Failure({}, snr::messages::pngNotEncoded(sink.reason[0] != '\0' ? sink.reason.data() : "Out of memory"));
  }
  if (!writePng(png, info, &sink, compression, width, height, rows)) {
    throw snr::Failure({}, snr::messages::pngNotEncoded(sink.reason.data()));
  }
  return bytes;
}

// The rows of a picture held whole.
PngRows rowsOf(std::span<const std::uint8_t> samples, int width, int height, int bytesPerPixel) {
  const std::size_t rowBytes = width > 0 ? static_cast<std::size_t>(width) * bytesPerPixel : 0;
  if (height > 0 && samples.size() < rowBytes * height) {
    throw std::invalid_argument("the samples do not fill the picture");
  }
  return [samples, rowBytes](int row) { return samples.subspan(rowBytes * row, rowBytes); };
}

}  // namespace

std::vector<std::uint8_t> encodeGreyPng(int width, int height, const PngRows& rows) {
  return encodePng(kGrey, width, height, rows);
}

std::vector<std::uint8_t> encodeGreyPng(std::span<const std::uint8_t> grey, int width, int height) {
  return encodePng(kGrey, width, height, rowsOf(grey, width, height, kGrey.bytesPerPixel));
}

std::vector<std::uint8_t> encodeRgbPng(std::span<const std::uint8_t> rgb, int width, int height) {
  return encodePng(kRgb, width, height, rowsOf(rgb, width, height, kRgb.bytesPerPixel));
}

}  // namespace output
