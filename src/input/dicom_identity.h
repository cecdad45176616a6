// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

// Where a DICOM image belongs in the hospital's archive: the patient, the
// study, the series and the instance, as the header gives them. Results
// written back as DICOM are filed under the same patient and study and refer
// to these instances. All texts are UTF-8 (decoded as Identity's are) and
// empty where the header is silent; every field is empty for NIfTI files
// and files without a header.
namespace input {

// One source frame: the file's instance and, for a file of several frames,
// the frame's number (from 1; 0 for a file of one frame).
struct SourceInstance {
  std::string studyUid;
  std::string seriesUid;
  std::string sopClassUid;
  std::string sopInstanceUid;
  int frameNumber = 0;
  bool operator==(const SourceInstance&) const = default;
};

struct DicomIdentity {
  std::string patientName;  // PN as stored, "^" and "=" kept
  std::string patientId;
  std::string patientBirthDate;
  std::string patientSex;
  std::string studyUid;
  std::string studyId;
  std::string studyDate;
  std::string studyTime;
  std::string studyDescription;
  std::string accessionNumber;
  std::string referringPhysician;
  std::string seriesUid;
  std::string seriesNumber;
  std::string modality;
  std::string frameOfReferenceUid;
  std::string bodyPart;
  SourceInstance instance;  // of this file; frameNumber 0
  // Of a series or volume: the source frames of each slice, slice after
  // slice in the order of the volume (each slice's repetitions in the order
  // of acquisition). Empty for a single file read alone.
  std::vector<std::vector<SourceInstance>> slices;

  bool known() const { return !studyUid.empty() && !instance.sopInstanceUid.empty(); }
};

// The identity of several inputs of one shape measured together (a pair of
// images, both halves of a g-factor run): the first's patient and study,
// each slice's sources of all of them, each source once.
inline DicomIdentity joinedIdentity(const std::vector<const DicomIdentity*>& parts) {
  DicomIdentity joined = parts.empty() ? DicomIdentity{} : *parts.front();
  for (std::size_t k = 1; k < parts.size(); ++k) {
    const auto& slices = parts[k]->slices;
    if (joined.slices.size() < slices.size()) joined.slices.resize(slices.size());
    for (std::size_t s = 0; s < slices.size(); ++s) {
      std::set<std::pair<std::string, int>> kept;
      for (const SourceInstance& source : joined.slices[s]) kept.emplace(source.sopInstanceUid, source.frameNumber);
      for (const SourceInstance& source : slices[s]) {
        if (kept.emplace(source.sopInstanceUid, source.frameNumber).second) joined.slices[s].push_back(source);
      }
    }
  }
  return joined;
}

}  // namespace input
