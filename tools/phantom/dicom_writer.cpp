// SPDX-License-Identifier: Apache-2.0
#include "dicom_writer.h"

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "input/dicom_toolkit.h"

namespace phantom {

namespace {

// Ten significant digits keep the text within the 16 characters DICOM allows for a decimal string
// while the exponent has two digits: "-1.234567891e-05" is exactly 16 long. Trailing zeros go, so
// 5.0 becomes "5" and 0.9375 stays "0.9375".
std::string decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Joins the values with a backslash, DICOM's separator between the values of one element: a pixel
// spacing gives "0.9375\0.9375". values must hold at least count numbers; a count of 0 gives an
// empty string.
std::string decimals(const double* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i > 0 ? "\\" : "") + decimal(values[i]);
  return text;
}

// Turns the toolkit's status result into an exception, so that a failed step ends writeDicom
// instead of leaving an element out unnoticed.
void check(const OFCondition& condition, const std::string& what) {
  if (condition.bad()) throw std::runtime_error("writeDicom: " + what + ": " + condition.text());
}

// The value representation and the name in the message both come from looking the tag up in the
// toolkit's dictionary, so that must be loaded before the first call.
void put(DcmItem& item, const DcmTagKey& tag, const std::string& value) {
  check(item.putAndInsertString(tag, value.c_str()), "cannot set " + std::string(DcmTag(tag).getTagName()));
}

// Creates the sequence in parent if it has none yet. The item belongs to parent, so the reference
// is good only as long as parent is.
DcmItem& newItem(DcmItem& parent, const DcmTagKey& sequence) {
  DcmItem* item = nullptr;
  // -2: a new item at the end of the sequence.
  check(parent.findOrCreateSequenceItem(sequence, item, -2), "cannot add a sequence item");
  return *item;
}

}  // namespace

// The toolkit fills the local buffer and returns a pointer to it; the returned string copies the
// text before the buffer goes.
std::string newUid() {
  char uid[100];
  return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
}

