// SPDX-License-Identifier: Apache-2.0
#include "consecutive_engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/file_io.h"
#include "common/g_factor.h"
#include "common/numbers.h"
#include "common/scale_bar.h"
#include "input/folder_listing.h"

namespace consecutive {

namespace {

using snr::Map;
using snr::MapRow;

// The hot loops are built for several instruction sets and the best one is
// picked at start-up. Contraction into fused multiply-add is off, so every
// variant computes bit for bit the same.
#define SNR_VECTOR_CLONES [[gnu::target_clones("avx512f", "avx2", "default")]]

// The number of samples of row r among the first `samples` samples of a block.
int columnsRead(std::size_t samples, int r) {
  const auto rowStart = static_cast<std::size_t>(r) * snr::kMapSize;
  if (samples <= rowStart) return 0;
  return static_cast<int>(std::min<std::size_t>(snr::kMapSize, samples - rowStart));
}

// What a pass does with its files. The files are read a batch at a time and
// then applied row by row, so that each row of the Maps stays in the cache
// while every file of the batch is added to it. Per element the files are
// applied in listing order, so the results are those of applying one file
// after the other; after a read that fails part-way the Maps are as if the
// files had been applied one by one up to the failure.
enum class PassKind { Sum, Deviation };

// Pass 1: repImage receives each file in turn, signalMap the sum of all.
// Sums of 16-bit samples are whole numbers, so adding a batch in 32-bit
// integers first gives exactly the sum of adding file after file.
// Applies blocks[0 .. complete-1] whole, then the first partialSamples samples
// of blocks[complete].
SNR_VECTOR_CLONES
void applySums(const snr::PixelBlock* blocks, int complete, std::size_t partialSamples, Map& repImage, Map& signalMap) {
  alignas(64) std::int32_t batchSum[snr::kMapSize];
  for (int r = 0; r < snr::kMapSize; ++r) {
    const std::size_t rowStart = static_cast<std::size_t>(r) * snr::kMapSize;
    std::fill(std::begin(batchSum), std::end(batchSum), 0);
    for (int f = 0; f < complete; ++f) {
      const std::int16_t* samples = blocks[f].data() + rowStart;
      for (int c = 0; c < snr::kMapSize; ++c) batchSum[c] += samples[c];
    }
    double* rep = repImage[r].data();
    if (complete > 0) {
      const std::int16_t* last = blocks[complete - 1].data() + rowStart;
      for (int c = 0; c < snr::kMapSize; ++c) rep[c] = last[c];
    }
    const int partial = columnsRead(partialSamples, r);
    if (partial > 0) {
      const std::int16_t* samples = blocks[complete].data() + rowStart;
      for (int c = 0; c < partial; ++c) {
        batchSum[c] += samples[c];
        rep[c] = samples[c];
      }
    }
    double* sum = signalMap[r].data();
    for (int c = 0; c < snr::kMapSize; ++c) sum[c] += batchSum[c];
  }
}

// Pass 2: noiseMap receives the sum of squared deviations from the mean, file
// after file, in double precision.
SNR_VECTOR_CLONES
void applyDeviations(const snr::PixelBlock* blocks, int complete, std::size_t partialSamples, const Map& signalMap,
                     Map& noiseMap) {
  for (int r = 0; r < snr::kMapSize; ++r) {
    const std::size_t rowStart = static_cast<std::size_t>(r) * snr::kMapSize;
    const double* mean = signalMap[r].data();
    double* sum = noiseMap[r].data();
    if (complete == kFilesPerBatch) {
      // A full batch: the files' terms are added in a register, in file
      // order, and the sum stored once.
      for (int c = 0; c < snr::kMapSize; ++c) {
        double acc = sum[c];
        for (int f = 0; f < kFilesPerBatch; ++f) {
          const double d = blocks[f][rowStart + static_cast<std::size_t>(c)] - mean[c];
          acc += d * d;
        }
        sum[c] = acc;
      }
      continue;
    }
    const int partial = columnsRead(partialSamples, r);
    const int files = complete + (partial > 0 ? 1 : 0);
    for (int f = 0; f < files; ++f) {
      const int columns = f < complete ? snr::kMapSize : partial;
      const std::int16_t* samples = blocks[f].data() + rowStart;
      for (int c = 0; c < columns; ++c) {
        const double d = samples[c] - mean[c];
        sum[c] += d * d;
      }
    }
  }
}

struct PassMaps {
  Map& repImage;
  Map& signalMap;
  Map& noiseMap;
};

void runPass(PassKind kind, const std::string& folder, const std::vector<std::string>& names, ConsecutiveState& state,
             const PassMaps& maps, Pass pass, int fileCount, const ProgressStep& progress) {
  state.passCount = 0;
  for (std::size_t next = 0; next < names.size();) {
    const int inBatch = static_cast<int>(std::min<std::size_t>(kFilesPerBatch, names.size() - next));
    int complete = 0;
    std::size_t partialSamples = 0;
    auto applyBatch = [&] {
      if (kind == PassKind::Sum) {
        applySums(state.batch.data(), complete, partialSamples, maps.repImage, maps.signalMap);
      } else {
        applyDeviations(state.batch.data(), complete, partialSamples, maps.signalMap, maps.noiseMap);
      }
      for (int f = 0; f < complete; ++f) {
        ++state.passCount;
        progress(pass, state.passCount, fileCount);
      }
    };
    try {
      for (; complete < inBatch; ++complete) {
        snr::readPixelBlock(input::joinPath(folder, names[next + static_cast<std::size_t>(complete)]),
                            state.batch[static_cast<std::size_t>(complete)], &partialSamples);
      }
      partialSamples = 0;
    } catch (...) {
      applyBatch();
      throw;
    }
    applyBatch();
    next += static_cast<std::size_t>(inBatch);
  }
}

// A divisor that is zero fails at element [0][0], the first one divided, with
// the fault that element's division gives; nothing is written before that.
// Checked before the sweeps, which are built for several instruction sets and
// are kept free of exceptions.
void checkDivisor(const Map& numerators, double divisor) {
  if (divisor == 0.0) snr::checkedDiv(numerators[0][0], divisor);
}

// The per-pixel steps after the passes run in double precision: each is a
// single correctly rounded operation (the root after one division), and none
// can give NaN or infinity once the divisor is known not to be zero: sums of
// squares are never negative, and an SNR is at most 32768 over the smallest
// noise a double mean of 16-bit samples leaves, far inside the double range.

// Mean: signalMap / fileCount, and for the series without PI the copy of the
// representative image into displayMap, in one sweep.
SNR_VECTOR_CLONES
void meanStep(Map& signalMap, int fileCount, const Map& repImage, Map* displayMap) {
  const auto divisor = static_cast<double>(fileCount);
  for (int r = 0; r < snr::kMapSize; ++r) {
    if (displayMap != nullptr) (*displayMap)[r] = repImage[r];
    for (double& element : signalMap[r]) element /= divisor;
  }
}

// Noise: the square root of the sum of squares over passCount - 1.
SNR_VECTOR_CLONES
void noiseStep(Map& noiseMap, int passCount) {
  const double divisor = static_cast<double>(passCount) - 1.0;
  for (MapRow& row : noiseMap) {
    for (double& element : row) element = std::sqrt(element / divisor);
  }
}

// SNR where the noise is not zero; elsewhere snrMap keeps its 0.0.
SNR_VECTOR_CLONES
void snrStep(const Map& signalMap, const Map& noiseMap, Map& snrMap) {
  for (int r = 0; r < snr::kMapSize; ++r) {
    const double* signal = signalMap[r].data();
    const double* noise = noiseMap[r].data();
    double* out = snrMap[r].data();
    for (int c = 0; c < snr::kMapSize; ++c) {
      if (noise[c] != 0.0) out[c] = signal[c] / noise[c];
    }
  }
}

void runSeries(ConsecutiveState& state, const std::string& folder, std::int32_t& fileCount, const PassMaps& maps,
               Map& snrMap, Map* displayMap, bool withPI, const ProgressStep& progress) {
  // One listing serves the count and both passes, so that all three see the
  // same files: a file that vanishes during the run is reported as missing
  // instead of silently leaving the passes with different series, and one
  // added meanwhile is not part of the run.
  const std::vector<std::string> names = input::listFolderFiles(folder);
  fileCount = static_cast<std::int32_t>(names.size());
  runPass(PassKind::Sum, folder, names, state, maps, withPI ? Pass::SumPI : Pass::Sum, fileCount, progress);
  checkDivisor(maps.signalMap, fileCount);
  meanStep(maps.signalMap, fileCount, maps.repImage, displayMap);
  runPass(PassKind::Deviation, folder, names, state, maps, withPI ? Pass::DeviationPI : Pass::Deviation, fileCount,
          progress);
  checkDivisor(maps.noiseMap, static_cast<double>(state.passCount) - 1.0);
  noiseStep(maps.noiseMap, state.passCount);
  snrStep(maps.signalMap, maps.noiseMap, snrMap);
}

}  // namespace

int progressPercent(Pass pass, int passCount, int fileCount, bool gFactorMode) {
  if (fileCount <= 0) return 0;
  const int share = gFactorMode ? 25 : 50;
  int offset = 0;
  switch (pass) {
    case Pass::Sum:
      offset = 0;
      break;
    case Pass::Deviation:
      offset = share;
      break;
    case Pass::SumPI:
      offset = 50;
      break;
    case Pass::DeviationPI:
      offset = 75;
      break;
  }
  const long long percent = static_cast<long long>(passCount) * share / fileCount + offset;
  return static_cast<int>(std::clamp<long long>(percent, 0, 100));
}

void runConsecutiveEngine(ConsecutiveState& state, const ConsecutiveInputs& inputs, const ProgressStep& progress) {
  for (Map* map : {&state.repImage, &state.signalMap, &state.noiseMap, &state.snrMap, &state.repImagePI,
                   &state.signalMapPI, &state.noiseMapPI, &state.snrMapPI, &state.gFactorMap}) {
    snr::fillMap(*map, 0.0);
  }

  runSeries(state, inputs.folder, state.fileCount, {state.repImage, state.signalMap, state.noiseMap}, state.snrMap,
            &state.displayMap, false, progress);
  if (inputs.burnScaleBars) snr::burnScaleBar(state.snrMap, inputs.scaleMin, inputs.scaleStep, true);
  if (!inputs.gFactorMode) return;

  runSeries(state, inputs.folderPI, state.fileCountPI, {state.repImagePI, state.signalMapPI, state.noiseMapPI},
            state.snrMapPI, nullptr, true, progress);
  if (inputs.burnScaleBars) snr::burnScaleBar(state.snrMapPI, inputs.scaleMin, inputs.scaleStep, true);
  snr::computeGFactorMap(state.snrMap, state.snrMapPI, state.gFactorMap, inputs.R, snr::kWholeMap);
  if (inputs.burnScaleBars) {
    snr::burnScaleBar(state.gFactorMap, snr::gFactorToStored(inputs.scaleMin), snr::gFactorToStored(inputs.scaleStep),
                      true);
  }
}

}  // namespace consecutive
