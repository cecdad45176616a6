// SPDX-License-Identifier: Apache-2.0
#include "g_factor.h"

#include <optional>

#include "numbers.h"

namespace snr {

double gFactorToStored(long double g) { return storeDouble(static_cast<long double>(kGFactorStoredPerG) * g); }

namespace {

// One cell. The root is taken where the first cell needs it, so that an R
// below zero fails there, as the formula does, and not when no cell is
// computed.
inline void gFactorCell(double snr, double snrPI, double& g, double R, std::optional<long double>& rootR) {
  if (snrPI == 0.0) return;
  if (!rootR) rootR = checkedSqrt(static_cast<long double>(R));
  const long double numerator = static_cast<long double>(kGFactorStoredPerG) * static_cast<long double>(snr);
  const long double denominator = *rootR * static_cast<long double>(snrPI);
  g = storeDouble(checkedDiv(numerator, denominator));
}

}  // namespace

void computeGFactorMap(std::span<const double> snrMap, std::span<const double> snrMapPI, std::span<double> gFactorMap,
                       double R) {
  std::optional<long double> rootR;
  for (std::size_t i = 0; i < snrMap.size(); ++i) gFactorCell(snrMap[i], snrMapPI[i], gFactorMap[i], R, rootR);
}

}  // namespace snr
