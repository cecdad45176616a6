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
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/oflog.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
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
#include "dictionary.h"
#include "element_index.h"
#include "header_text.h"
#include "image_error.h"
#include "library_output.h"
#include "limits.h"
#include "pixel_place.h"
#include "sample_conversion.h"

namespace input {

namespace {

// The toolkit's log says nothing: every failure is reported by us. Its
// dictionary is the small one (dictionary.h).
void prepareToolkit() {
  static const bool prepared = [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    prepareDictionary();
    return true;
  }();
  (void)prepared;
}

// The toolkit's RLE decoder, part of libdcmdata, registered once, when the
// first RLE file is met; the JPEG and JPEG-LS decoders come with the codec
// module (codec_module.h), opened at the first such file: most runs read
// none.
void prepareRleDecoder() {
  static const bool prepared = [] {
    DcmRLEDecoderRegistration::registerCodecs();
    return true;
  }();
  (void)prepared;
}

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
    const std::string value = text(tag);
    if (value.empty()) return std::nullopt;
    // Exactly count values, each a number.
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
      prepareRleDecoder();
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

std::optional<PlaneGeometry> planeOf(const FrameAttributes& frame) {
  const std::optional<Attributes> orientationGroup = frame.group(DCM_PlaneOrientationSequence);
  const Attributes& orientationSource = orientationGroup ? *orientationGroup : frame.top;
  const auto orientation = orientationSource.numbers(DCM_ImageOrientationPatient, 6);
  if (!orientation) return std::nullopt;
  PlaneGeometry plane;
  plane.rowDirection = {(*orientation)[0], (*orientation)[1], (*orientation)[2]};
  plane.columnDirection = {(*orientation)[3], (*orientation)[4], (*orientation)[5]};
  for (Vec3* direction : {&plane.rowDirection, &plane.columnDirection}) {
    const double length = std::hypot((*direction)[0], (*direction)[1], (*direction)[2]);
    if (!(length > 0.0)) return std::nullopt;
    for (double& component : *direction) component /= length;
  }
  const std::optional<Attributes> measures = frame.group(DCM_PixelMeasuresSequence);
  const Attributes& spacingSource = measures ? *measures : frame.top;
  if (const auto spacing = spacingSource.numbers(DCM_PixelSpacing, 2);
      spacing && (*spacing)[0] > 0 && (*spacing)[1] > 0) {
    plane.rowSpacing = (*spacing)[0];
    plane.columnSpacing = (*spacing)[1];
  }
  return plane;
}

std::optional<Vec3> positionOf(const FrameAttributes& frame) {
  const std::optional<Attributes> positionGroup = frame.group(DCM_PlanePositionSequence);
  const Attributes& source = positionGroup ? *positionGroup : frame.top;
  const auto position = source.numbers(DCM_ImagePositionPatient, 3);
  if (!position) return std::nullopt;
  return Vec3{(*position)[0], (*position)[1], (*position)[2]};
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
        &identity.protocolName, &identity.imageType}) {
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
  Image image;
  image.path = path;
  image.format = Format::Dicom;
  image.rows = layout.rows;
  image.columns = layout.columns;
  std::vector<Rescale> rescales;
  for (int k = 0; k < layout.frames; ++k) {
    const auto index = static_cast<std::size_t>(k);
    const FrameAttributes frame{
        index < perFrameItems ? top.item(DCM_PerFrameFunctionalGroupsSequence, index) : std::nullopt, shared, top};
    rescales.push_back(rescaleOf(path, frame));
    Frame info;
    // Without functional groups, a file of several frames gives the position
    // of its first frame only.
    if (k == 0 || index < perFrameItems) info.position = positionOf(frame);
    info.order = orderOf(frame, path, k);
    image.frames.push_back(info);
    if (k == 0) {
      image.plane = planeOf(frame);
      const std::optional<Attributes> measures = frame.group(DCM_PixelMeasuresSequence);
      const Attributes& source = measures ? *measures : top;
      image.sliceThickness = source.number(DCM_SliceThickness).value_or(0.0);
      image.sliceSpacing = source.number(DCM_SpacingBetweenSlices).value_or(0.0);
    }
  }
  if (withPixels) image.values = pixelValues(path, *dataSet, syntax, layout, rescales);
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
// uncompressed, little endian, one frame. Nothing for any other file.
std::optional<PixelPlace> pixelPlaceOf(DcmDataset& dataSet, const Attributes& top, std::string_view bytes,
                                       std::size_t headerEnd, std::size_t fileBytes) {
  if constexpr (std::endian::native != std::endian::little) return std::nullopt;
  const DcmXfer syntax(dataSet.getOriginalXfer());
  if (syntax.isEncapsulated() || syntax.getByteOrder() != EBO_LittleEndian ||
      syntax.getStreamCompression() != ESC_none) {
    return std::nullopt;
  }
  if (top.has(DCM_PerFrameFunctionalGroupsSequence)) return std::nullopt;
  const PixelLayout layout = pixelLayout({}, top);
  if (layout.frames != 1) return std::nullopt;
  const FrameAttributes frame{std::nullopt, top.item(DCM_SharedFunctionalGroupsSequence), top};
  Rescale rescale;
  try {
    rescale = rescaleOf({}, frame);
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
  place.valueBytes = layout.bytes();
  place.planeCells = layout.planeCells();
  place.layout = storedLayoutOf(layout);
  place.rescale = rescale;
  if (tag != DCM_PixelData || length == DCM_UndefinedLength || length < place.valueBytes ||
      headerBytes > place.elementHeader.size() || valueStart + place.valueBytes > fileBytes) {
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
  OFString uid;
  return meta != nullptr && meta->findAndGetOFString(DCM_TransferSyntaxUID, uid).good() &&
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
  prepareToolkit();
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
  prepareToolkit();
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
  prepareToolkit();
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
