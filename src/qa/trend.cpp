// SPDX-License-Identifier: Apache-2.0
#include "trend.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "common/numbers.h"
#include "common/slice_text.h"
#include "common/text_safety.h"
#include "html_text.h"
#include "measure/figures.h"
#include "measure/method.h"
#include "measure/methods.h"
#include "output/csv_table.h"
#include "svg_chart.h"

namespace qa {

namespace messages = snr::messages;
using output::csvField;
using output::csvNumber;

namespace {

// Stands for "no value" in deviations and in figures that were not found; it is tested with isnan
// or isfinite, since a NaN compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using messages::in;

// Sorts its own copy, so the caller's values keep their order in time. An even number gives the
// mean of the middle two: 10, 11, 12, 13 gives 11.5. There must be at least one value.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The date of a run for the chart's axis.
std::string dateOf(const LoggedRun& run) { return run.when().substr(0, 10); }

// When a run was acquired, to the minute: "2026-12-07 08:00".
std::string momentOf(const LoggedRun& run) {
  // A moment shorter than 16 characters is taken as it is, and a date alone has no separator to
  // replace.
  std::string when = run.when().substr(0, 16);
  if (when.size() > 10 && when[10] == 'T') when[10] = ' ';
  return when;
}

// The ROIs the program places find their charts by name alone, since their
// place follows the phantom from run to run; any other ROI by its place too.
bool placedByProgram(const std::string& roiName) {
  // The list decides more than the matching of charts: roiLabel leaves out the place of these
  // ROIs. A name added here joins runs whose ROI of that name moved; a name taken away splits
  // their charts at each move.
  for (const char* name : {"centre", "upper-left", "upper-right", "lower-left", "lower-right", "overall"}) {
    if (roiName == name) return true;
  }
  return false;
}

// Where the figure's ROI lay in the run: the logged ROI of that name, else
// (a version-1 run, or one ROI) the run's ROI.
Roi roiOf(const LoggedRun& run, const std::string& roiName) {
  for (const auto& [name, roi] : run.rois) {
    if (name == roiName) return roi;
  }
  return run.roi;
}

// The name of the run's first ROI, as its figures name it: "" for a
// version-1 run.
std::string firstRoiOf(const LoggedRun& run) { return run.rois.empty() ? std::string() : run.rois.front().first; }

bool hasRoi(const LoggedRun& run, const std::string& name) {
  return std::any_of(run.rois.begin(), run.rois.end(), [&](const auto& roi) { return roi.first == name; });
}

// serials: whether the serial numbers must be equal, or may also be
// unknown on one side.
bool sameChart(const TrendSeries& s, const LoggedRun& run, const LoggedFigure& figure, const Roi& roi,
               bool exactSerial) {
  // An unknown serial number on either side passes when exactSerial is false; two different known
  // ones do not in either case, so two scanners of one model stay apart.
  const bool serial =
      s.serialNumber == run.serialNumber || (!exactSerial && (s.serialNumber.empty() || run.serialNumber.empty()));
  // The fields compared here must include all that bucketOf in computeTrend puts into its key, as
  // only charts of one bucket are ever compared. A figure with a key is matched by the key alone,
  // so a changed display name continues its chart; one without a key is matched by its name.
  return s.manufacturer == run.manufacturer && s.model == run.model && serial && s.station == run.station &&
         s.coil == run.coil && s.method == run.method && s.seriesDescription == run.seriesDescription &&
         s.roiName == figure.roi && (placedByProgram(figure.roi) || s.roi == roi) &&
         (figure.key.empty() ? s.key.empty() && s.name == figure.name : s.key == figure.key) && s.pi == figure.pi &&
         s.slice == figure.slice;
}

// Whether two series are of one scanner, coil, series, method, ROI, half
// and slice: they differ at most by their figure.
bool sameFamily(const TrendSeries& a, const TrendSeries& b) {
  // Key and name are left out on purpose, and unlike in sameChart the serial numbers must be
  // equal. It is the test behind two questions: whether a rule's preferred figure exists for the
  // same ROI, and whether two figures may repeat each other.
  return a.manufacturer == b.manufacturer && a.model == b.model && a.serialNumber == b.serialNumber &&
         a.station == b.station && a.coil == b.coil && a.method == b.method &&
         a.seriesDescription == b.seriesDescription && a.roiName == b.roiName && a.pi == b.pi && a.slice == b.slice &&
         (placedByProgram(a.roiName) || a.roi == b.roi);
}

// Whether b holds exactly the values of a, run for run.
bool sameValues(const TrendSeries& a, const TrendSeries& b) {
  if (a.values.size() != b.values.size()) return false;
  // Compares the addresses of the runs, so both series must come from one computeTrend call. The
  // values are compared exactly: this looks for one number logged under two keys, not for figures
  // that happen to be close.
  for (std::size_t k = 0; k < a.values.size(); ++k) {
    if (a.values[k].run != b.values[k].run || a.values[k].value != b.values[k].value) return false;
  }
  return true;
}

// A coil used on two scanners gives two groups, and so do two coils on one scanner.
bool sameScannerCoil(const ScannerCoil& group, const TrendSeries& s) {
  return group.manufacturer == s.manufacturer && group.model == s.model && group.serialNumber == s.serialNumber &&
         group.station == s.station && group.coil == s.coil;
}

// An empty name takes every scanner. Otherwise the whole name must equal the serial number, the
// station, the model or manufacturer and model with one space between; part of a name does not
// match.
bool scannerMatches(const TrendSeries& s, const std::string& scanner) {
  return scanner.empty() || s.serialNumber == scanner || s.station == scanner || s.model == scanner ||
         (s.manufacturer + " " + s.model) == scanner;
}

// The figures of a run by ROI, half, slice and key, for the intervals of
// its figures.
using FigureIndex = std::map<std::tuple<std::string, bool, int, std::string>, double>;

FigureIndex indexOf(const LoggedRun& run) {
  FigureIndex index;
  for (const LoggedFigure& figure : run.figures) {
    // Figures without a key cannot be asked for and are left out. Should a run hold the same key
    // twice for a ROI, half and slice, the later value replaces the earlier.
    if (!figure.key.empty()) index[{figure.roi, figure.pi, figure.slice, figure.key}] = figure.value;
  }
  return index;
}

// The 95 % interval of a figure in a run: that of its bias-corrected value
// (K_ci_low, K_ci_high), carried to the figure by the ratio of the figure
// to the corrected value where the figure is K itself.
void intervalOf(const FigureIndex& index, const LoggedFigure& figure, TrendValue& value) {
  if (figure.key.empty()) return;
  const std::string base(figureKeyOf(figure.key));
  // Only the figure itself and its corrected value get an interval. The interval's own ends, which
  // are logged as figures too, would otherwise be given one around themselves.
  if (figure.key != base && figure.key != base + measure::kCorrectedSuffix) return;
  const auto find = [&](const std::string& key) {
    const auto found = index.find({figure.roi, figure.pi, figure.slice, key});
    return found == index.end() ? kNaN : found->second;
  };
  const double low = find(base + measure::kIntervalLowSuffix);
  const double high = find(base + measure::kIntervalHighSuffix);
  const double corrected = find(base + measure::kCorrectedSuffix);
  // A missing end arrives as NaN and stops here, leaving value without an interval; the same
  // happens when the ends are in the wrong order.
  if (!std::isfinite(low) || !std::isfinite(high) || !(low <= high)) return;
  if (figure.key == base) {
    if (!std::isfinite(corrected) || !(corrected > 0)) return;
    // A figure of 100 with a corrected value of 80 and the interval 76..84 has the ratio 1.25, so
    // its interval becomes 95..105. The test above keeps the divisor positive, so the division is
    // defined and does not turn the ends round.
    const long double ratio = static_cast<long double>(figure.value) / corrected;
    value.intervalLow = static_cast<double>(low * ratio);
    value.intervalHigh = static_cast<double>(high * ratio);
  } else {
    value.intervalLow = low;
    value.intervalHigh = high;
  }
}

// Whether a rule takes a series, and which figure it takes of its family.
bool ruleTakes(const TestRule& rule, const TrendSeries& s, const std::vector<TrendSeries>& all) {
  // Series of figures logged without a key are never tested, since rules name keys. The series
  // must hold at least one value, which is so for all that computeTrend makes.
  if (s.key.empty() || s.slice != rule.slice) return false;
  const std::string base(figureKeyOf(s.key));
  const bool gFigure = base.starts_with("g_") || base.starts_with("inv_g_");
  // A rule that does not name the half means the one with parallel imaging for g-factor figures
  // and the one without for all others.
  if (s.pi != rule.pi.value_or(gFigure)) return false;
  if (!rule.coil.empty() && s.coil != rule.coil) return false;
  if (!rule.series.empty() && s.seriesDescription != rule.series) return false;
  if (!scannerMatches(s, rule.scanner)) return false;
  // A rule that names no ROI takes the overall figure and the centre. Another ROI is taken only
  // when the newest run of the series has no centre and lists this ROI first, so a log of
  // hand-placed ROIs is still tested.
  if (!rule.roi.empty()) {
    if (s.roiName != rule.roi) return false;
  } else if (s.roiName != snr::kOverallName && s.roiName != "centre") {
    // The run's only ROI, or its first where it has no centre.
    const LoggedRun& newest = *s.values.back().run;
    if (hasRoi(newest, "centre") || s.roiName != firstRoiOf(newest)) return false;
  }
  // The first of the rule's figures that the family holds.
  for (const std::string& key : rule.keys) {
    if (key == s.key) return true;
    const bool held = std::any_of(all.begin(), all.end(),
                                  [&](const TrendSeries& other) { return other.key == key && sameFamily(other, s); });
    if (held) return false;
  }
  return false;
}

// When a key is listed twice the last entry counts, as with the rules: 5 and then 8 for one key
// gives 8. A key not listed gets the general level.
double levelOf(const std::vector<std::pair<std::string, double>>& byKey, const std::string& key, double otherwise) {
  for (const auto& [name, percent] : byKey) {
    if (name == key) otherwise = percent;
  }
  return otherwise;
}

// Where a ROI stands in a table: the centre first, overall last.
int roiRank(const std::string& roi) {
  if (roi == "centre") return 0;
  if (roi == snr::kOverallName) return 2;
  return 1;
}

}  // namespace

const TrendValue* TrendSeries::newest() const {
  // Values stand oldest first, so the search starts at the end. The result is null when no value
  // is shown, and it points into values, so it is valid only while these stay as they are.
  for (auto value = values.rbegin(); value != values.rend(); ++value) {
    if (value->shown) return &*value;
  }
  return nullptr;
}

// The newest shown value alone decides; an earlier one beyond a level does not. A series without a
// test is not judged, whatever its values say.
Status TrendSeries::status() const {
  const TrendValue* last = newest();
  return last == nullptr || !test ? Status::NotJudged : last->status;
}

// Joins the groups in their order, so the result has the order of the page's tables and not that
// of trend.series, whose indices it holds.
std::vector<std::size_t> Trend::tests() const {
  std::vector<std::size_t> all;
  for (const ScannerCoil& group : groups) all.insert(all.end(), group.tests.begin(), group.tests.end());
  return all;
}

// Sorts each figure into its series, then sets references, applies the rules, builds the tables
// and last picks the charts asked for; each step needs the ones before it. The runs must be oldest
// first, as the first values form the reference and the last run counts as the newest. The result
// points into runs, so that vector must outlive it unchanged.
Trend computeTrend(const std::vector<LoggedRun>& runs, const TrendSettings& settings) {
  Trend trend;
  // The charts by all that must be equal for a run to join one but the
  // serial number and the place of a ROI, so that a log of years is read in
  // time proportional to its figures.
  std::unordered_map<std::string, std::vector<std::size_t>> charts;
  const auto bucketOf = [](const LoggedRun& run, const LoggedFigure& figure) {
    std::string key;
    for (const std::string* part :
         {&run.manufacturer, &run.model, &run.station, &run.coil, &run.method, &run.seriesDescription, &figure.roi}) {
      // The separator keeps fields apart that would read the same when joined, such as "ab" and
      // "c" against "a" and "bc".
      key += *part + '\x1f';
    }
    // A name that takes the place of a missing key is marked with another control character, so it
    // cannot be mistaken for a figure whose key has the same text.
    key += figure.key.empty() ? "\x1e" + figure.name : figure.key;
    return key + '\x1f' + (figure.pi ? '1' : '0') + std::to_string(figure.slice);
  };
  for (const LoggedRun& run : runs) {
    const FigureIndex index = indexOf(run);
    for (const LoggedFigure& figure : run.figures) {
      // A figure that could not be computed leaves a gap: it is no point of the chart and does not
      // count towards the reference runs.
      if (std::isnan(figure.value)) continue;
      const Roi roi = roiOf(run, figure.roi);
      std::vector<std::size_t>& bucket = charts[bucketOf(run, figure)];
      // Returns the first chart of the bucket that matches, or null. The pointer is good only
      // until trend.series grows, which is why the buckets keep indices.
      const auto find = [&](bool exactSerial) -> TrendSeries* {
        for (const std::size_t k : bucket) {
          if (sameChart(trend.series[k], run, figure, roi, exactSerial)) return &trend.series[k];
        }
        return nullptr;
      };
      // The exact match comes first, so that a run with a serial number joins the chart of that
      // number even when an older chart without one is in the same bucket.
      TrendSeries* series = find(true);
      // A run logged before serial numbers were (or whose header has none)
      // continues the chart of the same scanner otherwise, and the first run
      // that gives one names the chart's: an upgraded log keeps its
      // references.
      if (series == nullptr) {
        series = find(false);
        // Only an empty serial number is filled in. From then on the chart belongs to that
        // scanner, and a run with another number starts its own.
        if (series != nullptr && series->serialNumber.empty()) series->serialNumber = run.serialNumber;
      }
      if (series == nullptr) {
        TrendSeries chart;
        chart.manufacturer = run.manufacturer;
        chart.model = run.model;
        chart.serialNumber = run.serialNumber;
        chart.station = run.station;
        chart.coil = run.coil;
        chart.method = run.method;
        chart.seriesDescription = run.seriesDescription;
        chart.roiName = figure.roi;
        chart.key = figure.key;
        chart.name = figure.name;
        chart.pi = figure.pi;
        chart.slice = figure.slice;
        // The direction in which the figure gets worse, kept as the default for its test; a rule
        // may give another.
        chart.direction = directionOf(figure.key, run.method);
        // The index is taken before the chart is added, when the size is still the position it
        // will have.
        bucket.push_back(trend.series.size());
        trend.series.push_back(std::move(chart));
        // Adding may move the whole vector, so the pointer is taken anew from the end.
        series = &trend.series.back();
      }
      // Set for every run, so the series ends up with the place of its newest one. This changes
      // something only for ROIs the program places, as sameChart requires equal places of the
      // others.
      series->roi = roi;
      TrendValue value;
      value.run = &run;
      value.value = figure.value;
      value.deviationPercent = kNaN;
      // Dates written year first compare correctly as text. A value before the date is only
      // hidden: it still takes part in the reference and is judged with the rest.
      value.shown = !settings.since || dateOf(run) >= *settings.since;
      intervalOf(index, figure, value);
      series->values.push_back(value);
    }
  }
  // The newest run of the whole log, whatever the filters leave to be shown.
  if (!runs.empty()) trend.newest = &runs.back();

  const std::string scanner = settings.scanner.value_or("");
  // A series counts when its scanner passes the filter and it has a value to show. Series that
  // fail are kept with their references but are neither tested nor charted.
  const auto visible = [&](const TrendSeries& s) { return scannerMatches(s, scanner) && s.newest() != nullptr; };
  // At least one run, so that the median below always has a value.
  const std::size_t referenceRuns = static_cast<std::size_t>(std::max(settings.referenceRuns, 1));
  for (TrendSeries& s : trend.series) {
    // A series with too few runs has no reference yet and stays without a deviation unless a rule
    // fixes one.
    if (s.values.size() < referenceRuns) continue;
    std::vector<double> first;
    for (std::size_t k = 0; k < referenceRuns; ++k) first.push_back(s.values[k].value);
    // The median lets one bad early run pass without moving the reference: 100, 101, 60, 99, 102
    // gives 100, where the mean would be 92.4. It is fixed by the first runs and does not follow
    // later ones.
    s.reference = median(first);
  }

  // The tests: for each series the last rule that takes it.
  const std::vector<TestRule> rules = settings.tests.empty() ? defaultTests() : settings.tests;
  std::vector<std::size_t> tested;
  for (std::size_t k = 0; k < trend.series.size(); ++k) {
    TrendSeries& s = trend.series[k];
    if (!visible(s)) continue;
    std::optional<std::size_t> taken;
    // The search does not stop at the first match: a later rule replaces an earlier one, so broad
    // rules belong before the narrow ones that refine them.
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (ruleTakes(rules[r], s, trend.series)) taken = r;
    }
    if (!taken) continue;
    // Judged once: a figure that repeats a tested one under another name is
    // not tested again.
    const auto repeated = std::find_if(tested.begin(), tested.end(), [&](std::size_t t) {
      return sameFamily(trend.series[t], s) && sameValues(trend.series[t], s);
    });
    // The pair names the figure left out first and the tested one second; the page prints it as a
    // note. The series itself stays without a test.
    if (repeated != tested.end()) {
      trend.repeats.emplace_back(s.key, trend.series[*repeated].key);
      continue;
    }
    const TestRule& rule = rules[*taken];
    SeriesTest test;
    test.rule = *taken;
    test.where = rule.where;
    // The rule's own level comes first, then the level set for the key, then the general one. The
    // same order holds for the action level.
    test.levels.tolerancePercent =
        rule.tolerancePercent.value_or(levelOf(settings.keyTolerancePercent, s.key, settings.tolerancePercent));
    test.levels.actionPercent =
        rule.actionPercent.value_or(levelOf(settings.keyActionPercent, s.key, settings.actionPercent));
    // An action level below the tolerance is raised to it: with 10 % and 5 % both become 10 %. A
    // value is then judged action as soon as it leaves the tolerance, and the amber zone has no
    // height.
    test.levels.actionPercent = std::max(test.levels.actionPercent, test.levels.tolerancePercent);
    test.levels.direction = rule.direction.value_or(s.direction);
    // A reference given by the rule replaces the median of the first runs, and makes a series
    // judged from its first run on.
    if (rule.reference) {
      s.reference = rule.reference;
      test.fixedReference = true;
    }
    // All values are judged, those that formed the reference and the hidden ones included. Without
    // a reference the deviations keep the NaN set when they were read.
    if (s.reference) {
      for (TrendValue& value : s.values) {
        value.deviationPercent = deviationPercent(value.value, *s.reference);
        value.status = judge(value.value, *s.reference, test.levels);
      }
    }
    s.test = test;
    tested.push_back(k);
  }

