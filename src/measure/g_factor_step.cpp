// SPDX-License-Identifier: Apache-2.0
#include "g_factor_step.h"

#include "common/g_factor.h"
#include "common/map.h"
#include "common/scale_bar.h"

namespace measure {

namespace {

// Finishes measured maps: finishHalf marks the SNR map of one half, and joinHalves forms g from
// both SNR maps before marking the result.
void burn(std::span<double> cells, double minimum, double step) {
  snr::burnScaleBar(cells.first<snr::kMapCells>(), minimum, step, true);
}

}  // namespace

void finishHalf(std::span<double> snr, const std::optional<ScaleBars>& bars) {
  if (bars) burn(snr, bars->minimum, bars->step);
}

void joinHalves(std::span<const double> snr, std::span<const double> snrPI, std::span<double> gFactor, double R,
                const std::optional<ScaleBars>& bars) {
  snr::computeGFactorMap(snr, snrPI, gFactor, R);
  // The map holds g in stored units, so a minimum of 0.6 must be passed as 60.
  if (bars) burn(gFactor, snr::gFactorToStored(bars->minimum), snr::gFactorToStored(bars->step));
}

}  // namespace measure
