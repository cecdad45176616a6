// SPDX-License-Identifier: Apache-2.0
#include "samples.h"

#include <algorithm>
#include <cmath>

namespace snr {

// Picks the storage for a whole set of values at once and copies either storage back out as
// doubles. One value such as 0.5 keeps the entire set as doubles, while an empty set counts as
// compact.
Samples Samples::fromValues(std::vector<double> values) {
  const bool small = std::all_of(values.begin(), values.end(), [](double v) {
    // -0.0 would come back as +0.0; a NaN fails the range test.
    return v >= -32768.0 && v <= 32767.0 && v == std::trunc(v) && !(v == 0.0 && std::signbit(v));
  });
  if (!small) return Samples(std::move(values));
  std::vector<std::int16_t> narrow(values.size());
  std::transform(values.begin(), values.end(), narrow.begin(), [](double v) { return static_cast<std::int16_t>(v); });
  return Samples(std::move(narrow));
}

// The 16-bit branch widens each element as it is copied; out must already have room.
void copyValues(SampleView view, std::span<double> out) {
  if (view.small != nullptr) {
    std::copy(view.small, view.small + view.size, out.begin());
  } else {
    std::copy(view.wide, view.wide + view.size, out.begin());
  }
}

}  // namespace snr