  // A table for each scanner and coil, in the order of their first run.
  for (const std::size_t k : tested) {
    const TrendSeries& s = trend.series[k];
    auto group = std::find_if(trend.groups.begin(), trend.groups.end(),
                              [&](const ScannerCoil& g) { return sameScannerCoil(g, s); });
    if (group == trend.groups.end()) {
      // The group starts empty and not judged; its status is gathered below, when its tests have
      // been sorted.
      trend.groups.push_back({s.manufacturer, s.model, s.serialNumber, s.station, s.coil, {}, Status::NotJudged});
      group = std::prev(trend.groups.end());
    }
    group->tests.push_back(k);
  }
  std::stable_sort(trend.groups.begin(), trend.groups.end(), [&](const ScannerCoil& a, const ScannerCoil& b) {
    // The moment of the earliest run among the group's tests, read from the first value of each,
    // as values stand oldest first. Hidden runs count too, so the order of the tables does not
    // change with the date filter.
    const auto first = [&](const ScannerCoil& g) {
      std::string earliest;
      for (const std::size_t k : g.tests) {
        const std::string when = trend.series[k].values.front().run->when();
        if (earliest.empty() || when < earliest) earliest = when;
      }
      return earliest;
    };
    return first(a) < first(b);
  });
  for (ScannerCoil& group : trend.groups) {
    // Tests of one image series and method stay together, then follow the order of the rules, so a
    // rule file also sets the order of the table. Reading test here is valid because groups hold
    // tested series only.
    std::stable_sort(group.tests.begin(), group.tests.end(), [&](std::size_t a, std::size_t b) {
      const TrendSeries& x = trend.series[a];
      const TrendSeries& y = trend.series[b];
      return std::make_tuple(x.seriesDescription, x.method, x.test->rule, roiRank(x.roiName), x.roiName, x.pi,
                             x.slice) <
             std::make_tuple(y.seriesDescription, y.method, y.test->rule, roiRank(y.roiName), y.roiName, y.pi, y.slice);
    });
    for (const std::size_t k : group.tests) {
      const Status status = trend.series[k].status();
      // The worst status of the tests becomes that of the group, and the worst of all that of the
      // page. This runs after both sorts, so notOk lists its series in the order in which the
      // tables show them.
      group.status = worse(group.status, status);
      trend.status = worse(trend.status, status);
      if (status == Status::Tolerance || status == Status::Action) trend.notOk.push_back(k);
    }
  }

