// SPDX-License-Identifier: Apache-2.0
#include "roi_statistics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace snr {
namespace {

// The cells of the ROI in slices first..last, row after row.
struct Cells {
  std::span<const double> values;
  Shape shape;
  Roi roi;

  std::int64_t perSlice() const {
    if (roi.lastRow < roi.firstRow || roi.lastColumn < roi.firstColumn) return 0;
    return static_cast<std::int64_t>(roi.lastRow - roi.firstRow + 1) * (roi.lastColumn - roi.firstColumn + 1);
  }
  double firstOf(int slice) const {
    return values[static_cast<std::size_t>(slice) * static_cast<std::size_t>(shape.rows) *
                      static_cast<std::size_t>(shape.columns) +
                  static_cast<std::size_t>(roi.firstRow) * static_cast<std::size_t>(shape.columns) +
                  static_cast<std::size_t>(roi.firstColumn)];
  }
  // The bounds are read once: a visit's stores could otherwise be taken to
  // change them, and they would be read again at every cell.
  template <typename Visit>
  void each(int first, int last, Visit&& visit) const {
    const auto columns = static_cast<std::size_t>(shape.columns);
    const std::size_t plane = static_cast<std::size_t>(shape.rows) * columns;
    const double* const start = values.data();
    const auto firstRow = static_cast<std::size_t>(roi.firstRow), lastRow = static_cast<std::size_t>(roi.lastRow);
    const auto firstColumn = static_cast<std::size_t>(roi.firstColumn);
    const auto lastColumn = static_cast<std::size_t>(roi.lastColumn);
    for (auto s = static_cast<std::size_t>(first); s <= static_cast<std::size_t>(last); ++s) {
      for (std::size_t r = firstRow; r <= lastRow; ++r) {
        const double* row = start + s * plane + r * columns;
        for (std::size_t c = firstColumn; c <= lastColumn; ++c) visit(row[c], c);
      }
    }
  }
};

// The cells gathered into a copy and the median found by std::nth_element:
// the way of the fast path below's answers, and what it falls back on where
// the order of equal cells decides (a NaN, or +0 and -0 at the middle).
RoiStatistics gatheredStatistics(const Cells& region, int slice) {
  const int firstSlice = slice < 0 ? 0 : slice;
  const int lastSlice = slice < 0 ? region.shape.slices - 1 : slice;
  // Memory each thread keeps from call to call, since fresh memory would be
  // touched anew each time.
  thread_local std::vector<double> cells;
  cells.clear();
  cells.reserve(static_cast<std::size_t>(lastSlice - firstSlice + 1) * static_cast<std::size_t>(region.perSlice()));
  region.each(firstSlice, lastSlice, [&](double value, std::size_t) { cells.push_back(value); });

  RoiStatistics stats;
  stats.pixels = static_cast<std::int64_t>(cells.size());
  const auto n = static_cast<long double>(cells.size());
  long double sum = 0.0L;
  for (const double value : cells) sum += value;
  const long double mean = sum / n;
  long double squares = 0.0L;
  for (const double value : cells) squares += (value - mean) * (value - mean);
  stats.mean = static_cast<double>(mean);
  stats.sd =
      cells.size() > 1 ? static_cast<double>(std::sqrt(squares / (n - 1))) : std::numeric_limits<double>::quiet_NaN();

  // The upper middle value, then for an even count the largest of the
  // values below it.
  const auto [least, most] = std::minmax_element(cells.begin(), cells.end());
  stats.min = *least;
  stats.max = *most;
  const std::size_t middle = cells.size() / 2;
  std::nth_element(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(middle), cells.end());
  const double upper = cells[middle];
  if (cells.size() % 2 == 1) {
    stats.median = upper;
  } else {
    const double lower = *std::max_element(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(middle));
    stats.median = static_cast<double>((static_cast<long double>(lower) + upper) / 2);
  }
  return stats;
}

// The median is selected on keys: each double as an unsigned integer of the
// same order (the sign bit set on positive values, every bit inverted on
// negative ones), so -0 comes just below +0 and NaNs beyond the infinities.
// A histogram of the keys' leading bits shows which bucket holds the middle
// cell; the next pass counts the next bits of that bucket only, until the
// bucket is one key or few enough cells to gather and select among. The
// cells are read where they lie, pass after pass, and never moved.
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t keyOf(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return bits ^ ((std::uint64_t{0} - (bits >> 63)) | kSignBit);
}
constexpr double valueOf(std::uint64_t key) { return std::bit_cast<double>(key & kSignBit ? key ^ kSignBit : ~key); }
constexpr std::uint64_t kNegativeZero = keyOf(-0.0);
constexpr std::uint64_t kPositiveZero = keyOf(0.0);

constexpr int kDigitBits = 12;  // the first pass's digit: the sign and the exponent
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr std::size_t kOutside = kBuckets;  // the bucket of the cells outside the range counted
constexpr std::size_t kCopies = 4;
constexpr std::size_t kStride = kBuckets + 1;
constexpr std::int64_t kGatherLimit = 4096;
// The counters are 32 bits wide.
constexpr std::int64_t kMostCells = std::int64_t{1} << 32;

using Totals = std::array<std::int64_t, kBuckets>;

// The counts of a pass, in copies that take the cells in turn: a run of
// cells in one bucket would otherwise wait on its counter's last increment
// each time.
struct Histogram {
  std::array<std::uint32_t, kCopies * kStride> counts;
  void clear() { counts.fill(0); }
  void add(std::size_t cell, std::uint64_t digit) { ++counts[(cell % kCopies) * kStride + digit]; }
  void addTo(Totals& totals) const {
    for (std::size_t k = 0; k < kCopies; ++k) {
      for (std::size_t b = 0; b < kBuckets; ++b) totals[b] += counts[k * kStride + b];
    }
  }
};

// What a pass does for a search: count the keys in its range by their
// next bits; gather them, and with gatherBelow also find the largest key
// below the range (the lower middle, where the upper one is the range's
// least); only find that largest key below; nothing.
enum class Step { count, gather, gatherBelow, below, done };
template <Step kStep>
using StepIs = std::integral_constant<Step, kStep>;

// Calls f with the step as a constant, so that each step's loop is compiled
// on its own, without a branch on the step at every cell.
template <typename F>
void withStep(Step step, F&& f) {
  switch (step) {
    case Step::count:
      f(StepIs<Step::count>{});
      break;
    case Step::gather:
      f(StepIs<Step::gather>{});
      break;
    case Step::gatherBelow:
      f(StepIs<Step::gatherBelow>{});
      break;
    case Step::below:
      f(StepIs<Step::below>{});
      break;
    case Step::done:
      f(StepIs<Step::done>{});
      break;
  }
}

// The search for the middle of one set of cells: the keys it lies among,
// narrowed pass after pass, and what the pass under way has seen.
struct Middle {
  std::int64_t cells = 0;
  std::int64_t rank = 0;  // of the upper middle value
  bool even = false;
  std::uint64_t lo = 0;  // the upper middle's key lies in lo..lo + width
  std::uint64_t width = ~std::uint64_t{0};
  std::int64_t below = 0;    // cells of keys below lo
  std::int64_t inRange = 0;  // cells of keys in the range
  int shift = 64 - kDigitBits;
  Step step = Step::count;
  bool fallback = false;                      // left to gatheredStatistics
  std::uint64_t seenLeast = 0, seenMost = 0;  // keys in the range seen in this pass
  std::uint64_t mostBelow = 0;                // the largest key below lo seen
  std::uint64_t* candidates = nullptr;        // the keys in the range, and room for one more
  std::int64_t gathered = 0;
  std::uint64_t upper = 0, lower = 0;  // keys of the middle values, once done

