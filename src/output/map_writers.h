// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/render.h"
#include "dicom_map_file.h"
#include "input/series.h"
#include "output_folder.h"

// The files a result map is written as, one writer per format, chosen from
// one table: the picture the window draws (NAME.png), the NIfTI volume
// (NAME.nii or NAME.nii.gz) and, for a 256 x 256 single slice, the save
// command's 16-bit file (NAME.map) and, when asked for, the map as a DICOM
// Parametric Map (dicom/NAME.dcm).
namespace output {

struct MapToWrite {
  std::string name;         // the file name stem
  snr::WindowState window;  // the picture's: what choosing the map's list entry sets in the window
  bool gFactor = false;     // held in g's stored units (g x 100)
  input::VolumeGeometry geometry;
  // The values as the window holds them, and in the unit a viewer reads
  // (g itself for the g-factor map; the same values otherwise). Shared by the
  // writers, which run later.
  std::shared_ptr<const std::vector<double>> stored;
  std::shared_ptr<const std::vector<double>> values;
  std::shared_ptr<const DicomMap> dicom;  // null: no DICOM file
};

struct MapFormats {
  bool gzip = false;     // the NIfTI file as .nii.gz
  bool float32 = false;  // its voxels as 32-bit floats, not 64-bit
};

// The files of one map, in the order of the table: picture, NIfTI, map file,
// DICOM.
// The picture is encoded here, the other files when they are written.
std::vector<OutputFile> mapFiles(const MapToWrite& map, const MapFormats& formats);

// A file of the given bytes.
OutputFile bytesFile(const std::string& name, std::vector<std::uint8_t> bytes);

}  // namespace output
