// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>

// The g-factor of parallel imaging: its formula and the unit its map is kept
// in. Every place that turns g into stored units or back goes through here.
namespace snr {

// A g-factor map holds g times 100 (g = 1.23 is held as 123), and so does
// everything set in its units: the scale settings while the g-factor entry is
// selected, the band burnt into the map and the fixed window of the entry.
// The window's integer level and width then resolve hundredths of g.
inline constexpr int kGFactorStoredPerG = 100;

// A map file holds g times 1000: the stored value times 10.
inline constexpr int kGFactorFilePerStored = 10;

// g in stored units, formed in extended precision and stored as a double.
// Raises FloatError::Overflow for a result beyond the range of a double.
double gFactorToStored(long double g);

// g of a stored value, in the precision of the argument: the readout divides
// in extended precision, snrmap's NIfTI files and statistics in double.
inline long double gFactorFromStored(long double stored) { return stored / kGFactorStoredPerG; }
inline double gFactorFromStored(double stored) { return stored / kGFactorStoredPerG; }

// gFactorMap[i] := g = snrMap[i] / (sqrt(R) * snrMapPI[i]) in stored units,
// that is (100 * snrMap[i]) / (sqrt(R) * snrMapPI[i]), for every cell in
// order, in extended precision, stored as a double. Cells where snrMapPI is
// exactly 0.0 keep their value. An R of zero or below raises the FloatError of
// the division or the root at the first cell that is computed, before any
// cell is written.
void computeGFactorMap(std::span<const double> snrMap, std::span<const double> snrMapPI, std::span<double> gFactorMap,
                       double R);

}  // namespace snr