  void start(std::int64_t count) {
    *this = Middle{};
    cells = count;
    rank = count / 2;
    even = count % 2 == 0;
  }
  void startPass(Histogram& histogram, std::uint64_t* buffer) {
    if (step == Step::count) {
      histogram.clear();
      seenLeast = ~std::uint64_t{0};
      seenMost = 0;
    } else if (step == Step::gather || step == Step::gatherBelow) {
      candidates = buffer;
      gathered = 0;
    }
    mostBelow = 0;  // key 0 is a NaN: never taken here
  }
  // Without branches on the cells' values, which no predictor could guess:
  // masks of all ones where a cell is in the range, or below it.
  // Always inlined: it runs at every cell of every pass, and its state has
  // to stay in registers there.
  template <Step kStep>
  [[gnu::always_inline]] void visit(std::uint64_t key, Histogram& histogram, std::size_t cell) {
    const std::uint64_t offset = key - lo;
    const std::uint64_t inside = std::uint64_t{0} - static_cast<std::uint64_t>(offset <= width);
    if constexpr (kStep == Step::count) {
      histogram.add(cell, ((offset >> shift) & inside) | (kOutside & ~inside));
      seenLeast = std::min(seenLeast, key | ~inside);
      seenMost = std::max(seenMost, key & inside);
    } else if constexpr (kStep == Step::gather || kStep == Step::gatherBelow) {
      candidates[gathered] = key;
      gathered += static_cast<std::int64_t>(inside & 1);
    }
    if constexpr (kStep == Step::gatherBelow || kStep == Step::below) {
      const std::uint64_t under = std::uint64_t{0} - static_cast<std::uint64_t>(key < lo);
      mostBelow = std::max(mostBelow, key & under);
    }
  }
  // The counts of a pass over the same buckets, over other cells.
  void takeCounts(const Middle& other, const Histogram& counted, Histogram& histogram) {
    for (std::size_t i = 0; i < counted.counts.size(); ++i) histogram.counts[i] += counted.counts[i];
    seenLeast = std::min(seenLeast, other.seenLeast);
    seenMost = std::max(seenMost, other.seenMost);
  }
  void endPass(const Histogram& histogram) {
    if (step == Step::count) {
      Totals totals{};
      histogram.addTo(totals);
      narrow(totals, seenLeast, seenMost);
    } else if (step == Step::gather || step == Step::gatherBelow) {
      const std::int64_t at = rank - below;
      std::nth_element(candidates, candidates + at, candidates + gathered);
      upper = candidates[at];
      if (even) lower = at > 0 ? *std::max_element(candidates, candidates + at) : mostBelow;
      step = Step::done;
    } else if (step == Step::below) {
      lower = mostBelow;
      step = Step::done;
    }
  }
  // From the counts of a pass over the range and the least and most key in
  // it: the bucket of the upper middle, and the next step.
  void narrow(const Totals& totals, std::uint64_t least, std::uint64_t most) {
    const std::int64_t at = rank - below;
    std::int64_t before = 0;
    std::size_t b = 0;
    while (before + totals[b] <= at) before += totals[b++];
    const std::uint64_t bucketLo = lo + (static_cast<std::uint64_t>(b) << shift);
    const std::uint64_t bucketHi = b == width >> shift ? lo + width : bucketLo + ((std::uint64_t{1} << shift) - 1);
    lo = std::max(bucketLo, least);
    width = std::min(bucketHi, most) - lo;
    below += before;
    inRange = totals[b];
    if (width == 0) {
      upper = lo;
      lower = lo;
      step = even && rank - 1 < below ? Step::below : Step::done;
    } else if (inRange <= kGatherLimit) {
      step = even && rank == below ? Step::gatherBelow : Step::gather;
    } else {
      step = Step::count;
      shift = std::max(0, static_cast<int>(std::bit_width(width)) - kDigitBits);
    }
  }
  bool active() const { return step != Step::done; }
  double median() const {
    if (!even) return valueOf(upper);
    return static_cast<double>((static_cast<long double>(valueOf(lower)) + valueOf(upper)) / 2);
  }
  bool atZero() const {
    const auto zero = [](std::uint64_t key) { return key == kNegativeZero || key == kPositiveZero; };
    return zero(upper) || (even && zero(lower));
  }
};

// The first pass's sum and extremes of one set of cells.
struct FirstPass {
  long double sum = 0.0L;
  double least = 0.0;
  double most = 0.0;
};

// Whether the first pass's counts show a NaN among cells first..last: NaNs
// share the outermost buckets with the infinities only.
bool holdsNan(const Cells& region, const Totals& totals, int first, int last) {
  if (totals.front() == 0 && totals.back() == 0) return false;
  bool nan = false;
  region.each(first, last, [&](double value, std::size_t) { nan = nan || std::isnan(value); });
  return nan;
}

// Whether cells first..last hold both +0 and -0: their order among one
// another is nth_element's, and only it can say which it puts in the middle.
bool holdsBothZeros(const Cells& region, int first, int last) {
  bool negative = false, positive = false;
  region.each(first, last, [&](double value, std::size_t) {
    const std::uint64_t key = keyOf(value);
    negative = negative || key == kNegativeZero;
    positive = positive || key == kPositiveZero;
  });
  return negative && positive;
}

// The first pass's bucket, bounded by the least and most cell (a zero may
// stand for either of its signs).
void narrowFirst(Middle& middle, const FirstPass& pass, const Totals& totals) {
  const std::uint64_t least = pass.least == 0 ? kNegativeZero : keyOf(pass.least);
  const std::uint64_t most = pass.most == 0 ? kPositiveZero : keyOf(pass.most);
  middle.narrow(totals, least, most);
}

// A set of cells the statistics are formed of: one slice, or slices
// first..last together.
struct Segment {
  int first = 0;
  int last = 0;
  Middle middle;
  FirstPass pass;
  long double mean = 0.0L;
  long double squares = 0.0L;
};

// The state every call of a thread reuses.
struct Scratch {
  std::vector<Segment> segments;
  Histogram segmentHistogram;
  Histogram volumeHistogram;
  Totals segmentTotals;
  Totals volumeTotals;
  std::vector<std::uint64_t> segmentCandidates = std::vector<std::uint64_t>(kGatherLimit + 1);
  std::vector<std::uint64_t> volumeCandidates = std::vector<std::uint64_t>(kGatherLimit + 1);
};

// On the heap, made at a thread's first call: as static thread storage it
// would be part of every thread of the process.
Scratch& scratch() {
  thread_local const std::unique_ptr<Scratch> instance = std::make_unique<Scratch>();
  return *instance;
}

RoiStatistics noCells() {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  return {0, kNan, kNan, kNan, kNan, kNan};
}

RoiStatistics statisticsOf(std::int64_t cells, const FirstPass& pass, long double mean, long double squares,
                           const Middle& middle) {
  RoiStatistics stats;
  stats.pixels = cells;
  const auto n = static_cast<long double>(cells);
  stats.mean = static_cast<double>(mean);
  stats.sd = cells > 1 ? static_cast<double>(std::sqrt(squares / (n - 1))) : std::numeric_limits<double>::quiet_NaN();
  stats.min = pass.least;
  stats.max = pass.most;
  stats.median = middle.median();
  return stats;
}

// The passes over each segment, and with kVolume over all of them together
// as the volume, whose sums run beside the segments' in the same loops. Each
// sum is formed cell after cell in the order gatheredStatistics forms it, so
// that every rounding is the same.
template <bool kVolume>
class Passes {
 public:
  Passes(const Cells& region, std::vector<Segment>& segments, Scratch& scratch)
      : region_(region), segments_(segments), scratch_(scratch) {
    if constexpr (!kVolume) volume_.step = Step::done;
  }

