// SPDX-License-Identifier: Apache-2.0
#include "g_factor.h"

#include <optional>

#include "numbers.h"

namespace snr {

double gFactorToStored(long double g) { return storeDouble(static_cast<long double>(kGFactorStoredPerG) * g); }

void computeGFactorMap(const Map& snrMap, const Map& snrMapPI, Map& gFactorMap, double R, CellRange range) {
  // The root is taken where the first cell needs it, so that an R below zero
  // fails there, as the formula does, and not when no cell is computed.
  std::optional<long double> rootR;
  for (int i = range.first; i <= range.last; ++i) {
    for (int j = range.first; j <= range.last; ++j) {
      const double snrPI = snrMapPI[i][j];
      if (snrPI == 0.0) continue;
      if (!rootR) rootR = checkedSqrt(static_cast<long double>(R));
      const long double numerator =
          static_cast<long double>(kGFactorStoredPerG) * static_cast<long double>(snrMap[i][j]);
      const long double denominator = *rootR * static_cast<long double>(snrPI);
      gFactorMap[i][j] = storeDouble(checkedDiv(numerator, denominator));
    }
  }
}

}  // namespace snr
