// SPDX-License-Identifier: Apache-2.0
#include "consecutive_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/numbers.h"
#include "common/parallel.h"
#include "g_factor_step.h"

namespace consecutive {

namespace {

// The hot loops are built for several instruction sets and the best one is
// picked at start-up. Contraction into fused multiply-add is off, so every
// variant computes bit for bit the same.
#define SNR_VECTOR_CLONES [[gnu::target_clones("avx512f", "avx2", "default")]]

// The cells are swept a stretch at a time, each stretch staying in the cache
// while every image of a batch is applied to it.
constexpr std::size_t kStretch = 256;

// Pass 1 over a batch of images of 16-bit whole numbers: their sum, formed
// in 32-bit integers and then added, is exactly the sum of adding them one
// after the other, since every partial sum is a whole number a double holds.
SNR_VECTOR_CLONES
void sumWholeNumbers(const std::int16_t* const* images, int count, std::size_t cells, double* signal) {
  if (count == kImagesPerBatch) {
    // A full batch: the count known here lets the compiler unroll the
    // images and sweep the cells in vector registers.
    const std::int16_t* batch[kImagesPerBatch];
    std::copy(images, images + kImagesPerBatch, batch);
    for (std::size_t c = 0; c < cells; ++c) {
      std::int32_t sum = 0;
#pragma GCC unroll 8
      for (int f = 0; f < kImagesPerBatch; ++f) sum += batch[f][c];
      signal[c] += sum;
    }
    return;
  }
  alignas(64) std::int32_t stretchSum[kStretch];
  for (std::size_t start = 0; start < cells; start += kStretch) {
    const std::size_t length = std::min(kStretch, cells - start);
    std::fill(stretchSum, stretchSum + length, 0);
    for (int f = 0; f < count; ++f) {
      const std::int16_t* values = images[f] + start;
      for (std::size_t c = 0; c < length; ++c) stretchSum[c] += values[c];
    }
    double* sum = signal + start;
    for (std::size_t c = 0; c < length; ++c) sum[c] += stretchSum[c];
  }
}

// Pass 1 over images of any values: each added in turn, in double.
void sumInTurn(const SeriesImage* images, int count, std::size_t cells, double* signal) {
  for (std::size_t start = 0; start < cells; start += kStretch) {
    const std::size_t length = std::min(kStretch, cells - start);
    for (int f = 0; f < count; ++f) {
      const snr::SampleView& image = images[f].values;
      double* sum = signal + start;
      for (std::size_t c = 0; c < length; ++c) sum[c] += image.at(start + c);
    }
  }
}

// Pass 2: the squared deviations from the mean, image after image, added in
// double; a batch's terms are added to a cell's sum in a register.
template <typename Sample>
inline void addDeviations(const Sample* const* images, int count, std::size_t cells, const double* mean,
                          double* noise) {
  if (count == kImagesPerBatch) {
    // A full batch: the count known here lets the compiler unroll the
    // images and sweep the cells in vector registers, in the same order.
    const Sample* batch[kImagesPerBatch];
    std::copy(images, images + kImagesPerBatch, batch);
    for (std::size_t c = 0; c < cells; ++c) {
      double acc = noise[c];
#pragma GCC unroll 8
      for (int f = 0; f < kImagesPerBatch; ++f) {
        const double d = static_cast<double>(batch[f][c]) - mean[c];
        acc += d * d;
      }
      noise[c] = acc;
    }
    return;
  }
  for (std::size_t start = 0; start < cells; start += kStretch) {
    const std::size_t length = std::min(kStretch, cells - start);
    for (std::size_t c = start; c < start + length; ++c) {
      double acc = noise[c];
      for (int f = 0; f < count; ++f) {
        const double d = static_cast<double>(images[f][c]) - mean[c];
        acc += d * d;
      }
      noise[c] = acc;
    }
  }
}

SNR_VECTOR_CLONES
void deviationsOfWholeNumbers(const std::int16_t* const* images, int count, std::size_t cells, const double* mean,
                              double* noise) {
  addDeviations(images, count, cells, mean, noise);
}

SNR_VECTOR_CLONES
void deviationsOfValues(const double* const* images, int count, std::size_t cells, const double* mean, double* noise) {
  addDeviations(images, count, cells, mean, noise);
}

// A divisor that is zero fails at the first cell, the first one divided,
// with the fault that cell's division gives; nothing is written before that.
// Checked before the sweeps, which are built for several instruction sets
// and are kept free of exceptions.
void checkDivisor(std::span<const double> numerators, double divisor) {
  if (divisor == 0.0) snr::checkedDiv(numerators.empty() ? 0.0 : numerators.front(), divisor);
}

// The per-cell steps after the passes run in double precision: each is a
// single correctly rounded operation (the root after one division), and none
// can give NaN or infinity once the divisor is known not to be zero: sums of
// squares are never negative.
SNR_VECTOR_CLONES
void meanStep(double* signal, std::size_t cells, int fileCount) {
  const auto divisor = static_cast<double>(fileCount);
  for (std::size_t c = 0; c < cells; ++c) signal[c] /= divisor;
}

SNR_VECTOR_CLONES
void noiseStep(double* noise, std::size_t cells, int passCount) {
  const double divisor = static_cast<double>(passCount) - 1.0;
  for (std::size_t c = 0; c < cells; ++c) noise[c] = std::sqrt(noise[c] / divisor);
}

// SNR where the noise is not zero; elsewhere the cell keeps what it held.
SNR_VECTOR_CLONES
void snrStep(const double* signal, const double* noise, double* snr, std::size_t cells) {
  for (std::size_t c = 0; c < cells; ++c) {
    if (noise[c] != 0.0) snr[c] = signal[c] / noise[c];
  }
}

enum class PassKind { Sum, Deviation };

// Applies the images in batches, reporting each image after its batch; an
// image that failed to be read ends the pass there, after the images before
// it have been applied.
// The images first .. first + count - 1 of a pass, as views into what holder
// keeps for as long as the batch is applied.
using BatchSource = std::function<void(std::size_t first, int count, std::vector<SeriesImage>& batch,
                                       std::vector<snr::Samples>& holder)>;

// Applies the images in batches, reporting each image after its batch; an
// image that failed to be read ends the pass there, after the images before
// it have been applied. Sums are formed in integers while every image so far
// holds 16-bit whole numbers, which is exact; from the first that does not,
// image after image in double.
// The cells whose every image holds one value, for a series of fractional
// values: their mean and noise are set from that value at the end, exactly.
// (Whole numbers sum exactly, so their mean is the value and every deviation
// exactly 0 already.)
struct ConstantCells {
  std::vector<double> first;           // the first image of the pass
  std::vector<std::uint8_t> constant;  // 1 while every image so far equals the first
  bool started = false;

