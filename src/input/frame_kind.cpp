// SPDX-License-Identifier: Apache-2.0
#include "frame_kind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace input {

namespace {

// Turns a frame's attributes into text, once for comparing and once for reading. kindKey joins
// rounded values into a key, while partsInWords makes a list of phrases that kindInWords and
// kindsListed join. selectedKinds tests the attributes themselves and returns positions in the
// caller's list of kinds. No state passes between the calls.
std::string rounded(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // "-0.00" and "0.00" are one value.
  std::string out = text;
  // A text of nothing but minus, zeros and point is a zero and loses its sign: -0.004 at two
  // decimals prints as "-0.00" and becomes "0.00", while "-0.01" keeps its minus.
  if (out.find_first_not_of("-0.") == std::string::npos) out = out.substr(out[0] == '-' ? 1 : 0);
  return out;
}

// A number as a header shows it: "10", "12.46".
std::string shortNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::vector<std::string> valuesOf(const std::string& imageType) {
  std::vector<std::string> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t backslash = imageType.find('\\', start);
    // After the last backslash the count is npos - start, still more than what is left, so substr
    // takes the rest.
    std::string value = imageType.substr(start, backslash - start);
    if (!value.empty()) values.push_back(std::move(value));
    if (backslash == std::string::npos) break;
    start = backslash + 1;
  }
  return values;
}

std::string upper(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// Only the asked text is put in upper case; imageType must be so already. The whole is compared
// first, since a text with backslashes in it can't equal a single value. The table is looked up by
// letter alone: "m" finds "M" and "MAGNITUDE", but "magnitude" does not find "M".
bool imageTypeSelected(const std::string& imageType, const std::string& asked) {
  const std::string wanted = upper(asked);
  if (imageType == wanted) return true;
  static const std::map<std::string, std::string> kComponents{
      {"M", "MAGNITUDE"}, {"P", "PHASE"}, {"R", "REAL"}, {"I", "IMAGINARY"}};
  const auto component = kComponents.find(wanted);
  for (const std::string& value : valuesOf(imageType)) {
    if (value == wanted || (component != kComponents.end() && value == component->second)) return true;
  }
  return false;
}

}  // namespace

// Every attribute leaves its label even when it is missing, so an absent echo time ("|te") differs
// from a zero one ("|te0.00") and no value can pass for its neighbour's. A kind of type M with
// echo 1 and TE 10 gives "M|echo1|te10.00|ti|fa|b|dir|".
std::string kindKey(const FrameKind& kind) {
  std::string key = kind.imageType;
  const auto add = [&key](const char* name, const std::optional<double>& value, int decimals) {
    key += '|';
    key += name;
    if (value) key += rounded(*value, decimals);
  };
  key += "|echo";
  if (kind.echoNumber) key += std::to_string(*kind.echoNumber);
  add("te", kind.echoTimeMs, 2);
  add("ti", kind.inversionTimeMs, 2);
  add("fa", kind.flipAngleDeg, 2);
  add("b", kind.bValue, 1);
  key += "|dir";
  if (kind.gradientDirection) {
    for (const double component : *kind.gradientDirection) key += rounded(component, 3) + ",";
  }
  key += "|" + kind.valueMeaning;
  for (const std::string& index : kind.otherIndices) key += "|" + index;
  return key;
}

namespace {

// The kind's attributes in words, each a part of its own; a part for each
// attribute, empty where the header does not give it.
std::vector<std::string> partsInWords(const FrameKind& kind) {
  // The order and number of the parts are the same for every kind, because kindsListed compares
  // part k of one kind with part k of another. A missing attribute must therefore push an empty
  // text, not be skipped.
  std::vector<std::string> parts;
  parts.push_back(kind.imageType.empty() ? "" : "type " + kind.imageType);
  parts.push_back(kind.echoNumber ? "echo " + std::to_string(*kind.echoNumber) : "");
  parts.push_back(kind.echoTimeMs ? "TE " + shortNumber(*kind.echoTimeMs) + " ms" : "");
  parts.push_back(kind.inversionTimeMs ? "TI " + shortNumber(*kind.inversionTimeMs) + " ms" : "");
  parts.push_back(kind.flipAngleDeg ? "flip " + shortNumber(*kind.flipAngleDeg) + "°" : "");
  parts.push_back(kind.bValue ? "b " + shortNumber(*kind.bValue) : "");
  if (kind.gradientDirection) {
    const auto& d = *kind.gradientDirection;
    parts.push_back("direction (" + rounded(d[0], 3) + ", " + rounded(d[1], 3) + ", " + rounded(d[2], 3) + ")");
  } else {
    parts.push_back("");
  }
  parts.push_back(kind.valueMeaning.empty() ? "" : "values " + kind.valueMeaning);
  std::string indices;
  for (const std::string& index : kind.otherIndices) indices += (indices.empty() ? "index " : ", index ") + index;
  parts.push_back(indices);
  return parts;
}

std::string joined(const std::vector<std::string>& parts, const std::vector<bool>& shown) {
  std::string text;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (shown[k] && !parts[k].empty()) text += (text.empty() ? "" : ", ") + parts[k];
  }
  // Reached when the kind gives no attribute, or when those it gives are all hidden by shown.
  return text.empty() ? "(no description)" : text;
}

}  // namespace

