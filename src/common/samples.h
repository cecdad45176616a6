// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace snr {

// The values of one or more image planes, plane after plane and row after
// row. Most MR images hold whole numbers that fit 16 bits; those are kept as
// such, four times smaller than doubles, and every value converts exactly, so
// the arithmetic sees the same doubles either way. Anything else (a rescale
// slope that leaves fractions, values beyond 16 bits) is kept as doubles.
class Samples {
 public:
  Samples() = default;
  explicit Samples(std::vector<std::int16_t> small) : small_(std::move(small)), compact_(true) {}
  explicit Samples(std::vector<double> wide) : wide_(std::move(wide)), compact_(false) {}

  // Keeps values as 16-bit integers when every one is a whole number in
  // -32768..32767 (and not -0.0), as doubles otherwise.
  static Samples fromValues(std::vector<double> values);

  bool compact() const { return compact_; }
  std::size_t size() const { return compact_ ? small_.size() : wide_.size(); }
  const std::vector<std::int16_t>& small() const { return small_; }
  const std::vector<double>& wide() const { return wide_; }
  double at(std::size_t i) const { return compact_ ? small_[i] : wide_[i]; }

 private:
  std::vector<std::int16_t> small_;
  std::vector<double> wide_;
  bool compact_ = true;
};

// A run of values inside a Samples: what an engine reads for one image or one
// volume.
struct SampleView {
  const std::int16_t* small = nullptr;  // set when the values are 16-bit integers
  const double* wide = nullptr;         // set otherwise
  std::size_t size = 0;

  double at(std::size_t i) const { return small != nullptr ? small[i] : wide[i]; }
  // The values from first on, count of them.
  SampleView slice(std::size_t first, std::size_t count) const {
    return small != nullptr ? SampleView{small + first, nullptr, count} : SampleView{nullptr, wide + first, count};
  }
};

inline SampleView viewOf(const Samples& samples) {
  return samples.compact() ? SampleView{samples.small().data(), nullptr, samples.size()}
                           : SampleView{nullptr, samples.wide().data(), samples.size()};
}

// Every value of a view as a double, into out (of view.size elements).
void copyValues(SampleView view, std::span<double> out);

}  // namespace snr
