// SPDX-License-Identifier: Apache-2.0
#include "dicom_acquisition.h"

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "element_index.h"
#include "header_text.h"

namespace input {

namespace {

std::string trimmed(std::string text) {
  const auto padding = [](char ch) { return ch == ' ' || ch == '\0'; };
  while (!text.empty() && padding(text.back())) text.pop_back();
  const auto first = std::find_if_not(text.begin(), text.end(), padding);
  return std::string(first, text.end());
}

// An element's value as text; one that is not text to the toolkit (a
// private element of an implicit VR file, read without its dictionary
// entry) as its bytes.
std::string textOf(DcmElement* element) {
  if (element == nullptr) return {};
  const DcmEVR vr = element->ident();
  if (vr == EVR_UN || vr == EVR_UNKNOWN || vr == EVR_UNKNOWN2B || vr == EVR_OB || vr == EVR_ox) {
    Uint8* bytes = nullptr;
    if (element->getUint8Array(bytes).bad() || bytes == nullptr) return {};
    return trimmed(std::string(reinterpret_cast<const char*>(bytes), element->getLength()));
  }
  OFString value;
  if (element->getOFStringArray(value).bad()) return {};
  return trimmed(std::string(value.c_str(), value.length()));
}

std::string textOf(DcmItem* item, const DcmTagKey& tag) {
  if (item == nullptr) return {};
  DcmElement* element = nullptr;
  if (item->findAndGetElement(tag, element).bad()) return {};
  return textOf(element);
}

std::string textOf(const ElementIndex& item, const DcmTagKey& tag) { return textOf(item.find(tag)); }

// The first value of a decimal text (DS, IS), independent of the locale.
std::optional<double> firstNumber(const std::string& text) {
  const std::string value = trimmed(text.substr(0, text.find('\\')));
  const char* first = value.data();
  const char* last = first + value.size();
  if (first < last && *first == '+') ++first;
  double number = 0.0;
  const auto [end, error] = std::from_chars(first, last, number);
  if (first == last || error != std::errc() || end != last || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::vector<std::optional<double>> numbers(const std::string& text) {
  std::vector<std::optional<double>> values;
  std::size_t start = 0;
  while (!text.empty()) {
    const std::size_t backslash = text.find('\\', start);
    values.push_back(firstNumber(text.substr(start, backslash - start)));
    if (backslash == std::string::npos) break;
    start = backslash + 1;
  }
  return values;
}

DcmItem* itemOf(DcmItem* item, const DcmTagKey& sequence, long index = 0) {
  DcmItem* found = nullptr;
  if (item == nullptr || item->findAndGetSequenceItem(sequence, found, index).bad()) return nullptr;
  return found;
}

// The functional group macro of the first frame, else the shared one.
struct Groups {
  DcmItem* perFrame = nullptr;
  DcmItem* shared = nullptr;

  DcmItem* group(const DcmTagKey& macro) const {
    if (DcmItem* found = itemOf(perFrame, macro)) return found;
    return itemOf(shared, macro);
  }
  // The attribute in the macro, else in the data set itself.
  std::string text(const ElementIndex& top, const DcmTagKey& macro, const DcmTagKey& tag) const {
    std::string value = textOf(group(macro), tag);
    return value.empty() ? textOf(top, tag) : value;
  }
};

// A private element's text (privateElement).
std::string privateText(const ElementIndex& top, Uint16 group, const char* creator, Uint16 offset) {
  return textOf(top.privateElement(group, creator, static_cast<std::uint8_t>(offset)));
}

// Siemens' acceleration mode text, "p2" (GRAPPA, "g2", and SENSE, "s2",
// alike): the factor after the letter.
std::optional<double> siemensParallelFactor(const std::string& mode) {
  if (mode.size() < 2 || std::string("pgsPGS").find(mode[0]) == std::string::npos) return std::nullopt;
  const std::string rest = mode.substr(1, mode.find(' ') == std::string::npos ? std::string::npos : mode.find(' ') - 1);
  const auto factor = firstNumber(rest);
  if (!factor || !(*factor >= 1)) return std::nullopt;
  return factor;
}

std::optional<double> positive(std::optional<double> value) { return value && *value > 0 ? value : std::nullopt; }

}  // namespace

void readAcquisition(const ElementIndex& dataSet, Image& image) {
  Identity& identity = image.identity;
  Acquisition& a = identity.acquisition;
  const Groups groups{dataSet.sequenceItem(DCM_PerFrameFunctionalGroupsSequence),
                      dataSet.sequenceItem(DCM_SharedFunctionalGroupsSequence)};
  // A decoder of the header's text only for a file that has text to decode.
  std::optional<HeaderText> header;
  const auto decoded = [&](const std::string& stored) {
    if (stored.empty()) return stored;
    if (!header) header.emplace(textOf(dataSet, DCM_SpecificCharacterSet));
    return header->decoded(stored);
  };

  identity.serialNumber = decoded(textOf(dataSet, DCM_DeviceSerialNumber));
  // The standard element first; Siemens keeps the coil in its private
  // header; an enhanced file names it in its receive coil macro, or its
  // elements in the multi-coil definition.
  if (textOf(dataSet, DCM_ReceiveCoilName).empty()) {
    std::string coil = privateText(dataSet, 0x0051, "SIEMENS MR HEADER", 0x0F);
    DcmItem* receive = groups.group(DCM_MRReceiveCoilSequence);
    if (coil.empty()) coil = textOf(receive, DCM_ReceiveCoilName);
    if (coil.empty()) {
      for (long k = 0; DcmItem* element = itemOf(receive, DCM_MultiCoilDefinitionSequence, k); ++k) {
        const std::string name = textOf(element, DCM_MultiCoilElementName);
        if (!name.empty() && textOf(element, DCM_MultiCoilElementUsed) != "NO")
          coil += (coil.empty() ? "" : "+") + name;
      }
    }
    if (!coil.empty()) identity.coil = decoded(coil);
  }

  const auto number = [&](const DcmTagKey& macro, const DcmTagKey& tag) {
    return firstNumber(groups.text(dataSet, macro, tag));
  };
  a.repetitionTimeMs = positive(number(DCM_MRTimingAndRelatedParametersSequence, DCM_RepetitionTime));
  a.echoTimeMs = number(DCM_MREchoSequence, DCM_EffectiveEchoTime);
  if (!a.echoTimeMs) a.echoTimeMs = firstNumber(textOf(dataSet, DCM_EchoTime));
  if (a.echoTimeMs && !(*a.echoTimeMs >= 0)) a.echoTimeMs.reset();
  a.flipAngleDeg = number(DCM_MRTimingAndRelatedParametersSequence, DCM_FlipAngle);
  // An enhanced file gives it in its MR Imaging Modifier macro.
  a.pixelBandwidthHzPerPixel = positive(firstNumber(textOf(dataSet, DCM_PixelBandwidth)));
  if (!a.pixelBandwidthHzPerPixel)
    a.pixelBandwidthHzPerPixel = positive(number(DCM_MRImagingModifierSequence, DCM_PixelBandwidth));
  a.averages = positive(number(DCM_MRAveragesSequence, DCM_NumberOfAverages));
  a.sliceThicknessMm = positive(number(DCM_PixelMeasuresSequence, DCM_SliceThickness));
  a.parallelFactor = positive(number(DCM_MRModifierSequence, DCM_ParallelReductionFactorInPlane));
  if (!a.parallelFactor)
    a.parallelFactor = siemensParallelFactor(privateText(dataSet, 0x0051, "SIEMENS MR HEADER", 0x11));

  const std::vector<std::optional<double>> spacing =
      numbers(groups.text(dataSet, DCM_PixelMeasuresSequence, DCM_PixelSpacing));
  if (spacing.size() == 2 && spacing[0] > 0 && spacing[1] > 0) {
    a.fovRowsMm = image.rows * *spacing[0];
    a.fovColumnsMm = image.columns * *spacing[1];
  }

  a.phaseEncodingDirection = groups.text(dataSet, DCM_MRFOVGeometrySequence, DCM_InPlanePhaseEncodingDirection);
  if (a.phaseEncodingDirection != "ROW" && a.phaseEncodingDirection != "COL") a.phaseEncodingDirection.clear();
  // frequency rows \ frequency columns \ phase rows \ phase columns, two of
  // them zero.
  const std::vector<std::optional<double>> matrix = numbers(textOf(dataSet, DCM_AcquisitionMatrix));
  std::optional<double> phaseSteps;
  if (matrix.size() == 4 && std::all_of(matrix.begin(), matrix.end(), [](const auto& v) { return v && *v >= 0; })) {
    const double rows = std::max(*matrix[0], *matrix[2]);
    const double columns = std::max(*matrix[1], *matrix[3]);
    if (rows > 0 && columns > 0) {
      a.acquisitionRows = static_cast<int>(rows);
      a.acquisitionColumns = static_cast<int>(columns);
    }
    phaseSteps = positive(std::max(*matrix[2], *matrix[3]));
  } else if (DcmItem* geometry = groups.group(DCM_MRFOVGeometrySequence)) {
    const auto frequency = positive(firstNumber(textOf(geometry, DCM_MRAcquisitionFrequencyEncodingSteps)));
    phaseSteps = positive(firstNumber(textOf(geometry, DCM_MRAcquisitionPhaseEncodingStepsInPlane)));
    if (frequency && phaseSteps && !a.phaseEncodingDirection.empty()) {
      // As the Acquisition Matrix puts them: phase rows for ROW.
      const bool phaseInRows = a.phaseEncodingDirection == "ROW";
      a.acquisitionRows = static_cast<int>(phaseInRows ? *phaseSteps : *frequency);
      a.acquisitionColumns = static_cast<int>(phaseInRows ? *frequency : *phaseSteps);
    }
  }
  a.phaseEncodingSteps = positive(firstNumber(textOf(dataSet, DCM_NumberOfPhaseEncodingSteps)));
  if (!a.phaseEncodingSteps) a.phaseEncodingSteps = phaseSteps;
}

}  // namespace input
