// SPDX-License-Identifier: Apache-2.0
#include "dicom_reader.h"

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/dcmdata/dcvrat.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "codec_module.h"
#include "codecs/codec_table.h"
#include "common/map.h"
#include "common/messages.h"
#include "dicom_acquisition.h"
#include "dicom_stream.h"
#include "dicom_toolkit.h"
#include "element_index.h"
#include "frame_kind.h"
#include "header_text.h"
#include "image_error.h"
#include "library_output.h"
#include "limits.h"
#include "pixel_place.h"
#include "sample_conversion.h"

namespace input {

namespace {

// text without the spaces and nulls that pad it on either side.
std::string_view trimmedView(std::string_view text) {
  const auto notPadding = [](char ch) { return ch != ' ' && ch != '\0'; };
  const auto first = std::find_if(text.begin(), text.end(), notPadding);
  const auto last = std::find_if(text.rbegin(), text.rend(), notPadding).base();
  return first < last ? std::string_view(&*first, static_cast<std::size_t>(last - first)) : std::string_view();
}

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

// The first of the values of a multi-valued text.
std::string_view firstValue(std::string_view text) { return text.substr(0, text.find('\\')); }

// A decimal number as DICOM writes it (DS, IS): independent of the locale.
std::optional<double> toNumber(std::string_view text) {
  const std::string_view value = trimmedView(text);
  double number = 0.0;
  const char* first = value.data();
  const char* last = first + value.size();
  if (first < last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, number);
  if (first == last || error != std::errc() || end != last || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<long> toInteger(std::string_view text) {
  const auto number = toNumber(text);
  if (!number || *number != std::trunc(*number) || std::fabs(*number) > 2147483647.0) return std::nullopt;
  return static_cast<long>(*number);
}

// Attributes of one data set (the file's, or an item of a sequence in it),
// read as text through the toolkit, which converts every value
// representation and byte order. Each value is read as the toolkit's
// findAndGet... calls read it, from the element an index of the item finds.
class Attributes {
 public:
  explicit Attributes(DcmItem* item) : index_(std::make_shared<const ElementIndex>(*item)) {}

  const ElementIndex& index() const { return *index_; }
  bool has(const DcmTagKey& tag) const { return index_->find(tag) != nullptr; }
  DcmElement* element(const DcmTagKey& tag) const { return index_->find(tag); }
  // findAndGetOFStringArray: the element's values, normalised.
  std::string text(const DcmTagKey& tag) const {
    DcmElement* element = index_->find(tag);
    OFString value;
    if (element == nullptr || element->getOFStringArray(value).bad()) return {};
    return trimmed(std::string_view(value.c_str(), value.length()));
  }
  // findAndGetUint16: only an element that holds 16-bit unsigned values.
  std::optional<long> unsignedShort(const DcmTagKey& tag) const {
    DcmElement* element = index_->find(tag);
    Uint16 value = 0;
    if (element == nullptr || element->getUint16(value, 0).bad()) return std::nullopt;
    return value;
  }
  std::optional<double> number(const DcmTagKey& tag) const {
    const std::string value = text(tag);
    return value.empty() ? std::nullopt : toNumber(firstValue(value));
  }
  std::optional<long> integer(const DcmTagKey& tag) const {
    const std::string value = text(tag);
    return value.empty() ? std::nullopt : toInteger(firstValue(value));
  }
  std::optional<std::vector<double>> numbers(const DcmTagKey& tag, std::size_t count) const {
    return numbersIn(text(tag), count);
  }
  // Exactly count values of a text as numbers; none for an empty text.
  static std::optional<std::vector<double>> numbersIn(std::string_view value, std::size_t count) {
    if (value.empty()) return std::nullopt;
    std::vector<double> numbers;
    numbers.reserve(count);
    for (std::string_view rest = value;;) {
      const std::size_t backslash = rest.find('\\');
      const auto number = toNumber(rest.substr(0, backslash));
      if (!number || numbers.size() == count) return std::nullopt;
      numbers.push_back(*number);
      if (backslash == std::string_view::npos) break;
      rest.remove_prefix(backslash + 1);
    }
    if (numbers.size() != count) return std::nullopt;
    return numbers;
  }
  std::optional<Attributes> item(const DcmTagKey& sequence, std::size_t index = 0) const {
    DcmItem* found = index_->sequenceItem(sequence, static_cast<long>(index));
    if (found == nullptr) return std::nullopt;
    return Attributes(found);
  }
  std::size_t itemCount(const DcmTagKey& sequence) const { return index_->itemCount(sequence); }

 private:
  // Shared by the copies an attribute of a frame keeps.
  std::shared_ptr<const ElementIndex> index_;
};

// How the values of an element the toolkit read as bytes (UN: a private
// element of an implicit VR file, whose VR the dictionary does not know) are
// stored; such bytes are little endian, as implicit VR files are.
enum class Stored { Text, Float64, Float32, Uint16 };

// The values of an element as numbers, whatever its VR: decimal texts (DS,
// IS), binary numbers (FD, FL, US, UL, SS, SL), or bytes stored as
// asUnknown says. Nothing for an element that is not there, or a value that
// is not a finite number.
std::optional<std::vector<double>> numbersOf(DcmElement* element, Stored asUnknown) {
  if (element == nullptr || element->getLength() == 0) return std::nullopt;
  std::vector<double> values;
  const auto fromText = [&values](std::string_view text) {
    for (;;) {
      const std::size_t backslash = text.find('\\');
      const auto number = toNumber(text.substr(0, backslash));
      if (!number) return false;
      values.push_back(*number);
      if (backslash == std::string_view::npos) return true;
      text.remove_prefix(backslash + 1);
    }
  };
  const DcmEVR vr = element->ident();
  const unsigned long count = element->getVM();
  bool read = true;
  switch (vr) {
    case EVR_FD:
    case EVR_FL:
    case EVR_US:
    case EVR_UL:
    case EVR_SS:
    case EVR_SL:
      for (unsigned long k = 0; k < count && read; ++k) {
        Float64 wide = 0;
        Float32 narrow = 0;
        Uint16 us = 0;
        Uint32 ul = 0;
        Sint16 ss = 0;
        Sint32 sl = 0;
        if (vr == EVR_FD) {
          read = element->getFloat64(wide, k).good();
        } else if (vr == EVR_FL) {
          read = element->getFloat32(narrow, k).good();
          wide = narrow;
        } else if (vr == EVR_US) {
          read = element->getUint16(us, k).good();
          wide = us;
        } else if (vr == EVR_UL) {
          read = element->getUint32(ul, k).good();
          wide = ul;
        } else if (vr == EVR_SS) {
          read = element->getSint16(ss, k).good();
          wide = ss;
        } else {
          read = element->getSint32(sl, k).good();
          wide = sl;
        }
        read = read && std::isfinite(wide);
        values.push_back(wide);
      }
      break;
    case EVR_UN:
    case EVR_OB:
    case EVR_UNKNOWN:
    case EVR_UNKNOWN2B: {
      Uint8* bytes = nullptr;
      if (element->getUint8Array(bytes).bad() || bytes == nullptr) return std::nullopt;
      const std::size_t length = element->getLength();
      const auto unit = asUnknown == Stored::Float64 ? 8u : asUnknown == Stored::Float32 ? 4u : 2u;
      if (asUnknown == Stored::Text) {
        read = fromText(trimmedView(std::string_view(reinterpret_cast<const char*>(bytes), length)));
        break;
      }
      if (length % unit != 0) return std::nullopt;
      for (std::size_t at = 0; at < length; at += unit) {
        const Uint8* b = bytes + at;
        double value = 0;
        if (asUnknown == Stored::Float64) {
          std::uint64_t bits = 0;
          for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
          value = std::bit_cast<double>(bits);
        } else if (asUnknown == Stored::Float32) {
          std::uint32_t bits = 0;
          for (int i = 3; i >= 0; --i) bits = bits << 8 | b[i];
          value = std::bit_cast<float>(bits);
        } else {
          value = static_cast<double>(b[0] | b[1] << 8);
        }
        if (!std::isfinite(value)) return std::nullopt;
        values.push_back(value);
      }
      break;
    }
    default: {
      OFString text;
      if (element->getOFStringArray(text).bad()) return std::nullopt;
      read = fromText(trimmedView(std::string_view(text.c_str(), text.length())));
      break;
    }
  }
  if (!read || values.empty()) return std::nullopt;
  return values;
}

// An attribute of a frame: from the frame's own functional group, else from
// the shared one, else from the data set itself.
struct FrameAttributes {
  std::optional<Attributes> perFrame;
  std::optional<Attributes> shared;
  const Attributes& top;

  std::optional<Attributes> group(const DcmTagKey& macro) const {
    if (perFrame) {
      if (auto found = perFrame->item(macro)) return found;
    }
    if (shared) return shared->item(macro);
    return std::nullopt;
  }
};

// The values of a multi-valued text, upper case, empty ones left out,
// separated by "\".
std::string normalisedValues(std::string_view text) {
  std::string out;
  for (;;) {
    const std::size_t backslash = text.find('\\');
    std::string value(trimmedView(text.substr(0, backslash)));
    for (char& ch : value) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    if (!value.empty()) out += (out.empty() ? "" : "\\") + value;
    if (backslash == std::string_view::npos) break;
    text.remove_prefix(backslash + 1);
  }
  return out;
}

// Which of an enhanced file's dimensions tell frames of one kind apart:
// those whose index is not of the frame's place (stack, position in the
// stack, patient position) or time. Private dimensions, whose meaning is the
// vendor's, are left out. One entry per dimension, in the order of the
// Dimension Index Values; none where the dimension is not one of them.
std::vector<std::optional<DcmTagKey>> kindDimensions(const Attributes& top) {
  std::vector<std::optional<DcmTagKey>> dimensions;
  const std::size_t count = top.itemCount(DCM_DimensionIndexSequence);
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<DcmTagKey> kept;
    if (const std::optional<Attributes> item = top.item(DCM_DimensionIndexSequence, k)) {
      DcmTagKey pointer;
      auto* tag = dynamic_cast<DcmAttributeTag*>(item->element(DCM_DimensionIndexPointer));
      if (tag != nullptr && tag->getTagVal(pointer, 0).good()) {
        static const DcmTagKey kPlaceOrTime[] = {DCM_StackID,
                                                 DCM_InStackPositionNumber,
                                                 DCM_TemporalPositionIndex,
                                                 DCM_ImagePositionPatient,
                                                 DCM_FrameAcquisitionNumber,
                                                 DCM_TemporalPositionTimeOffset,
                                                 DCM_FrameAcquisitionDateTime,
                                                 DCM_FrameReferenceDateTime};
        const bool placeOrTime =
            std::find(std::begin(kPlaceOrTime), std::end(kPlaceOrTime), pointer) != std::end(kPlaceOrTime);
        if (!placeOrTime && pointer.getGroup() % 2 == 0) kept = pointer;
      }
    }
    dimensions.push_back(kept);
  }
  return dimensions;
}

// A private element's numbers (ElementIndex::privateElement).
std::optional<std::vector<double>> privateNumbers(const Attributes& top, Uint16 group, const char* creator,
                                                  Uint8 offset, Stored asUnknown) {
  return numbersOf(top.index().privateElement(group, creator, offset), asUnknown);
}

// The diffusion b-value of a classic file in the vendors' private elements.
std::optional<double> privateBValue(const Attributes& top) {
  if (const auto b = privateNumbers(top, 0x0019, "SIEMENS MR HEADER", 0x0C, Stored::Text)) return b->front();
  if (const auto b = privateNumbers(top, 0x2001, "Philips Imaging DD 001", 0x03, Stored::Float32)) return b->front();
  // GE adds 10^9 to the value.
  if (const auto b = privateNumbers(top, 0x0043, "GEMS_PARM_01", 0x39, Stored::Text)) return std::fmod(b->front(), 1e9);
  return std::nullopt;
}

std::optional<std::array<double, 3>> privateDirection(const Attributes& top) {
  if (const auto d = privateNumbers(top, 0x0019, "SIEMENS MR HEADER", 0x0E, Stored::Float64); d && d->size() == 3) {
    return std::array<double, 3>{(*d)[0], (*d)[1], (*d)[2]};
  }
  std::array<double, 3> direction{};
  for (const auto& [group, creator, first, stored] :
       {std::tuple{Uint16{0x2005}, "Philips MR Imaging DD 001", Uint8{0xB0}, Stored::Float32},
        std::tuple{Uint16{0x0019}, "GEMS_ACQU_01", Uint8{0xBB}, Stored::Text}}) {
    bool all = true;
    for (Uint8 k = 0; k < 3 && all; ++k) {
      const auto value = privateNumbers(top, group, creator, static_cast<Uint8>(first + k), stored);
      all = value.has_value();
      if (all) direction[k] = value->front();
    }
    if (all) return direction;
  }
  return std::nullopt;
}

struct PixelLayout {
  int rows = 0;
  int columns = 0;
  int frames = 1;
  int samplesPerPixel = 1;
  int bitsAllocated = 0;
  int bitsStored = 0;
  int highBit = 0;
  int pixelRepresentation = 0;
  std::string photometric;

  std::size_t planeCells() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns); }
  std::size_t cells() const { return planeCells() * static_cast<std::size_t>(frames); }
  // The bytes of the pixel data, uncompressed.
  std::size_t bytes() const { return cells() * static_cast<std::size_t>(bitsAllocated / 8); }
};

PixelLayout pixelLayout(const std::string& path, const Attributes& top) {
  PixelLayout layout;
  const auto rows = top.unsignedShort(DCM_Rows);
  const auto columns = top.unsignedShort(DCM_Columns);
  const auto bitsAllocated = top.unsignedShort(DCM_BitsAllocated);
  if (!rows || !columns || !bitsAllocated || *rows == 0 || *columns == 0) {
    throw ImageError(path, Refusal::PixelFormat, snr::messages::noRowsColumnsOrBits());
  }
  layout.rows = static_cast<int>(*rows);
  layout.columns = static_cast<int>(*columns);
  layout.bitsAllocated = static_cast<int>(*bitsAllocated);
  layout.samplesPerPixel = static_cast<int>(top.unsignedShort(DCM_SamplesPerPixel).value_or(1));
  layout.bitsStored = static_cast<int>(top.unsignedShort(DCM_BitsStored).value_or(*bitsAllocated));
  layout.highBit = static_cast<int>(top.unsignedShort(DCM_HighBit).value_or(layout.bitsStored - 1));
  layout.pixelRepresentation = static_cast<int>(top.unsignedShort(DCM_PixelRepresentation).value_or(0));
  layout.photometric = top.text(DCM_PhotometricInterpretation);
  const std::string framesText = top.text(DCM_NumberOfFrames);
  if (!framesText.empty()) {
    const auto frames = toInteger(framesText);
    if (!frames || *frames < 1) {
      throw ImageError(path, Refusal::PixelFormat, snr::messages::alike("NumberOfFrames " + framesText));
    }
    layout.frames = static_cast<int>(*frames);
  }

  // More frames or samples than the reader takes from one file: refused
  // before anything is allocated for them.
  if (static_cast<std::size_t>(layout.frames) > limits::kMostFrames) {
    throw ImageError(path, Refusal::BeyondLimits,
                     snr::messages::moreFramesThan(static_cast<std::size_t>(layout.frames), limits::kMostFrames));
  }
  if (layout.cells() > limits::kMostSamples) {
    throw ImageError(path, Refusal::BeyondLimits, snr::messages::moreSamplesThan(layout.cells(), limits::kMostSamples));
  }

  const int bits = layout.bitsAllocated;
  if ((bits != 8 && bits != 16 && bits != 32) || layout.bitsStored < 1 || layout.bitsStored > bits ||
      layout.highBit < layout.bitsStored - 1 || layout.highBit >= bits ||
      (layout.pixelRepresentation != 0 && layout.pixelRepresentation != 1)) {
    const std::string figures = std::to_string(bits) + "/" + std::to_string(layout.bitsStored) + "/" +
                                std::to_string(layout.highBit) + "/" + std::to_string(layout.pixelRepresentation);
    throw ImageError(path, Refusal::PixelFormat, snr::messages::bitLayout(figures));
  }
  const bool monochrome =
      layout.photometric.empty() || layout.photometric == "MONOCHROME1" || layout.photometric == "MONOCHROME2";
  if (layout.samplesPerPixel != 1 || !monochrome) {
    const std::string what =
        layout.photometric.empty() ? std::to_string(layout.samplesPerPixel) + " samples/pixel" : layout.photometric;
    throw ImageError(path, Refusal::Colour, snr::messages::alike(what));
  }
  return layout;
}

// A short name of a transfer syntax for messages.
std::string syntaxName(const DcmXfer& syntax) {
  if (syntax.isEncapsulated()) {
    const std::string uid = syntax.getXferID();
    if (uid == UID_RLELosslessTransferSyntax) return "RLE";
    if (uid.rfind("1.2.840.10008.1.2.4.5", 0) == 0 || uid.rfind("1.2.840.10008.1.2.4.7", 0) == 0) return "JPEG";
    if (uid.rfind("1.2.840.10008.1.2.4.8", 0) == 0) return "JPEG-LS";
    if (uid.rfind("1.2.840.10008.1.2.4.9", 0) == 0) return "JPEG 2000";
    return uid;
  }
  return syntax.getXferName();
}

bool isJpeg2000(const DcmXfer& syntax) {
  const std::string uid = syntax.getXferID();
  return uid == UID_JPEG2000LosslessOnlyTransferSyntax || uid == UID_JPEG2000TransferSyntax;
}

// What a frame is an image of (frame_kind.h), from its functional groups,
// else the data set's own attributes, else the vendors' private ones.
// dimensions: kindDimensions of the data set.
FrameKind kindOf(const FrameAttributes& frame, const std::vector<std::optional<DcmTagKey>>& dimensions) {
  FrameKind kind;
  const Attributes& top = frame.top;
  const auto inGroup = [&frame](const DcmTagKey& macro, const DcmTagKey& tag) {
    const std::optional<Attributes> group = frame.group(macro);
    return group ? group->number(tag) : std::nullopt;
  };
  std::string type;
  std::string component;
  if (const std::optional<Attributes> frameType = frame.group(DCM_MRImageFrameTypeSequence)) {
    type = frameType->text(DCM_FrameType);
    component = frameType->text(DCM_ComplexImageComponent);
  }
  if (type.empty()) type = top.text(DCM_ImageType);
  kind.imageType = normalisedValues(type);
  component = normalisedValues(component);
  if (!component.empty() && ("\\" + kind.imageType + "\\").find("\\" + component + "\\") == std::string::npos) {
    kind.imageType += (kind.imageType.empty() ? "" : "\\") + component;
  }
  kind.echoNumber = top.integer(DCM_EchoNumbers);
  kind.echoTimeMs = inGroup(DCM_MREchoSequence, DCM_EffectiveEchoTime);
  if (!kind.echoTimeMs) kind.echoTimeMs = top.number(DCM_EchoTime);
  kind.inversionTimeMs = inGroup(DCM_MRModifierSequence, DCM_InversionTimes);
  if (!kind.inversionTimeMs) kind.inversionTimeMs = top.number(DCM_InversionTime);
  kind.flipAngleDeg = inGroup(DCM_MRTimingAndRelatedParametersSequence, DCM_FlipAngle);
  if (!kind.flipAngleDeg) kind.flipAngleDeg = top.number(DCM_FlipAngle);

  const std::optional<Attributes> diffusion = frame.group(DCM_MRDiffusionSequence);
  kind.bValue = diffusion ? diffusion->number(DCM_DiffusionBValue) : std::nullopt;
  if (!kind.bValue) kind.bValue = top.number(DCM_DiffusionBValue);
  if (!kind.bValue) kind.bValue = privateBValue(top);
  const std::string directionality =
      diffusion ? diffusion->text(DCM_DiffusionDirectionality) : top.text(DCM_DiffusionDirectionality);
  if (kind.bValue && *kind.bValue > 0.5 && directionality != "ISOTROPIC" && directionality != "NONE") {
    std::optional<std::vector<double>> direction;
    if (diffusion) {
      if (const std::optional<Attributes> gradient = diffusion->item(DCM_DiffusionGradientDirectionSequence)) {
        direction = numbersOf(gradient->element(DCM_DiffusionGradientOrientation), Stored::Float64);
      }
    }
    if (!direction) direction = numbersOf(top.element(DCM_DiffusionGradientOrientation), Stored::Float64);
    if (direction && direction->size() == 3) {
      kind.gradientDirection = std::array<double, 3>{(*direction)[0], (*direction)[1], (*direction)[2]};
    } else {
      kind.gradientDirection = privateDirection(top);
    }
  }

  const std::optional<Attributes> transformation = frame.group(DCM_PixelValueTransformationSequence);
  std::string rescaleType = normalisedValues(transformation ? transformation->text(DCM_RescaleType) : "");
  if (rescaleType.empty()) rescaleType = normalisedValues(top.text(DCM_RescaleType));
  if (rescaleType == "US") rescaleType.clear();  // unspecified
  std::optional<Attributes> mapping = frame.group(DCM_RealWorldValueMappingSequence);
  if (!mapping) mapping = top.item(DCM_RealWorldValueMappingSequence);
  std::string units;
  if (mapping) {
    if (const std::optional<Attributes> code = mapping->item(DCM_MeasurementUnitsCodeSequence)) {
      units = normalisedValues(code->text(DCM_CodeValue));
    }
  }
  kind.valueMeaning = rescaleType;
  if (!units.empty() && units != rescaleType) kind.valueMeaning += (rescaleType.empty() ? "" : " ") + units;

  if (!dimensions.empty()) {
    if (const std::optional<Attributes> content = frame.group(DCM_FrameContentSequence)) {
      DcmElement* indices = content->element(DCM_DimensionIndexValues);
      for (std::size_t k = 0; indices != nullptr && k < dimensions.size() && k < indices->getVM(); ++k) {
        Uint32 value = 0;
        if (!dimensions[k] || indices->getUint32(value, static_cast<unsigned long>(k)).bad()) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%04x,%04x=%u", dimensions[k]->getGroup(), dimensions[k]->getElement(),
                      static_cast<unsigned>(value));
        kind.otherIndices.emplace_back(text);
      }
    }
  }
  return kind;
}

