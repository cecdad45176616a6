// SPDX-License-Identifier: Apache-2.0
// The bias of each ROI figure of SNR and g before and after its correction,
// and how often its 95 % interval holds the truth, over repeated runs of both
// methods on a phantom of known SNR and g-factor (a 20 x 20 ROI, g = 1.2 at
// R = 2), for normal and magnitude noise:
//
//   figure_bias [RUNS [METHOD]]     RUNS: per case (default 1000); METHOD: consecutive or diffmap
//
// Prints a Markdown table: the mean of the figure over the runs against the
// truth, in per cent, uncorrected and corrected; the scatter of the
// corrected figure from run to run and the standard error its interval
// stands for (log(high / low) / (2 x 1.96)), both in per cent of the truth;
// and the share of runs whose interval holds the truth.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "figure_phantom.h"
#include "measure/figures.h"
#include "measure/methods.h"

namespace {

struct Tally {
  double before = 0;
  double after = 0;
  double squares = 0;    // of the corrected figure over the truth, less 1
  double predicted = 0;  // the standard error each interval stands for, relative
  int covered = 0;
  int intervals = 0;
  int runs = 0;
};

void tabulate(const phantom::FigureCase& c, int runs) {
  // By key and half, in the order of the figures.
  std::vector<std::pair<std::string, bool>> order;
  std::map<std::pair<std::string, bool>, Tally> tallies;
  for (int run = 0; run < runs; ++run) {
    const std::vector<measure::RoiFigure> figures = phantom::simulatedFigures(c, 1000003ULL * (run + 1));
    for (const measure::RoiFigure& f : figures) {
      const double truth = phantom::truthOf(c, f);
      const std::optional<measure::CorrectedFigure> statistics = measure::correctedOf(figures, f);
      if (std::isnan(truth) || !statistics) continue;
      const std::pair<std::string, bool> id{f.key, f.pi};
      if (!tallies.contains(id)) order.push_back(id);
      Tally& t = tallies[id];
      const double corrected = statistics->value;
      const double low = statistics->low;
      const double high = statistics->high;
      t.before += f.value / truth - 1;
      t.after += corrected / truth - 1;
      t.squares += (corrected / truth - 1) * (corrected / truth - 1);
      if (!std::isnan(low) && !std::isnan(high)) {
        ++t.intervals;
        t.predicted += std::log(high / low) / (2 * measure::kInterval95);
        if (low <= truth && truth <= high) ++t.covered;
      }
      ++t.runs;
    }
  }
  for (const auto& id : order) {
    const Tally& t = tallies[id];
    const std::string coverage =
        t.intervals == 0 ? std::string("–") : std::to_string(100.0 * t.covered / t.intervals).substr(0, 4);
    const double after = t.after / t.runs;
    const double scatter = std::sqrt(std::max(0.0, t.squares / t.runs - after * after));
    std::printf("| %s | %s | %d | %g | %s%s | %+.2f | %+.2f | %.2f | %.2f | %s |\n",
                std::string(c.method->name).c_str(), c.magnitude ? "magnitude" : "normal",
                c.method->pixelEstimator(0).window > 1 ? 2 : c.repetitions, c.snr, id.first.c_str(),
                id.second ? " (PI)" : "", 100 * t.before / t.runs, 100 * after, 100 * scatter,
                t.intervals == 0 ? NAN : 100 * t.predicted / t.intervals, coverage.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  const std::string only = argc > 2 ? argv[2] : "";
  if (runs < 1) {
    std::fprintf(stderr, "usage: figure_bias [RUNS [consecutive|diffmap]]\n");
    return 2;
  }
  std::printf(
      "| method | noise | N | SNR | figure | before %% | after %% | scatter %% | standard error %% | 95 %% interval "
      "holds the truth %% |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const bool magnitude : {false, true}) {
    if (only.empty() || only == "consecutive") {
      for (const int n : {4, 8, 16, 32, 128}) {
        for (const double snr : {5.0, 10.0, 50.0, 200.0}) {
          tabulate({&measure::consecutiveMethod(), n, snr, 1.2, 2, magnitude, 20}, runs);
        }
      }
    }
    if (only.empty() || only == "diffmap") {
      for (const double snr : {5.0, 10.0, 50.0, 200.0}) {
        tabulate({&measure::diffMapMethod(), 2, snr, 1.2, 2, magnitude, 20}, runs);
      }
    }
  }
  return 0;
}
