// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/map.h"
#include "common/samples.h"
#include "input/window_series.h"

namespace consecutive {

// Images applied in one sweep over the maps, so that each stretch of the
// maps stays in the cache while several images are added to it.
inline constexpr int kImagesPerBatch = 8;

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

// The four passes over the images, in the order they run.
enum class Pass { Sum, Deviation, SumPI, DeviationPI };

// The share of a run that the images read so far stand for, in percent: in
// g-factor mode each of the four passes is a quarter, otherwise each of the
// two a half, each pass divided by the count of its series (truncated).
// Limited to 0..100, and 0 for a count of zero.
int progressPercent(Pass pass, int passCount, int fileCount, bool gFactorMode);

// Called after each image of a pass with the number of images the pass has
// applied so far and the count of its series.
using ProgressStep = std::function<void(Pass pass, int passCount, int fileCount)>;

// One image of a series as the engine reads it, in the order of
// acquisition: its values, or the error that reading its file gave, raised
// when a pass comes to it as if the file were read there.
struct SeriesImage {
  snr::SampleView values;
  std::exception_ptr failure;
};

// Where the results of one series go: cells values each.
struct SeriesMaps {
  std::span<double> repImage;  // the last image applied
  std::span<double> signal;    // the mean over the series
  std::span<double> noise;     // the sample standard deviation over the series
  std::span<double> snr;       // signal / noise where the noise is not 0.0; other cells are left alone
  std::span<double> display;   // receives repImage after the mean; empty: none
};

// Per cell, whatever the size: pass 1 sums the images (the last applied in
// repImage), the mean divides by the count of the series, pass 2 sums the
// squared deviations from the mean, the noise is the root of that over the
// number of images pass 2 applied less one, and the SNR their quotient.
// Sums of whole numbers are exact; every other step is one correctly
// rounded double operation. A cell whose every image holds one value has
// that value as its mean and a noise of exactly 0, whatever the values (a
// rescaled value summed in double need not give itself back). fileCount receives the count, passCount the
// images each pass has applied. Raises what a failed image carries, and
// snr::FloatError for a series of no image (at the mean) or of one (at the
// noise); the maps then hold what the steps before wrote. The maps are not
// cleared first: signal and noise must hold 0.0.
void measureSeries(const std::vector<SeriesImage>& images, const SeriesMaps& maps, std::int32_t& fileCount,
                   std::int32_t& passCount, bool withPI, const ProgressStep& progress);

// The images of a series read as each pass comes to them: source(i) gives
// the values of image i (as many as the maps have cells), and is called once
// per pass and image, for the images of a batch side by side. An image
// source raises for counts as one that failed to be read. The results are
// those of measureSeries on the same images in memory, bit for bit.
using ImageSource = std::function<snr::Samples(int index)>;
void measureSeries(int count, const ImageSource& source, const SeriesMaps& maps, std::int32_t& fileCount,
                   std::int32_t& passCount, bool withPI, const ProgressStep& progress);

// The files of the window's two folders (the second in g-factor mode only),
// each read once before anything is measured.
struct WindowSeries {
  std::vector<input::WindowFile> files;
  std::vector<input::WindowFile> filesPI;
};

// Reads every file of the folders of inputs. Raises input::ImageError for a
// file the window cannot show (input::loadWindowSeries); a file that cannot
// be read keeps its error for the run.
WindowSeries loadWindowSeries(const ConsecutiveInputs& inputs);

// The start command of the window on the files read: the Maps are cleared
// and both series measured as measureSeries says, a file that could not be
// read raising its error where its pass comes to it; then the g-factor map
// and, when burnScaleBars, the scale bars (the g-factor map is formed from
// the SNR maps as they stand, bars included). Raises snr::IoError for a file
// that could not be read and snr::FloatError for an empty folder, a folder
// with one file or an R of zero or below.
void runConsecutiveEngine(ConsecutiveState& state, const ConsecutiveInputs& inputs, const WindowSeries& series,
                          const ProgressStep& progress);

// Both: loadWindowSeries, then the run.
void runConsecutiveEngine(ConsecutiveState& state, const ConsecutiveInputs& inputs, const ProgressStep& progress);

}  // namespace consecutive