Rescale rescaleOf(const std::string& path, const FrameAttributes& frame) {
  Rescale rescale;
  const std::optional<Attributes> transformation = frame.group(DCM_PixelValueTransformationSequence);
  const Attributes& source = transformation ? *transformation : frame.top;
  const std::string slopeText = source.text(DCM_RescaleSlope);
  const std::string interceptText = source.text(DCM_RescaleIntercept);
  if (!slopeText.empty()) {
    const auto slope = toNumber(firstValue(slopeText));
    if (!slope || *slope == 0.0)
      throw ImageError(path, Refusal::PixelFormat, snr::messages::alike("RescaleSlope " + slopeText));
    rescale.slope = *slope;
  }
  if (!interceptText.empty()) {
    const auto intercept = toNumber(firstValue(interceptText));
    if (!intercept)
      throw ImageError(path, Refusal::PixelFormat, snr::messages::alike("RescaleIntercept " + interceptText));
    rescale.intercept = *intercept;
  }
  return rescale;
}

// A rescale that takes a stored value beyond the range of a double: refused
// by name, before the measurement meets an infinity.
[[noreturn]] void rescaleOverflows(const std::string& path, const Rescale& rescale) {
  char slope[32];
  char intercept[32];
  std::snprintf(slope, sizeof slope, "%.17g", rescale.slope);
  std::snprintf(intercept, sizeof intercept, "%.17g", rescale.intercept);
  throw ImageError(path, Refusal::NotFinite, snr::messages::rescaleOverflow(slope, intercept));
}

