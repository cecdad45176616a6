// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "common/map_entry.h"
#include "input/image.h"
#include "input/series.h"
#include "statistics.h"

// Everything one run of snrmap measured, as the summary, the report and the
// QA log describe it.
namespace cli {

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
  std::vector<RoiStatistics> slices;  // over the ROI of each slice
  RoiStatistics volume;               // over the ROI of every slice together
};

// A standard figure over the ROI, shown beside the maps.
struct RoiFigure {
  std::string name;         // e.g. "SNR (NEMA two-image)", "median of the SNR map"
  std::string description;  // how it is formed, in a sentence
  bool pi = false;          // of the series (pair) with parallel imaging
  int slice = -1;           // -1: all slices together
  double value = 0.0;
};

struct RunRecord {
  std::string version;    // of snrmap
  std::string startedAt;  // local time with its offset, ISO 8601: 2026-12-15T09:30:00+09:00
  Method method = Method::Consecutive;
  std::vector<std::string> inputs;    // as given on the command line
  std::vector<std::string> inputsPI;  // empty outside g-factor mode
  std::optional<double> R;            // in g-factor mode
  Roi roi;                            // as applied to every slice
  input::Identity identity;           // of the first input (scanner, coil, sequence, date)
  std::optional<input::Identity> identityPI;
  std::vector<MapRecord> maps;
  std::vector<RoiFigure> figures;
  std::string outDir;
  std::vector<std::string> outputFiles;  // names inside outDir
};

}  // namespace cli