  void run() {
    first();
    second();
    while (std::any_of(segments_.begin(), segments_.end(), [](const Segment& s) { return s.middle.active(); }) ||
           (kVolume && volume_.active()))
      further();
    for (Segment& segment : segments_) settle(segment.middle, segment.first, segment.last);
    if (kVolume) settle(volume_, segments_.front().first, segments_.back().last);
  }
  const Middle& volume() const { return volume_; }
  const FirstPass& volumePass() const { return volumePass_; }
  long double volumeMean() const { return volumeMean_; }
  long double volumeSquares() const { return volumeSquares_; }
  std::int64_t volumeCells() const { return volumeCells_; }

 private:
  // Sums, extremes, NaNs and the counts of the keys' leading bits.
  void first() {
    long double volumeSum = 0.0L;
    for (std::size_t k = 0; k < segments_.size(); ++k) {
      Segment& segment = segments_[k];
      Histogram& histogram = scratch_.segmentHistogram;
      histogram.clear();
      FirstPass& pass = segment.pass;
      long double sum = 0.0L;
      double least = region_.firstOf(segment.first), most = least;
      region_.each(segment.first, segment.last, [&](double value, std::size_t cell) {
        sum += value;
        if constexpr (kVolume) volumeSum += value;
        if (value < least) least = value;  // the first of equal least cells
        if (most <= value) most = value;   // the last of equal most ones
        histogram.add(cell, keyOf(value) >> (64 - kDigitBits));
      });
      pass.sum = sum;
      pass.least = least;
      pass.most = most;
      Totals& totals = scratch_.segmentTotals;
      totals.fill(0);
      histogram.addTo(totals);
      const std::int64_t cells = region_.perSlice() * (segment.last - segment.first + 1);
      segment.mean = sum / static_cast<long double>(cells);
      segment.middle.start(cells);
      const bool nan = holdsNan(region_, totals, segment.first, segment.last);
      if (nan) {
        segment.middle.fallback = true;
        segment.middle.step = Step::done;
      } else {
        narrowFirst(segment.middle, pass, totals);
      }
      if constexpr (kVolume) {
        volumeNan_ = volumeNan_ || nan;
        if (k == 0) scratch_.volumeTotals.fill(0);
        for (std::size_t b = 0; b < kBuckets; ++b) scratch_.volumeTotals[b] += totals[b];
        if (k == 0) {
          volumePass_.least = least;
          volumePass_.most = most;
        } else {
          if (least < volumePass_.least) volumePass_.least = least;
          if (volumePass_.most <= most) volumePass_.most = most;
        }
        volumeCells_ += cells;
      }
    }
    if constexpr (kVolume) {
      volumePass_.sum = volumeSum;
      volumeMean_ = volumeSum / static_cast<long double>(volumeCells_);
      volume_.start(volumeCells_);
      if (volumeNan_) {
        volume_.fallback = true;
        volume_.step = Step::done;
      } else {
        narrowFirst(volume_, volumePass_, scratch_.volumeTotals);
      }
    }
  }

