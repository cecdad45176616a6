// SPDX-License-Identifier: Apache-2.0
#include "siemens_header.h"

#include <gdcmCSAElement.h>
#include <gdcmCSAHeader.h>
#include <gdcmDataElement.h>
#include <gdcmTrace.h>

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace codecs {

namespace {

// The values of an element of the header, which keeps them as text, "\"
// between them; nothing unless every one is a finite number.
std::vector<double> numbersOf(gdcm::CSAHeader& header, const char* name) {
  std::vector<double> values;
  if (!header.FindCSAElementByName(name)) return values;
  const gdcm::CSAElement& element = header.GetCSAElementByName(name);
  const gdcm::ByteValue* bytes = element.IsEmpty() ? nullptr : element.GetByteValue();
  if (bytes == nullptr || bytes->GetPointer() == nullptr) return values;
  std::string_view text(bytes->GetPointer(), bytes->GetLength());
  for (;;) {
    const std::size_t backslash = text.find('\\');
    std::string_view value = text.substr(0, backslash);
    while (!value.empty() && (value.front() == ' ' || value.front() == '+')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.remove_suffix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) {
      return {};
    }
    values.push_back(number);
    if (backslash == std::string_view::npos) break;
    text.remove_prefix(backslash + 1);
  }
  return values;
}

}  // namespace

int readSiemensImageHeader(const std::uint8_t* bytes, std::size_t count, SnrSiemensImageHeader* header) {
  *header = SnrSiemensImageHeader{};
  try {
    // The library reports what it does not understand on the standard
    // streams: every failure is reported by the reader instead.
    gdcm::Trace::SetDebug(false);
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    gdcm::DataElement element(gdcm::Tag(0x0029, 0x1010));
    element.SetVR(gdcm::VR::OB);
    element.SetByteValue(reinterpret_cast<const char*>(bytes), static_cast<std::uint32_t>(count));
    gdcm::CSAHeader csa;
    if (!csa.LoadFromDataElement(element)) return 1;
    if (csa.GetFormat() != gdcm::CSAHeader::SV10 && csa.GetFormat() != gdcm::CSAHeader::NOMAGIC) return 1;
    if (const std::vector<double> normal = numbersOf(csa, "SliceNormalVector"); normal.size() == 3) {
      header->hasSliceNormal = 1;
      for (int i = 0; i < 3; ++i) header->sliceNormal[i] = normal[static_cast<std::size_t>(i)];
    }
    if (const std::vector<double> images = numbersOf(csa, "NumberOfImagesInMosaic");
        images.size() == 1 && images.front() >= 1 && images.front() <= 65535 &&
        images.front() == std::trunc(images.front())) {
      header->hasMosaicImages = 1;
      header->mosaicImages = static_cast<int>(images.front());
    }
    return 0;
  } catch (...) {
    *header = SnrSiemensImageHeader{};
    return 1;
  }
}

}  // namespace codecs