  // The figures asked for, once each: a figure that repeats one logged
  // before it (snrMap_mean repeats snr_mean) is charted as that one.
  std::vector<std::size_t> charted = tested;
  // The index of the earliest series that holds the same values in the same family, or k itself.
  // Asking for either of two repeating figures thus leads to the same chart.
  const auto canonical = [&](std::size_t k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (sameFamily(trend.series[j], trend.series[k]) && sameValues(trend.series[j], trend.series[k])) return j;
    }
    return k;
  };
  // Notes each pair once, although a key asked for may match many series, one for each ROI and
  // slice. A figure is not noted as a repeat of itself.
  const auto repeat = [&](const std::string& key, const std::string& as) {
    const std::pair<std::string, std::string> pair{key, as};
    if (key != as && std::find(trend.repeats.begin(), trend.repeats.end(), pair) == trend.repeats.end()) {
      trend.repeats.push_back(pair);
    }
  };
  for (const std::string& key : settings.figures) {
    bool found = false;
    // One key may bring several charts, one for each scanner, coil, ROI, half and slice in which
    // it is visible.
    for (std::size_t k = 0; k < trend.series.size(); ++k) {
      if (trend.series[k].key != key || !visible(trend.series[k])) continue;
      found = true;
      std::size_t chart = canonical(k);
      // The tested series may be a later repeat than the canonical one, when the rules took that
      // key. It is therefore looked for by its values as well, and the note names the chart that
      // is really on the page.
      const auto same = std::find_if(charted.begin(), charted.end(), [&](std::size_t c) {
        return c == chart ||
               (sameFamily(trend.series[c], trend.series[chart]) && sameValues(trend.series[c], trend.series[chart]));
      });
      if (same != charted.end()) chart = *same;
      repeat(key, trend.series[chart].key);
      if (same != charted.end()) continue;
      charted.push_back(chart);
      trend.requested.push_back(chart);
    }
    // A key that occurs only in series hidden by the filters is listed here as well. The search
    // keeps a key that was asked for twice from being listed twice.
    if (!found && std::find(trend.notLogged.begin(), trend.notLogged.end(), key) == trend.notLogged.end()) {
      trend.notLogged.push_back(key);
    }
  }
  std::set<std::string> chartedKeys;
  for (const std::size_t k : charted) chartedKeys.insert(trend.series[k].key);
  // The CSV table writes the selected series only, tested or not.
  for (TrendSeries& s : trend.series) s.selected = visible(s);
  // Figures already explained by a note on repeats are not offered again among the others.
  for (const auto& [key, as] : trend.repeats) chartedKeys.insert(key);
  // The other figures, each once: a key whose every series repeats one
  // logged before it (snrMap_median, snr_median's) is not named.
  std::set<std::string> others;
  // A key charted for one ROI or coil counts as charted for all. The set sorts the names and keeps
  // one of each, and canonical leaves out series that only repeat an earlier one.
  for (std::size_t k = 0; k < trend.series.size(); ++k) {
    const TrendSeries& s = trend.series[k];
    if (visible(s) && !s.key.empty() && !chartedKeys.contains(s.key) && canonical(k) == k) others.insert(s.key);
  }
  trend.otherKeys.assign(others.begin(), others.end());
  return trend;
}