  // The squared deviations, and the next step of each search.
  void second() {
    long double volumeSquares = 0.0L;
    if constexpr (kVolume) volume_.startPass(scratch_.volumeHistogram, scratch_.volumeCandidates.data());
    for (Segment& segment : segments_) {
      segment.middle.startPass(scratch_.segmentHistogram, scratch_.segmentCandidates.data());
      const bool shared = sharesCounts(segment.middle);
      sweepWith<true>(segment, shared ? Step::done : volume_.step, volumeSquares);
      if (shared) volume_.takeCounts(segment.middle, scratch_.segmentHistogram, scratch_.volumeHistogram);
      segment.middle.endPass(scratch_.segmentHistogram);
    }
    if constexpr (kVolume) {
      volumeSquares_ = volumeSquares;
      volume_.endPass(scratch_.volumeHistogram);
    }
  }

  // A pass of the searches not done yet.
  void further() {
    const Step volumeStep = volume_.step;
    volume_.startPass(scratch_.volumeHistogram, scratch_.volumeCandidates.data());
    long double unused = 0.0L;
    for (Segment& segment : segments_) {
      if (!segment.middle.active() && volumeStep == Step::done) continue;
      segment.middle.startPass(scratch_.segmentHistogram, scratch_.segmentCandidates.data());
      const bool shared = sharesCounts(segment.middle);
      sweepWith<false>(segment, shared ? Step::done : volumeStep, unused);
      if (shared) volume_.takeCounts(segment.middle, scratch_.segmentHistogram, scratch_.volumeHistogram);
      segment.middle.endPass(scratch_.segmentHistogram);
    }
    volume_.endPass(scratch_.volumeHistogram);
  }