std::string kindInWords(const FrameKind& kind) {
  const std::vector<std::string> parts = partsInWords(kind);
  return joined(parts, std::vector<bool>(parts.size(), true));
}

std::string selectionInWords(const FrameSelection& selection) {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
  if (selection.echo) add("--echo " + std::to_string(*selection.echo));
  if (selection.bValue) add("--b-value " + shortNumber(*selection.bValue));
  if (!selection.imageType.empty()) add("--image-type " + selection.imageType);
  return text;
}

std::vector<std::size_t> selectedKinds(const std::vector<const FrameKind*>& kinds, const FrameSelection& selection) {
  // The echo times of the kinds without an echo number, from the shortest.
  std::set<std::string> times;
  // Times are collected as rounded text so that near-equal ones count as one echo: 4.919 and 4.921
  // both become "4.92".
  for (const FrameKind* kind : kinds) {
    if (!kind->echoNumber && kind->echoTimeMs) times.insert(rounded(*kind->echoTimeMs, 2));
  }
  std::vector<double> ordered;
  for (const std::string& time : times) ordered.push_back(std::stod(time));
  // The set is in text order, where "10.00" comes before "4.92"; the ranks need the order of the
  // numbers.
  std::sort(ordered.begin(), ordered.end());

  std::vector<std::size_t> selected;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const FrameKind& kind = *kinds[k];
    if (selection.echo) {
      // Stays 0 for a kind with neither echo number nor echo time, so that no echo counted from 1
      // takes it.
      long echo = 0;
      if (kind.echoNumber) {
        echo = *kind.echoNumber;
      } else if (kind.echoTimeMs) {
        // Rounded and parsed just as the list was, so the exact comparison in find succeeds. With
        // times 4.92 and 10.00, a TE of 10.001 is found at index 1 and is echo 2.
        const double time = std::stod(rounded(*kind.echoTimeMs, 2));
        echo = static_cast<long>(std::find(ordered.begin(), ordered.end(), time) - ordered.begin()) + 1;
      }
      if (echo != *selection.echo) continue;
    }
    if (selection.bValue) {
      // A header without a b-value is not a diffusion image: b 0.
      const double b = kind.bValue.value_or(0.0);
      // The limits are included: asking for 1000 takes 999.5 to 1000.5. Written as a negated <=,
      // the test also turns down a NaN.
      if (!(std::fabs(b - *selection.bValue) <= 0.5)) continue;
    }
    if (!selection.imageType.empty() && !imageTypeSelected(kind.imageType, selection.imageType)) continue;
    // Reached only when each option given agrees; an empty selection thus returns every index, in
    // ascending order.
    selected.push_back(k);
  }
  return selected;
}

snr::messages::Text kindsListed(const std::vector<const FrameKind*>& kinds, const std::vector<std::size_t>& frames) {
  // Of several kinds, what tells them apart: an attribute all of them give
  // alike is left out.
  std::vector<std::vector<std::string>> parts;
  for (const FrameKind* kind : kinds) parts.push_back(partsInWords(*kind));
  // A single kind has nothing to be told apart from and keeps all its parts.
  std::vector<bool> shown(parts.empty() ? 0 : parts.front().size(), true);
  if (parts.size() > 1) {
    for (std::size_t k = 0; k < shown.size(); ++k) {
      // Comparing with the first kind is enough: if none differs from it, all are alike. An
      // attribute that only some kinds give counts as a difference, since its part is empty in the
      // others.
      shown[k] = std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return p[k] != parts.front()[k]; });
    }
  }
  snr::messages::Text list;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // frames runs parallel to kinds and must be at least as long.
    const snr::messages::Text line = snr::messages::kindListed(joined(parts[k], shown), frames[k]);
    list.english += line.english;
    list.japanese += line.japanese;
  }
  return list;
}

}  // namespace input