// The modality values of every sample, from stored(i), the stored value of
// sample i: each frame's stored values through its rescale. Kept as 16-bit
// integers where no rescale applies and every stored value fits, doubles
// otherwise.
template <typename Stored>
snr::Samples modalityValues(const std::string& path, std::size_t planeCells, const std::vector<Rescale>& rescales,
                            bool storedFit16, Stored stored) {
  const std::size_t cells = planeCells * rescales.size();
  const bool identity = std::all_of(rescales.begin(), rescales.end(), [](const Rescale& r) { return r.identity(); });
  if (identity && storedFit16) {
    // Filled as it grows: a zeroed vector would touch every page twice.
    std::vector<std::int16_t> small;
    small.reserve(cells);
    for (std::size_t i = 0; i < cells; ++i) small.push_back(static_cast<std::int16_t>(stored(i)));
    return snr::Samples(std::move(small));
  }
  std::vector<double> values(cells);
  for (std::size_t frame = 0; frame < rescales.size(); ++frame) {
    const Rescale& rescale = rescales[frame];
    bool finite = true;
    for (std::size_t k = frame * planeCells; k < (frame + 1) * planeCells; ++k) {
      const auto value = static_cast<double>(stored(k));
      values[k] = rescale.identity() ? value : rescale.slope * value + rescale.intercept;
      finite = finite && std::isfinite(values[k]);
    }
    if (!finite) rescaleOverflows(path, rescale);
  }
  return snr::Samples::fromValues(std::move(values));
}

// The toolkit reports memory that runs out, where it allocates, instead of
// throwing.
void refuseWithoutMemory(const std::string& path, const OFCondition& condition) {
  if (condition == EC_MemoryExhausted) throw ImageError(path, Refusal::OutOfMemory);
}

StoredLayout storedLayoutOf(const PixelLayout& layout) {
  return {layout.bitsAllocated, layout.bitsStored, layout.highBit, layout.pixelRepresentation == 1};
}

// The values of uncompressed pixel data the toolkit holds in the machine's
// byte order.
snr::Samples convertedValues(const std::string& path, DcmElement* element, const PixelLayout& layout,
                             const std::vector<Rescale>& rescales, bool littleEndian) {
  void* units = nullptr;
  OFCondition got;
  if (layout.bitsAllocated == 8) {
    Uint8* bytes = nullptr;
    got = element->getUint8Array(bytes);
    units = bytes;
  } else {
    // 16-bit words; a 32-bit sample is two of them, low word first when the
    // file is little endian.
    Uint16* words = nullptr;
    got = element->getUint16Array(words);
    units = words;
  }
  refuseWithoutMemory(path, got);
  if (got.bad() || units == nullptr) throw ImageError(path, Refusal::NoPixelData);
  Converted converted = convertSamples(units, layout.planeCells(), storedLayoutOf(layout), rescales, littleEndian);
  if (converted.overflowFrame) rescaleOverflows(path, rescales[*converted.overflowFrame]);
  return std::move(converted.values);
}

