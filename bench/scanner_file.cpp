// SPDX-License-Identifier: Apache-2.0
#include "scanner_file.h"

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "input/dicom_toolkit.h"

namespace bench {

namespace {

// Turns the toolkit's returned status into an exception, so a step that fails ends the call
// instead of leaving an element silently absent. The toolkit's own text for the failure closes the
// message.
void check(const OFCondition& condition, const std::string& what) {
  if (condition.bad()) throw std::runtime_error("writeScannerFile: " + what + ": " + condition.text());
}

// The element's type comes from the tag itself: looked up in the toolkit's dictionary for a
// standard tag, given by the caller for a private one. An element already in the item under this
// tag is replaced.
void put(DcmItem& item, DcmTag tag, const std::string& value) {
  check(item.putAndInsertString(tag, value.c_str()), std::string("cannot set ") + tag.getTagName());
}

// The item number -2 asks the toolkit to append a fresh item, creating the sequence if the parent
// has none yet. The item belongs to the parent, so the reference is valid no longer than the
// parent is.
DcmItem& newItem(DcmItem& parent, const DcmTagKey& sequence) {
  DcmItem* item = nullptr;
  check(parent.findOrCreateSequenceItem(sequence, item, -2), "cannot add a sequence item");
  return *item;
}

std::string decimals(const double* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char one[32];
    std::snprintf(one, sizeof one, "%.6g", values[i]);
    text += (i > 0 ? "\\" : "") + std::string(one);
  }
  return text;
}

// The header of an MR image as a scanner of the last decade writes it: the
// usual modules, the acquisition's parameters, a private block of a vendor's
// short values and one of its large binary blobs.
void putHeader(DcmDataset& set, const ScannerImage& image) {
  // The rows need no particular order, since the data set keeps its elements sorted by tag. The
  // slice location can be the position's third coordinate because the fixed orientation, rows
  // along x and columns along y, has its normal along z.
  const std::pair<DcmTagKey, std::string> texts[] = {
      {DCM_SpecificCharacterSet, "ISO_IR 100"},
      {DCM_ImageType, "ORIGINAL\\PRIMARY\\M\\ND\\NORM"},
      {DCM_InstanceCreationDate, "20261201"},
      {DCM_InstanceCreationTime, "120102.123000"},
      {DCM_SOPClassUID, UID_MRImageStorage},
      {DCM_StudyDate, "20261201"},
      {DCM_SeriesDate, "20261201"},
      {DCM_AcquisitionDate, "20261201"},
      {DCM_ContentDate, "20261201"},
      {DCM_StudyTime, "115500.000000"},
      {DCM_SeriesTime, "120000.000000"},
      {DCM_AcquisitionTime, image.acquisitionTime},
      {DCM_ContentTime, image.acquisitionTime},
      {DCM_AccessionNumber, "A0001"},
      {DCM_Modality, "MR"},
      {DCM_Manufacturer, "Bench Medical"},
      {DCM_InstitutionName, "Bench Hospital"},
      {DCM_InstitutionAddress, "1 Test Street, Testville"},
      {DCM_ReferringPhysicianName, ""},
      {DCM_StationName, "MRC12345"},
      {DCM_StudyDescription, "QA^Phantom"},
      {DCM_SeriesDescription, "gre_snr_qa"},
      {DCM_InstitutionalDepartmentName, "Radiology"},
      {DCM_OperatorsName, "Tech^One"},
      {DCM_ManufacturerModelName, "Bench 3T"},
      {DCM_PatientName, "QA^Phantom"},
      {DCM_PatientID, "QA0001"},
      {DCM_PatientBirthDate, "20000101"},
      {DCM_PatientSex, "O"},
      {DCM_PatientAge, "026Y"},
      {DCM_PatientSize, "1.7"},
      {DCM_PatientWeight, "70"},
      {DCM_BodyPartExamined, "HEAD"},
      {DCM_ScanningSequence, "GR"},
      {DCM_SequenceVariant, "SP"},
      {DCM_ScanOptions, "PFP"},
      {DCM_MRAcquisitionType, "2D"},
      {DCM_SequenceName, "*fl2d1"},
      {DCM_AngioFlag, "N"},
      {DCM_SliceThickness, "5"},
      {DCM_RepetitionTime, "100"},
      {DCM_EchoTime, "4.92"},
      {DCM_NumberOfAverages, "1"},
      {DCM_ImagingFrequency, "123.2"},
      {DCM_ImagedNucleus, "1H"},
      {DCM_EchoNumbers, "1"},
      {DCM_MagneticFieldStrength, "3"},
      {DCM_SpacingBetweenSlices, "5"},
      {DCM_NumberOfPhaseEncodingSteps, "256"},
      {DCM_EchoTrainLength, "1"},
      {DCM_PercentSampling, "100"},
      {DCM_PercentPhaseFieldOfView, "100"},
      {DCM_PixelBandwidth, "260"},
      {DCM_DeviceSerialNumber, "12345"},
      {DCM_SoftwareVersions, "bench 1.0"},
      {DCM_ProtocolName, "gre_snr_qa"},
      {DCM_TransmitCoilName, "Body"},
      {DCM_AcquisitionMatrix, "0\\256\\256\\0"},
      {DCM_InPlanePhaseEncodingDirection, "ROW"},
      {DCM_FlipAngle, "25"},
      {DCM_VariableFlipAngleFlag, "N"},
      {DCM_SAR, "0.05"},
      {DCM_dBdt, "0"},
      {DCM_PatientPosition, "HFS"},
      {DCM_StudyInstanceUID, image.studyUid},
      {DCM_SeriesInstanceUID, image.seriesUid},
      {DCM_StudyID, "1"},
      {DCM_SeriesNumber, std::to_string(image.seriesNumber)},
      {DCM_AcquisitionNumber, std::to_string(image.acquisitionNumber)},
      {DCM_InstanceNumber, std::to_string(image.instanceNumber)},
      {DCM_ImagePositionPatient, decimals(image.position.data(), 3)},
      {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"},
      {DCM_FrameOfReferenceUID, image.studyUid + ".9"},
      {DCM_PositionReferenceIndicator, ""},
      {DCM_SliceLocation, decimals(&image.position[2], 1)},
      {DCM_PhotometricInterpretation, "MONOCHROME2"},
      {DCM_PixelSpacing, "0.9375\\0.9375"},
      {DCM_WindowCenter, "600"},
      {DCM_WindowWidth, "1200"},
      {DCM_WindowCenterWidthExplanation, "Algo1"},
      {DCM_RequestedProcedureDescription, "QA Phantom"},
      {DCM_PerformedProcedureStepStartDate, "20261201"},
      {DCM_PerformedProcedureStepStartTime, "115500.000000"},
      {DCM_PerformedProcedureStepID, "PPS1"},
      {DCM_PerformedProcedureStepDescription, "QA Phantom"},
      {DCM_ReceiveCoilName, "Head_32"},
  };
  // Building a DcmTag from the bare key looks up the element's type, so the full dictionary must
  // be in place before this loop runs.
  for (const auto& [tag, value] : texts) put(set, DcmTag(tag), value);
  put(set, DcmTag(DCM_SOPInstanceUID), image.seriesUid + "." + std::to_string(image.instanceNumber));
  check(set.putAndInsertUint16(DCM_SamplesPerPixel, 1), "samples per pixel");
  // Rows and columns are 16-bit in the file; a value above 65535 would be cut down by the cast.
  check(set.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.rows)), "rows");
  check(set.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.columns)), "columns");
  check(set.putAndInsertUint16(DCM_BitsAllocated, 16), "bits allocated");
  // Twelve stored bits with the highest at 11 sit at the low end of the 16-bit word, and unsigned
  // they span 0 to 4095, the largest value declared below. The samples themselves are not checked
  // against this range.
  check(set.putAndInsertUint16(DCM_BitsStored, 12), "bits stored");
  check(set.putAndInsertUint16(DCM_HighBit, 11), "high bit");
  check(set.putAndInsertUint16(DCM_PixelRepresentation, 0), "pixel representation");
  check(set.putAndInsertUint16(DCM_SmallestImagePixelValue, 0), "smallest");
  check(set.putAndInsertUint16(DCM_LargestImagePixelValue, 4095), "largest");
  // A single-frame image goes without this element, as plain MR images do.
  if (image.frames > 1) put(set, DcmTag(DCM_NumberOfFrames), std::to_string(image.frames));

  // The images this one was planned on.
  for (int k = 0; k < 3; ++k) {
    // Each pass appends another item to the same sequence, which ends with three items of two
    // elements each.
    DcmItem& item = newItem(set, DCM_ReferencedImageSequence);
    put(item, DcmTag(DCM_ReferencedSOPClassUID), UID_MRImageStorage);
    put(item, DcmTag(DCM_ReferencedSOPInstanceUID), image.studyUid + ".7." + std::to_string(k + 1));
  }

  // A vendor's private block of short values...
  put(set, DcmTag(0x0019, 0x0010, EVR_LO), "BENCH MR HEADER");
  // Elements 0x1008 to 0x1017 lie in the block 0x1000 to 0x10FF that the creator element 0x0010
  // reserves. The text is cut to eight characters: k = 15 gives 48.75, printed as "48.750000" and
  // kept as "48.75000".
  for (Uint16 k = 0; k < 16; ++k) {
    put(set, DcmTag(0x0019, static_cast<Uint16>(0x1008 + k), EVR_DS), std::to_string(k * 3.25).substr(0, 8));
  }
  // These start at 0x1020, clear of the sixteen elements above, which end at 0x1017.
  for (Uint16 k = 0; k < 4; ++k) {
    put(set, DcmTag(0x0019, static_cast<Uint16>(0x1020 + k), EVR_SH), "PARAM" + std::to_string(k));
  }
  // ...and one of its binary blobs, as most of the header's bytes.
  put(set, DcmTag(0x0029, 0x0010, EVR_LO), "BENCH CSA HEADER");
  // The second creator reserves 0x1100 to 0x11FF of this group, the block that element 0x1130
  // below belongs to.
  put(set, DcmTag(0x0029, 0x0011, EVR_LO), "BENCH MEDCOM HEADER");
  std::vector<Uint8> blob(7800);
  // A fixed pattern, so that repeated runs write the same bytes: 11, 48, 85 and so on. As 37 is
  // odd, all 256 byte values occur before the pattern repeats.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<Uint8>((i * 37 + 11) & 0xFF);
  check(set.putAndInsertUint8Array(DcmTag(0x0029, 0x1010, EVR_OB), blob.data(), blob.size()), "private blob");
  check(set.putAndInsertUint8Array(DcmTag(0x0029, 0x1020, EVR_OB), blob.data(), 2500), "private blob");
  put(set, DcmTag(0x0029, 0x1008, EVR_CS), "IMAGE NUM 4");
  put(set, DcmTag(0x0029, 0x1018, EVR_CS), "MR");
  put(set, DcmTag(0x0029, 0x1130, EVR_LO), "BENCH PRIVATE");
  put(set, DcmTag(0x0051, 0x0010, EVR_LO), "BENCH MR HEADER");
  for (Uint16 k = 0; k < 2; ++k) {
    put(set, DcmTag(0x0051, static_cast<Uint16>(0x1008 + k), EVR_LO), "Value" + std::to_string(k));
  }
}

