// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "input/image.h"
#include "input/series.h"
#include "method.h"

// Whether the inputs of one measurement were acquired alike: the images of a
// pair, and the half with parallel imaging against the one without.
namespace measure {

// One input as the comparison sees it.
struct InputFacts {
  const std::string& path;
  const input::VolumeGeometry& geometry;
  const input::Identity& identity;
  const input::FrameKind* kind = nullptr;       // what its images are; null: not known
  const input::DicomIdentity* dicom = nullptr;  // its source instances; null: none
};

// What differs between b and a, in words: orientation, position and pixel
// or slice spacing (where both carry geometry), and the protocol's
// parameters both headers give (TR, TE, flip angle, pixel bandwidth,
// averages, slice thickness, acquisition matrix, phase-encoding direction;
// between the images of one half also the phase-encoding steps and the
// parallel imaging factor, which parallel imaging itself changes between
// the halves). Empty when nothing differs.
std::vector<std::string> differencesBetween(const InputFacts& a, const InputFacts& b, bool halves);

// Adds a warning of kind "mismatch" about b to the measurement when it
// differs from a; with request.strict raises snr::Failure naming b instead.
void checkInputsMatch(const Request& request, const InputFacts& a, const InputFacts& b, bool halves,
                      Measurement& measurement);

// What makes b another kind of image than a, in words: the image type, the
// echo number, the inversion time, the b-value and diffusion direction, and
// what the values mean, where both headers give them. Empty when they agree.
std::vector<std::string> kindDifferencesBetween(const input::FrameKind& a, const input::FrameKind& b);

// Refuses b (snr::Failure naming it, whatever --strict says) where it and
// a, measured together, are not two acquisitions of one kind: images of
// another kind (kindDifferencesBetween), one acquisition twice (two series
// of the same acquisition date, time and number), or the same images (a
// source instance in both).
void checkTwoAcquisitionsOfOneKind(const InputFacts& a, const InputFacts& b);

}  // namespace measure
