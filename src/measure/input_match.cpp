// SPDX-License-Identifier: Apache-2.0
#include "input_match.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "common/errors.h"
#include "common/messages.h"

namespace measure {

namespace {

// Direction cosines closer than about 0.8 degrees, positions closer than
// 0.05 mm and spacings within 0.1 % count as the same: headers round them.
constexpr double kSameDirection = 0.9999;
constexpr double kSamePositionMm = 0.05;
constexpr double kSameRatio = 1e-3;

// Axes 0 to 2 give the step from one cell to the next, direction and spacing in one vector; the
// affine's last column, index 3, is the position.
input::Vec3 column(const input::Affine& affine, int axis) {
  return {affine[0][axis], affine[1][axis], affine[2][axis]};
}

double length(const input::Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool sameDirection(const input::Vec3& a, const input::Vec3& b) {
  const double la = length(a);
  const double lb = length(b);
  if (la == 0 || lb == 0) return la == lb;
  return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb) > kSameDirection;
}

// The tolerance is relative to the larger value: 500 and 500.4 are the same (0.4 against 0.5004),
// 500 and 501 are not. The <= makes two zeros equal.
bool sameNumber(double a, double b) { return std::fabs(a - b) <= kSameRatio * std::max(std::fabs(a), std::fabs(b)); }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// Lists what differs, with b's value first and a's as the reference. A fact missing from either
// input is passed over, so an empty list means that no difference was found, not that the inputs
// were shown to be equal.
std::vector<std::string> differencesBetween(const InputFacts& a, const InputFacts& b, bool halves) {
  std::vector<std::string> found;
  if (a.geometry.affine && b.geometry.affine && a.geometry.slices > 0 && b.geometry.slices > 0) {
    const input::Affine& x = *a.geometry.affine;
    const input::Affine& y = *b.geometry.affine;
    if (!sameDirection(column(x, 0), column(y, 0)) || !sameDirection(column(x, 1), column(y, 1))) {
      found.push_back("orientation");
    } else {
      // The position is compared just when the orientation agrees, so that one tilted series is
      // reported once and not also as a shift.
      const input::Vec3 shift{x[0][3] - y[0][3], x[1][3] - y[1][3], x[2][3] - y[2][3]};
      if (length(shift) > kSamePositionMm) found.push_back("position (" + number(length(shift)) + " mm apart)");
    }
    bool spacing = false;
    for (int axis = 0; axis < 3; ++axis) {
      // The distance between slices says nothing when an input has a single slice, so it is left
      // out of the comparison there.
      if (axis == 2 && (a.geometry.slices < 2 || b.geometry.slices < 2)) continue;
      if (!sameNumber(length(column(x, axis)), length(column(y, axis)))) spacing = true;
    }
    if (spacing) found.push_back("spacing");
  }
  const input::Acquisition& p = a.identity.acquisition;
  const input::Acquisition& q = b.identity.acquisition;
  const auto compare = [&](const char* name, const std::optional<double>& first, const std::optional<double>& second,
                           const char* unit) {
    // A TR of 500 ms in a and 600 ms in b gives "TR (600 against 500 ms)".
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
  // The acquisition matrix is held as whole numbers; turning it into doubles lets compare serve it
  // too, with a missing value still missing.
  const auto asDouble = [](const std::optional<int>& value) {
    return value ? std::optional<double>(*value) : std::nullopt;
  };
  compare("acquisition rows", asDouble(p.acquisitionRows), asDouble(q.acquisitionRows), "");
  compare("acquisition columns", asDouble(p.acquisitionColumns), asDouble(q.acquisitionColumns), "");
  if (!p.phaseEncodingDirection.empty() && !q.phaseEncodingDirection.empty() &&
      p.phaseEncodingDirection != q.phaseEncodingDirection) {
    found.push_back("phase-encoding direction (" + q.phaseEncodingDirection + " against " + p.phaseEncodingDirection +
                    ")");
  }
  // The halves without and with parallel imaging are expected to differ in these two, so they are
  // compared just for inputs that should be repeats of each other.
  if (!halves) {
    compare("phase-encoding steps", p.phaseEncodingSteps, q.phaseEncodingSteps, "");
    compare("parallel imaging factor", p.parallelFactor, q.parallelFactor, "");
  }
  return found;
}

// Looks at what sort of image each input is, not at where or how it was acquired. The image type,
// echo and TI count just where both inputs state them, while the b-value and the meaning of the
// values are compared even when one is missing.
std::vector<std::string> kindDifferencesBetween(const input::FrameKind& a, const input::FrameKind& b) {
  std::vector<std::string> found;
  const auto against = [](const std::string& second, const std::string& first) {
    return " (" + second + " against " + first + ")";
  };
  if (!a.imageType.empty() && !b.imageType.empty() && a.imageType != b.imageType) {
    found.push_back("image type" + against(b.imageType, a.imageType));
  }
  if (a.echoNumber && b.echoNumber && *a.echoNumber != *b.echoNumber) {
    found.push_back("echo" + against(std::to_string(*b.echoNumber), std::to_string(*a.echoNumber)));
  }
  if (a.inversionTimeMs && b.inversionTimeMs && !sameNumber(*a.inversionTimeMs, *b.inversionTimeMs)) {
    found.push_back("TI" + against(number(*b.inversionTimeMs), number(*a.inversionTimeMs) + " ms"));
  }
  // An image without a b-value is no diffusion image: b 0.
  const double bA = a.bValue.value_or(0.0);
  const double bB = b.bValue.value_or(0.0);
  // Half a unit of tolerance takes up rounding, so 1000 and 1000.4 agree. Directions are compared
  // just when the b-values agree, because a different b-value already tells the images apart.
  if (std::fabs(bA - bB) > 0.5) {
    found.push_back("b-value" + against(number(bB), number(bA) + " s/mm²"));
  } else if (a.gradientDirection && b.gradientDirection) {
    const auto& p = *a.gradientDirection;
    const auto& q = *b.gradientDirection;
    // The test is made component by component, so a direction and its opposite count as different.
    if (std::fabs(p[0] - q[0]) > 1e-3 || std::fabs(p[1] - q[1]) > 1e-3 || std::fabs(p[2] - q[2]) > 1e-3) {
      found.push_back("diffusion direction");
    }
  }
  // Empty is a value of its own here: a meaning stated in one input alone is a difference, with
  // the empty side shown as "none".
  if (a.valueMeaning != b.valueMeaning) {
    const auto shown = [](const std::string& meaning) { return meaning.empty() ? std::string("none") : meaning; };
    found.push_back("what the values are" + against(shown(b.valueMeaning), shown(a.valueMeaning)));
  }
  return found;
}

// Throws at the first reason that b cannot serve as a second acquisition beside a: another kind of
// image, the same acquisition in another series, or a shared source image. Unlike checkInputsMatch
// it has no lenient mode. A check whose facts are absent is skipped.
void checkTwoAcquisitionsOfOneKind(const InputFacts& a, const InputFacts& b) {
  if (a.kind != nullptr && b.kind != nullptr) {
    const std::vector<std::string> found = kindDifferencesBetween(*a.kind, *b.kind);
    if (!found.empty()) {
      std::string list;
      for (const std::string& item : found) list += (list.empty() ? "" : ", ") + item;
      throw snr::Failure(b.path, snr::messages::otherKindThan(a.path, list));
    }
  }
  const input::Identity& p = a.identity;
  const input::Identity& q = b.identity;
  // One acquisition reconstructed twice makes two series of one time and
  // number; images of one series may share them (the phases of some
  // scanners' dynamic series), and a copy of one is found by its instance.
  if (!p.seriesUid.empty() && !q.seriesUid.empty() && p.seriesUid != q.seriesUid && !p.acquisitionDate.empty() &&
      !p.acquisitionTime.empty() && !p.acquisitionNumber.empty() && p.acquisitionDate == q.acquisitionDate &&
      p.acquisitionTime == q.acquisitionTime && p.acquisitionNumber == q.acquisitionNumber) {
    throw snr::Failure(b.path, snr::messages::sameAcquisitionAs(a.path));
  }
  if (a.dicom != nullptr && b.dicom != nullptr) {
    // The frame number is part of the key because the frames of a multi-frame object share one
    // instance UID; by the UID alone, two different frames would look like a copy.
    std::set<std::pair<std::string, int>> sources;
    for (const auto& slice : a.dicom->slices) {
      for (const input::SourceInstance& source : slice) sources.emplace(source.sopInstanceUid, source.frameNumber);
    }
    for (const auto& slice : b.dicom->slices) {
      for (const input::SourceInstance& source : slice) {
        // One image in common is enough to refuse b, wherever it stands among the slices.
        if (sources.count({source.sopInstanceUid, source.frameNumber}) != 0) {
          throw snr::Failure(b.path, snr::messages::sameImagesAs(a.path));
        }
      }
    }
  }
}

// The same list of differences either stops the run, when the request is strict, or becomes a
// single warning on the measurement. Both name b as the input at fault and a as the reference.
void checkInputsMatch(const Request& request, const InputFacts& a, const InputFacts& b, bool halves,
                      Measurement& measurement) {
  const std::vector<std::string> found = differencesBetween(a, b, halves);
  if (found.empty()) return;
  std::string list;
  for (const std::string& item : found) list += (list.empty() ? "" : ", ") + item;
  const snr::messages::Text reason = snr::messages::inputDiffers(a.path, list);
  if (request.strict) throw snr::Failure(b.path, reason);
  measurement.warnings.push_back({b.path, reason, "mismatch"});
}

}  // namespace measure
