// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>

// The steps every method takes after the per-pixel arithmetic: the scale bar
// burnt into the SNR map of each half, and in g-factor mode the g-factor map
// formed from the two SNR maps as they then stand, with its own bar. The
// windows run them on their 256 x 256 Maps, snrmap on volumes of one such
// slice; the arithmetic is the same.
namespace measure {

// The setting of the scale bars, in the SNR map's units.
struct ScaleBars {
  double minimum = 60.0;
  double step = 20.0;
};

// The SNR map of a half just measured: the band and frame when bars is
// given (then the map must be one 256 x 256 plane). Raises
// snr::FloatError::Overflow for a band beyond a double, the map untouched.
void finishHalf(std::span<double> snr, const std::optional<ScaleBars>& bars);

// g in stored units from the two SNR maps (snr::computeGFactorMap), then its
// bar with the setting in g's stored units when bars is given. Raises
// snr::FloatError for an R of zero or below at the first cell computed, the
// g-factor map untouched.
void joinHalves(std::span<const double> snr, std::span<const double> snrPI, std::span<double> gFactor, double R,
                const std::optional<ScaleBars>& bars);

}  // namespace measure