// Answers how one run would be judged if it were part of the log, by inserting it into a copy and
// computing the whole trend. The logged runs must be in order of time, since the place is found by
// binary search. The result keeps no pointer into the copy.
std::vector<RunTest> testsOfRun(const std::vector<LoggedRun>& logged, const LoggedRun& run, int referenceRuns) {
  // The run among the logged ones where readQaLog would put it: after those
  // measured before it or at the same moment.
  std::vector<LoggedRun> runs = logged;
  // The run gets a number above all those logged, so it cannot be confused with one of them.
  std::int64_t id = 0;
  for (const LoggedRun& other : runs) id = std::max(id, other.id);
  const auto at = std::upper_bound(runs.begin(), runs.end(), run.when(),
                                   [](const std::string& when, const LoggedRun& other) { return when < other.when(); });
  const auto place = runs.insert(at, run);
  place->id = id + 1;
  // Taken after the insertion, which may move every run. The vector must not change from here on,
  // since the trend recognises the run by this address.
  const LoggedRun* self = &*place;
  const Trend trend = computeTrend(runs, {.referenceRuns = referenceRuns});
  std::vector<RunTest> tests;
  // Goes through the tested series only; the figures of the run that no rule takes give no entry.
  for (const std::size_t k : trend.tests()) {
    const TrendSeries& series = trend.series[k];
    for (std::size_t v = 0; v < series.values.size(); ++v) {
      if (series.values[v].run != self) continue;
      // The last member is the place of the run in its series, counted from 1: the third value of
      // a series gives 3.
      RunTest test{series, series.values[v], v + 1};
      // The values of the copied series, and the run of the copied value, point into the local
      // vector, which ends with this function. They are cleared so that no dangling pointer is
      // handed out; a caller must not follow value.run.
      test.series.values.clear();
      test.value.run = nullptr;
      tests.push_back(std::move(test));
    }
  }
  // Only the tests of the run's own scanner and coil have a value of it.
  return tests;
}

// --- Texts -------------------------------------------------------------

namespace {

// The map a figure "NAME_mean" or "NAME_median" is of, in the method's
// table; null for another figure.
const measure::MapDescription* mapOfFigure(const std::string& key, const std::string& method, bool& mean) {
  // Compares the key with the name of each map of the method plus "_mean" or "_median". The flag
  // mean is written only when a map is found, so the caller sets it beforehand; an unknown method
  // gives null as well.
  if (const measure::Method* found = measure::findMethod(method)) {
    for (const measure::MapDescription& map : found->maps) {
      const std::string stem = map.name;
      if (key == stem + "_mean" || key == stem + "_median") {
        mean = key == stem + "_mean";
        return &map;
      }
    }
  }
  return nullptr;
}

// Tries the most specific source first: a derived figure is worded around the text of its base,
// then come the names known to the program, then the mean or median of a map, and last the name
// from the log or the bare key.
messages::Text figureText(const std::string& key, const std::string& loggedName, const std::string& method) {
  const std::string base(figureKeyOf(key));
  if (base != key) {
    // The base is looked up by the same function, so a corrected value or an interval end of any
    // figure is named without a text of its own.
    const messages::Text of = figureText(base, loggedName, method);
    if (key.ends_with(measure::kCorrectedSuffix)) return messages::figureCorrected(of);
    if (key.ends_with(measure::kIntervalLowSuffix)) return messages::figureIntervalLow(of);
    return messages::figureIntervalHigh(of);
  }
  if (const std::optional<messages::Text> known = messages::figureNamed(key)) return *known;
  bool mean = false;
  if (const measure::MapDescription* map = mapOfFigure(key, method, mean)) {
    return mean ? messages::mapMean(map->name) : messages::mapMedian(map->name);
  }
  return messages::alike(loggedName.empty() ? key : loggedName);
}

// The unit of a figure, by its key: SNR and g have none; a map's mean or
// median has its map's.
messages::Text unitOf(const TrendSeries& series) {
  const std::string base(figureKeyOf(series.key));
  // Must come before the general test below, since "normalised_snr" contains "snr" too but has a
  // unit.
  if (base == "normalised_snr") return messages::alike("ml⁻¹ s⁻½");
  if (base.starts_with("g_") || base.starts_with("inv_g_") || base.find("snr") != std::string::npos) {
    return messages::noUnit();
  }
  bool mean = false;
  if (const measure::MapDescription* map = mapOfFigure(base, series.method, mean)) {
    return map->kind == snr::MapKind::Snr || map->kind == snr::MapKind::GFactor ? messages::noUnit()
                                                                                : messages::alike("a.u.");
  }
  // An empty unit means that it is not known, and axisLabel then leaves the brackets out. This is
  // different from noUnit, which says that the figure has none.
  return messages::alike("");
}

std::string roiPlace(const Roi& r, Language language) {
  return in(messages::roiPlace(r.firstRow, r.lastRow, r.firstColumn, r.lastColumn), language);
}

// Slices are counted from 0 in the data and from 1 in the text; a negative number means all slices
// together.
std::string halfText(const TrendSeries& series, Language language) {
  return in(series.pi ? messages::withPi() : messages::withoutPi(), language) +
         in(messages::listSeparator(), language) +
         in(series.slice < 0 ? messages::allSlices() : messages::sliceNumbered(series.slice + 1), language);
}

// A method the program does not know appears under the name the log gives it.
std::string methodText(const std::string& method, Language language) {
  const measure::Method* found = measure::findMethod(method);
  return found != nullptr ? in(found->texts.inWords, language) : method;
}

// Used for the heading of a table and for its entry in the contents, so that the two read the
// same.
std::string groupTitle(const ScannerCoil& group, Language language) {
  return scannerText(group.manufacturer, group.model, group.serialNumber, group.station, language) +
         in(messages::listSeparator(), language) + in(messages::coilNamed(group.coil), language);
}

}  // namespace