  // Whether the volume counts the same buckets as the segment in this pass:
  // then the segment's counts are added to the volume's, and the cells
  // counted once. Common in the first passes, where both look at one
  // binade.
  bool sharesCounts(const Middle& segment) const {
    return kVolume && segment.step == Step::count && volume_.step == Step::count && segment.lo == volume_.lo &&
           segment.width == volume_.width && segment.shift == volume_.shift;
  }

  template <bool kSquares>
  void sweepWith(Segment& segment, Step volumeStep, long double& volumeSquares) {
    if constexpr (kVolume) {
      withStep(segment.middle.step, [&](auto segmentIs) {
        withStep(volumeStep, [&](auto volumeIs) {
          sweep<kSquares, decltype(segmentIs)::value, decltype(volumeIs)::value>(segment, volumeSquares);
        });
      });
    } else {
      withStep(segment.middle.step, [&](auto segmentIs) {
        sweep<kSquares, decltype(segmentIs)::value, Step::done>(segment, volumeSquares);
      });
    }
  }

  // A pass over one segment's cells after the first: with kSquares the
  // squared deviations from the segment's mean and the volume's; each
  // search's step. What the loop keeps is copied into it and back, so that
  // the compiler holds it in registers: it could not be sure that a store
  // into a histogram or the candidates leaves the originals be.
  template <bool kSquares, Step kSegmentStep, Step kVolumeStep>
  void sweep(Segment& segment, long double& volumeSquares) {
    Middle middle = segment.middle;
    Middle volume = volume_;
    Histogram& histogram = scratch_.segmentHistogram;
    Histogram& volumeHistogram = scratch_.volumeHistogram;
    const long double mean = segment.mean;
    const long double volumeMean = volumeMean_;
    long double squares = 0.0L;
    long double allSquares = volumeSquares;
    region_.each(segment.first, segment.last, [&](double value, std::size_t cell) {
      if constexpr (kSquares) {
        squares += (value - mean) * (value - mean);
        if constexpr (kVolume) allSquares += (value - volumeMean) * (value - volumeMean);
      }
      const std::uint64_t key = keyOf(value);
      middle.visit<kSegmentStep>(key, histogram, cell);
      volume.visit<kVolumeStep>(key, volumeHistogram, cell);
    });
    if constexpr (kSquares) {
      segment.squares = squares;
      volumeSquares = allSquares;
    }
    segment.middle = middle;
    volume_ = volume;
  }

