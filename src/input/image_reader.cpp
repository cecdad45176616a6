// SPDX-License-Identifier: Apache-2.0
#include "image_reader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "dicom_reader.h"
#include "file_identity.h"
#include "image_error.h"
#include "nifti_reader.h"

namespace input {

namespace {

constexpr std::size_t kPreambleBytes = 128;
constexpr std::string_view kDicomPrefix = "DICM";

bool prefixIsDicom(const char* first132, std::size_t have) {
  return have >= kPreambleBytes + kDicomPrefix.size() &&
         std::string_view(first132 + kPreambleBytes, kDicomPrefix.size()) == kDicomPrefix;
}

Image readLegacy(const std::string& path) {
  snr::PixelBlock block;
  snr::readPixelBlock(path, block);
  Image image;
  image.path = path;
  image.format = Format::Legacy;
  image.rows = snr::kMapSize;
  image.columns = snr::kMapSize;
  image.values = snr::Samples(std::vector<std::int16_t>(block.begin(), block.end()));
  Frame frame;
  frame.order.fileName = bareName(path);
  image.frames.push_back(frame);
  return image;
}

Image readFile(const std::string& path, const ReadRules& rules);

}  // namespace

bool hasDicomPrefix(const std::string& path) {
  const snr::FileDescriptor file = snr::openRegularFileForReading(path);
  char first[kPreambleBytes + kDicomPrefix.size()];
  return prefixIsDicom(first, readAt(file, path, first, sizeof first, 0));
}

Image readImage(const std::string& path, const ReadRules& rules) {
  // Memory that runs out while a file is read is the file's failure: the
  // message names it.
  try {
    return readFile(path, rules);
  } catch (const std::bad_alloc&) {
    throw ImageError(path, Refusal::OutOfMemory);
  }
}

namespace {

Image readFile(const std::string& path, const ReadRules& rules) {
  // The bytes of a DICOM file, in a buffer each thread keeps for the next
  // file (files of a series are alike); a very large one gets its own.
  constexpr std::size_t kKeptBufferBytes = 64 << 20;
  thread_local std::vector<char> keptBuffer;
  std::vector<char> ownBuffer;
  std::vector<char>* buffer = &keptBuffer;
  std::size_t size = 0;
  {
    const snr::FileDescriptor file = snr::openRegularFileForReading(path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
    char first[kPreambleBytes + kDicomPrefix.size()];
    const bool dicom = prefixIsDicom(first, readAt(file, path, first, sizeof first, 0));
    if (dicom && rules.headerOnly) {
      // The first part of the file holds the header of all but the largest
      // multi-frame objects; those are read whole. The files of a series are
      // alike: a thread reads first as much as the last file's header took
      // and some more, then the usual part, then the whole file. How much is
      // read changes nothing but the bytes copied: a header is read only once
      // the bytes hold all of it.
      constexpr std::size_t kHeaderBytes = 64 << 10;
      constexpr std::size_t kSpareBytes = 4 << 10;
      thread_local std::size_t firstPart = kHeaderBytes;
      const auto length = static_cast<std::size_t>(info.st_size);
      const std::size_t usualPart = std::min(length, kHeaderBytes);
      std::vector<char>& part = keptBuffer;
      for (std::size_t want = std::min(length, firstPart);; want = want < usualPart ? usualPart : length) {
        if (part.size() < want) part.resize(want);
        const std::size_t have = readAt(file, path, part.data(), want, 0);
        const bool whole = have < want || want == length;
        if (auto header = readDicomHeader(path, std::string_view(part.data(), have), whole ? have : length, rules)) {
          // The file as this pass saw it: a later pass reads its pixels
          // alone only from the same file.
          if (header->pixelPlace) {
            header->pixelPlace->stamp = stampOf(info);
          }
          // Where the pixels lie, the header ends.
          const std::size_t took =
              header->pixelPlace ? static_cast<std::size_t>(header->pixelPlace->valueOffset()) : kHeaderBytes;
          firstPart = std::min(kHeaderBytes, (took + kSpareBytes + kSpareBytes - 1) / kSpareBytes * kSpareBytes);
          return std::move(*header);
        }
        if (whole) break;
      }
      // A header that cannot be read on its own: the whole reading says why.
      ReadRules full = rules;
      full.headerOnly = false;
      Image image = readFile(path, full);
      image.values = snr::Samples();
      return image;
    }
    if (!dicom && rules.headerOnly && !(rules.acceptNifti && hasNiftiName(path))) {
      if (info.st_size < static_cast<off_t>(snr::kBlockBytes)) throw snr::ioErrorAt(snr::IoError::kFileTooShort, path);
      Image image;
      image.path = path;
      image.rows = image.columns = snr::kMapSize;
      Frame frame;
      frame.order.fileName = bareName(path);
      image.frames.push_back(frame);
      return image;
    }
    if (dicom) {
      // The whole file at once: the DICOM library then reads from memory.
      const auto length = static_cast<std::size_t>(info.st_size);
      if (length > kKeptBufferBytes) buffer = &ownBuffer;
      if (buffer->size() < length) buffer->resize(length);
      // A file that got shorter meanwhile is read as far as it goes; the
      // header then tells what is missing.
      size = readAt(file, path, buffer->data(), length, 0);
    }
  }
  if (size > 0) return readDicom(path, std::string_view(buffer->data(), size), rules);
  if (rules.acceptNifti && hasNiftiName(path)) return readNifti(path);
  return readLegacy(path);
}

}  // namespace

}  // namespace input
