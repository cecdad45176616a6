// SPDX-License-Identifier: Apache-2.0
#include "image.h"

#include <algorithm>
#include <tuple>

namespace input {

// A path without "/" comes back whole, and one that ends in "/" gives an empty name.
std::string bareName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sortByAcquisition(std::vector<const AcquisitionOrder*>& frames) {
  const auto all = [&](auto has) { return std::all_of(frames.begin(), frames.end(), has); };
  const bool byTime = all([](const AcquisitionOrder* f) { return !f->dateTime.empty(); });
  const bool byAcquisition = all([](const AcquisitionOrder* f) { return f->acquisitionNumber.has_value(); });
  const bool byTemporal = all([](const AcquisitionOrder* f) { return f->temporalIndex.has_value(); });
  const bool byInstance = all([](const AcquisitionOrder* f) { return f->instanceNumber.has_value(); });
  // A field that some frame lacks becomes the same constant for all, so it ties and the next field
  // decides: if one of three frames has no dateTime, all three compare as "" and go on to
  // acquisitionNumber. The same flags guard the optionals, which are read only when every frame
  // has a value.
  const auto key = [&](const AcquisitionOrder* f) {
    return std::make_tuple(byTime ? f->dateTime : std::string(), byAcquisition ? *f->acquisitionNumber : 0L,
                           byTemporal ? *f->temporalIndex : 0L, byInstance ? *f->instanceNumber : 0L,
                           std::cref(f->fileName), f->frameIndex);
  };
  // Frames equal in every field keep the order they came in.
  std::stable_sort(frames.begin(), frames.end(),
                   [&](const AcquisitionOrder* a, const AcquisitionOrder* b) { return key(a) < key(b); });
}

}  // namespace input
