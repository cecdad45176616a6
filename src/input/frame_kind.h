// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"

// What a frame is an image of, apart from where it lies and when it was
// acquired. Frames at one position are repetitions of one image only when
// all of this agrees: two echoes, a magnitude and a phase image, a b 0 and a
// diffusion-weighted volume, or a plain and a normalised reconstruction are
// not repetitions of each other, and their differences are not noise.
namespace input {

struct FrameKind {
  // The values of Image Type (a classic file) or Frame Type (an enhanced
  // one, with its Complex Image Component where Frame Type does not name
  // it), upper case, separated by "\", empty values left out.
  std::string imageType;
  std::optional<long> echoNumber;  // Echo Numbers
  std::optional<double> echoTimeMs;
  std::optional<double> inversionTimeMs;
  std::optional<double> flipAngleDeg;
  std::optional<double> bValue;  // s/mm²
  // The diffusion gradient's direction, for a b-value above zero only.
  std::optional<std::array<double, 3>> gradientDirection;
  // What the values mean: Rescale Type, else the units of the Real World
  // Value Mapping ("HZ", "RAD", "MM2/S"); empty where the header is silent.
  std::string valueMeaning;
  // The enhanced file's dimension indices other than those of place and time
  // (stack, position in the stack, temporal position), each as
  // "gggg,eeee=value".
  std::vector<std::string> otherIndices;
};

// A text that is the same for frames of one kind and differs between kinds:
// numbers are compared as the headers round them (a hundredth of a
// millisecond or a degree, a tenth of s/mm², a thousandth of a direction
// cosine).
std::string kindKey(const FrameKind& kind);

// The kind in a few words, for a list of the kinds of a series: only what
// the header gives, e.g. "type ORIGINAL\PRIMARY\M\ND, echo 1, TE 10 ms".
std::string kindInWords(const FrameKind& kind);

// The kinds the measurement takes from a series of several: the options
// --echo, --b-value and --image-type. Empty: every kind (a series must then
// hold one).
struct FrameSelection {
  std::optional<long> echo;      // Echo Numbers, else the n-th echo time from the shortest
  std::optional<double> bValue;  // s/mm², within 0.5
  std::string imageType;         // a value of the image type ("M", "NORM"), or the whole of it
  bool empty() const { return !echo && !bValue && imageType.empty(); }
};

// The selection in words, as the options give it: "--echo 2 --image-type M".
std::string selectionInWords(const FrameSelection& selection);

// The indices of the kinds that selection takes. --echo N takes the kinds
// of Echo Numbers N; of kinds whose header gives no echo number, those of
// the N-th echo time from the shortest. --image-type T takes the kinds of
// which T is the whole image type or one of its values ("M" also takes
// "MAGNITUDE", "P" "PHASE", "R" "REAL" and "I" "IMAGINARY"), in any case.
std::vector<std::size_t> selectedKinds(const std::vector<const FrameKind*>& kinds, const FrameSelection& selection);

// A list of kinds with the number of frames of each, one line each, for a
// refusal: "\n  type M, TE 10 ms  36 frames".
snr::messages::Text kindsListed(const std::vector<const FrameKind*>& kinds, const std::vector<std::size_t>& frames);

}  // namespace input