  void add(const SeriesImage& image) {
    if (!started) {
      first.resize(image.values.size);
      snr::copyValues(image.values, first);
      constant.assign(first.size(), 1);
      started = true;
      return;
    }
    for (std::size_t c = 0; c < first.size(); ++c) {
      if (image.values.at(c) != first[c]) constant[c] = 0;
    }
  }
  void apply(const SeriesMaps& maps) const {
    for (std::size_t c = 0; started && c < first.size(); ++c) {
      if (constant[c] == 0) continue;
      maps.signal[c] = first[c];
      maps.noise[c] = 0.0;
    }
  }
};

// Returns whether every image held 16-bit whole numbers. constantCells, when
// given, sees every image the pass applies.
bool runPass(PassKind kind, std::size_t total, const BatchSource& source, const SeriesMaps& maps,
             std::int32_t& passCount, Pass pass, int fileCount, const ProgressStep& progress,
             ConstantCells* constantCells = nullptr) {
  const std::size_t cells = maps.signal.size();
  bool wholeSoFar = true;
  std::vector<SeriesImage> batch;
  std::vector<snr::Samples> holder;
  passCount = 0;
  for (std::size_t next = 0; next < total;) {
    const int size = static_cast<int>(std::min<std::size_t>(kImagesPerBatch, total - next));
    source(next, size, batch, holder);
    int count = 0;
    while (count < size && !batch[static_cast<std::size_t>(count)].failure) ++count;
    bool wholeBatch = true;
    for (int f = 0; f < count; ++f)
      wholeBatch = wholeBatch && batch[static_cast<std::size_t>(f)].values.small != nullptr;
    if (count > 0) {
      if (kind == PassKind::Sum) {
        wholeSoFar = wholeSoFar && wholeBatch;
        if (wholeSoFar) {
          const std::int16_t* small[kImagesPerBatch];
          for (int f = 0; f < count; ++f) small[f] = batch[static_cast<std::size_t>(f)].values.small;
          sumWholeNumbers(small, count, cells, maps.signal.data());
        } else {
          sumInTurn(batch.data(), count, cells, maps.signal.data());
        }
        snr::copyValues(batch[static_cast<std::size_t>(count - 1)].values, maps.repImage);
      } else if (wholeBatch) {
        const std::int16_t* small[kImagesPerBatch];
        for (int f = 0; f < count; ++f) small[f] = batch[static_cast<std::size_t>(f)].values.small;
        deviationsOfWholeNumbers(small, count, cells, maps.signal.data(), maps.noise.data());
      } else {
        // Mixed batches are turned into doubles first; the conversion is exact.
        std::vector<std::vector<double>> converted(static_cast<std::size_t>(count));
        const double* wide[kImagesPerBatch];
        for (int f = 0; f < count; ++f) {
          const SeriesImage& image = batch[static_cast<std::size_t>(f)];
          if (image.values.wide != nullptr) {
            wide[f] = image.values.wide;
          } else {
            converted[static_cast<std::size_t>(f)].resize(cells);
            snr::copyValues(image.values, converted[static_cast<std::size_t>(f)]);
            wide[f] = converted[static_cast<std::size_t>(f)].data();
          }
        }
        deviationsOfValues(wide, count, cells, maps.signal.data(), maps.noise.data());
      }
      if (constantCells != nullptr) {
        for (int f = 0; f < count; ++f) constantCells->add(batch[static_cast<std::size_t>(f)]);
      }
      for (int f = 0; f < count; ++f) {
        ++passCount;
        progress(pass, passCount, fileCount);
      }
    }
    if (count < size) std::rethrow_exception(batch[static_cast<std::size_t>(count)].failure);
    next += static_cast<std::size_t>(size);
  }
  return wholeSoFar;
}

// Both passes and the steps between them, the images coming from source.
void measure(std::size_t total, const BatchSource& source, const SeriesMaps& maps, std::int32_t& fileCount,
             std::int32_t& passCount, bool withPI, const ProgressStep& progress) {
  fileCount = static_cast<std::int32_t>(total);
  const std::size_t cells = maps.signal.size();
  const bool whole =
      runPass(PassKind::Sum, total, source, maps, passCount, withPI ? Pass::SumPI : Pass::Sum, fileCount, progress);
  checkDivisor(maps.signal, fileCount);
  if (!maps.display.empty()) std::copy(maps.repImage.begin(), maps.repImage.end(), maps.display.begin());
  meanStep(maps.signal.data(), cells, fileCount);
  ConstantCells constantCells;
  runPass(PassKind::Deviation, total, source, maps, passCount, withPI ? Pass::DeviationPI : Pass::Deviation, fileCount,
          progress, whole ? nullptr : &constantCells);
  checkDivisor(maps.noise, static_cast<double>(passCount) - 1.0);
  noiseStep(maps.noise.data(), cells, passCount);
  constantCells.apply(maps);
  snrStep(maps.signal.data(), maps.noise.data(), maps.snr.data(), cells);
}

// The images of a series of the window, in listing order.
std::vector<SeriesImage> seriesOf(const std::vector<input::WindowFile>& files) {
  std::vector<SeriesImage> images;
  for (const input::WindowFile& file : files) {
    images.push_back({file.image ? snr::viewOf(file.image->values) : snr::SampleView{}, file.failure});
  }
  return images;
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

void measureSeries(const std::vector<SeriesImage>& images, const SeriesMaps& maps, std::int32_t& fileCount,
                   std::int32_t& passCount, bool withPI, const ProgressStep& progress) {
  const BatchSource inMemory = [&images](std::size_t first, int count, std::vector<SeriesImage>& batch,
                                         std::vector<snr::Samples>&) {
    batch.assign(images.begin() + static_cast<std::ptrdiff_t>(first),
                 images.begin() + static_cast<std::ptrdiff_t>(first) + count);
  };
  measure(images.size(), inMemory, maps, fileCount, passCount, withPI, progress);
}

void measureSeries(int count, const ImageSource& source, const SeriesMaps& maps, std::int32_t& fileCount,
                   std::int32_t& passCount, bool withPI, const ProgressStep& progress) {
  // The images of a batch are read side by side; each is read once per pass.
  const BatchSource reading = [&source](std::size_t first, int size, std::vector<SeriesImage>& batch,
                                        std::vector<snr::Samples>& holder) {
    batch.assign(static_cast<std::size_t>(size), SeriesImage{});
    holder.assign(static_cast<std::size_t>(size), snr::Samples());
    snr::parallelFor(static_cast<std::size_t>(size), [&](std::size_t k) {
      try {
        holder[k] = source(static_cast<int>(first + k));
        batch[k].values = snr::viewOf(holder[k]);
      } catch (...) {
        batch[k].failure = std::current_exception();
      }
    });
  };
  measure(static_cast<std::size_t>(count), reading, maps, fileCount, passCount, withPI, progress);
}

WindowSeries loadWindowSeries(const ConsecutiveInputs& inputs) {
  WindowSeries series;
  series.files = input::loadWindowSeries(inputs.folder);
  if (inputs.gFactorMode) series.filesPI = input::loadWindowSeries(inputs.folderPI);
  return series;
}

void runConsecutiveEngine(ConsecutiveState& state, const ConsecutiveInputs& inputs, const ProgressStep& progress) {
  // Every file is read before any Map changes, so that a file the window
  // cannot show changes nothing; each file is read once.
  runConsecutiveEngine(state, inputs, loadWindowSeries(inputs), progress);
}

void runConsecutiveEngine(ConsecutiveState& state, const ConsecutiveInputs& inputs, const WindowSeries& series,
                          const ProgressStep& progress) {
  for (snr::Map* map : {&state.repImage, &state.signalMap, &state.noiseMap, &state.snrMap, &state.repImagePI,
                        &state.signalMapPI, &state.noiseMapPI, &state.snrMapPI, &state.gFactorMap}) {
    snr::fillMap(*map, 0.0);
  }
  measureSeries(seriesOf(series.files),
                {snr::cellsOf(state.repImage), snr::cellsOf(state.signalMap), snr::cellsOf(state.noiseMap),
                 snr::cellsOf(state.snrMap), snr::cellsOf(state.displayMap)},
                state.fileCount, state.passCount, false, progress);
  const std::optional<measure::ScaleBars> bars =
      inputs.burnScaleBars ? std::optional<measure::ScaleBars>({inputs.scaleMin, inputs.scaleStep}) : std::nullopt;
  measure::finishHalf(snr::cellsOf(state.snrMap), bars);
  if (!inputs.gFactorMode) return;

  measureSeries(seriesOf(series.filesPI),
                {snr::cellsOf(state.repImagePI),
                 snr::cellsOf(state.signalMapPI),
                 snr::cellsOf(state.noiseMapPI),
                 snr::cellsOf(state.snrMapPI),
                 {}},
                state.fileCountPI, state.passCount, true, progress);
  measure::finishHalf(snr::cellsOf(state.snrMapPI), bars);
  measure::joinHalves(snr::cellsOf(state.snrMap), snr::cellsOf(state.snrMapPI), snr::cellsOf(state.gFactorMap),
                      inputs.R, bars);
}

}  // namespace consecutive
