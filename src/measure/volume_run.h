// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "input/image.h"
#include "input/series.h"
#include "method.h"

// What the methods share when they measure volumes for snrmap: the two
// halves side by side, their join through the g-factor step, the checks of
// shape and size, and the list of maps a run gives.
namespace measure {

// "columns x rows x slices" of a geometry.
std::string shapeText(const input::VolumeGeometry& g);

// Inputs measured together must have one shape: snr::Failure naming pathB
// otherwise.
void requireSameShape(const input::VolumeGeometry& a, const std::string& pathA, const input::VolumeGeometry& b,
                      const std::string& pathB);

// The checks made once the first input is read and before anything is
// measured: the scale bars are for 256 x 256 single slices, and the ROI
// must lie in the plane. Raise LateUsageError.
void checkRequest(const Request& request, const input::VolumeGeometry& geometry);

// Runs a and b side by side; a's error is raised first, as if a ran first.
void sideBySide(const std::function<void()>& a, const std::function<void()>& b);

// Measures the half without parallel imaging and, in g-factor mode, the
// one with it side by side (measureHalf(pi) gives the maps of a half in the
// order of the method's table), then the g-factor step, and puts the maps
// into the measurement in the order of the window's list.
void measureHalves(const Method& method, const Request& request,
                   const std::function<std::vector<std::vector<double>>(bool pi)>& measureHalf,
                   Measurement& measurement);

}  // namespace measure