// The values of every sample, from the pixel data: decoded where compressed,
// in the machine's byte order, then through the rescales.
snr::Samples pixelValues(const std::string& path, DcmDataset& dataSet, const DcmXfer& syntax, const PixelLayout& layout,
                         const std::vector<Rescale>& rescales) {
  const std::size_t cells = layout.cells();
  const std::size_t planeCells = layout.planeCells();

  if (isJpeg2000(syntax)) {
    DcmElement* element = nullptr;
    if (dataSet.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr) {
      throw ImageError(path, Refusal::NoPixelData);
    }
    auto* pixelData = static_cast<DcmPixelData*>(element);
    DcmPixelSequence* fragments = nullptr;
    if (pixelData->getEncapsulatedRepresentation(syntax.getXfer(), nullptr, fragments).bad() || fragments == nullptr) {
      throw ImageError(path, Refusal::Undecodable, snr::messages::alike(syntaxName(syntax)));
    }
    const SnrCodecTable& codecs = codecModule(path, syntaxName(syntax));
    std::vector<std::int32_t> stored;
    std::vector<std::int32_t> plane;
    for (int frame = 0; frame < layout.frames; ++frame) {
      Uint32 startFragment = 0;
      if (DcmCodec::determineStartFragment(static_cast<Uint32>(frame), layout.frames, fragments, startFragment).bad()) {
        throw ImageError(path, Refusal::Undecodable, snr::messages::alike(syntaxName(syntax)));
      }
      // A frame's code stream runs from its first fragment to the next
      // frame's first one (or to the end).
      Uint32 endFragment = static_cast<Uint32>(fragments->card());
      if (frame + 1 < layout.frames) {
        Uint32 next = 0;
        if (DcmCodec::determineStartFragment(static_cast<Uint32>(frame + 1), layout.frames, fragments, next).good()) {
          endFragment = next;
        }
      }
      std::vector<std::uint8_t> codeStream;
      for (Uint32 k = startFragment; k < endFragment; ++k) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (fragments->getItem(item, k).bad() || item == nullptr) break;
        if (item->getLength() > 0 && item->getUint8Array(bytes).good() && bytes != nullptr) {
          codeStream.insert(codeStream.end(), bytes, bytes + item->getLength());
        }
      }
      plane.resize(planeCells);
      int outcome = kSnrJpeg2000Undecodable;
      std::size_t streamColumns = 0;
      std::size_t streamRows = 0;
      {
        const LibraryOutputGuard quiet;
        outcome = codecs.decodeJpeg2000(codeStream.data(), codeStream.size(), layout.columns, layout.rows, plane.data(),
                                        &streamColumns, &streamRows);
      }
      if (outcome == kSnrJpeg2000OtherSize) {
        throw ImageError(path, Refusal::Undecodable,
                         snr::messages::codeStreamSize(streamColumns, streamRows, layout.columns, layout.rows));
      }
      if (outcome != kSnrJpeg2000Decoded) {
        throw ImageError(path, Refusal::Undecodable, snr::messages::alike(syntaxName(syntax)));
      }
      // The code stream says how its samples are signed; its values are the
      // stored values as they stand. Room for every frame is made once the
      // first one has decoded.
      if (stored.empty()) stored.resize(cells);
      std::copy(plane.begin(), plane.end(), stored.begin() + static_cast<std::ptrdiff_t>(frame * planeCells));
    }
    const bool fit16 =
        std::all_of(stored.begin(), stored.end(), [](std::int32_t v) { return v >= -32768 && v <= 32767; });
    return modalityValues(path, planeCells, rescales, fit16, [&](std::size_t i) { return stored[i]; });
  }

  if (syntax.isEncapsulated()) {
    const std::string name = syntaxName(syntax);
    if (name == "RLE") {
      useRleDecoder();
    } else if (name == "JPEG" || name == "JPEG-LS") {
      codecModule(path, name);
    }
    OFCondition decoded;
    {
      const LibraryOutputGuard quiet;
      decoded = dataSet.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    }
    refuseWithoutMemory(path, decoded);
    if (decoded.bad()) throw ImageError(path, Refusal::Undecodable, snr::messages::alike(syntaxName(syntax)));
  }
  DcmElement* element = nullptr;
  if (dataSet.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr) {
    throw ImageError(path, Refusal::NoPixelData);
  }
  const std::size_t expectedBytes = cells * static_cast<std::size_t>(layout.bitsAllocated / 8);
  const std::size_t haveBytes = element->getLength();
  if (haveBytes < expectedBytes) {
    throw ImageError(path, Refusal::CutShort, snr::messages::bytesPresent(haveBytes, expectedBytes));
  }
  return convertedValues(path, element, layout, rescales, syntax.getByteOrder() != EBO_BigEndian);
}

using limits::kFarthestMillimetres;
using limits::kWidestSpacingMillimetres;

std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// The plane of a frame: its orientation and pixel spacing. None when the
// header gives no orientation; raises ImageError naming path for one that
// places nothing (not six numbers, a direction of no length, directions
// that are not perpendicular) and a pixel spacing that is not two positive
// numbers of a sensible size.
std::optional<PlaneGeometry> planeOf(const std::string& path, const FrameAttributes& frame) {
  const std::optional<Attributes> orientationGroup = frame.group(DCM_PlaneOrientationSequence);
  const Attributes& orientationSource = orientationGroup ? *orientationGroup : frame.top;
  const std::string orientationText = orientationSource.text(DCM_ImageOrientationPatient);
  if (orientationText.empty()) return std::nullopt;
  const auto orientation = Attributes::numbersIn(orientationText, 6);
  const auto refuse = [&path](const char* why) {
    throw ImageError(path, Refusal::NotAGeometry, snr::messages::orientationUnusable(why));
  };
  if (!orientation) refuse("is not six numbers");
  PlaneGeometry plane;
  plane.rowDirection = {(*orientation)[0], (*orientation)[1], (*orientation)[2]};
  plane.columnDirection = {(*orientation)[3], (*orientation)[4], (*orientation)[5]};
  for (Vec3* direction : {&plane.rowDirection, &plane.columnDirection}) {
    const double length = std::hypot((*direction)[0], (*direction)[1], (*direction)[2]);
    if (!(length > 1e-6) || !std::isfinite(length)) refuse("has a direction of no length");
    for (double& component : *direction) component /= length;
  }
  const Vec3& r = plane.rowDirection;
  const Vec3& c = plane.columnDirection;
  // Headers round the cosines to a few digits: a right angle within a
  // fraction of a degree.
  if (std::fabs(r[0] * c[0] + r[1] * c[1] + r[2] * c[2]) > 0.01) refuse("has directions that are not perpendicular");
  const std::optional<Attributes> measures = frame.group(DCM_PixelMeasuresSequence);
  const Attributes& spacingSource = measures ? *measures : frame.top;
  if (const std::string text = spacingSource.text(DCM_PixelSpacing); !text.empty()) {
    const auto spacing = Attributes::numbersIn(text, 2);
    const auto usable = [](double v) { return v > 0 && v <= kWidestSpacingMillimetres; };
    if (!spacing || !usable((*spacing)[0]) || !usable((*spacing)[1])) {
      throw ImageError(path, Refusal::NotAGeometry, snr::messages::spacingAbsurd("Pixel Spacing", text));
    }
    plane.rowSpacing = (*spacing)[0];
    plane.columnSpacing = (*spacing)[1];
  }
  return plane;
}

// A spacing between slices the header gives (Slice Thickness, Spacing
// Between Slices): 0 where it gives none or one of 0 or below, which says
// nothing; raises for one that is not a number or is absurdly wide.
double sliceMeasure(const std::string& path, const Attributes& source, const DcmTagKey& tag, const char* name) {
  const std::string text = source.text(tag);
  if (text.empty()) return 0.0;
  const auto value = toNumber(firstValue(text));
  if (!value || *value > kWidestSpacingMillimetres) {
    throw ImageError(path, Refusal::NotAGeometry, snr::messages::spacingAbsurd(name, text));
  }
  return *value > 0 ? *value : 0.0;
}

// The position of a frame's first pixel; none when the header gives none.
// Raises for one that is not three finite numbers or lies absurdly far.
std::optional<Vec3> positionOf(const std::string& path, const FrameAttributes& frame, int frameIndex) {
  const std::optional<Attributes> positionGroup = frame.group(DCM_PlanePositionSequence);
  const Attributes& source = positionGroup ? *positionGroup : frame.top;
  const std::string text = source.text(DCM_ImagePositionPatient);
  if (text.empty()) return std::nullopt;
  const auto position = Attributes::numbersIn(text, 3);
  if (!position) throw ImageError(path, Refusal::NotAGeometry, snr::messages::positionNotNumber(frameIndex + 1));
  const Vec3 p{(*position)[0], (*position)[1], (*position)[2]};
  const double distance = std::hypot(p[0], p[1], p[2]);
  if (distance > kFarthestMillimetres) {
    throw ImageError(path, Refusal::NotAGeometry, snr::messages::positionAbsurd(frameIndex + 1, figure(distance)));
  }
  return p;
}

// The frames of a file without functional groups placed by its Grid Frame
// Offset Vector (as a dose grid places its planes): frame k at the first
// frame's position plus offset k along the normal when the first offset is
// 0, else at z = offset k (transverse planes only). Nothing happens when the
// file gives no such vector; raises when it gives the wrong number of
// offsets, or z coordinates for planes that are not transverse.
void placeByFrameOffsets(const std::string& path, const Attributes& top, Image& image) {
  const std::string text = top.text(DCM_GridFrameOffsetVector);
  if (text.empty() || image.frames.size() < 2) return;
  const std::size_t frames = image.frames.size();
  const std::size_t given = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\')) + 1;
  const auto offsets = Attributes::numbersIn(text, frames);
  if (!offsets) throw ImageError(path, Refusal::NotAGeometry, snr::messages::frameOffsets(given, frames));
  if (!image.plane || !image.frames.front().position) {
    throw ImageError(path, Refusal::NotAGeometry, snr::messages::positionWithoutOrientation());
  }
  const Vec3 origin = *image.frames.front().position;
  const Vec3 normal = normalOf(*image.plane);
  const bool relative = offsets->front() == 0.0;
  if (!relative && !(std::fabs(std::fabs(normal[2]) - 1.0) < 1e-4)) {
    throw ImageError(path, Refusal::NotAGeometry, snr::messages::frameOffsetsNotTransverse());
  }
  for (std::size_t k = 0; k < frames; ++k) {
    const double offset = (*offsets)[k];
    Vec3 p = origin;
    if (relative) {
      for (std::size_t i = 0; i < 3; ++i) p[i] += offset * normal[i];
    } else {
      p[2] = offset;
    }
    if (std::hypot(p[0], p[1], p[2]) > kFarthestMillimetres) {
      throw ImageError(path, Refusal::NotAGeometry,
                       snr::messages::positionAbsurd(static_cast<int>(k) + 1, figure(std::hypot(p[0], p[1], p[2]))));
    }
    image.frames[k].position = p;
  }
}

