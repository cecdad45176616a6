// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/map_entry.h"
#include "dicom_uid.h"
#include "input/dicom_identity.h"
#include "input/series.h"

// Results as DICOM, for the hospital's archive: each map a Parametric Map
// (32-bit float values, one frame per slice, filed under the source's
// patient and study and referring to its images), and the report's colour
// pictures as Secondary Capture images in one further series of the study.
namespace output {

// What every DICOM file of a run shares.
struct DicomRun {
  // The patient and study the files are filed under: the source's, or for
  // sources without DICOM identity new ones that say so (patient ID
  // "SNRMAP-…", name "Unknown^no DICOM source").
  input::DicomIdentity study;
  bool fromDicom = false;  // the patient and study are the source's
  // The source's frame of reference where the maps lie in it (DICOM sources
  // with position and orientation); otherwise a new one of their own, which
  // relates the frames to one another only.
  std::string frameOfReferenceUid;
  bool ownFrameOfReference = true;
  std::string date;  // of the run: YYYYMMDD, HHMMSS
  std::string time;
  std::string version;      // of snrmap
  std::string methodWords;  // "difference method"
  int firstSeriesNumber = 9001;
  // The source's attributes whose values their VR does not allow (control
  // characters, too long, a date that is none), by keyword: left empty in
  // the files (a Study Instance UID replaced by a new one, a frame of
  // reference by one of the maps' own, an image that cannot be referred to
  // not referred to), so that no header value makes a map invalid.
  std::vector<std::string> dropped;
};

// The run's identity: from the source's where it has one (source.known()),
// else new. geometryKnown: the maps have a position and orientation in the
// scanner's space. UIDs come from uids.
DicomRun dicomRun(const input::DicomIdentity& source, bool geometryKnown, UidSource& uids, std::time_t when,
                  const std::string& version, const std::string& methodWords);

// One map's series.
struct DicomMap {
  std::shared_ptr<const DicomRun> run;
  std::string name;   // the map's file name stem, the LUT label
  std::string title;  // "SNR map", for the description
  snr::MapKind kind = snr::MapKind::Image;
  int seriesNumber = 0;
  std::string seriesUid;
  std::string instanceUid;
  // The source frames of each slice the map was formed from.
  std::vector<std::vector<input::SourceInstance>> sources;
};

// The series description of a map: "SNR map, difference method".
std::string dicomSeriesDescription(const DicomMap& map);

// The bytes of the Parametric Map of values (slice after slice, row after
// row, stored as 32-bit floats) in geometry. Raises snr::Failure when DCMTK
// refuses to form or encode it.
std::vector<std::uint8_t> parametricMapBytes(const DicomMap& map, std::span<const double> values,
                                             const input::VolumeGeometry& geometry);

// One colour picture of the report as a Secondary Capture image.
struct DicomPicture {
  std::shared_ptr<const DicomRun> run;
  std::string description;  // "SNR map in colour (0 to 62.1 SNR), difference method"
  int seriesNumber = 0;
  std::string seriesUid;  // shared by the pictures of a run
  std::string instanceUid;
  int instanceNumber = 1;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row after row, three bytes a pixel
};

// The bytes of the Secondary Capture image. Raises snr::Failure as above.
std::vector<std::uint8_t> secondaryCaptureBytes(const DicomPicture& picture);

}  // namespace output
