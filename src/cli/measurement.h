// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "common/map_entry.h"
#include "failure_text.h"
#include "input/image.h"
#include "input/series.h"

// The measurements of snrmap on series of any size: the engines of the
// windows, cell by cell the same arithmetic, on volumes of slices.
namespace cli {

// One result map, as the window's list offers it after the same run.
struct ResultMap {
  const char* name;   // the file name stem
  const char* title;  // in English
  snr::MapKind kind;
  bool gFactor;  // held in the g-factor map's stored units (g x 100)
  const snr::EntryDisplay* display;
  std::vector<double> values;  // slice after slice, row after row
};

// A warning to show, about a path.
struct Warning {
  std::string path;
  std::string english;
  std::string japanese;
};

struct Measurement {
  input::VolumeGeometry geometry;  // of the first input, which every map shares
  std::vector<ResultMap> maps;
  input::Identity identity;
  std::optional<input::Identity> identityPI;
  std::vector<Warning> warnings;
  int repetitions = 0;    // consecutive: of the series without PI
  int repetitionsPI = 0;  // and with PI
};

// A command line that turns out to be outside the usage only once the
// inputs are read (a ROI outside the images, a scale bar on another size).
// Worded alike in both languages, as the usage errors found earlier are.
class LateUsageError : public Failure {
 public:
  explicit LateUsageError(const std::string& message) : Failure({}, message, message, kExitUsage) {}
};

// Reports how far reading and measuring have come, in percent.
using Progress = std::function<void(int percent)>;

// The numbers of the command line, read with the windows' rules before any
// image: R (g-factor mode; 0 or below refused with the window's message) and
// the scale settings. Raises snr::ConvertError naming the option.
struct Numbers {
  double R = 0.0;
  double scaleMin = 60.0;
  double scaleStep = 20.0;
};
Numbers readNumbers(const Arguments& args);

// The consecutive method: the series (and in g-factor mode the series with
// PI, which must have the same shape), each repetition a volume; the maps of
// the window's list, the SNR and g-factor maps with the scale bars when asked
// for. The two series are measured side by side. Raises what reading raises
// (naming the file or folder), Failure for a series of fewer than two
// repetitions or of another shape than its partner, LateUsageError.
Measurement measureConsecutive(const Arguments& args, const Numbers& numbers, const Progress& progress);

// The difference method on a pair of volumes (and the pair with PI).
Measurement measureDiffMap(const Arguments& args, const Numbers& numbers, const Progress& progress);

// The ROI the statistics take in every slice: the one given, else the whole
// plane. Raises LateUsageError for one that does not lie in the plane.
Roi roiIn(const Arguments& args, const input::VolumeGeometry& geometry);

}  // namespace cli
