// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/map.h"

namespace consecutive {

// Files read ahead before their samples are applied, so that one sweep over
// the Maps serves several files.
inline constexpr int kFilesPerBatch = 8;

// Everything the consecutive-acquisition method keeps for the life of the
// process: its ten Maps (all 0.0 at start) and its counters.
struct ConsecutiveState {
  snr::Map displayMap{};
  snr::Map repImage{};
  snr::Map signalMap{};
  snr::Map noiseMap{};
  snr::Map snrMap{};
  snr::Map repImagePI{};
  snr::Map signalMapPI{};
  snr::Map noiseMapPI{};
  snr::Map snrMapPI{};
  snr::Map gFactorMap{};
  std::int32_t fileCount = 0;
  std::int32_t fileCountPI = 0;
  std::int32_t passCount = 0;
  // Working storage of a pass: the blocks of the files read ahead.
  std::array<snr::PixelBlock, kFilesPerBatch> batch{};
};

struct ConsecutiveInputs {
  std::string folder;    // the series without parallel imaging
  std::string folderPI;  // the series with parallel imaging (g-factor mode only)
  bool gFactorMode = true;
  double R = 2.0;  // reduction factor, used in g-factor mode only
  double scaleMin = 60.0;
  double scaleStep = 20.0;
  // The windows always burn the scale band and frame into the SNR and
  // g-factor maps; without them those cells keep their measured values.
  bool burnScaleBars = true;
};

// The four passes over the image files, in the order they run.
enum class Pass { Sum, Deviation, SumPI, DeviationPI };

// The share of a run that the files read so far stand for, in percent: in
// g-factor mode each of the four passes is a quarter, otherwise each of the
// two a half, each pass divided by the count taken of its folder (truncated).
// Limited to 0..100, and 0 for a count of zero, so that files added to a
// folder after it was counted cannot push it out of range.
int progressPercent(Pass pass, int passCount, int fileCount, bool gFactorMode);

// Called after each file of a pass with the number of files the pass has read
// so far and the count taken of its folder before the pass.
using ProgressStep = std::function<void(Pass pass, int passCount, int fileCount)>;

// Per pixel: the mean over the series (signal), the sample standard deviation
// (noise) and their ratio (SNR), for the series without and, in g-factor mode,
// with parallel imaging; then the g-factor map and, when burnScaleBars, the
// scale bars (the g-factor map is formed from the SNR maps as they stand,
// bars included). Raises snr::IoError for a file that cannot be read and
// snr::FloatError for an empty folder, a folder with one file or an R of zero
// or below; the Maps then hold what the steps before the failure wrote.
void runConsecutiveEngine(ConsecutiveState& state, const ConsecutiveInputs& inputs, const ProgressStep& progress);

}  // namespace consecutive