AcquisitionOrder orderOf(const FrameAttributes& frame, const std::string& path, int frameIndex) {
  AcquisitionOrder order;
  const Attributes& top = frame.top;
  if (const std::optional<Attributes> content = frame.group(DCM_FrameContentSequence)) {
    order.dateTime = content->text(DCM_FrameAcquisitionDateTime);
    order.temporalIndex = content->integer(DCM_TemporalPositionIndex);
  }
  if (order.dateTime.empty()) order.dateTime = top.text(DCM_AcquisitionDateTime);
  if (order.dateTime.empty()) {
    const std::string time = top.text(DCM_AcquisitionTime);
    if (!time.empty()) order.dateTime = top.text(DCM_AcquisitionDate) + time;
  }
  if (!order.temporalIndex) order.temporalIndex = top.integer(DCM_TemporalPositionIdentifier);
  order.acquisitionNumber = top.integer(DCM_AcquisitionNumber);
  order.instanceNumber = top.integer(DCM_InstanceNumber);
  order.fileName = bareName(path);
  order.frameIndex = frameIndex;
  return order;
}

// header: the decoder of the data set's text (its Specific Character Set).
Identity identityOf(const Attributes& top, const std::optional<Attributes>& shared, const HeaderText& header) {
  Identity identity;
  identity.seriesUid = top.text(DCM_SeriesInstanceUID);
  identity.seriesDescription = top.text(DCM_SeriesDescription);
  identity.seriesNumber = top.text(DCM_SeriesNumber);
  identity.studyDate = top.text(DCM_StudyDate);
  identity.acquisitionDate = top.text(DCM_AcquisitionDate);
  identity.acquisitionTime = top.text(DCM_AcquisitionTime);
  const std::string dateTime = top.text(DCM_AcquisitionDateTime);
  if (identity.acquisitionDate.empty() && dateTime.size() >= 8) identity.acquisitionDate = dateTime.substr(0, 8);
  if (identity.acquisitionTime.empty() && dateTime.size() > 8) identity.acquisitionTime = dateTime.substr(8);
  identity.manufacturer = top.text(DCM_Manufacturer);
  identity.model = top.text(DCM_ManufacturerModelName);
  identity.stationName = top.text(DCM_StationName);
  identity.institution = top.text(DCM_InstitutionName);
  identity.fieldStrength = top.text(DCM_MagneticFieldStrength);
  identity.coil = top.text(DCM_ReceiveCoilName);
  if (identity.coil.empty() && shared) {
    if (const auto coil = shared->item(DCM_MRReceiveCoilSequence)) identity.coil = coil->text(DCM_ReceiveCoilName);
  }
  identity.sequenceName = top.text(DCM_SequenceName);
  if (identity.sequenceName.empty()) identity.sequenceName = top.text(DCM_PulseSequenceName);
  identity.protocolName = top.text(DCM_ProtocolName);
  identity.imageType = top.text(DCM_ImageType);
  identity.acquisitionNumber = top.text(DCM_AcquisitionNumber);
  if (identity.imageType.empty() && shared) {
    if (const auto type = shared->item(DCM_MRImageFrameTypeSequence)) identity.imageType = type->text(DCM_FrameType);
  }
  // The text as UTF-8, decoded by the data set's Specific Character Set
  // (the sequences' items share it). Texts of ASCII-only kinds go through
  // too, so that nothing a file holds reaches an output as invalid UTF-8.
  for (std::string* text :
       {&identity.seriesUid, &identity.seriesDescription, &identity.seriesNumber, &identity.studyDate,
        &identity.acquisitionDate, &identity.acquisitionTime, &identity.manufacturer, &identity.model,
        &identity.stationName, &identity.institution, &identity.fieldStrength, &identity.coil, &identity.sequenceName,
        &identity.protocolName, &identity.imageType, &identity.acquisitionNumber}) {
    *text = header.decoded(*text);
  }
  return identity;
}

// Where the file belongs in the archive, for results written back as DICOM.
DicomIdentity dicomIdentityOf(const Attributes& top, const HeaderText& header) {
  DicomIdentity id;
  const std::pair<std::string*, DcmTagKey> fields[] = {
      {&id.patientName, DCM_PatientName},
      {&id.patientId, DCM_PatientID},
      {&id.patientBirthDate, DCM_PatientBirthDate},
      {&id.patientSex, DCM_PatientSex},
      {&id.studyUid, DCM_StudyInstanceUID},
      {&id.studyId, DCM_StudyID},
      {&id.studyDate, DCM_StudyDate},
      {&id.studyTime, DCM_StudyTime},
      {&id.studyDescription, DCM_StudyDescription},
      {&id.accessionNumber, DCM_AccessionNumber},
      {&id.referringPhysician, DCM_ReferringPhysicianName},
      {&id.seriesUid, DCM_SeriesInstanceUID},
      {&id.seriesNumber, DCM_SeriesNumber},
      {&id.modality, DCM_Modality},
      {&id.frameOfReferenceUid, DCM_FrameOfReferenceUID},
      {&id.bodyPart, DCM_BodyPartExamined},
      {&id.instance.sopClassUid, DCM_SOPClassUID},
      {&id.instance.sopInstanceUid, DCM_SOPInstanceUID},
  };
  for (const auto& [field, tag] : fields) *field = header.decoded(top.text(tag));
  id.instance.studyUid = id.studyUid;
  id.instance.seriesUid = id.seriesUid;
  return id;
}
}  // namespace

