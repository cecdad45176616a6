#include "png_file.h"

#include <stdexcept>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

namespace cli {

std::vector<std::uint8_t> encodeGreyPng(const snr::Bitmap24& bitmap) {
  QImage image(snr::kMapSize, snr::kMapSize, QImage::Format_Grayscale8);
  for (int i = 0; i < snr::kMapSize; ++i) {
    uchar* line = image.scanLine(i);
    // The renderer writes the same grey into all three bytes of a pixel.
    const std::uint8_t* pixels = bitmap.data() + static_cast<std::size_t>(i) * snr::kBitmapBytesPerLine;
    for (int j = 0; j < snr::kMapSize; ++j) line[j] = pixels[j * snr::kBitmapBytesPerPixel];
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image))
    throw std::runtime_error("cannot encode a PNG picture: " + writer.errorString().toStdString());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace cli