// Builds the whole dataset in memory, saves it, then patches the preamble into the saved file. An
// exception from the size check or from setting an element comes before path is touched; one about
// the preamble comes when the file is already there.
void writeDicom(const std::string& path, const DicomImage& image) {
  const std::size_t cells = static_cast<std::size_t>(image.rows) * static_cast<std::size_t>(image.columns) *
                            static_cast<std::size_t>(image.frames);
  // The pixel data is later read through a bare pointer for this many values, so a shorter vector
  // would be read past its end. A 256 x 256 image of one frame needs 65536 samples.
  if (image.samples.size() != cells) throw std::runtime_error("writeDicom: wrong number of samples for " + path);
  // The reader's small dictionary lacks elements written here.
  input::useFullDictionary();

  DcmFileFormat file;
  DcmDataset& set = *file.getDataset();
  put(set, DCM_SOPClassUID, image.enhanced ? UID_EnhancedMRImageStorage : UID_MRImageStorage);
  put(set, DCM_SOPInstanceUID, newUid());
  put(set, DCM_ImageType, "ORIGINAL\\PRIMARY\\M\\ND");
  put(set, DCM_StudyDate, image.acquisitionDate);
  put(set, DCM_AcquisitionDate, image.acquisitionDate);
  put(set, DCM_AcquisitionTime, image.acquisitionTime);
  put(set, DCM_Modality, "MR");
  put(set, DCM_Manufacturer, image.manufacturer);
  put(set, DCM_ManufacturerModelName, image.model);
  put(set, DCM_SeriesDescription, image.seriesDescription);
  put(set, DCM_PatientName, "Phantom");
  put(set, DCM_SequenceName, image.sequenceName);
  put(set, DCM_MagneticFieldStrength, "3");
  put(set, DCM_ReceiveCoilName, image.coil);
  const DicomImage::Protocol& protocol = image.protocol;
  // The tags are paired with pointers to image's strings, so nothing is copied. The first pair is
  // spelled out because the braces after it take their type from it.
  for (const auto& [tag, value] : {std::pair{DCM_DeviceSerialNumber, &image.serialNumber},
                                   {DCM_RepetitionTime, &protocol.repetitionTime},
                                   {DCM_EchoTime, &protocol.echoTime},
                                   {DCM_FlipAngle, &protocol.flipAngle},
                                   {DCM_PixelBandwidth, &protocol.pixelBandwidth},
                                   {DCM_NumberOfAverages, &protocol.averages},
                                   {DCM_AcquisitionMatrix, &protocol.acquisitionMatrix},
                                   {DCM_InPlanePhaseEncodingDirection, &protocol.phaseEncodingDirection},
                                   {DCM_NumberOfPhaseEncodingSteps, &protocol.phaseEncodingSteps},
                                   {DCM_ParallelReductionFactorInPlane, &protocol.parallelFactor}}) {
    if (!value->empty()) put(set, tag, *value);
  }
  // The same study for every file, so that series with different UIDs still belong together.
  put(set, DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1234");
  put(set, DCM_SeriesInstanceUID, image.seriesUid);
  put(set, DCM_SeriesNumber, std::to_string(image.seriesNumber));
  put(set, DCM_AcquisitionNumber, std::to_string(image.acquisitionNumber));
  put(set, DCM_InstanceNumber, std::to_string(image.instanceNumber));
  check(set.putAndInsertUint16(DCM_SamplesPerPixel, 1), "samples per pixel");
  put(set, DCM_PhotometricInterpretation, "MONOCHROME2");
  // An enhanced object states its number of frames even when it is 1; a classic image does so only
  // for several.
  if (image.frames > 1 || image.enhanced) put(set, DCM_NumberOfFrames, std::to_string(image.frames));
  check(set.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.rows)), "rows");
  check(set.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.columns)), "columns");
  check(set.putAndInsertUint16(DCM_BitsAllocated, 16), "bits allocated");
  check(set.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(image.bitsStored)), "bits stored");
  // Bits count from 0: 12 bits stored give high bit 11, 16 give 15.
  check(set.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(image.bitsStored - 1)), "high bit");
  check(set.putAndInsertUint16(DCM_PixelRepresentation, image.signedSamples ? 1 : 0), "pixel representation");

  const std::string orientation = decimals(image.orientation.data(), 6);
  const std::string spacing = decimals(image.pixelSpacing.data(), 2);
  // The same geometry goes to different places: an enhanced object keeps what its frames share in
  // one item and adds one item per frame, a classic image has everything at the top level.
  if (image.enhanced) {
    DcmItem& shared = newItem(set, DCM_SharedFunctionalGroupsSequence);
    put(newItem(shared, DCM_PlaneOrientationSequence), DCM_ImageOrientationPatient, orientation);
    DcmItem& measures = newItem(shared, DCM_PixelMeasuresSequence);
    put(measures, DCM_PixelSpacing, spacing);
    put(measures, DCM_SliceThickness, decimal(image.sliceThickness));
    // One of the two is enough to write both here, the missing one as its identity: an intercept
    // of -100 alone gets a slope of 1. The classic branch writes only what is given.
    if (image.rescaleSlope || image.rescaleIntercept) {
      DcmItem& transformation = newItem(shared, DCM_PixelValueTransformationSequence);
      put(transformation, DCM_RescaleSlope, decimal(image.rescaleSlope.value_or(1.0)));
      put(transformation, DCM_RescaleIntercept, decimal(image.rescaleIntercept.value_or(0.0)));
      put(transformation, DCM_RescaleType, "US");
    }
    for (int k = 0; k < image.frames; ++k) {
      DcmItem& frame = newItem(set, DCM_PerFrameFunctionalGroupsSequence);
      const auto index = static_cast<std::size_t>(k);
      // framePositions may be shorter than frames; the frames beyond its end take the image's
      // single position.
      const Point position = index < image.framePositions.size() ? image.framePositions[index] : image.position;
      put(newItem(frame, DCM_PlanePositionSequence), DCM_ImagePositionPatient, decimals(position.data(), 3));
      DcmItem& content = newItem(frame, DCM_FrameContentSequence);
      // The frame content item is added in any case; only the index depends on there being an
      // entry for this frame.
      if (index < image.frameTemporalIndexes.size()) {
        check(content.putAndInsertUint32(DCM_TemporalPositionIndex,
                                         static_cast<Uint32>(image.frameTemporalIndexes[index])),
              "temporal position index");
      }
    }
  } else {
    put(set, DCM_ImagePositionPatient, decimals(image.position.data(), 3));
    put(set, DCM_ImageOrientationPatient, orientation);
    put(set, DCM_PixelSpacing, spacing);
    put(set, DCM_SliceThickness, decimal(image.sliceThickness));
    if (image.rescaleIntercept) put(set, DCM_RescaleIntercept, decimal(*image.rescaleIntercept));
    if (image.rescaleSlope) put(set, DCM_RescaleSlope, decimal(*image.rescaleSlope));
  }

  // The cast keeps the bits: -1 is stored as 0xFFFF and reads as -1 again under pixel
  // representation 1. The length counts 16-bit values, not bytes.
  check(set.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(image.samples.data()),
                                    static_cast<unsigned long>(cells)),
        "pixel data");
  if (image.elementsAfterPixelData) {
    // The creator at element 0x0010 reserves the elements 0x1000 to 0x10FF of the group, where the
    // next one lies. Group 7FE1 sorts after the pixel data's 7FE0, and the tags name their
    // representation because private ones are not in the standard dictionary.
    check(set.putAndInsertString(DcmTag(0x7FE1, 0x0010, EVR_LO), "PHANTOM PRIVATE"), "private creator");
    const std::vector<Uint8> trailer(512, 0x5A);
    check(set.putAndInsertUint8Array(DcmTag(0x7FE1, 0x1010, EVR_OB), trailer.data(), trailer.size()), "private data");
  }

  check(file.saveFile(path.c_str(), EXS_LittleEndianExplicit), "cannot write " + path);
  if (!image.preamble.empty()) {
    if (image.preamble.size() != 128) throw std::runtime_error("writeDicom: a preamble has 128 bytes");
    // Opening for both reading and writing keeps the contents; writing alone would empty the file.
    // The 128 bytes replace the start of the file and end just before "DICM".
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.preamble.data()), 128);
    // Catches a failed open too, since writing to a stream that did not open leaves it in its
    // failed state.
    if (!out) throw std::runtime_error("writeDicom: cannot write the preamble of " + path);
  }
}

}  // namespace phantom
