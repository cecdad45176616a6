// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "acquisition.h"
#include "common/samples.h"
#include "dicom_identity.h"
#include "frame_kind.h"
#include "pixel_place.h"

// What an image file holds, whatever its format: the plane size, the frames
// with their values, where they lie in the patient, and what identifies them.
namespace input {

using Vec3 = std::array<double, 3>;

enum class Format {
  Legacy,  // no DICOM structure: the trailing 256 x 256 block of 16-bit samples
  Dicom,
  Nifti,
};

// How the pixels of a plane lie in the patient, in DICOM patient coordinates
// (x towards the patient's left, y towards the back, z towards the head; mm).
struct PlaneGeometry {
  Vec3 rowDirection{1, 0, 0};     // along a row: from one column to the next
  Vec3 columnDirection{0, 1, 0};  // down a column: from one row to the next
  double rowSpacing = 1.0;        // between the centres of neighbouring rows
  double columnSpacing = 1.0;     // between the centres of neighbouring columns
};

// The cross product a x b.
Vec3 cross(const Vec3& a, const Vec3& b);

// The normal of a plane: its row direction x its column direction.
Vec3 normalOf(const PlaneGeometry& plane);

// Whether two planes lie alike: their row and column directions agree to
// the rounding headers give them (1e-4 in every component).
bool sameDirections(const PlaneGeometry& a, const PlaneGeometry& b);

// The place of a frame in the order of acquisition, as far as the header
// tells it.
struct AcquisitionOrder {
  std::string dateTime;  // YYYYMMDDHHMMSS.FFFFFF, empty when the header has none
  std::optional<long> acquisitionNumber;
  std::optional<long> temporalIndex;
  std::optional<long> instanceNumber;
  std::string fileName;
  int frameIndex = 0;
};

// The order of acquisition of frames, as the indices of frames in that
// order: by date and time (compared as instants, whatever the digits of the
// fraction given), then, where those tie, by temporal index, instance number
// and acquisition number, each used only when every frame has it (so that
// the order is one), then by file name and frame index.
std::vector<std::size_t> acquisitionOrder(const std::vector<const AcquisitionOrder*>& frames);

struct Frame {
  std::optional<Vec3> position;  // the patient position of the frame's first pixel (row 0, column 0)
  AcquisitionOrder order;
  FrameKind kind;  // what the frame is an image of; empty for files without a header and NIfTI
};

// What the header says of the series, the scanner and the acquisition, for
// grouping files and for reports. Empty where the header is silent. Always
// well-formed UTF-8, decoded by the file's Specific Character Set
// (input/header_text.h); it may still hold control characters.
struct Identity {
  std::string seriesUid;
  std::string seriesDescription;
  std::string seriesNumber;
  std::string studyDate;
  std::string acquisitionDate;
  std::string acquisitionTime;
  std::string manufacturer;
  std::string model;
  std::string stationName;
  std::string institution;
  std::string fieldStrength;  // tesla
  std::string serialNumber;   // Device Serial Number (0018,1000)
  // Receive Coil Name (0018,1250), else Siemens' private coil element
  // (0051,100F), else the enhanced file's receive coil or the names of its
  // coil elements in use.
  std::string coil;
  std::string sequenceName;
  std::string protocolName;
  std::string imageType;
  std::string acquisitionNumber;  // (0020,0012)
  Acquisition acquisition;
};

// A 4 x 4 affine matrix, row after row: voxel (column, row, slice, 1) to
// patient (x, y, z, 1), in the DICOM patient coordinates of PlaneGeometry.
using Affine = std::array<std::array<double, 4>, 4>;

struct Image {
  std::string path;
  Format format = Format::Legacy;
  int rows = 0;
  int columns = 0;
  std::vector<Frame> frames;
  // Frame after frame, row after row, column after column; the modality
  // values (rescale slope and intercept applied).
  snr::Samples values;
  std::optional<PlaneGeometry> plane;  // none for a file without geometry
  double sliceThickness = 0.0;         // 0 when the header does not give it
  double sliceSpacing = 0.0;           // the spacing between slices the header gives; 0 when none
  Identity identity;
  DicomIdentity dicom;  // the archive's identity of the file

  // A NIfTI volume keeps its own voxel-to-patient affine and its axes: the
  // frames are slices * volumes, slice fastest.
  std::optional<Affine> niftiAffine;
  int niftiXformCode = 0;  // the sform's code, else the qform's
  int niftiSlices = 1;
  int niftiVolumes = 1;

  // The frames are the tiles of a mosaic, all in the file's one stored
  // frame (the source a result refers to is the file, not a frame of it).
  bool mosaic = false;

  // Where a header pass found the pixels of a plain DICOM file of one frame
  // (pixel_place.h); none otherwise, and once the values are read.
  std::optional<PixelPlace> pixelPlace;
  // The file as a header pass saw it: a later reading of its pixels must
  // find the same file.
  std::optional<FileStamp> stamp;

  int frameCount() const { return static_cast<int>(frames.size()); }
  std::size_t planeCells() const { return static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns); }
};

// The bare file name of a path: the text after its last "/".
std::string bareName(const std::string& path);

}  // namespace input
