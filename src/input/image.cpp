// SPDX-License-Identifier: Apache-2.0
#include "image.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace input {

// A path without "/" comes back whole, and one that ends in "/" gives an empty name.
std::string bareName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 normalOf(const PlaneGeometry& plane) { return cross(plane.rowDirection, plane.columnDirection); }

bool sameDirections(const PlaneGeometry& a, const PlaneGeometry& b) {
  constexpr double kSameDirection = 1e-4;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::fabs(a.rowDirection[i] - b.rowDirection[i]) > kSameDirection ||
        std::fabs(a.columnDirection[i] - b.columnDirection[i]) > kSameDirection) {
      return false;
    }
  }
  return true;
}

namespace {

// A date and time (DT, or a DA and a TM joined) as one text that sorts as
// the instants do: YYYYMMDDHHMMSS.FFFFFF, missing parts of the time and of
// the fraction as zeros, an offset from UTC left out.
std::string instant(const std::string& text) {
  std::string digits;
  std::string fraction;
  bool inFraction = false;
  for (const char ch : text) {
    if (ch == '.') {
      inFraction = true;
    } else if (ch >= '0' && ch <= '9') {
      (inFraction ? fraction : digits) += ch;
    } else if (ch == '+' || ch == '-' || ch == '&') {
      break;
    }
  }
  // A time alone (HHMMSS) has no date in front of it.
  const std::size_t whole = digits.size() <= 6 ? 6 : 14;
  if (digits.size() < whole) digits.append(whole - digits.size(), '0');
  fraction.resize(6, '0');
  return digits + "." + fraction;
}

}  // namespace

std::vector<std::size_t> acquisitionOrder(const std::vector<const AcquisitionOrder*>& frames) {
  const auto all = [&](auto has) { return std::all_of(frames.begin(), frames.end(), has); };
  const bool byTime = all([](const AcquisitionOrder* f) { return !f->dateTime.empty(); });
  const bool byAcquisition = all([](const AcquisitionOrder* f) { return f->acquisitionNumber.has_value(); });
  const bool byTemporal = all([](const AcquisitionOrder* f) { return f->temporalIndex.has_value(); });
  const bool byInstance = all([](const AcquisitionOrder* f) { return f->instanceNumber.has_value(); });
  std::vector<std::string> instants(frames.size());
  if (byTime) {
    for (std::size_t k = 0; k < frames.size(); ++k) instants[k] = instant(frames[k]->dateTime);
  }
  const auto key = [&](std::size_t k) {
    const AcquisitionOrder* f = frames[k];
    return std::make_tuple(std::cref(instants[k]), byTemporal ? *f->temporalIndex : 0L,
                           byInstance ? *f->instanceNumber : 0L, byAcquisition ? *f->acquisitionNumber : 0L,
                           std::cref(f->fileName), f->frameIndex);
  };
  std::vector<std::size_t> order(frames.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return order;
}

}  // namespace input