std::string figureName(const TrendSeries& series, Language language) {
  return in(figureText(series.key, series.name, series.method), language);
}

std::string deviationText(double deviationPercent) {
  if (std::isnan(deviationPercent)) return "—";
  // Rounded before the sign is chosen, so that a deviation that shows as zero gets no minus: -0.04
  // becomes "+0.0 %", while -3.26 becomes "−3.3 %".
  const double tenths = std::round(std::fabs(deviationPercent) * 10) / 10;
  return (deviationPercent < 0 && tenths > 0 ? "−" : "+") + snr::formatFixed(tenths, 1) + " %";
}

std::string levelsText(const Levels& levels) {
  // The sign tells which side is judged. Levels of 5 and 10 that are judged below the reference
  // give "−5 % / −10 %"; judged on both sides they carry "±".
  const char* sign = levels.direction == Direction::Below ? "−" : levels.direction == Direction::Above ? "+" : "±";
  return sign + formatShort(levels.tolerancePercent) + " % / " + sign + formatShort(levels.actionPercent) + " %";
}

// Not judged is worded as having no reference. The tables replace this by the number of runs so
// far while a reference is still forming.
messages::Text statusWord(Status status) {
  switch (status) {
    case Status::Ok:
      return messages::statusOk();
    case Status::Tolerance:
      return messages::statusTolerance();
    case Status::Action:
      return messages::statusAction();
    case Status::NotJudged:
      break;
  }
  return messages::statusNoReference();
}

// These words are the class names in the page's style sheet and also the status column of the CSV
// table, so changing one changes both the look of the page and the data that scripts read.
const char* statusClass(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::Tolerance:
      return "tolerance";
    case Status::Action:
      return "action";
    case Status::NotJudged:
      break;
  }
  return "none";
}

// The page inserts this text without escaping it, so it must stay free of markup: numbers,
// brackets and a dash.
std::string valueText(const TrendValue& value) {
  std::string text = formatNumber(value.value);
  if (value.intervalLow && value.intervalHigh) {
    text += " (" + formatNumber(*value.intervalLow) + "–" + formatNumber(*value.intervalHigh) + ")";
  }
  return text;
}

// The place is left out for ROIs the program puts on the phantom, because it may differ between
// the runs of one chart; for any other ROI it is part of what tells two charts apart.
std::string roiLabel(const TrendSeries& series, Language language) {
  const std::string name = in(messages::roiNamed(series.roiName), language);
  if (placedByProgram(series.roiName)) return name;
  return name + " (" + roiPlace(series.roi, language) + ")";
}

std::string axisLabel(const TrendSeries& series, Language language) {
  const std::string unit = in(unitOf(series), language);
  return figureName(series, language) + (unit.empty() ? "" : " [" + unit + "]");
}

std::string seriesLabel(const TrendSeries& series, Language language, bool full) {
  // The first part holds what varies within one table. The full form adds the method and the image
  // series, for a chart that must be understood on its own.
  std::string label = figureName(series, language) + in(messages::listSeparator(), language) +
                      roiLabel(series, language) + " (" + halfText(series, language) + ")";
  if (!full) return label;
  const std::string separator = in(messages::listSeparator(), language);
  label += " — " + methodText(series.method, language);
  if (!series.seriesDescription.empty()) {
    label += separator + in(messages::seriesNamed(series.seriesDescription), language);
  }
  return label;
}

std::string scannerText(const std::string& manufacturer, const std::string& model, const std::string& serialNumber,
                        const std::string& station, Language language) {
  return in(messages::scannerNamed(manufacturer, model, serialNumber, station), language);
}

messages::Text alertOf(const TrendSeries& series) {
  const TrendValue* last = series.newest();
  // Builds the sentence once for each language, because the figure, the ROI and the scanner inside
  // it are themselves worded by language. Parts that are missing, such as the reference, appear as
  // a dash.
  const auto both = [&](Language language) {
    const std::string figure = figureName(series, language) + in(messages::listSeparator(), language) +
                               in(messages::roiNamed(series.roiName), language);
    const std::string value = last == nullptr ? "—" : formatNumber(last->value);
    const std::string reference = series.reference ? formatNumber(*series.reference) : "—";
    const std::string deviation = last == nullptr ? "—" : deviationText(last->deviationPercent);
    return in(
        messages::testNotOk(
            scannerText(series.manufacturer, series.model, series.serialNumber, series.station, language), series.coil,
            figure, value, reference, deviation, statusWord(last == nullptr ? Status::NotJudged : last->status)),
        language);
  };
  return {both(Language::English), both(Language::Japanese)};
}

