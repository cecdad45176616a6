// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/roi.h"
#include "common/roi_statistics.h"
#include "figure_statistics.h"
#include "input/image.h"
#include "input/series.h"
#include "method.h"

// What a measuring run gives, formed once: its maps by identifier with their
// statistics over each ROI of every slice, the ROIs, the ROI figures, the
// warnings, and what the inputs' headers say (identity, geometry,
// acquisition). Every product of a run (the maps in each format, summary.csv,
// figures.csv, the JSON, the report, the DICOM results, the QA log's record)
// is written from it.
namespace measure {

// One map of a run and its statistics.
struct MapResult {
  const MapDescription* description = nullptr;  // from the method's table: identifier, title, kind, half
  // The values, slice after slice, row after row: as the window holds them
  // (the g-factor map in g x 100, snr::kGFactorStoredPerG), and in the unit a
  // viewer reads (g itself). One and the same vector for every other map.
  // Shared, so that writers that run later hold them without a copy.
  std::shared_ptr<const std::vector<double>> stored;
  std::shared_ptr<const std::vector<double>> values;
  // Of values, over each ROI of the run (in RunResult::rois' order): each
  // slice's, and every slice's together.
  std::vector<std::vector<RoiStatistics>> slices;  // [roi][slice]
  std::vector<RoiStatistics> volume;               // [roi]

  std::string_view id() const { return description->name; }
  bool gFactor() const { return description->kind == snr::MapKind::GFactor; }
};

// What the statistics of a half's figures take: how the method estimated
// its pixels (at its repetitions) and what its images' noise is.
struct HalfNoise {
  PixelEstimator estimator;  // none known: no corrected figures
  NoiseModel model = NoiseModel::Unknown;
};

struct RunResult {
  const Method* method = nullptr;
  Request request;                  // what the run was asked, its numbers read
  input::VolumeGeometry geometry;   // of the first input, which every map shares
  std::vector<snr::NamedRoi> rois;  // those given, those placed on the object, or the whole plane as "roi"
  std::vector<MapResult> maps;      // in the order of the method's table, the PI half after the other
  // The figures over each ROI (RoiFigure::roi; figures.h), and for a run of
  // several ROIs their mean over the ROIs after them, as ROI "overall".
  std::vector<RoiFigure> figures;
  // The normalised SNR's factor of each half, where its header gives one.
  std::optional<double> normalisation;
  std::optional<double> normalisationPI;
  // What reading and measuring found, then the ROIs that are not uniform.
  std::vector<Warning> warnings;
  input::Identity identity;  // of the first input (scanner, coil, sequence, acquisition)
  std::optional<input::Identity> identityPI;
  input::DicomIdentity dicom;  // the archive's identity of the inputs (Measurement::dicom)
  std::optional<input::DicomIdentity> dicomPI;
  int repetitions = 0;  // of each half, where the method counts them
  int repetitionsPI = 0;
  HalfNoise noise;  // of the half without PI and of the one with it, for the figures' statistics
  HalfNoise noisePI;

  bool gFactorMode() const { return request.gFactorMode(); }
  Shape shape() const { return {geometry.columns, geometry.rows, geometry.slices}; }
  // The map of that identifier; null for none.
  const MapResult* find(std::string_view id) const;
  // The values (in the viewer's unit) of each map by identifier, for the
  // methods' figures and checks. Raises snr::Failure for a map the run does
  // not have: the method asked for a map it does not make.
  MapValues values() const;
};

// Measures request with method and forms its result: the maps, the ROIs
// (placed on the object of the method's object map for autoRoi), the
// warnings about ROIs that are not uniform (for ROIs given or placed), the
// statistics of every map over each ROI, the figures and the normalisation,
// and the warnings about an SNR at which a magnitude image's noise would
// bias the figures (for ROIs given or placed).
// progress as Method::measure. Raises what the method raises, and
// snr::Failure when a map that a ROI rule or a figure needs is not among the
// maps.
RunResult measureRun(const Method& method, const Request& request, const Progress& progress);

}  // namespace measure