  // +0 and -0 at the middle, together in the cells: nth_element's order
  // among them decides, so it is asked.
  void settle(Middle& middle, int first, int last) {
    if (!middle.fallback && middle.atZero() && holdsBothZeros(region_, first, last)) middle.fallback = true;
  }

  const Cells& region_;
  std::vector<Segment>& segments_;
  Scratch& scratch_;
  Middle volume_;
  FirstPass volumePass_;
  long double volumeMean_ = 0.0L;
  long double volumeSquares_ = 0.0L;
  std::int64_t volumeCells_ = 0;
  bool volumeNan_ = false;
};

}  // namespace

RoiStatistics roiStatistics(std::span<const double> values, const Shape& shape, const Roi& roi, int slice) {
  const Cells region{values, shape, roi};
  const int first = slice < 0 ? 0 : slice;
  const int last = slice < 0 ? shape.slices - 1 : slice;
  const std::int64_t cells = region.perSlice() * (last - first + 1);
  if (cells <= 0) return noCells();
  if (cells >= kMostCells) return gatheredStatistics(region, slice);
  Scratch& work = scratch();
  work.segments.resize(1);
  Segment& segment = work.segments.front();
  segment.first = first;
  segment.last = last;
  Passes<false> passes(region, work.segments, work);
  passes.run();
  if (segment.middle.fallback) return gatheredStatistics(region, slice);
  return statisticsOf(cells, segment.pass, segment.mean, segment.squares, segment.middle);
}