namespace {

// Whether the file can supply the frames its header describes, checked
// before anything is allocated for them: a small file whose header declares
// millions of frames would otherwise be given a record for each. From the
// pixel data element where it has been read, else from bytesAfterHeader, what
// follows the header in the file. Compressed pixel data hold at least one
// fragment per frame and expand no further than limits.h allows.
void checkSupply(const std::string& path, const Attributes& top, const DcmXfer& syntax, const PixelLayout& layout,
                 std::optional<std::size_t> bytesAfterHeader) {
  const std::size_t expected = layout.bytes();
  DcmElement* element = top.index().find(DCM_PixelData);
  if (element == nullptr) {
    if (!bytesAfterHeader) return;  // no image: the caller says so
    const std::size_t present = *bytesAfterHeader;
    if (!syntax.isEncapsulated()) {
      if (present < expected) throw ImageError(path, Refusal::CutShort, snr::messages::bytesPresent(present, expected));
      return;
    }
    // An item header of 8 bytes per frame at least.
    if (present / 8 < static_cast<std::size_t>(layout.frames)) {
      throw ImageError(path, Refusal::CutShort,
                       snr::messages::framesAgainstData(static_cast<std::size_t>(layout.frames), present / 8));
    }
    if (expected > limits::expansionAllowance(present)) {
      throw ImageError(path, Refusal::BeyondLimits,
                       snr::messages::expandsBeyond(present, expected, limits::expansionAllowance(present)));
    }
    return;
  }
  if (!syntax.isEncapsulated()) {
    const std::size_t present = element->getLength();
    if (present < expected) throw ImageError(path, Refusal::CutShort, snr::messages::bytesPresent(present, expected));
    return;
  }
  auto* pixelData = static_cast<DcmPixelData*>(element);
  DcmPixelSequence* fragments = nullptr;
  if (pixelData->getEncapsulatedRepresentation(syntax.getXfer(), nullptr, fragments).bad() || fragments == nullptr) {
    return;  // the decoder says what is wrong
  }
  // The first item is the table of offsets, not a fragment.
  const std::size_t count = fragments->card() > 0 ? fragments->card() - 1 : 0;
  std::size_t compressed = 0;
  for (unsigned long k = 1; k < fragments->card(); ++k) {
    DcmPixelItem* item = nullptr;
    if (fragments->getItem(item, k).good() && item != nullptr) compressed += item->getLength();
  }
  if (count < static_cast<std::size_t>(layout.frames)) {
    throw ImageError(path, Refusal::CutShort,
                     snr::messages::framesAgainstData(static_cast<std::size_t>(layout.frames), count));
  }
  if (expected > limits::expansionAllowance(compressed)) {
    throw ImageError(path, Refusal::BeyondLimits,
                     snr::messages::expandsBeyond(compressed, expected, limits::expansionAllowance(compressed)));
  }
}

using limits::kLargestValue;

// Refuses a file whose rescale can take a stored value beyond kLargestValue.
void refuseValuesTooLarge(const std::string& path, const PixelLayout& layout, const std::vector<Rescale>& rescales) {
  const double largestStored = std::ldexp(1.0, layout.bitsStored);
  for (const Rescale& rescale : rescales) {
    if (std::fabs(rescale.slope) * largestStored + std::fabs(rescale.intercept) > kLargestValue) {
      char text[96];
      std::snprintf(text, sizeof text, "%g: RescaleSlope %.17g, RescaleIntercept %.17g", kLargestValue, rescale.slope,
                    rescale.intercept);
      throw ImageError(path, Refusal::ValuesTooLarge, snr::messages::largestValue(text));
    }
  }
}

// A Siemens mosaic: the slices of one volume tiled in one frame, row after
// row of tiles from the top left, in their order along the slice normal of
// the vendor's image header.
bool isMosaic(const FrameKind& kind) { return ("\\" + kind.imageType + "\\").find("\\MOSAIC\\") != std::string::npos; }

struct MosaicPlan {
  int tiles = 0;         // the slices
  int tilesPerSide = 0;  // tiles in a row (and rows of tiles) of the mosaic
  int tileRows = 0;
  int tileColumns = 0;
  Vec3 firstPosition{};  // of the first tile's first pixel
  Vec3 step{};           // from one tile's slice to the next
};

// How a mosaic splits, from its header: the number of slices (Siemens'
// private Number of Images in Mosaic, else its image header), the slice
// normal (the image header) and the spacing between slices. Raises
// ImageError naming path where the header lacks any of them or the mosaic
// does not divide into the tiles.
MosaicPlan mosaicPlanOf(const std::string& path, const Attributes& top, const PixelLayout& layout, const Image& image) {
  const auto lacks = [&path](const char* what) {
    throw ImageError(path, Refusal::MosaicNotPlaced, snr::messages::mosaicLacks(what));
  };
  SnrSiemensImageHeader header{};
  DcmElement* element = top.index().privateElement(0x0029, "SIEMENS CSA HEADER", 0x10);
  Uint8* bytes = nullptr;
  if (element == nullptr || element->getUint8Array(bytes).bad() || bytes == nullptr || element->getLength() == 0) {
    lacks("Siemens image header (0029,xx10)");
  }
  const SnrCodecTable& module = codecModule(path, "Siemens mosaic");
  if (module.readSiemensImageHeader(bytes, element->getLength(), &header) != 0) lacks("readable Siemens image header");
  MosaicPlan plan;
  if (const auto count = privateNumbers(top, 0x0019, "SIEMENS MR HEADER", 0x0A, Stored::Uint16);
      count && count->front() >= 1 && count->front() <= 65535) {
    plan.tiles = static_cast<int>(count->front());
  } else if (header.hasMosaicImages) {
    plan.tiles = header.mosaicImages;
  } else {
    lacks("Number of Images in Mosaic");
  }
  if (!header.hasSliceNormal) lacks("SliceNormalVector in the Siemens image header");
  if (!image.plane || !image.frames.front().position) lacks("Image Position and Orientation (Patient)");
  plan.tilesPerSide = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(plan.tiles)) - 1e-9));
  if (layout.rows % plan.tilesPerSide != 0 || layout.columns % plan.tilesPerSide != 0) {
    throw ImageError(path, Refusal::MosaicNotPlaced,
                     snr::messages::mosaicTiles(layout.columns, layout.rows, plan.tiles));
  }
  plan.tileRows = layout.rows / plan.tilesPerSide;
  plan.tileColumns = layout.columns / plan.tilesPerSide;

  const PlaneGeometry& plane = *image.plane;
  Vec3 normal{header.sliceNormal[0], header.sliceNormal[1], header.sliceNormal[2]};
  const double length = std::hypot(normal[0], normal[1], normal[2]);
  const Vec3 across = normalOf(plane);
  // The vendor's normal points one way or the other across the plane.
  if (!(length > 0) ||
      std::fabs(std::fabs(across[0] * normal[0] + across[1] * normal[1] + across[2] * normal[2]) / length - 1.0) >
          0.01) {
    lacks("SliceNormalVector across the plane");
  }
  for (double& component : normal) component /= length;
  const double spacing = image.sliceSpacing > 0 ? image.sliceSpacing : image.sliceThickness;
  if (!(spacing > 0)) lacks("Spacing Between Slices or Slice Thickness");
  // The header's position is that of the mosaic as one image; the slices'
  // planes share its centre.
  const Vec3& corner = *image.frames.front().position;
  const double alongRow = plane.columnSpacing * (layout.columns - plan.tileColumns) / 2.0;
  const double downColumn = plane.rowSpacing * (layout.rows - plan.tileRows) / 2.0;
  for (std::size_t i = 0; i < 3; ++i) {
    plan.firstPosition[i] = corner[i] + plane.rowDirection[i] * alongRow + plane.columnDirection[i] * downColumn;
    plan.step[i] = normal[i] * spacing;
  }
  return plan;
}

// The tiles of a mosaic as frames of their own, each at its slice's place;
// their values too where the image has them.
void splitMosaic(const MosaicPlan& plan, Image& image) {
  const Frame whole = image.frames.front();
  image.frames.clear();
  for (int k = 0; k < plan.tiles; ++k) {
    Frame tile = whole;
    Vec3 position{};
    for (std::size_t i = 0; i < 3; ++i) position[i] = plan.firstPosition[i] + k * plan.step[i];
    tile.position = position;
    tile.order.frameIndex = k;
    image.frames.push_back(tile);
  }
  const auto columns = static_cast<std::size_t>(image.columns);
  const auto tileRows = static_cast<std::size_t>(plan.tileRows);
  const auto tileColumns = static_cast<std::size_t>(plan.tileColumns);
  const auto tiled = [&](const auto& from) {
    std::vector<std::decay_t<decltype(from[0])>> out;
    out.reserve(tileRows * tileColumns * static_cast<std::size_t>(plan.tiles));
    for (int k = 0; k < plan.tiles; ++k) {
      const std::size_t top = static_cast<std::size_t>(k / plan.tilesPerSide) * tileRows;
      const std::size_t left = static_cast<std::size_t>(k % plan.tilesPerSide) * tileColumns;
      for (std::size_t r = 0; r < tileRows; ++r) {
        const auto first = from.begin() + static_cast<std::ptrdiff_t>((top + r) * columns + left);
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(tileColumns));
      }
    }
    return out;
  };
  if (image.values.size() != 0) {
    image.values =
        image.values.compact() ? snr::Samples(tiled(image.values.small())) : snr::Samples(tiled(image.values.wide()));
  }
  image.rows = plan.tileRows;
  image.columns = plan.tileColumns;
  image.sliceSpacing = std::hypot(plan.step[0], plan.step[1], plan.step[2]);
  image.mosaic = true;
  image.pixelPlace.reset();
}

// The image a read data set describes (top: its attributes); its values
// only when withPixels. bytesAfterHeader: for a data set read up to its pixel
// data, the bytes of the file after that point.
Image imageOf(const std::string& path, DcmDataset& dataSetRead, const Attributes& top, const ReadRules& rules,
              bool withPixels, std::optional<std::size_t> bytesAfterHeader = std::nullopt) {
  DcmDataset* dataSet = &dataSetRead;
  const DcmXfer syntax(dataSet->getOriginalXfer());

  if (withPixels && !top.has(DCM_PixelData)) {
    if (top.has(DCM_FloatPixelData) || top.has(DCM_DoubleFloatPixelData)) {
      throw ImageError(path, Refusal::PixelFormat, snr::messages::floatingPointPixels());
    }
    throw ImageError(path, Refusal::NoPixelData);
  }
  const PixelLayout layout = pixelLayout(path, top);
  if (rules.windowImage) {
    if (layout.rows != snr::kMapSize || layout.columns != snr::kMapSize) {
      throw ImageError(path, Refusal::MatrixSize, snr::messages::imageSize(layout.columns, layout.rows));
    }
    if (layout.frames != 1) {
      throw ImageError(path, Refusal::FrameCount, snr::messages::frames(layout.frames));
    }
  }
  checkSupply(path, top, syntax, layout, bytesAfterHeader);
  const std::optional<Attributes> shared = top.item(DCM_SharedFunctionalGroupsSequence);
  const std::size_t perFrameItems = top.itemCount(DCM_PerFrameFunctionalGroupsSequence);
  // The windows show one frame and place nothing: they read neither the
  // frames' places nor their kinds.
  const bool placed = !rules.windowImage;
  const bool perFrame = perFrameItems > 0;
  if (placed && perFrame && perFrameItems != static_cast<std::size_t>(layout.frames)) {
    throw ImageError(path, Refusal::NotAGeometry,
                     snr::messages::perFrameGroupsShort(perFrameItems, static_cast<std::size_t>(layout.frames)));
  }
  Image image;
  image.path = path;
  image.format = Format::Dicom;
  image.rows = layout.rows;
  image.columns = layout.columns;
  std::vector<Rescale> rescales;
  const std::vector<std::optional<DcmTagKey>> dimensions =
      placed ? kindDimensions(top) : std::vector<std::optional<DcmTagKey>>();
  std::optional<int> firstUnplaced;
  bool anyPlaced = false;
  for (int k = 0; k < layout.frames; ++k) {
    const auto index = static_cast<std::size_t>(k);
    const FrameAttributes frame{perFrame ? top.item(DCM_PerFrameFunctionalGroupsSequence, index) : std::nullopt, shared,
                                top};
    rescales.push_back(rescaleOf(path, frame));
    Frame info;
    info.order = orderOf(frame, path, k);
    if (placed) {
      // Without functional groups, a file of several frames gives the
      // position of its first frame only.
      if (k == 0 || perFrame) info.position = positionOf(path, frame, k);
      if (info.position) {
        anyPlaced = true;
      } else if (!firstUnplaced) {
        firstUnplaced = k;
      }
      info.kind = kindOf(frame, dimensions);
      if (k == 0) {
        image.plane = planeOf(path, frame);
        const std::optional<Attributes> measures = frame.group(DCM_PixelMeasuresSequence);
        const Attributes& source = measures ? *measures : top;
        image.sliceThickness = sliceMeasure(path, source, DCM_SliceThickness, "Slice Thickness");
        image.sliceSpacing = sliceMeasure(path, source, DCM_SpacingBetweenSlices, "Spacing Between Slices");
      } else if (perFrame) {
        const std::optional<PlaneGeometry> plane = planeOf(path, frame);
        if (plane.has_value() != image.plane.has_value() || (plane && !sameDirections(*plane, *image.plane))) {
          throw ImageError(path, Refusal::NotAGeometry, snr::messages::orientationChanges(k + 1));
        }
      }
    }
    image.frames.push_back(info);
  }
  std::optional<MosaicPlan> mosaic;
  if (placed) {
    if (perFrame && anyPlaced && firstUnplaced) {
      throw ImageError(path, Refusal::NotAGeometry, snr::messages::positionMissing(*firstUnplaced + 1));
    }
    if (!perFrame) placeByFrameOffsets(path, top, image);
    if (anyPlaced && !image.plane) {
      throw ImageError(path, Refusal::NotAGeometry, snr::messages::positionWithoutOrientation());
    }
    refuseValuesTooLarge(path, layout, rescales);
    if (layout.frames == 1 && isMosaic(image.frames.front().kind)) mosaic = mosaicPlanOf(path, top, layout, image);
  }
  if (withPixels) image.values = pixelValues(path, *dataSet, syntax, layout, rescales);
  if (mosaic) splitMosaic(*mosaic, image);
  // A decoder of compressed pixel data may have put elements into the data
  // set: the rest is read from its elements as they are now.
  const bool decoded = withPixels && syntax.isEncapsulated();
  const Attributes now = decoded ? Attributes(dataSet) : top;
  const std::optional<Attributes> nowShared = decoded ? now.item(DCM_SharedFunctionalGroupsSequence) : shared;
  // One decoder of the text for both: most character sets open a converter.
  const HeaderText header(now.text(DCM_SpecificCharacterSet));
  image.identity = identityOf(now, nowShared, header);
  readAcquisition(now.index(), image);
  image.dicom = dicomIdentityOf(now, header);
  return image;
}

