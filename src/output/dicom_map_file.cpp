// SPDX-License-Identifier: Apache-2.0
#include "dicom_map_file.h"

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmfg/fgderimg.h>
#include <dcmtk/dcmfg/fgfracon.h>
#include <dcmtk/dcmfg/fgframeanatomy.h>
#include <dcmtk/dcmfg/fgparametricmapframetype.h>
#include <dcmtk/dcmfg/fgpixeltransform.h>
#include <dcmtk/dcmfg/fgpixmsr.h>
#include <dcmtk/dcmfg/fgplanor.h>
#include <dcmtk/dcmfg/fgplanpo.h>
#include <dcmtk/dcmfg/fgrealworldvaluemapping.h>
#include <dcmtk/dcmiod/modfloatingpointimagepixel.h>
#include <dcmtk/dcmpmap/dpmparametricmapiod.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "common/errors.h"
#include "common/messages.h"
#include "input/dicom_toolkit.h"

namespace output {

namespace {

// Everything that writes DICOM starts here: the toolkit's data dictionary
// must be the full one, which names every attribute the objects hold (the
// reader loads a small one).
void prepareDicomWriting() {
  // The entry points that use the toolkit (dicomRun, parametricMapBytes and secondaryCaptureBytes)
  // each call this before their first toolkit object, so none depends on another having run. The
  // switch to the full dictionary comes before the test, which would otherwise judge whichever
  // dictionary was there before.
  input::useFullDictionary();
  if (!dcmDataDict.isDictionaryLoaded()) {
    throw snr::Failure({}, snr::messages::dicomNotFormed("the DICOM data dictionary is not loaded"));
  }
}

// Toolkit calls report failure by a returned condition, which is easily ignored. Passing it
// through here turns a bad one into snr::Failure, with what naming the attribute or step in front
// of the toolkit's own text.
void check(const OFCondition& condition, const char* what) {
  if (condition.bad()) {
    throw snr::Failure({}, snr::messages::dicomNotFormed(std::string(what) + ": " + condition.text()));
  }
}

// Whether value is one that the VR of tag allows (one value).
bool validFor(const DcmTagKey& tag, const std::string& value) {
  // An empty value passes, since an attribute may be present without a value. A caller that needs
  // one must test for emptiness itself, as putReferencedSeries does for the SOP Instance UID.
  if (value.empty()) return true;
  // The files are UTF-8 (ISO_IR 192), which takes no code extensions: no
  // control character, ESC included, belongs in the short strings copied.
  for (const char ch : value) {
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there and count as a
    // control character, while as unsigned it is 195 and passes.
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
  }
  // The value goes into a throwaway item so that the toolkit makes an element of the VR its
  // dictionary gives for tag; prepareDicomWriting must therefore have run. The item owns the
  // element, which is gone when this function returns.
  DcmItem scratch;
  DcmElement* element = nullptr;
  if (scratch.putAndInsertString(tag, value.c_str()).bad() || scratch.findAndGetElement(tag, element).bad() ||
      element == nullptr) {
    return false;
  }
  // "1" asks for exactly one value, so a text with a backslash, which DICOM reads as two values,
  // is refused. OFTrue also accepts the older ACR-NEMA forms of dates and times.
  return element->checkValue("1", OFTrue).good();
}

std::string number(double value) {
  // Decimal strings (DS) hold at most 16 characters.
  char text[32];
  // Takes the most significant digits that still fit. For 1.0/3, 15 digits give
  // "0.333333333333333", 17 characters, so the loop goes on to 14 digits and stops at 16
  // characters. %g drops trailing zeros, so 1.0 comes out as "1" at the first try.
  for (int digits = 15; digits > 0; --digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::string(text).size() <= 16) break;
  }
  return text;
}

std::string localDate(std::time_t when, const char* format) {
  std::tm local{};
  localtime_r(&when, &local);
  // Room for the 8 characters of %Y%m%d or the 6 of %H%M%S and the terminator. A longer format
  // needs a larger buffer: strftime leaves the contents unspecified when the text does not fit.
  char text[16];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// The last digits of a UID, for identifiers that must say where they come
// from and still differ from run to run.
std::string uidFragment(const std::string& uid) { return uid.substr(uid.size() > 10 ? uid.size() - 10 : 0); }

// The unit of a kind in UCUM, as the Real World Value Mapping names it: the
// SNR and g are ratios, signal and noise the scanner's arbitrary units.
struct Unit {
  const char* code;
  const char* meaning;
};
Unit ucumUnitOf(snr::MapKind kind) {
  // There is no default, so a compiler that warns of unhandled enumerators points here when
  // MapKind gains a kind; until it is handled, such a kind would get the arbitrary unit.
  switch (kind) {
    case snr::MapKind::Snr:
    case snr::MapKind::GFactor:
      return {"{ratio}", "ratio"};
    case snr::MapKind::Image:
    case snr::MapKind::Signal:
    case snr::MapKind::Noise:
      break;
  }
  return {"[arb'U]", "arbitrary unit"};
}

// How the values were derived, as the fourth value of Image Type names it:
// the SNR and g are quotients, the signal a mean and the noise a standard
// deviation over the repetitions or the window; an image is as acquired.
const char* derivedContrastOf(snr::MapKind kind) {
  switch (kind) {
    case snr::MapKind::Snr:
    case snr::MapKind::GFactor:
      return "DIVISION";
    case snr::MapKind::Signal:
      return "MEAN";
    case snr::MapKind::Noise:
      return "STD_DEVIATION";
    case snr::MapKind::Image:
      break;
  }
  return "NONE";
}

// The patient and study attributes every object of the run copies from its
// source.
const std::pair<DcmTagKey, std::string input::DicomIdentity::*> kStudyFields[] = {
    {DCM_PatientName, &input::DicomIdentity::patientName},
    {DCM_PatientID, &input::DicomIdentity::patientId},
    {DCM_PatientBirthDate, &input::DicomIdentity::patientBirthDate},
    {DCM_PatientSex, &input::DicomIdentity::patientSex},
    {DCM_StudyInstanceUID, &input::DicomIdentity::studyUid},
    {DCM_StudyID, &input::DicomIdentity::studyId},
    {DCM_StudyDate, &input::DicomIdentity::studyDate},
    {DCM_StudyTime, &input::DicomIdentity::studyTime},
    {DCM_StudyDescription, &input::DicomIdentity::studyDescription},
    {DCM_AccessionNumber, &input::DicomIdentity::accessionNumber},
    {DCM_ReferringPhysicianName, &input::DicomIdentity::referringPhysician},
};

// The patient, study and series attributes every object of the run holds,
// written into the data set.
void putStudy(DcmItem& dataSet, const DicomRun& run) {
  const input::DicomIdentity& s = run.study;
  // The texts are UTF-8: the source's, decoded, and ours.
  check(dataSet.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192"), "SpecificCharacterSet");
  // Insertion replaces an element that is already there, so these values win over those the map's
  // own write left in the data set. An empty field still gives its attribute, with no value,
  // instead of leaving it out.
  for (const auto& [tag, field] : kStudyFields) {
    check(dataSet.putAndInsertString(tag, (s.*field).c_str()), "patient and study");
  }
  check(dataSet.putAndInsertString(DCM_Manufacturer, "snr-measure"), "Manufacturer");
  check(dataSet.putAndInsertString(DCM_SoftwareVersions, run.version.c_str()), "SoftwareVersions");
  check(dataSet.putAndInsertString(DCM_InstanceCreationDate, run.date.c_str()), "InstanceCreationDate");
  check(dataSet.putAndInsertString(DCM_InstanceCreationTime, run.time.c_str()), "InstanceCreationTime");
  check(dataSet.putAndInsertString(DCM_SeriesDate, run.date.c_str()), "SeriesDate");
  check(dataSet.putAndInsertString(DCM_SeriesTime, run.time.c_str()), "SeriesTime");
  check(dataSet.putAndInsertString(DCM_ContentDate, run.date.c_str()), "ContentDate");
  check(dataSet.putAndInsertString(DCM_ContentTime, run.time.c_str()), "ContentTime");
}

// The series and instances the map was formed from, in the Common Instance
// Reference module: each source series with its instances, each once; those
// of the run's study in the Referenced Series Sequence, those of another
// study (a PI series acquired in a study of its own) under that study.
void putReferencedSeries(DcmItem& dataSet, const std::string& studyUid,
                         const std::vector<std::vector<input::SourceInstance>>& sources) {
  // The pointers refer into sources, which must outlive this list. The vector keeps the order in
  // which instances were first met; the set serves only to tell whether a UID has been seen.
  struct Series {
    std::string studyUid;
    std::string seriesUid;
    std::vector<const input::SourceInstance*> instances;
    std::set<std::string> uids;  // of the instances, each once
  };
  std::vector<Series> all;
  for (const auto& slice : sources) {
    for (const input::SourceInstance& source : slice) {
      // An image whose UIDs no reference can hold is not referred to.
      if (!validFor(DCM_StudyInstanceUID, source.studyUid) || !validFor(DCM_SeriesInstanceUID, source.seriesUid) ||
          !validFor(DCM_ReferencedSOPClassUID, source.sopClassUid) ||
          !validFor(DCM_ReferencedSOPInstanceUID, source.sopInstanceUid) || source.sopInstanceUid.empty()) {
        continue;
      }
      // A series is recognised by its study and series UIDs together. The search is linear and new
      // entries go to the end, so the references come out in the order the slices name them.
      auto series = std::find_if(all.begin(), all.end(), [&](const Series& entry) {
        return entry.seriesUid == source.seriesUid && entry.studyUid == source.studyUid;
      });
      // The iterator is taken from insert because adding an entry may move the vector's storage
      // and leave the old one invalid.
      if (series == all.end()) series = all.insert(all.end(), {source.studyUid, source.seriesUid, {}, {}});
      // insert().second is true just the first time a UID is added. A multi-frame instance that
      // supplies 20 slices appears 20 times in sources but is referred to once here.
      if (series->uids.insert(source.sopInstanceUid).second) series->instances.push_back(&source);
    }
  }
  // into is the data set itself or the item of another study. index must count up from 0 without
  // gaps within one parent: the toolkit returns the item at that index if it exists and creates
  // it, with any before it, if not.
  const auto putSeries = [](DcmItem& into, const Series& series, signed long index) {
    DcmItem* seriesItem = nullptr;
    check(into.findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, seriesItem, index), "ReferencedSeriesSequence");
    check(seriesItem->putAndInsertString(DCM_SeriesInstanceUID, series.seriesUid.c_str()), "SeriesInstanceUID");
    for (std::size_t i = 0; i < series.instances.size(); ++i) {
      DcmItem* instanceItem = nullptr;
      check(seriesItem->findOrCreateSequenceItem(DCM_ReferencedInstanceSequence, instanceItem,
                                                 static_cast<signed long>(i)),
            "ReferencedInstanceSequence");
      check(instanceItem->putAndInsertString(DCM_ReferencedSOPClassUID, series.instances[i]->sopClassUid.c_str()),
            "ReferencedSOPClassUID");
      check(instanceItem->putAndInsertString(DCM_ReferencedSOPInstanceUID, series.instances[i]->sopInstanceUid.c_str()),
            "ReferencedSOPInstanceUID");
    }
  };
  // Both sequences are cleared first, because findOrCreateSequenceItem would reuse items already
  // in the data set and mix their contents with the new ones. The result is not checked, as having
  // nothing to delete is fine.
  dataSet.findAndDeleteElement(DCM_ReferencedSeriesSequence);
  dataSet.findAndDeleteElement(DCM_StudiesContainingOtherReferencedInstancesSequence);
  // Counts the series of the run's own study apart from their place in all. With series A and C in
  // this study and B in another, A and C get items 0 and 1; using C's place, 2, would leave an
  // empty item between them.
  signed long inStudy = 0;
  std::vector<std::string> otherStudies;
  for (const Series& series : all) {
    if (series.studyUid == studyUid) {
      putSeries(dataSet, series, inStudy++);
    } else if (std::find(otherStudies.begin(), otherStudies.end(), series.studyUid) == otherStudies.end()) {
      otherStudies.push_back(series.studyUid);
    }
  }
  // One item for each other study, in the order first met; its series are numbered from 0 again,
  // since each study item holds a Referenced Series Sequence of its own.
  for (std::size_t k = 0; k < otherStudies.size(); ++k) {
    DcmItem* studyItem = nullptr;
    check(dataSet.findOrCreateSequenceItem(DCM_StudiesContainingOtherReferencedInstancesSequence, studyItem,
                                           static_cast<signed long>(k)),
          "StudiesContainingOtherReferencedInstancesSequence");
    check(studyItem->putAndInsertString(DCM_StudyInstanceUID, otherStudies[k].c_str()), "StudyInstanceUID");
    signed long index = 0;
    for (const Series& series : all) {
      if (series.studyUid == otherStudies[k]) putSeries(*studyItem, series, index++);
    }
  }
}

// The file's bytes, explicit VR little endian, with its meta information.
std::vector<std::uint8_t> fileBytes(DcmFileFormat& file) {
  std::vector<std::uint8_t> bytes;
  // The toolkit encodes into this 1 MiB window, which is emptied after each round, so the size of
  // the file is not bounded by it.
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  DcmOutputBufferStream stream(buffer.data(), buffer.size());
  file.transferInit();
  // EC_StreamNotifyClient means that the window is full and more is to come, so starting with it
  // enters the loop. Each write resumes where the last one stopped: a file of 2.5 MiB takes three
  // rounds. transferInit must come before the first write, as it resets the state that makes this
  // resuming possible.
  OFCondition status = EC_StreamNotifyClient;
  while (status == EC_StreamNotifyClient) {
    status = file.write(stream, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
    void* written = nullptr;
    offile_off_t length = 0;
    // Hands back the filled part of the window and frees it for the next round, so the bytes must
    // be copied out before write is called again.
    stream.flushBuffer(written, length);
    const auto* from = static_cast<const std::uint8_t*>(written);
    bytes.insert(bytes.end(), from, from + length);
  }
  file.transferEnd();
  // Success and failure both end the loop, so the status is judged here; bytes from an encoding
  // that failed are never returned.
  check(status, "encoding");
  return bytes;
}

// Where each frame lies: the voxel-to-patient affine, or for a map without
// geometry the 1 mm grid of its own frame of reference.
input::Affine affineOf(const input::VolumeGeometry& geometry) {
  // Columns 0, 1 and 2 of the affine are the steps to the next column, row and slice, and column 3
  // is the position of the first voxel. In the fallback grid, slice s thus lies at (0, 0, s).
  if (geometry.affine) return *geometry.affine;
  input::Affine grid{};
  for (std::size_t i = 0; i < 4; ++i) grid[i][i] = 1.0;
  return grid;
}

// The length of one step vector, which is the voxel spacing along that axis: a column of (0, 1.5,
// 2) gives 2.5. The fourth row of the affine takes no part.
double length(const input::Affine& a, std::size_t column) {
  return std::sqrt(a[0][column] * a[0][column] + a[1][column] * a[1][column] + a[2][column] * a[2][column]);
}

}  // namespace

// Settles what the objects of one run share: the date and time, the study identity and the frame
// of reference. It first takes the source's identity or makes one up, then clears or replaces
// values the files could not hold, noting their names in dropped, and last chooses the frame. New
// UIDs are drawn from uids only where the source offers no usable one.
DicomRun dicomRun(const input::DicomIdentity& source, bool geometryKnown, UidSource& uids, std::time_t when,
                  const std::string& version, const std::string& methodWords) {
  DicomRun run;
  run.date = localDate(when, "%Y%m%d");
  run.time = localDate(when, "%H%M%S");
  run.version = version;
  run.methodWords = methodWords;
  run.fromDicom = source.known();
  if (run.fromDicom) {
    run.study = source;
    // The run carries the identity alone; the images behind each map come with the map, in its
    // sources.
    run.study.slices.clear();
    int sourceNumber = 0;
    // Source series 7 gives 701 as the first number, leaving room for more results before those of
    // series 8 start at 801. The upper bound keeps the product within an int: 19,999,999 gives
    // 1,999,999,901. A number that is missing, not positive or too large leaves firstSeriesNumber
    // at its default.
    if (std::sscanf(source.seriesNumber.c_str(), "%d", &sourceNumber) == 1 && sourceNumber > 0 &&
        sourceNumber < 20'000'000) {
      run.firstSeriesNumber = sourceNumber * 100 + 1;
    }
  } else {
    // The study UID has to be drawn first, because the patient ID is built from its last digits;
    // two runs without a source are thereby told apart.
    run.study.studyUid = uids.next();
    run.study.patientId = "SNRMAP-" + uidFragment(run.study.studyUid);
    run.study.patientName = "Unknown^no DICOM source";
    run.study.studyId = "SNRMAP";
    run.study.studyDate = run.date;
    run.study.studyTime = run.time;
    run.study.studyDescription = "snrmap results of files without DICOM identity";
    run.study.modality = "MR";
  }
  if (run.study.modality.empty()) run.study.modality = "MR";
  // Must precede the checks below: validFor needs the dictionary to know the VR of each tag.
  prepareDicomWriting();
  input::DicomIdentity& s = run.study;
  for (const auto& [tag, field] : kStudyFields) {
    // The Study Instance UID is passed over here because clearing it would leave the objects
    // without a study; further down it is replaced by a new one instead. The other fields can be
    // left empty.
    if (tag == DCM_StudyInstanceUID || validFor(tag, s.*field)) continue;
    run.dropped.push_back(DcmTag(tag).getTagName());
    s.*field = "";
  }
  if (!validFor(DCM_Modality, s.modality)) {
    run.dropped.push_back("Modality");
    s.modality = "MR";
  }
  if (!validFor(DCM_StudyInstanceUID, s.studyUid)) {
    run.dropped.push_back("StudyInstanceUID");
    s.studyUid = uids.next();
  }
  const bool sourceFrame = run.fromDicom && geometryKnown && !source.frameOfReferenceUid.empty();
  if (sourceFrame && !validFor(DCM_FrameOfReferenceUID, source.frameOfReferenceUid)) {
    run.dropped.push_back("FrameOfReferenceUID");
    // Clearing this local copy makes the test below choose a frame of the run's own, with a new
    // UID, just as for a source whose geometry is not known.
    geometryKnown = false;
  }
  run.ownFrameOfReference = !(run.fromDicom && geometryKnown && !source.frameOfReferenceUid.empty());
  // The maps of a run all carry this one UID, which marks their positions as lying in the same
  // coordinate system.
  run.frameOfReferenceUid = run.ownFrameOfReference ? uids.next() : source.frameOfReferenceUid;
  return run;
}

std::string dicomSeriesDescription(const DicomMap& map) {
  // Cut to the 64 characters that a long string (LO) may hold. The same text also serves as the
  // map's content description and LUT explanation, and map.run must be set before it is asked for.
  const std::string text = (map.title.empty() ? map.name : map.title) + ", " + map.run->methodWords;
  return text.substr(0, 64);
}

// Builds the map in stages: the toolkit's object with its identifiers, the functional groups
// shared by all frames, then one frame for each slice with its position and sources. The object is
// written into a data set, the run's study attributes are laid over it, and the whole is encoded.
// values runs through the columns fastest, then the rows, then the slices.
std::vector<std::uint8_t> parametricMapBytes(const DicomMap& map, std::span<const double> values,
                                             const input::VolumeGeometry& geometry) {
  prepareDicomWriting();
  const DicomRun& run = *map.run;
  // Rows and Columns are 16-bit attributes, and the casts below would turn 65536 into 0. The size
  // test is what keeps the copying of the slices within values.
  if (values.size() != geometry.cells() || geometry.rows > 65535 || geometry.columns > 65535) {
    throw snr::Failure({}, snr::messages::mapDoesNotFill(map.name));
  }
  const IODEnhGeneralEquipmentModule::EquipmentInfo equipment("snr-measure", "snrmap", "0", run.version.c_str());
  const std::string description = dicomSeriesDescription(map);
  const char* const contrast = derivedContrastOf(map.kind);
  const ContentIdentificationMacro content("1", "SNRMAP", description.c_str(), "");
  // The toolkit's variants (the map here, its frames below) are plain
  // objects; src/output/CMakeLists.txt says why GCC's sanitized build checks
  // this file without -fsanitize=bounds.
  OFvariant<OFCondition, DPMParametricMapIOD> created = DPMParametricMapIOD::create<IODFloatingPointImagePixelModule>(
      run.study.modality.c_str(), std::to_string(map.seriesNumber).c_str(), "1", static_cast<Uint16>(geometry.rows),
      static_cast<Uint16>(geometry.columns), equipment, content, "VOLUME", contrast, DPMTypes::CQ_SERVICE);
  // The variant holds either an error or the map. The error must be looked for first, since OFget
  // returns null for the alternative not held and the next line dereferences its result.
  if (OFCondition* failed = OFget<OFCondition>(&created)) check(*failed, "Parametric Map");
  DPMParametricMapIOD& pm = *OFget<DPMParametricMapIOD>(&created);

  check(pm.getSeries().setSeriesInstanceUID(map.seriesUid.c_str()), "SeriesInstanceUID");
  // OFFalse skips the toolkit's check of the value, so the cut in dicomSeriesDescription is what
  // keeps the length within bounds.
  check(pm.getSeries().setSeriesDescription(description.c_str(), OFFalse), "SeriesDescription");
  check(pm.getSOPCommon().setSOPInstanceUID(map.instanceUid.c_str()), "SOPInstanceUID");
  check(pm.getFrameOfReference().setFrameOfReferenceUID(run.frameOfReferenceUid.c_str()), "FrameOfReferenceUID");
  check(pm.setRecognizableVisualFeatures(DPMTypes::RVF_NO), "RecognizableVisualFeatures");

  // The slices are one dimension, indexed along the normal as the source's.
  char dimensionUid[100];
  // This UID comes from the toolkit, not from the run's UidSource, so encoding the same map twice
  // gives files that differ here.
  dcmGenerateUniqueIdentifier(dimensionUid, SITE_INSTANCE_UID_ROOT);
  check(pm.getIODMultiframeDimensionModule().addDimensionIndex(DCM_ImagePositionPatient, dimensionUid,
                                                               DCM_PlanePositionSequence, "slice position"),
        "dimension");

  const input::Affine a = affineOf(geometry);
  const double columnSpacing = length(a, 0);  // from one column to the next
  const double rowSpacing = length(a, 1);
  const double sliceSpacing = length(a, 2);
  FGPixelMeasures measures;
  // Pixel Spacing names the distance between rows first, then that between columns, the reverse of
  // the affine's order. Rows 2 mm apart and columns 1.5 mm apart give "2\1.5".
  check(measures.setPixelSpacing((number(rowSpacing) + "\\" + number(columnSpacing)).c_str()), "PixelSpacing");
  // Slice Thickness must be greater than zero, so an affine whose slice step has no length falls
  // back to 1 mm. Otherwise the distance between slices stands in for the thickness.
  check(measures.setSliceThickness(number(sliceSpacing > 0 ? sliceSpacing : 1.0).c_str()), "SliceThickness");
  if (geometry.slices > 1)
    check(measures.setSpacingBetweenSlices(number(sliceSpacing).c_str()), "SpacingBetweenSlices");
  check(pm.addForAllFrames(measures), "PixelMeasures");

  FGPlaneOrientationPatient orientation;
  std::string cosines[6];
  // The first three cosines point the way the column index rises, the last three the way the row
  // index rises. Dividing by the spacing leaves unit vectors: a step of (0, 1.5, 2), 2.5 long,
  // becomes (0, 0.6, 0.8).
  for (std::size_t i = 0; i < 3; ++i) {
    cosines[i] = number(a[i][0] / columnSpacing);
    cosines[3 + i] = number(a[i][1] / rowSpacing);
  }
  check(orientation.setImageOrientationPatient(cosines[0].c_str(), cosines[1].c_str(), cosines[2].c_str(),
                                               cosines[3].c_str(), cosines[4].c_str(), cosines[5].c_str()),
        "ImageOrientationPatient");
  check(pm.addForAllFrames(orientation), "PlaneOrientation");

  // Region and laterality are fixed, not taken from the source: each map is labelled as one of a
  // phantom.
  FGFrameAnatomy anatomy;
  check(anatomy.setLaterality(FGFrameAnatomy::LATERALITY_UNPAIRED), "FrameLaterality");
  check(anatomy.getAnatomy().getAnatomicRegion().set("113681", "DCM", "Phantom"), "AnatomicRegion");
  check(pm.addForAllFrames(anatomy), "FrameAnatomy");

  FGParametricMapFrameType frameType;
  // Repeats the "VOLUME" and the contrast given to create above; the two must change together, or
  // the frames would contradict the image type of the whole object.
  check(frameType.setFrameType(("DERIVED\\PRIMARY\\VOLUME\\" + std::string(contrast)).c_str()), "FrameType");
  check(pm.addForAllFrames(frameType), "ParametricMapFrameType");

  // The values as they stand: the identity for the stored values...
  FGPixelValueTransformation identity;
  identity.setUseAsIdentityPixelValueTransformation();
  check(pm.addForAllFrames(identity), "IdentityPixelValueTransformation");

  // ...and again, slope 1 and intercept 0, in the map's unit.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    // The range is taken after rounding to float, because the frames store floats: 0.1 is stored
    // as about 0.1000000015, which would lie outside a range that ended at the double 0.1.
    low = std::min(low, static_cast<double>(static_cast<float>(value)));
    high = std::max(high, static_cast<double>(static_cast<float>(value)));
  }
  // With no finite value, low is still infinity and high minus infinity; the range then becomes 0
  // to 0, as infinities would be no usable bounds.
  if (!(low <= high)) low = high = 0.0;
  FGRealWorldValueMapping mapping;
  auto* item = new FGRealWorldValueMapping::RWVMItem();
  // The mapping owns the item from here on. Handing it over before the checks means that one of
  // them throwing does not leak it.
  mapping.getRealWorldValueMapping().push_back(item);
  check(item->setDoubleFloatRealWorldValueFirstValueMapped(low), "RealWorldValueFirstValueMapped");
  check(item->setDoubleFloatRealWorldValueLastValueMapped(high), "RealWorldValueLastValueMapped");
  check(item->setRealWorldValueSlope(1.0), "RealWorldValueSlope");
  check(item->setRealWorldValueIntercept(0.0), "RealWorldValueIntercept");
  // The LUT label is a short string (SH) of at most 16 characters, hence the cut.
  check(item->setLUTLabel(map.name.substr(0, 16).c_str(), OFFalse), "LUTLabel");
  check(item->setLUTExplanation(description.c_str(), OFFalse), "LUTExplanation");
  const Unit unit = ucumUnitOf(map.kind);
  check(item->getMeasurementUnitsCode().set(unit.code, "UCUM", unit.meaning), "MeasurementUnitsCode");
  check(pm.addForAllFrames(mapping), "RealWorldValueMapping");

  auto frames = pm.getFrames();
  auto* floats = OFget<DPMParametricMapIOD::Frames<Float32>>(&frames);
  // The frames are Float32 because the map was created with the floating point pixel module. For
  // any other kind the pointer is null, and check, given a condition that is bad, throws before it
  // is used.
  if (floats == nullptr) check(IOD_EC_InvalidPixelData, "frames");
  const std::size_t plane = static_cast<std::size_t>(geometry.rows) * static_cast<std::size_t>(geometry.columns);
  std::vector<Float32> frame(plane);
  for (int s = 0; s < geometry.slices; ++s) {
    const auto slice = static_cast<std::size_t>(s);
    for (std::size_t k = 0; k < plane; ++k) frame[k] = static_cast<Float32>(values[slice * plane + k]);
    FGPlanePosPatient position;
    std::string at[3];
    // Slice s starts s steps from the first one: with a step of 3 along z from -30, slice 4 lies
    // at -18. Only the frame's first voxel is placed; the shared spacing and orientation give the
    // rest.
    for (std::size_t i = 0; i < 3; ++i) at[i] = number(a[i][2] * s + a[i][3]);
    check(position.setImagePositionPatient(at[0].c_str(), at[1].c_str(), at[2].c_str()), "ImagePositionPatient");
    FGFrameContent frameContent;
    // Dimension index values count from 1, so slice 0 gets 1. The second argument picks the first,
    // and here the only, dimension declared above.
    check(frameContent.setDimensionIndexValues(static_cast<Uint32>(s + 1), 0), "DimensionIndexValues");
    FGDerivationImage derivation;
    // These are pointers to locals of this round, so addFrame has to be called before the round
    // ends. The derivation joins them only when the slice has sources; otherwise the frame says
    // nothing of where it came from.
    OFVector<FGBase*> groups{&position, &frameContent};
    // sources may name fewer slices than the map has, or none for a slice, so both are tested
    // before the entry is used.
    if (slice < map.sources.size() && !map.sources[slice].empty()) {
      DerivationImageItem* derived = nullptr;
      check(derivation.addDerivationImageItem(CodeSequenceMacro("113060", "DCM", "Signal to Noise"),
                                              "per-pixel SNR measurement", derived),
            "DerivationImage");
      for (const input::SourceInstance& source : map.sources[slice]) {
        auto* sourceItem = new SourceImageItem();
        derived->getSourceImageItems().push_back(sourceItem);
        check(
            sourceItem->getPurposeOfReferenceCode().set("121322", "DCM", "Source image for image processing operation"),
            "PurposeOfReferenceCode");
        ImageSOPInstanceReferenceMacro& reference = sourceItem->getImageSOPInstanceReference();
        check(reference.setReferencedSOPClassUID(source.sopClassUid.c_str()), "ReferencedSOPClassUID");
        check(reference.setReferencedSOPInstanceUID(source.sopInstanceUid.c_str()), "ReferencedSOPInstanceUID");
        // A frame number that is not positive refers to the instance as a whole. The upper bound
        // guards the cast to 16 bits, which would turn 65537 into frame 1.
        if (source.frameNumber > 0 && source.frameNumber <= 65535) {
          check(reference.addReferencedFrameNumber(static_cast<Uint16>(source.frameNumber)), "ReferencedFrameNumber");
        }
      }
      groups.push_back(&derivation);
    }
    check(floats->addFrame(frame.data(), plane, groups), "frame");
  }

  DcmFileFormat file;
  DcmDataset& dataSet = *file.getDataset();
  check(pm.write(dataSet), "Parametric Map");
  // Has to follow pm.write: the toolkit's object was never given the patient and study, and
  // writing it afterwards could replace what is put here.
  putStudy(dataSet, run);
  check(dataSet.putAndInsertString(DCM_PositionReferenceIndicator, ""), "PositionReferenceIndicator");
  // Takes the study UID as dicomRun settled it, which decides whether a source series counts as
  // one of this study or of another.
  putReferencedSeries(dataSet, run.study.studyUid, map.sources);
  return fileBytes(file);
}

// Puts an RGB picture into a data set attribute by attribute, without a toolkit object for its
// modules, so what is listed here and in putStudy is all the file describes.
std::vector<std::uint8_t> secondaryCaptureBytes(const DicomPicture& picture) {
  prepareDicomWriting();
  const DicomRun& run = *picture.run;
  // The signs are tested first, since a negative size would turn into a huge one in the casts that
  // follow. The buffer must hold three bytes per pixel: a picture 4 wide and 2 high needs exactly
  // 24.
  if (picture.width <= 0 || picture.height <= 0 || picture.width > 65535 || picture.height > 65535 ||
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
    throw snr::Failure({}, snr::messages::dicomNotFormed("the picture does not fill its size"));
  }
  DcmFileFormat file;
  DcmDataset& d = *file.getDataset();
  putStudy(d, run);
  // The cuts follow the VRs: a series description (LO) holds 64 characters and a derivation
  // description (ST) 1024. The image comments (LT) have room for more and take the description
  // whole.
  const std::pair<DcmTagKey, std::string> fields[] = {
      {DCM_SOPClassUID, UID_SecondaryCaptureImageStorage},
      {DCM_SOPInstanceUID, picture.instanceUid},
      {DCM_Modality, run.study.modality},
      {DCM_SeriesInstanceUID, picture.seriesUid},
      {DCM_SeriesNumber, std::to_string(picture.seriesNumber)},
      {DCM_SeriesDescription, ("colour maps, " + run.methodWords).substr(0, 64)},
      {DCM_InstanceNumber, std::to_string(picture.instanceNumber)},
      {DCM_ImageType, "DERIVED\\SECONDARY"},
      {DCM_DerivationDescription, picture.description.substr(0, 1024)},
      {DCM_ImageComments, picture.description},
      {DCM_ConversionType, "WSD"},
      {DCM_PatientOrientation, ""},
      {DCM_ImageLaterality, "U"},  // an unpaired part: the phantom
      {DCM_BurnedInAnnotation, "NO"},
      {DCM_PhotometricInterpretation, "RGB"},
  };
  for (const auto& [tag, value] : fields) check(d.putAndInsertString(tag, value.c_str()), "Secondary Capture");
  // These values describe the layout of picture.rgb and must change with it: three unsigned 8-bit
  // samples per pixel, stored as R, G, B for one pixel after another (planar configuration 0),
  // with the high bit one below the bits stored.
  check(d.putAndInsertUint16(DCM_SamplesPerPixel, 3), "SamplesPerPixel");
  check(d.putAndInsertUint16(DCM_PlanarConfiguration, 0), "PlanarConfiguration");
  check(d.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(picture.height)), "Rows");
  check(d.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(picture.width)), "Columns");
  check(d.putAndInsertUint16(DCM_BitsAllocated, 8), "BitsAllocated");
  check(d.putAndInsertUint16(DCM_BitsStored, 8), "BitsStored");
  check(d.putAndInsertUint16(DCM_HighBit, 7), "HighBit");
  check(d.putAndInsertUint16(DCM_PixelRepresentation, 0), "PixelRepresentation");
  check(d.putAndInsertUint8Array(DCM_PixelData, picture.rgb.data(), static_cast<unsigned long>(picture.rgb.size())),
        "PixelData");
  return fileBytes(file);
}

}  // namespace output