SliceStatistics roiStatisticsBySlice(std::span<const double> values, const Shape& shape, const Roi& roi) {
  const Cells region{values, shape, roi};
  SliceStatistics result;
  if (shape.slices <= 0) return result;
  if (region.perSlice() <= 0) {
    result.slices.assign(static_cast<std::size_t>(shape.slices), noCells());
    result.volume = noCells();
    return result;
  }
  result.slices.reserve(static_cast<std::size_t>(shape.slices));
  if (shape.slices == 1) {
    result.slices.push_back(roiStatistics(values, shape, roi, 0));
    result.volume = result.slices.front();
    return result;
  }
  if (region.perSlice() * shape.slices >= kMostCells) {
    for (int s = 0; s < shape.slices; ++s) result.slices.push_back(gatheredStatistics(region, s));
    result.volume = gatheredStatistics(region, -1);
    return result;
  }
  Scratch& work = scratch();
  work.segments.resize(static_cast<std::size_t>(shape.slices));
  for (int s = 0; s < shape.slices; ++s)
    work.segments[static_cast<std::size_t>(s)].first = work.segments[static_cast<std::size_t>(s)].last = s;
  Passes<true> passes(region, work.segments, work);
  passes.run();
  for (const Segment& segment : work.segments) {
    result.slices.push_back(segment.middle.fallback ? gatheredStatistics(region, segment.first)
                                                    : statisticsOf(segment.middle.cells, segment.pass, segment.mean,
                                                                   segment.squares, segment.middle));
  }
  result.volume = passes.volume().fallback ? gatheredStatistics(region, -1)
                                           : statisticsOf(passes.volumeCells(), passes.volumePass(),
                                                          passes.volumeMean(), passes.volumeSquares(), passes.volume());
  return result;
}

double nemaTwoImageSnr(std::span<const double> first, std::span<const double> second, const Shape& g, const Roi& roi,
                       int slice) {
  const auto planeCells = static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.columns);
  const int firstSlice = slice < 0 ? 0 : slice;
  const int lastSlice = slice < 0 ? g.slices - 1 : slice;
  const auto each = [&](auto&& visit) {
    for (int s = firstSlice; s <= lastSlice; ++s) {
      for (int r = roi.firstRow; r <= roi.lastRow; ++r) {
        for (int c = roi.firstColumn; c <= roi.lastColumn; ++c) {
          const std::size_t i = static_cast<std::size_t>(s) * planeCells +
                                static_cast<std::size_t>(r) * static_cast<std::size_t>(g.columns) +
                                static_cast<std::size_t>(c);
          visit(first[i], second[i]);
        }
      }
    }
  };
  long double sum = 0, difference = 0;
  long n = 0;
  each([&](double a, double b) {
    sum += a;
    difference += static_cast<long double>(a) - b;
    ++n;
  });
  const long double meanDifference = difference / n;
  long double squares = 0;
  each([&](double a, double b) {
    // Taking off the mean difference keeps a constant offset between the images from counting as
    // noise.
    const long double d = static_cast<long double>(a) - b - meanDifference;
    squares += d * d;
  });
  // Images that are identical, or differ by a constant, show no noise to divide by, and one cell
  // has no deviation.
  if (n < 2 || squares == 0) return std::numeric_limits<double>::quiet_NaN();
  const long double sd = std::sqrt(squares / (n - 1));
  // Subtracting two images with equal, independent noise raises its SD by the square root of 2,
  // which is divided out here. The signal is the first image's mean alone: 10, 12 against 11, 11
  // gives differences -1 and 1, noise 1 and a ratio of 11.
  return static_cast<double>((sum / n) / (sd / std::sqrt(2.0L)));
}

}  // namespace snr