// Writes one row for each shown value of each selected series. Every branch below must write as
// many commas as the columns it stands for, or the rest of the row slips against the header.
std::string trendCsv(const Trend& trend) {
  // The columns of the first versions first, for the scripts that read
  // them; header text escaped as on the terminal.
  std::string csv =
      "figure,pi,slice,method,r0,c0,r1,c1,run,measured,coil,station,value,baseline,low,high,flag,key,roi,"
      "manufacturer,model,serial_number,series_description,bad_direction,status,deviation_percent,"
      "tolerance_percent,action_percent,interval_low,interval_high\n";
  // Control characters are escaped first and the field is quoted afterwards, so the quoting sees
  // the text that is really written.
  const auto text = [](const std::string& field) { return csvField(snr::terminalText(field)); };
  for (const TrendSeries& series : trend.series) {
    const char* direction = series.direction == Direction::Above   ? "rise"
                            : series.direction == Direction::Below ? "fall"
                                                                   : "either";
    // Null for a series without a test. The direction of the test goes before that of the series,
    // since a rule may have changed it.
    const Levels* levels = series.test ? &series.test->levels : nullptr;
    if (levels != nullptr) {
      direction = levels->direction == Direction::Above   ? "rise"
                  : levels->direction == Direction::Below ? "fall"
                                                          : "either";
    }
    if (!series.selected) continue;
    for (const TrendValue& value : series.values) {
      if (!value.shown) continue;
      const LoggedRun& run = *value.run;
      // The overall figure, the mean over the ROIs, has no place of its own.
      const Roi roi = roiOf(run, series.roiName);
      // Three commas stand for four empty columns; the comma after the last one is added with the
      // row.
      const std::string place = series.roiName == snr::kOverallName
                                    ? std::string(",,,")
                                    : std::to_string(roi.firstRow) + "," + std::to_string(roi.firstColumn) + "," +
                                          std::to_string(roi.lastRow) + "," + std::to_string(roi.lastColumn);
      csv += text(series.name) + "," + (series.pi ? "1" : "0") + "," + snr::sliceText(series.slice) + "," +
             text(series.method) + "," + place + "," + std::to_string(run.id) + "," + text(run.when()) + "," +
             text(run.coil) + "," + text(run.station) + "," + csvNumber(value.value) + ",";
      // Rows of an untested series leave baseline, limits and flag empty even where a median of
      // the first runs exists, since nothing was judged against it.
      const bool judged = levels != nullptr && series.reference;
      if (judged) {
        const double tolerance = levels->tolerancePercent / 100;
        // Both limits are written whichever side is judged: a reference of 100 with 5 % gives 95
        // and 105. The flag follows the status instead, so a value above the upper limit is "ok"
        // when only a fall is judged.
        csv += csvNumber(*series.reference) + "," + csvNumber(*series.reference * (1 - tolerance)) + "," +
               csvNumber(*series.reference * (1 + tolerance)) + "," +
               (value.status == Status::Tolerance || value.status == Status::Action ? "out" : "ok");
      } else {
        csv += ",,,";
      }
      csv += "," + text(series.key) + "," + text(series.roiName) + "," + text(series.manufacturer) + "," +
             text(series.model) + "," + text(series.serialNumber) + "," + text(series.seriesDescription) + "," +
             direction + ",";
      if (levels != nullptr) {
        // A tested series without a reference is "forming" and has an empty deviation, but its
        // levels are already given.
        csv += std::string(judged ? statusClass(value.status) : "forming") + "," +
               (judged ? csvNumber(value.deviationPercent) : "") + "," + csvNumber(levels->tolerancePercent) + "," +
               csvNumber(levels->actionPercent);
      } else {
        csv += ",,,";
      }
      csv += "," + (value.intervalLow ? csvNumber(*value.intervalLow) : "") + "," +
             (value.intervalHigh ? csvNumber(*value.intervalHigh) : "") + "\n";
    }
  }
  return csv;
}

