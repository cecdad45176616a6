// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/map_entry.h"
#include "common/messages.h"
#include "common/roi.h"
#include "common/roi_statistics.h"
#include "input/image.h"
#include "input/series.h"
#include "measure/method.h"

// Everything one run of snrmap measured, as the summary, the report and the
// QA log describe it.
namespace qa {

using measure::RoiFigure;
using snr::Roi;
using snr::RoiStatistics;

// One result map.
struct MapRecord {
  std::string name;   // the file name stem: NAME.nii, NAME.png, the summary's map column
  std::string title;  // in English, for the report
  snr::MapKind kind = snr::MapKind::Image;
  std::string unit;                // snr::unitOf(kind)
  input::VolumeGeometry geometry;  // columns x rows x slices, and where they lie
  // The values, slice after slice, row after row, in the unit above: the
  // g-factor map holds g itself here.
  std::vector<double> values;
  std::vector<RoiStatistics> slices;  // over the (first) ROI of each slice
  RoiStatistics volume;               // over the (first) ROI of every slice together
  // Over each ROI of the run, in the order of RunRecord::rois; empty: the
  // one ROI of slices and volume.
  std::vector<std::vector<RoiStatistics>> roiSlices;
  std::vector<RoiStatistics> roiVolumes;
};

// A warning of the run, as snrmap printed it.
struct RunWarning {
  std::string path;
  std::string kind;  // measure::Warning::kind
  snr::messages::Text text;
};

struct RunRecord {
  // The ROIs of the run: rois, or roi as "roi".
  std::vector<snr::NamedRoi> allRois() const { return rois.empty() ? std::vector<snr::NamedRoi>{{"roi", roi}} : rois; }

  std::string version;    // of snrmap
  std::string startedAt;  // local time with its offset, ISO 8601: 2026-12-15T09:30:00+09:00
  const measure::Method* method = nullptr;
  std::vector<std::string> inputs;    // as given on the command line
  std::vector<std::string> inputsPI;  // empty outside g-factor mode
  std::optional<double> R;            // in g-factor mode
  Roi roi;                            // the first ROI, as applied to every slice
  std::vector<snr::NamedRoi> rois;    // every ROI; empty: roi alone, as "roi"
  bool autoRoi = false;               // the ROIs were placed on the phantom
  input::Identity identity;           // of the first input (scanner, coil, sequence, date)
  std::optional<input::Identity> identityPI;
  std::vector<MapRecord> maps;
  // Over each ROI (RoiFigure::roi), then for a run of several ROIs their
  // mean, as ROI "overall".
  std::vector<RoiFigure> figures;
  std::vector<RunWarning> warnings;
  std::optional<double> normalisation;  // the normalised SNR's factor of each half, where the header gives it
  std::optional<double> normalisationPI;
  input::VolumeGeometry geometry;  // of the first input
  std::string outDir;
  std::vector<std::string> outputFiles;  // names inside outDir
};

}  // namespace qa