// The bytes of a deflated data set, inflated as far as they are asked for.
class Inflater {
 public:
  explicit Inflater(std::string_view compressed) : compressed_(compressed) {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream_.avail_in = 0;
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates until limit bytes are out or the data end.
  void inflateTo(std::size_t limit) {
    if (limit > out_.capacity()) out_.reserve(limit);
    while (!finished_ && out_.size() < limit) {
      constexpr std::size_t kStep = std::size_t{1} << 20;
      const std::size_t before = out_.size();
      const std::size_t room = std::min(kStep, limit - before);
      out_.resize(before + room);
      if (stream_.avail_in == 0) {
        const std::size_t taken = compressed_.size() - static_cast<std::size_t>(stream_.total_in);
        stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(taken, kStep));
      }
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data() + before);
      stream_.avail_out = static_cast<uInt>(room);
      const int status = inflate(&stream_, Z_NO_FLUSH);
      out_.resize(before + room - stream_.avail_out);
      // The end of the data, or damaged or missing data: the reading of
      // what came out says what is wrong.
      if (status != Z_OK ||
          (stream_.avail_in == 0 && stream_.total_in == compressed_.size() && out_.size() == before)) {
        finished_ = true;
      }
    }
  }
  bool finished() const { return finished_; }
  std::string_view bytes() const { return {out_.data(), out_.size()}; }

 private:
  std::string_view compressed_;
  z_stream stream_{};
  std::vector<char> out_;
  bool finished_ = false;
};

// Where the data set of a deflated file begins (after its meta information);
// nothing for a file of any other transfer syntax.
std::optional<std::size_t> deflatedDataSetStart(std::string_view bytes) {
  DicomMemoryStream stream(bytes);
  DcmMetaInfo meta;
  meta.transferInit();
  const OFCondition read = meta.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  meta.transferEnd();
  OFString uid;
  if (read.bad() || meta.findAndGetOFString(DCM_TransferSyntaxUID, uid).bad()) return std::nullopt;
  if (DcmXfer(uid.c_str()).getStreamCompression() != ESC_zlib) return std::nullopt;
  return static_cast<std::size_t>(stream.tell());
}

// Refuses a read that went deeper than the stream allows, or that ran out of
// memory in the toolkit (which reports it rather than throwing).
void checkRead(const std::string& path, const DicomMemoryStream& stream, const OFCondition& read) {
  if (stream.nestedTooDeep()) {
    throw ImageError(path, Refusal::BeyondLimits, snr::messages::nestedTooDeep(stream.stackAllowance()));
  }
  refuseWithoutMemory(path, read);
}

[[noreturn]] void refuseRead(const OFCondition& read, const std::string& path) {
  // The toolkit stops where the data end inside an element.
  const bool cutShort = read == EC_StreamNotifyClient || read == EC_PrematureSequDelimitationItem ||
                        read == EC_SequEnd || read == EC_ItemEnd || read == EC_InvalidStream;
  throw ImageError(path, cutShort ? Refusal::CutShort : Refusal::NotDicomReadable);
}

// The data set of a deflated file, inflated into inflated no further than
// its header needs: the header (everything before the pixel data) within
// limits::kMostHeaderBytes, then the pixel data the header describes and
// limits::kMostTrailingBytes after them. A data set that inflates beyond
// that is refused before more is inflated.
void readDeflated(const std::string& path, std::string_view bytes, std::size_t start, DcmDataset& dataSet,
                  std::vector<char>& inflated) {
  const std::string_view compressed = bytes.substr(start);
  Inflater inflater(compressed);
  constexpr std::size_t kFirstStep = std::size_t{1} << 20;
  for (std::size_t want = kFirstStep;; want = std::min(2 * want, limits::kMostHeaderBytes)) {
    inflater.inflateTo(want);
    if (inflater.finished()) break;
    DcmDataset header;
    DicomMemoryStream stream(inflater.bytes());
    header.transferInit();
    const OFCondition read =
        header.readUntilTag(stream, EXS_LittleEndianExplicit, EGL_noChange, DCM_MaxReadLength, DCM_PixelData);
    header.transferEnd();
    checkRead(path, stream, read);
    if (read.good() && !stream.eos()) {
      // The header is in: the pixel data (an element header of 12 bytes,
      // padded to an even length) and what may follow them.
      const PixelLayout layout = pixelLayout(path, Attributes(&header));
      const std::size_t need =
          static_cast<std::size_t>(stream.tell()) + 12 + layout.bytes() + 1 + limits::kMostTrailingBytes;
      if (need > limits::expansionAllowance(compressed.size())) {
        throw ImageError(
            path, Refusal::BeyondLimits,
            snr::messages::expandsBeyond(compressed.size(), need, limits::expansionAllowance(compressed.size())));
      }
      inflater.inflateTo(need);
      if (!inflater.finished()) {
        throw ImageError(path, Refusal::BeyondLimits,
                         snr::messages::expandsBeyond(compressed.size(), inflater.bytes().size(), need));
      }
      break;
    }
    if (want == limits::kMostHeaderBytes) {
      throw ImageError(path, Refusal::BeyondLimits, snr::messages::headerBeyond(limits::kMostHeaderBytes));
    }
  }
  inflated.assign(inflater.bytes().begin(), inflater.bytes().end());
  DicomMemoryStream stream(std::string_view(inflated.data(), inflated.size()));
  dataSet.transferInit();
  const OFCondition read = dataSet.read(stream, EXS_LittleEndianExplicit, EGL_noChange, DCM_MaxReadLength);
  dataSet.transferEnd();
  checkRead(path, stream, read);
  if (read.bad()) refuseRead(read, path);
}

// Reads the tag and length of the element a stream is at, as the toolkit
// reads them inside a data set.
class ElementHeaderReader : public DcmDataset {
 public:
  using DcmItem::readTagAndLength;
};