// A sequence counts as one element plus those inside its items, at any depth; the items themselves
// are not counted. The referenced images above thus add 1 + 3 * 2 = 7.
int countElements(DcmItem& item) {
  int count = 0;
  for (unsigned long k = 0; k < item.card(); ++k) {
    DcmElement* element = item.getElement(k);
    ++count;
    if (element->ident() == EVR_SQ) {
      // The type test just made is what allows this cast.
      auto* sequence = static_cast<DcmSequenceOfItems*>(element);
      for (unsigned long i = 0; i < sequence->card(); ++i) count += countElements(*sequence->getItem(i));
    }
  }
  return count;
}

}  // namespace

// The sample count must match the shape exactly, all frames together: 256 x 256 with 20 frames
// needs 1310720. It is checked before anything is built or written, and the factors are widened
// first so that the product is not formed in int.
void writeScannerFile(const std::string& path, const ScannerImage& image) {
  if (image.samples.size() != static_cast<std::size_t>(image.rows) * static_cast<std::size_t>(image.columns) *
                                  static_cast<std::size_t>(image.frames)) {
    throw std::runtime_error("writeScannerFile: wrong number of samples for " + path);
  }
  input::useFullDictionary();  // the reader's small dictionary lacks elements written here
  DcmFileFormat file;
  DcmDataset& set = *file.getDataset();
  putHeader(set, image);
  // The length is passed in 16-bit words, not in bytes.
  check(set.putAndInsertUint16Array(DCM_PixelData, image.samples.data(),
                                    static_cast<unsigned long>(image.samples.size())),
        "pixel data");
  check(file.saveFile(path.c_str(), EXS_LittleEndianExplicit), "cannot write " + path);
}

// Measures a file by loading it and asking the toolkit for encoded lengths, so any file with pixel
// data will do, not just one written here.
HeaderSize headerSizeOf(const std::string& path) {
  DcmFileFormat file;
  check(file.loadFile(path.c_str()), "cannot read " + path);
  HeaderSize size;
  // The meta information's elements are included. Taking one off presumes that pixel data is
  // present; the lookup below throws if it is not, before the count can be returned.
  size.elements = countElements(*file.getMetaInfo()) + countElements(*file.getDataset()) - 1;  // not the pixel data
  DcmElement* pixels = nullptr;
  check(file.getDataset()->findAndGetElement(DCM_PixelData, pixels), "no pixel data in " + path);
  // The 128 bytes of preamble and the 4 of the "DICM" mark are added. The pixel element is taken
  // off whole, with its tag and length field as well as its samples.
  size.bytes = static_cast<long>(file.calcElementLength(EXS_LittleEndianExplicit, EET_ExplicitLength)) + 128 + 4 -
               static_cast<long>(pixels->calcElementLength(EXS_LittleEndianExplicit, EET_ExplicitLength));
  return size;
}

}  // namespace bench
