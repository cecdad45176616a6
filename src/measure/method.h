// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/map_entry.h"
#include "common/messages.h"
#include "common/roi.h"
#include "common/roi_statistics.h"
#include "figure_statistics.h"
#include "input/image.h"
#include "input/series.h"
#include "request.h"

// A measurement method as every program sees it: its name, its inputs, its
// table of maps, how it measures volumes of any size and the figures it
// gives over a ROI. The command line, the reports, the QA log and the trend
// reach a method only through this description; the windows keep the same
// table with their process-wide Maps (consecutive_maps.h, diffmap_maps.h).
namespace measure {

using snr::Roi;
using snr::RoiStatistics;
using snr::Shape;

// One result map, without the storage a window keeps it in.
struct MapDescription {
  const char* label;       // the window's list text in g-factor mode
  const char* plainLabel;  // outside it; null: label
  // The map's identifier, as the measurement's documents name it: how the
  // method, the figures and the QA log find it, and the stem of the files
  // snrmap writes it as (NAME.nii, NAME.png, NAME.map) and the summary's map
  // column.
  const char* name;
  const char* title;  // in English, for reports
  snr::MapKind kind;
  bool pi;  // in the PI half, which is listed in g-factor mode only
  snr::EntryDisplay display;
};

// The descriptions of a window's table, in its order.
template <typename Entry, std::size_t N>
constexpr std::array<MapDescription, N> describeMaps(const std::array<Entry, N>& table) {
  std::array<MapDescription, N> maps{};
  for (std::size_t i = 0; i < N; ++i) {
    const Entry& e = table[i];
    maps[i] = {e.label, e.plainLabel, e.name, e.title, e.kind, e.pi, e.display};
  }
  return maps;
}

// One result map of a run, as the window's list offers it after the same run.
struct ResultMap {
  const MapDescription* description;
  std::vector<double> values;  // slice after slice, row after row; g-factor maps in stored units (g x 100)

  bool gFactor() const { return description->kind == snr::MapKind::GFactor; }
};

// A warning to show, about a path. kind sorts it for the QA log: "input"
// (what reading found), "repetitions", "mismatch" (inputs of one
// measurement that differ), "roi" (an ROI that is not uniform), "noise"
// (an SNR at which a magnitude image's noise would bias the figures).
struct Warning {
  std::string path;
  snr::messages::Text reason;
  std::string kind = "input";
};

struct Measurement {
  input::VolumeGeometry geometry;  // of the first input, which every map shares
  std::vector<ResultMap> maps;
  input::Identity identity;
  std::optional<input::Identity> identityPI;
  // The archive's identity of the inputs: the first input's patient and
  // study, and the source frames of each slice of every input (with PI:
  // of that half alone in dicomPI).
  input::DicomIdentity dicom;
  std::optional<input::DicomIdentity> dicomPI;
  std::vector<Warning> warnings;
  int repetitions = 0;    // of the half without PI, where the method counts them
  int repetitionsPI = 0;  // and with PI
};

// A request that turns out to be outside the usage only once the inputs are
// read (a ROI outside the images, a scale bar on another size).
class LateUsageError : public snr::Failure {
 public:
  explicit LateUsageError(const snr::messages::Text& reason) : snr::Failure({}, reason, snr::kExitUsage) {}
};

// Reports how far reading and measuring have come, in percent.
using Progress = std::function<void(int percent)>;

// A standard figure over a ROI, shown beside the maps.
struct RoiFigure {
  std::string name;         // e.g. "SNR (NEMA two-image)", "median of the SNR map"
  std::string description;  // how it is formed, in a sentence
  bool pi = false;          // of the half with parallel imaging
  int slice = -1;           // the index from 0 (shown from 1); -1: all slices together
  double value = 0.0;
  std::string
      roi;  // the ROI's name: "centre", NAME of --roi NAME=..., "roi1", "roi"; "overall": the mean over the ROIs
  std::string key;  // the machine name: "nema_snr", "snr_median", "g_max", "signalMap_mean", ...
};

// The values of a measured map by its file name; empty for none.
using MapValues = std::function<std::span<const double>(std::string_view name)>;

struct Method {
  std::string_view name;  // the command, the summary's method column, the QA log, the manifest
  // Its title, name in words, process, what the normalised SNR normalises and
  // the note under its figures, in both languages, from the catalogue.
  snr::messages::MethodTexts texts;
  // The inputs of a half, by their names in the usage: a series, or a pair
  // of images.
  std::span<const std::string_view> inputNames;    // "SERIES"
  std::span<const std::string_view> inputNamesPI;  // "SERIES_PI"
  std::string_view inputsAre;                      // "series", for a wrong count
  std::string_view inputsPINeeded;                 // what --pi needs: "a folder"
  // The windows read the scale fields before R (true) or after it; the
  // command line reads its numbers in the same order, so that a bad number
  // gives the same message.
  bool scaleBeforeR;
  std::span<const MapDescription> maps;  // in the window's order, the PI half after the other

  // The maps of the window's list on volumes of any size. Raises what
  // reading raises (naming the file or folder), snr::Failure for inputs it
  // cannot measure, LateUsageError.
  Measurement (*measure)(const Request& request, const Progress& progress);

  // The figure of the method over the ROI of a slice (-1: all) of one half,
  // beside the median of the SNR map that every method gives. snrStats: the
  // SNR map's statistics there.
  RoiFigure (*figure)(const MapValues& maps, const Shape& shape, const Roi& roi, bool pi, int slice,
                      const RoiStatistics& snrStats);
  // The map the object is found in for ROIs placed automatically, and whose
  // uniformity over an ROI is checked: the half without PI decides.
  std::string_view objectMap;
  // The coefficient of variation of the object's own signal over the ROI of
  // a slice of the object map: its variance less the part the noise gives,
  // over its mean. NaN where it cannot be formed.
  double (*signalVariation)(const MapValues& maps, const Shape& shape, const Roi& roi, int slice, int repetitions);

  // How the method estimates a pixel's SNR in a half of `repetitions`
  // (Measurement::repetitions), for the statistics of its figures.
  PixelEstimator (*pixelEstimator)(int repetitions) = nullptr;
};

// Every method, in the order of the usage.
std::span<const Method* const> methods();

// The method of that name; null for none.
const Method* findMethod(std::string_view name);

// The names of the methods, ", " between them, as a refusal of another
// lists them.
std::string methodNames();

// The ROIs the statistics take in every slice: those given, else the whole
// plane as ROI "roi". Raises LateUsageError for one that does not lie in the
// plane. Without autoRoi only.
std::vector<snr::NamedRoi> roisIn(const Request& request, const input::VolumeGeometry& geometry);

// The ROIs of a measured run: roisIn, or with autoRoi those placed on the
// object of the method's object map (roi_placement.h), which raises
// snr::Failure naming the first input; maps gives the measured maps by
// identifier, and raises for one the run does not have.
std::vector<snr::NamedRoi> roisOf(const Method& method, const Request& request, const input::VolumeGeometry& geometry,
                                  const MapValues& maps);

}  // namespace measure