namespace {

// Part of the page itself, because the page's content policy allows inline styles and no outside
// style sheet. The classes ok, tolerance, action and none are the words of statusClass, and the
// borders of the verdict repeat the colours of statusColour.
constexpr char kStyle[] = R"(<style>
body { font-family: "Noto Sans CJK JP", sans-serif; color: #222; margin: 24px auto; max-width: 1180px; padding: 0 16px; }
h1 { font-size: 22px; margin-bottom: 2px; }
h2 { font-size: 18px; margin: 30px 0 6px; border-bottom: 1px solid #ccc; padding-bottom: 3px; }
h3 { font-size: 15px; margin: 22px 0 4px; }
.subtitle, .note { color: #555; font-size: 13px; }
.verdict { padding: 10px 14px; border-radius: 4px; font-size: 15px; margin: 16px 0; }
.verdict.ok { background: #e6f4e6; border: 1px solid #2ca02c; }
.verdict.tolerance { background: #fff3d6; border: 1px solid #e69f00; }
.verdict.action { background: #fde8e8; border: 1px solid #d62728; }
.verdict.none { background: #f0f0f0; border: 1px solid #888; }
.verdict ul { margin: 6px 0 0; padding-left: 22px; font-size: 14px; }
nav { font-size: 13px; }
nav ul { margin: 4px 0; padding-left: 22px; }
table { border-collapse: collapse; font-size: 13px; margin-top: 6px; }
th, td { border: 1px solid #ccc; padding: 3px 7px; text-align: left; vertical-align: middle; }
th { background: #f4f4f4; font-weight: 600; }
td.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.status { font-weight: 700; white-space: nowrap; }
td.status.ok { background: #e6f4e6; color: #1b5e1b; }
td.status.tolerance { background: #fff3d6; color: #7a4f00; }
td.status.action { background: #fde8e8; color: #a01a1a; }
td.status.none { background: #f0f0f0; color: #555; font-weight: normal; }
td.spark { padding: 1px 4px; }
td.figure, td.date { white-space: nowrap; }
.path { font-family: monospace; word-break: break-all; }
.legend { font-size: 12px; color: #555; }
.swatch { display: inline-block; width: 18px; height: 10px; vertical-align: middle; margin: 0 4px 0 12px; }
code { font-size: 12px; }
</style>
)";

// Only the label is escaped. The style goes into the attribute as it is and must be a fixed text
// without quotes.
std::string swatch(const std::string& style, const std::string& label) {
  return "<span class=\"swatch\" style=\"" + style + "\"></span>" + escapeHtml(label);
}

std::string legendHtml(Language language) {
  return std::string("<p class=\"legend\">") +
         swatch("background:#2ca02c24", in(messages::legendWithinTolerance(), language)) +
         swatch("background:#e69f0038", in(messages::legendToleranceLevel(), language)) +
         swatch("background:#d6272829", in(messages::legendActionLevel(), language)) +
         swatch("border-top:2px dashed #444;height:0", in(messages::legendReference(), language)) +
         swatch("background:#0000000f", in(messages::legendReferenceRuns(), language)) +
         swatch("background:#1f4e792e", in(messages::legendInterval(), language)) + "</p>\n";
}

// A chart of a series: its shown values against its reference and levels.
TrendChart chartOf(const TrendSeries& series, const TrendSettings& settings) {
  const Language language = settings.language;
  TrendChart chart;
  int referenceRunsShown = 0;
  std::size_t index = 0;
  for (const TrendValue& value : series.values) {
    // The index counts hidden values too, because the reference was formed from the first runs of
    // the log and not of the page. With 5 reference runs of which a date filter hides 3, the first
    // 2 points are shaded. A fixed reference was formed by no run, so nothing is shaded.
    const bool formsReference = !(series.test && series.test->fixedReference) &&
                                index < static_cast<std::size_t>(settings.referenceRuns) && series.reference;
    ++index;
    if (!value.shown) continue;
    if (formsReference) ++referenceRunsShown;
    chart.points.push_back({dateOf(*value.run), value.value, series.test ? value.status : Status::NotJudged,
                            value.intervalLow, value.intervalHigh});
  }
  chart.reference = series.reference;
  chart.referenceRuns = referenceRunsShown;
  if (series.test && series.reference) {
    const Levels& levels = series.test->levels;
    const double r = *series.reference;
    // Only the judged side gets levels, and the chart shades only the sides that have them. A
    // reference of 100 with 5 % and 10 % gives 95 and 90 below, 105 and 110 above; a figure judged
    // on both sides passes both tests.
    if (levels.direction != Direction::Above) {
      chart.toleranceLow = r * (1 - levels.tolerancePercent / 100);
      chart.actionLow = r * (1 - levels.actionPercent / 100);
    }
    if (levels.direction != Direction::Below) {
      chart.toleranceHigh = r * (1 + levels.tolerancePercent / 100);
      chart.actionHigh = r * (1 + levels.actionPercent / 100);
    }
  }
  chart.yLabel = axisLabel(series, language);
  chart.xLabel = in(messages::acquisitionDate(), language);
  chart.title = seriesLabel(series, language);
  return chart;
}

// Writes the heading, the chart, a note on how it is judged and, if there are any, a table of the
// runs beyond a level. The id is made from the index in trend.series, which the links of the
// tables and of the verdict use too, so it does not follow the order on the page.
std::string chartSection(const Trend& trend, std::size_t k, const TrendSettings& settings) {
  const Language language = settings.language;
  const TrendSeries& series = trend.series[k];
  const std::string separator = in(messages::listSeparator(), language);
  std::string html =
      "<section class=\"chart\" id=\"chart-" + std::to_string(k + 1) + "\"><h3>" +
      escapeHtml(figureName(series, language) + separator + roiLabel(series, language) + " (" +
                 halfText(series, language) + ")") +
      "</h3>\n<p class=\"note\">" +
      escapeHtml(scannerText(series.manufacturer, series.model, series.serialNumber, series.station, language) +
                 separator + in(messages::coilNamed(series.coil), language) + separator +
                 methodText(series.method, language) +
                 (series.seriesDescription.empty()
                      ? std::string()
                      : separator + in(messages::seriesNamed(series.seriesDescription), language))) +
      "</p>\n";
  html += trendChartSvg(chartOf(series, settings));
  std::string notes;
  if (series.test) {
    const Levels& levels = series.test->levels;
    const std::string tolerance = formatShort(levels.tolerancePercent);
    const std::string action = formatShort(levels.actionPercent);
    // The sentence has one form for each direction, so that the reader is told which side is
    // judged.
    notes += in(levels.direction == Direction::Below   ? messages::judgedBelow(tolerance, action)
                : levels.direction == Direction::Above ? messages::judgedAbove(tolerance, action)
                                                       : messages::judgedEither(tolerance, action),
                language);
    if (!series.reference) {
      notes +=
          " " + in(messages::referenceForming(series.values.size(), static_cast<std::size_t>(settings.referenceRuns)),
                   language);
    } else if (series.test->fixedReference) {
      notes += " " + in(messages::referenceFixed(formatNumber(*series.reference), series.test->where), language);
    } else {
      // A median reference exists only once the series has that many values, so the value at n - 1
      // is the last that formed it. The dates are those of the first and last reference run, shown
      // or not.
      const std::size_t n = static_cast<std::size_t>(settings.referenceRuns);
      notes +=
          " " + in(messages::referenceMedian(formatNumber(*series.reference), n, dateOf(*series.values.front().run),
                                             dateOf(*series.values[n - 1].run)),
                   language);
    }
  } else if (series.reference) {
    // An untested series still shows the median of its first runs, with a note that nothing is
    // judged against it.
    notes += in(
        messages::notTestedReference(formatNumber(*series.reference), static_cast<std::size_t>(settings.referenceRuns)),
        language);
  }
  if (std::any_of(series.values.begin(), series.values.end(), [](const TrendValue& v) { return v.intervalLow; })) {
    notes += " " + in(messages::intervalBand(), language);
  }
  // The notes are gathered as plain text and escaped once here; escaping a part earlier would show
  // its entities on the page.
  if (!notes.empty()) html += "<p class=\"note\">" + escapeHtml(notes) + "</p>\n";

  std::string flagged;
  for (const TrendValue& value : series.values) {
    // Rows stand oldest first, as the values do. The table is written below only when at least one
    // row was found.
    if (!value.shown || (value.status != Status::Tolerance && value.status != Status::Action) || !series.test) {
      continue;
    }
    const LoggedRun& run = *value.run;
    flagged += "<tr><td>" + escapeHtml(momentOf(run)) + "</td><td class=\"number\">" + std::to_string(run.id) +
               "</td><td class=\"number\">" + valueText(value) + "</td><td class=\"number\">" +
               deviationText(value.deviationPercent) + "</td><td class=\"status " + statusClass(value.status) + "\">" +
               escapeHtml(in(statusWord(value.status), language)) + "</td><td class=\"path\">" +
               escapeHtml(run.outDir) + "</td></tr>\n";
  }
  if (!flagged.empty()) {
    html += "<table class=\"flagged\"><tr><th>" + escapeHtml(in(messages::columnMeasured(), language)) + "</th><th>" +
            escapeHtml(in(messages::columnRun(), language)) + "</th><th>" +
            escapeHtml(in(messages::columnValue(), language)) + "</th><th>" +
            escapeHtml(in(messages::columnDeviation(), language)) + "</th><th>" +
            escapeHtml(in(messages::columnStatus(), language)) + "</th><th>" +
            escapeHtml(in(messages::columnResults(), language)) + "</th></tr>\n" + flagged + "</table>\n";
  }
  return html + "</section>\n";
}

// The headings and the cells of a row are written apart and must keep the same order and number,
// ten of each.
std::string groupTable(const Trend& trend, std::size_t g, const TrendSettings& settings) {
  const Language language = settings.language;
  const ScannerCoil& group = trend.groups[g];
  std::string html = "<section class=\"group\" id=\"scanner-" + std::to_string(g + 1) + "\"><h2>" +
                     escapeHtml(groupTitle(group, language)) + "</h2>\n<table class=\"tests\"><tr>";
  for (const messages::Text& heading :
       {messages::columnFigure(), messages::columnRoi(), messages::columnSeries(), messages::columnLatest(),
        messages::columnMeasured(), messages::columnReference(), messages::columnDeviation(), messages::columnLevels(),
        messages::columnStatus(), messages::columnTrend()}) {
    html += "<th>" + escapeHtml(in(heading, language)) + "</th>";
  }
  html += "</tr>\n";
  for (const std::size_t k : group.tests) {
    const TrendSeries& series = trend.series[k];
    // Not null, because computeTrend tests only series that have a value to show.
    const TrendValue& last = *series.newest();
    const Status status = series.status();
    std::string seriesCell = methodText(series.method, language);
    if (!series.seriesDescription.empty()) {
      seriesCell = series.seriesDescription + in(messages::listSeparator(), language) + seriesCell;
    }
    std::string statusCell = in(statusWord(status), language);
    // While the reference forms, the cell tells how many of the needed runs there are instead of
    // the plain word for a status.
    if (status == Status::NotJudged && !series.reference) {
      statusCell =
          in(messages::statusForming(series.values.size(), static_cast<std::size_t>(settings.referenceRuns)), language);
    }
    html += "<tr><td class=\"figure\"><a href=\"#chart-" + std::to_string(k + 1) + "\">" +
            escapeHtml(figureName(series, language)) + "</a>" +
            (series.pi && !series.key.starts_with("g_") && !series.key.starts_with("inv_g_")
                 ? " <span class=\"note\">" + escapeHtml(in(messages::withPi(), language)) + "</span>"
                 : std::string()) +
            (series.slice >= 0 ? " <span class=\"note\">" +
                                     escapeHtml(in(messages::sliceNumbered(series.slice + 1), language)) + "</span>"
                               : std::string()) +
            "</td><td>" + escapeHtml(roiLabel(series, language)) + "</td><td>" + escapeHtml(seriesCell) +
            "</td><td class=\"number\">" + valueText(last) + "</td><td class=\"date\">" +
            escapeHtml(dateOf(*last.run)) + "</td><td class=\"number\">" +
            (series.reference ? formatNumber(*series.reference) : "—") + "</td><td class=\"number\">" +
            deviationText(last.deviationPercent) + "</td><td class=\"number\">" + levelsText(series.test->levels) +
            "</td><td class=\"status " + statusClass(status) + "\">" + escapeHtml(statusCell) +
            "</td><td class=\"spark\">" + sparklineSvg(chartOf(series, settings)) + "</td></tr>\n";
  }
  return html + "</table></section>\n";
}

}  // namespace

// Puts the page together from the finished trend: what was asked, the verdict, the contents, a
// table for each scanner and coil, then the charts. It judges nothing itself. The content policy
// in the head forbids scripts and outside resources, so styles and charts must be written into the
// page.
std::string trendHtml(const Trend& trend, const TrendSettings& settings, const std::string& madeAt) {
  const Language language = settings.language;
  const std::string title = in(messages::trendTitle(), language);
  std::string html = std::string("<!DOCTYPE html>\n<html lang=\"") + (language == Language::Japanese ? "ja" : "en") +
                     "\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                     "style-src 'unsafe-inline'\">\n<title>" +
                     escapeHtml(title) + "</title>\n" + kStyle + "</head>\n<body>\n<h1>" + escapeHtml(title) +
                     "</h1>\n";
  std::vector<std::string> subtitle = {settings.database, in(messages::madeAt(madeAt), language)};
  if (settings.coil) subtitle.push_back(in(messages::coilNamed(*settings.coil), language));
  if (settings.scanner) subtitle.push_back(in(messages::scannerFilter(*settings.scanner), language));
  if (settings.since) subtitle.push_back(in(messages::sinceFilter(*settings.since), language));
  subtitle.push_back(in(messages::referenceRule(static_cast<std::size_t>(settings.referenceRuns)), language));
  subtitle.push_back(in(
      messages::defaultLevels(formatShort(settings.tolerancePercent), formatShort(settings.actionPercent)), language));
  if (!settings.testsFile.empty()) subtitle.push_back(in(messages::testsFrom(settings.testsFile), language));
  std::string line;
  // Joined as plain text and escaped as a whole below, as the parts hold paths and filters from
  // the settings.
  for (const std::string& part : subtitle) line += (line.empty() ? "" : " · ") + part;
  html += "<p class=\"subtitle\">" + escapeHtml(line) + "</p>\n";

  // The verdict: every test is judged at its own newest run, so that one
  // scanner's or coil's failure is not hidden behind another's newer run.
  const std::vector<std::size_t> tests = trend.tests();
  // The status serves as the index, so its values must stay within 0..3; a further status needs a
  // longer array.
  std::size_t counts[4] = {0, 0, 0, 0};
  for (const std::size_t k : tests) ++counts[static_cast<int>(trend.series[k].status())];
  const std::size_t forming = counts[static_cast<int>(Status::NotJudged)];
  const std::size_t ok = counts[static_cast<int>(Status::Ok)];
  const std::size_t tolerance = counts[static_cast<int>(Status::Tolerance)];
  const std::size_t action = counts[static_cast<int>(Status::Action)];
  // Three wordings: no test at all, all tests within tolerance, or the counts. A reference still
  // forming leads to the counts too, so that "all" is said only when every test was really judged.
  // The colour comes from the worst status.
  html += std::string("<div class=\"verdict ") + statusClass(trend.status) + "\"><b>" +
          escapeHtml(in(tests.empty() ? messages::noTestInLog()
                        : tolerance + action == 0 && forming == 0
                            ? messages::allTestsOk(tests.size())
                            : messages::testCounts(action, tolerance, ok, forming, tests.size()),
                        language)) +
          "</b>";
  if (!trend.notOk.empty()) {
    html += "\n<ul>\n";
    for (const std::size_t k : trend.notOk) {
      html += "<li><a href=\"#chart-" + std::to_string(k + 1) + "\">" +
              escapeHtml(in(alertOf(trend.series[k]), language)) + "</a></li>\n";
    }
    html += "</ul>";
  }
  // Named whatever the filters are, so that the reader sees how far the log reaches even when the
  // newest run is not shown.
  if (trend.newest != nullptr) {
    html += "<div class=\"note\">" +
            escapeHtml(in(messages::newestInLog(trend.newest->when(), trend.newest->id), language)) + "</div>";
  }
  html += "</div>\n";

  // Contents.
  html += "<nav><b>" + escapeHtml(in(messages::contents(), language)) + "</b><ul>\n";
  // The numbers in the links must match the ids that groupTable gives its sections, both being the
  // group's index plus 1.
  for (std::size_t g = 0; g < trend.groups.size(); ++g) {
    html += "<li><a href=\"#scanner-" + std::to_string(g + 1) + "\">" +
            escapeHtml(groupTitle(trend.groups[g], language)) + "</a> — <span class=\"status-word\">" +
            escapeHtml(in(statusWord(trend.groups[g].status), language)) + "</span></li>\n";
  }
  // The entry appears under the same condition as the section it points to, so the link has a
  // target. The section for requested charts is always written, even when it is empty.
  if (!tests.empty()) {
    html += "<li><a href=\"#charts\">" + escapeHtml(in(messages::chartsOfTests(), language)) + "</a></li>\n";
  }
  html += "<li><a href=\"#requested\">" + escapeHtml(in(messages::chartsOnRequest(), language)) + "</a></li>\n";
  html += "</ul></nav>\n";

  for (std::size_t g = 0; g < trend.groups.size(); ++g) html += groupTable(trend, g, settings);
  // The note is needed once for the page, however many of the tests are of the overall figure.
  if (std::any_of(tests.begin(), tests.end(),
                  [&](std::size_t k) { return trend.series[k].roiName == snr::kOverallName; })) {
    html += "<p class=\"note\">" + escapeHtml(in(messages::overallIsMean(), language)) + "</p>\n";
  }

  if (!tests.empty()) {
    html +=
        "<h2 id=\"charts\">" + escapeHtml(in(messages::chartsOfTests(), language)) + "</h2>\n" + legendHtml(language);
    for (const std::size_t k : tests) html += chartSection(trend, k, settings);
  }
  html += "<h2 id=\"requested\">" + escapeHtml(in(messages::chartsOnRequest(), language)) + "</h2>\n";
  // Holds none of the charts above, as computeTrend leaves out what is already charted, so every
  // id on the page stays unique.
  for (const std::size_t k : trend.requested) html += chartSection(trend, k, settings);
  for (const auto& [key, other] : trend.repeats) {
    html += "<p class=\"note\">" + escapeHtml(in(messages::chartRepeats(key, other), language)) + "</p>\n";
  }
  for (const std::string& key : trend.notLogged) {
    html += "<p class=\"note\">" + escapeHtml(in(messages::figureNotLogged(key), language)) + "</p>\n";
  }
  if (!trend.otherKeys.empty()) {
    std::string keys;
    for (const std::string& key : trend.otherKeys) {
      // Each key is escaped as it is wrapped in its element, so the joined text is markup already
      // and goes in as it is.
      keys += (keys.empty() ? "" : " ") + std::string("<code>") + escapeHtml(key) + "</code>";
    }
    html += "<p class=\"note\">" + escapeHtml(in(messages::otherFigures(), language)) + "</p>\n<p class=\"note\">" +
            keys + "</p>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace qa
