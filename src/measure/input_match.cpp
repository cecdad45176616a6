// SPDX-License-Identifier: Apache-2.0
#include "input_match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/errors.h"
#include "common/messages.h"

namespace measure {

namespace {

// Direction cosines closer than about 0.8 degrees, positions closer than
// 0.05 mm and spacings within 0.1 % count as the same: headers round them.
constexpr double kSameDirection = 0.9999;
constexpr double kSamePositionMm = 0.05;
constexpr double kSameRatio = 1e-3;

// Columns 0 to 2 are the steps along the voxel axes; the position is in column 3.
input::Vec3 column(const input::Affine& affine, int axis) {
  return {affine[0][axis], affine[1][axis], affine[2][axis]};
}

double length(const input::Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Compares the cosine of the angle, so opposite directions count as different.
bool sameDirection(const input::Vec3& a, const input::Vec3& b) {
  const double la = length(a);
  const double lb = length(b);
  // Keeps the division below from dividing by zero: two zero vectors match, a zero and a nonzero
  // one do not.
  if (la == 0 || lb == 0) return la == lb;
  return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) > kSameDirection;
}

// The tolerance follows the larger magnitude: 500 and 500.4 are the same (0.4 against 0.5004), 500
// and 501 are not. Two zeros match because equality is allowed.
bool sameNumber(double a, double b) { return std::fabs(a - b) <= kSameRatio * std::max(std::fabs(a), std::fabs(b)); }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// a is the reference and b the input reported on. halves is true when the two are the halves
// without and with parallel imaging.
std::vector<std::string> differencesBetween(const InputFacts& a, const InputFacts& b, bool halves) {
  std::vector<std::string> found;
  if (a.geometry.affine && b.geometry.affine && a.geometry.slices > 0 && b.geometry.slices > 0) {
    const input::Affine& x = *a.geometry.affine;
    const input::Affine& y = *b.geometry.affine;
    // Only the two in-plane axes are compared. Position is looked at only when they agree, so a
    // turned slice is reported once, as orientation.
    if (!sameDirection(column(x, 0), column(y, 0)) || !sameDirection(column(x, 1), column(y, 1))) {
      found.push_back("orientation");
    } else {
      const input::Vec3 shift{x[0][3] - y[0][3], x[1][3] - y[1][3], x[2][3] - y[2][3]};
      if (length(shift) > kSamePositionMm) found.push_back("position (" + number(length(shift)) + " mm apart)");
    }
    bool spacing = false;
    for (int axis = 0; axis < 3; ++axis) {
      // A single slice has no neighbour, so its slice step is not compared.
      if (axis == 2 && (a.geometry.slices < 2 || b.geometry.slices < 2)) continue;
      // A flag, so that several differing axes still give one "spacing" entry.
      if (!sameNumber(length(column(x, axis)), length(column(y, axis)))) spacing = true;
    }
    if (spacing) found.push_back("spacing");
  }
  const input::Acquisition& p = a.identity.acquisition;
  const input::Acquisition& q = b.identity.acquisition;
  const auto compare = [&](const char* name, const std::optional<double>& first, const std::optional<double>& second,
                           const char* unit) {
    // A value missing from either header is no difference. The text puts b first: a TR of 600 in b
    // and 500 in a reads "TR (600 against 500 ms)".
    if (first && second && !sameNumber(*first, *second)) {
      found.push_back(std::string(name) + " (" + number(*second) + " against " + number(*first) + unit + ")");
    }
  };
  compare("TR", p.repetitionTimeMs, q.repetitionTimeMs, " ms");
  compare("TE", p.echoTimeMs, q.echoTimeMs, " ms");
  compare("flip angle", p.flipAngleDeg, q.flipAngleDeg, "°");
  compare("pixel bandwidth", p.pixelBandwidthHzPerPixel, q.pixelBandwidthHzPerPixel, " Hz/pixel");
  compare("averages", p.averages, q.averages, "");
  compare("slice thickness", p.sliceThicknessMm, q.sliceThicknessMm, " mm");
  // Lets whole-number fields go through compare while a missing one stays missing.
  const auto asDouble = [](const std::optional<int>& value) {
    return value ? std::optional<double>(*value) : std::nullopt;
  };
  compare("acquisition rows", asDouble(p.acquisitionRows), asDouble(q.acquisitionRows), "");
  compare("acquisition columns", asDouble(p.acquisitionColumns), asDouble(q.acquisitionColumns), "");
  // An empty direction means not given; otherwise the texts must be identical.
  if (!p.phaseEncodingDirection.empty() && !q.phaseEncodingDirection.empty() &&
      p.phaseEncodingDirection != q.phaseEncodingDirection) {
    found.push_back("phase-encoding direction (" + q.phaseEncodingDirection + " against " + p.phaseEncodingDirection +
                    ")");
  }
  if (!halves) {
    compare("phase-encoding steps", p.phaseEncodingSteps, q.phaseEncodingSteps, "");
    compare("parallel imaging factor", p.parallelFactor, q.parallelFactor, "");
  }
  return found;
}

void checkInputsMatch(const Request& request, const InputFacts& a, const InputFacts& b, bool halves,
                      Measurement& measurement) {
  const std::vector<std::string> found = differencesBetween(a, b, halves);
  if (found.empty()) return;
  std::string list;
  for (const std::string& item : found) list += (list.empty() ? "" : ", ") + item;
  const snr::messages::Text reason = snr::messages::inputDiffers(a.path, list);
  // Thrown before the warning is added, so a strict run leaves the measurement unchanged here.
  if (request.strict) throw snr::Failure(b.path, reason);
  measurement.warnings.push_back({b.path, reason, "mismatch"});
}

}  // namespace measure