// Where the pixels of a data set read up to its pixel data lie (the toolkit
// stopped at headerEnd),
// for a file whose pixels a pass can read on their own (pixel_place.h):
// uncompressed, little endian, each frame's rescale as the whole reading
// takes it. Nothing for any other file.
std::optional<PixelPlace> pixelPlaceOf(DcmDataset& dataSet, const Attributes& top, std::string_view bytes,
                                       std::size_t headerEnd, std::size_t fileBytes) {
  if constexpr (std::endian::native != std::endian::little) return std::nullopt;
  const DcmXfer syntax(dataSet.getOriginalXfer());
  if (syntax.isEncapsulated() || syntax.getByteOrder() != EBO_LittleEndian ||
      syntax.getStreamCompression() != ESC_none) {
    return std::nullopt;
  }
  const PixelLayout layout = pixelLayout({}, top);
  const std::optional<Attributes> shared = top.item(DCM_SharedFunctionalGroupsSequence);
  const std::size_t perFrameItems = top.itemCount(DCM_PerFrameFunctionalGroupsSequence);
  std::vector<Rescale> rescales;
  try {
    for (int k = 0; k < layout.frames; ++k) {
      const auto index = static_cast<std::size_t>(k);
      const FrameAttributes frame{
          index < perFrameItems ? top.item(DCM_PerFrameFunctionalGroupsSequence, index) : std::nullopt, shared, top};
      rescales.push_back(rescaleOf({}, frame));
    }
  } catch (const ImageError&) {
    return std::nullopt;  // the whole reading refuses it
  }

  // The toolkit stops reading once it has read the tag and length of the
  // pixel data: they end at valueStart. Where they begin is where the
  // toolkit, reading from there, finds the pixel data's tag and a header
  // that ends at valueStart (12 bytes for OB and OW in explicit VR, 8 in
  // implicit VR).
  const std::size_t valueStart = headerEnd;
  ElementHeaderReader reader;
  DcmTag tag;
  Uint32 length = 0;
  Uint32 headerBytes = 0;
  std::size_t elementStart = 0;
  for (const std::size_t candidate : {std::size_t{12}, std::size_t{8}}) {
    if (candidate > valueStart) continue;
    DicomMemoryStream stream(bytes, static_cast<offile_off_t>(valueStart - candidate));
    if (reader.readTagAndLength(stream, syntax.getXfer(), tag, length, headerBytes).good() && tag == DCM_PixelData &&
        headerBytes == candidate) {
      elementStart = valueStart - candidate;
      break;
    }
    headerBytes = 0;
  }
  if (headerBytes == 0) return std::nullopt;
  PixelPlace place;
  place.elementStart = elementStart;
  place.elementHeaderBytes = headerBytes;
  place.valueBytes = layout.planeCells() * static_cast<std::size_t>(layout.bitsAllocated / 8);
  place.planeCells = layout.planeCells();
  place.layout = storedLayoutOf(layout);
  place.rescales = std::move(rescales);
  if (tag != DCM_PixelData || length == DCM_UndefinedLength || length < layout.bytes() ||
      headerBytes > place.elementHeader.size() || valueStart + layout.bytes() > fileBytes) {
    return std::nullopt;
  }
  std::memcpy(place.elementHeader.data(), bytes.data() + elementStart, headerBytes);
  return place;
}

// The image of a file read whole from stream (read: how the reading ended).
Image imageOfRead(const std::string& path, DcmFileFormat& file, const DicomMemoryStream& stream,
                  const OFCondition& read, const ReadRules& rules) {
  checkRead(path, stream, read);
  if (read.bad() || file.getDataset() == nullptr) refuseRead(read, path);
  return imageOf(path, *file.getDataset(), Attributes(file.getDataset()), rules, true);
}

// The image of the first bytes of a file of fileBytes, read from stream up
// to the pixel data (read: how the reading ended).
std::optional<Image> headerOfRead(const std::string& path, DcmFileFormat& file, DicomMemoryStream& stream,
                                  const OFCondition& read, std::string_view bytes, std::size_t fileBytes,
                                  const ReadRules& rules) {
  checkRead(path, stream, read);
  // Stopped before the pixel data with bytes left: the header is all there.
  // Bytes that end first leave it open, unless they are the whole file.
  const bool wholeFile = bytes.size() >= fileBytes;
  const bool stoppedAtPixels = read.good() && !stream.eos();
  if (!stoppedAtPixels && !wholeFile) return std::nullopt;
  if (read.bad() || file.getDataset() == nullptr) return std::nullopt;
  const auto headerEnd = static_cast<std::size_t>(stream.tell());
  const Attributes top(file.getDataset());
  if (!stoppedAtPixels) return imageOf(path, *file.getDataset(), top, rules, false);
  Image image = imageOf(path, *file.getDataset(), top, rules, false, fileBytes > headerEnd ? fileBytes - headerEnd : 0);
  image.pixelPlace = pixelPlaceOf(*file.getDataset(), top, bytes, headerEnd, fileBytes);
  return image;
}

// Whether a file read with its stream refusing to inflate (as files are
// read first, so that a deflated data set is inflated only within the limits
// of readDeflated) may be one whose data set deflatedDataSetStart finds: the
// toolkit asked for the inflater, or the meta information the toolkit read
// (as deflatedDataSetStart reads it) names a deflated syntax. Such a file is
// read again from the start, its meta information first.
bool mayBeDeflated(DcmFileFormat& file, const DicomMemoryStream& stream) {
  if (stream.compressionRefused()) return true;
  DcmMetaInfo* meta = file.getMetaInfo();
  // The reading may have ended anywhere, leaving an element whose value is
  // still to be read: a UID is at most 64 characters, and a longer one is
  // not loaded (it could declare gigabytes).
  DcmElement* element = nullptr;
  OFString uid;
  return meta != nullptr && meta->findAndGetElement(DCM_TransferSyntaxUID, element).good() && element != nullptr &&
         element->getLengthField() <= 64 && element->getOFString(uid, 0).good() &&
         DcmXfer(uid.c_str()).getStreamCompression() == ESC_zlib;
}

// readDicom for a file that may be deflated.
Image readPossiblyDeflated(const std::string& path, std::string_view bytes, const ReadRules& rules) {
  DcmFileFormat file;
  // The inflated bytes of a deflated file: the data set read from them
  // refers to them until it goes.
  std::vector<char> inflated;
  if (const auto start = deflatedDataSetStart(bytes)) {
    readDeflated(path, bytes, *start, *file.getDataset(), inflated);
    return imageOf(path, *file.getDataset(), Attributes(file.getDataset()), rules, true);
  }
  DicomMemoryStream stream(bytes);
  file.transferInit();
  const OFCondition read = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  file.transferEnd();
  return imageOfRead(path, file, stream, read, rules);
}

// readDicomHeader for a file that may be deflated.
std::optional<Image> readHeaderPossiblyDeflated(const std::string& path, std::string_view bytes, std::size_t fileBytes,
                                                const ReadRules& rules) {
  const bool wholeFile = bytes.size() >= fileBytes;
  if (deflatedDataSetStart(bytes)) {
    // The header is inflated with the rest, within the same limits.
    if (!wholeFile) return std::nullopt;
    DcmFileFormat file;
    std::vector<char> inflated;
    readDeflated(path, bytes, *deflatedDataSetStart(bytes), *file.getDataset(), inflated);
    return imageOf(path, *file.getDataset(), Attributes(file.getDataset()), rules, false);
  }
  DicomMemoryStream stream(bytes);
  DcmFileFormat file;
  file.transferInit();
  const OFCondition read = file.readUntilTag(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength, DCM_PixelData);
  file.transferEnd();
  return headerOfRead(path, file, stream, read, bytes, fileBytes, rules);
}

}  // namespace

Image readDicom(const std::string& path, std::string_view bytes, const ReadRules& rules) {
  prepareDicomToolkit();
  DcmFileFormat file;
  DicomMemoryStream stream(bytes);
  stream.refuseCompression();
  file.transferInit();
  const OFCondition read = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  file.transferEnd();
  if (mayBeDeflated(file, stream)) return readPossiblyDeflated(path, bytes, rules);
  return imageOfRead(path, file, stream, read, rules);
}

std::optional<Image> readDicomHeader(const std::string& path, std::string_view bytes, std::size_t fileBytes,
                                     const ReadRules& rules) {
  prepareDicomToolkit();
  DicomMemoryStream stream(bytes);
  stream.refuseCompression();
  DcmFileFormat file;
  file.transferInit();
  const OFCondition read = file.readUntilTag(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength, DCM_PixelData);
  file.transferEnd();
  if (mayBeDeflated(file, stream)) return readHeaderPossiblyDeflated(path, bytes, fileBytes, rules);
  return headerOfRead(path, file, stream, read, bytes, fileBytes, rules);
}

void readDicomDataSet(const std::string& path, std::string_view bytes, DcmFileFormat& file,
                      std::vector<char>& inflated) {
  prepareDicomToolkit();
  if (const auto start = deflatedDataSetStart(bytes)) {
    // The meta information as it is, then the data set inflated within the
    // expansion the limits allow any compressed data.
    DicomMemoryStream metaStream(bytes);
    file.getMetaInfo()->transferInit();
    const OFCondition metaRead = file.getMetaInfo()->read(metaStream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
    file.getMetaInfo()->transferEnd();
    if (metaRead.bad()) refuseRead(metaRead, path);
    const std::string_view compressed = bytes.substr(*start);
    const std::size_t most = limits::expansionAllowance(compressed.size());
    Inflater inflater(compressed);
    inflater.inflateTo(most + 1);
    if (inflater.bytes().size() > most) {
      throw ImageError(path, Refusal::BeyondLimits, snr::messages::expandsBeyond(compressed.size(), most + 1, most));
    }
    inflated.assign(inflater.bytes().begin(), inflater.bytes().end());
    DicomMemoryStream stream(std::string_view(inflated.data(), inflated.size()));
    DcmDataset& dataSet = *file.getDataset();
    dataSet.transferInit();
    const OFCondition read = dataSet.read(stream, EXS_LittleEndianExplicit, EGL_noChange, DCM_MaxReadLength);
    dataSet.transferEnd();
    checkRead(path, stream, read);
    if (read.bad()) refuseRead(read, path);
    return;
  }
  DicomMemoryStream stream(bytes);
  stream.refuseCompression();
  file.transferInit();
  const OFCondition read = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  file.transferEnd();
  checkRead(path, stream, read);
  if (stream.compressionRefused()) throw ImageError(path, Refusal::NotDicomReadable);
  if (read.bad() || file.getDataset() == nullptr) refuseRead(read, path);
}

}  // namespace input
