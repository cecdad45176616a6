// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tests of weekly QA: which figures are judged, against which
// reference, at which tolerance and action levels, and in which direction;
// and the status a value gets from them.
namespace qa {

// Which way a change of a figure is bad.
enum class Direction {
  Below,   // SNR and 1/g: a fall is judged
  Above,   // g: a rise (more noise amplified by the reconstruction)
  Either,  // figures with no good direction: signal, noise and image maps
};

// A value against its test: not judged (no test, or no reference yet), or
// within the tolerance level, beyond it, beyond the action level.
enum class Status { NotJudged, Ok, Tolerance, Action };

// The levels of QA programmes, per cent of the reference.
inline constexpr double kDefaultTolerancePercent = 10.0;
inline constexpr double kDefaultActionPercent = 20.0;
// The reference is the median of the first runs of a test, so many of them.
inline constexpr int kDefaultReferenceRuns = 5;

// How a test judges: deviations from the reference beyond tolerancePercent
// on the side direction names are at tolerance, beyond actionPercent at
// action (actionPercent >= tolerancePercent).
struct Levels {
  double tolerancePercent = kDefaultTolerancePercent;
  double actionPercent = kDefaultActionPercent;
  Direction direction = Direction::Below;
};

// The deviation of value from reference in per cent; NaN unless both are
// finite and the reference above 0.
double deviationPercent(double value, double reference);

// The status of value against reference at levels; NotJudged where the
// deviation is NaN.
Status judge(double value, double reference, const Levels& levels);

// The worse of two statuses (Action over Tolerance over Ok over NotJudged).
Status worse(Status a, Status b);

// The direction of a figure by its key: g ("g_*") above, 1/g ("inv_g_*")
// and the SNR figures (nema_snr, snr_*, normalised_snr) below; a map's mean
// or median ("snrMap_mean") by the kind of the map in method's table (SNR
// below, g above), every other either. A figure with its bias removed or a
// bound of its interval ("K_corrected", "K_ci_low") goes as K does.
Direction directionOf(std::string_view key, std::string_view method);

// The figure a key is of: K of "K_corrected", "K_ci_low" and "K_ci_high"
// (measure::baseKeyOf), the key itself for any other.
std::string_view figureKeyOf(std::string_view key);

// Which figures a test takes, and the levels it sets where the defaults do
// not hold. A test is one figure of one scanner, coil, series description,
// method and ROI; a rule selects those it applies to.
struct TestRule {
  // The figure: the first of these keys that the log holds for the
  // scanner, coil, series, method and ROI ("nema_snr", else "snr_median").
  std::vector<std::string> keys;
  // The ROI by name; empty: the centre ROI where the run has one, else its
  // first, and the overall figure (the mean over the ROIs) where there is
  // one.
  std::string roi;
  std::optional<bool> pi;  // the half; none: with PI for g and 1/g, else without
  int slice = -1;          // the index from 0; -1: all slices together
  // Only for these; empty: any. scanner is its serial number, station
  // name, model, or manufacturer and model.
  std::string scanner;
  std::string coil;
  std::string series;
  std::optional<double> reference;  // fixed; none: the median of the first runs
  std::optional<double> tolerancePercent;
  std::optional<double> actionPercent;
  std::optional<Direction> direction;
  std::string where;  // the line of a tests file it came from ("tests.csv, line 3"); empty: a default
};

// The tests of every scanner and coil unless a tests file is given: the SNR
// figure (NEMA's where the method gives one, else the median of the SNR
// map) and the median of g, at the centre ROI (or the run's only one) and
// overall, over all slices together; SNR of the half without PI.
std::vector<TestRule> defaultTests();

// The rules of a tests file: CSV with a header line naming its columns,
// figure (required), roi, pi (0 or 1), slice (a number from 1, or "all"),
// scanner, coil, series, reference, tolerance, action (per cent) and
// direction (below, above, either); an empty field leaves the default.
// Raises snr::Failure naming the file, and the line, for a file that cannot
// be read, an unknown column, a value that is not one of these, or an action
// level below the tolerance level.
std::vector<TestRule> readTests(const std::string& path);

}  // namespace qa
