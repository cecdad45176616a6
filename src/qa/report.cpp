// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/slice_text.h"
#include "html_text.h"
#include "measure/figures.h"
#include "report_picture.h"
#include "svg_chart.h"

namespace qa {

namespace messages = snr::messages;
using messages::in;

namespace {

// Everything the page needs is in the page; the policy makes a browser
// refuse any request a text from outside might have slipped in.
constexpr char kHead[] = R"(<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body { font-family: "Noto Sans CJK JP", sans-serif; color: #222; margin: 24px auto; max-width: 1240px;
  padding: 0 16px; }
h1 { font-size: 22px; margin-bottom: 2px; }
h2 { font-size: 18px; border-bottom: 1px solid #ccc; padding-bottom: 3px; margin-top: 28px; }
h3 { font-size: 16px; margin: 18px 0 6px; }
.subtitle { color: #555; margin-top: 0; }
table { border-collapse: collapse; font-size: 13px; }
th, td { padding: 3px 8px; text-align: left; vertical-align: top; }
table.facts th { color: #555; font-weight: normal; white-space: nowrap; }
table.grid th, table.grid td { border: 1px solid #ccc; }
table.grid td.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.status { font-weight: 700; white-space: nowrap; }
td.status.ok { background: #e6f4e6; color: #1b5e1b; }
td.status.tolerance { background: #fff3d6; color: #7a4f00; }
td.status.action { background: #fde8e8; color: #a01a1a; }
td.status.none { background: #f0f0f0; color: #555; font-weight: normal; }
.verdict { padding: 10px 14px; border-radius: 4px; font-size: 15px; margin: 12px 0; font-weight: 700; }
.verdict.ok { background: #e6f4e6; border: 1px solid #2ca02c; }
.verdict.tolerance { background: #fff3d6; border: 1px solid #e69f00; }
.verdict.action { background: #fde8e8; border: 1px solid #d62728; }
.verdict.none { background: #f0f0f0; border: 1px solid #888; }
.path { font-family: monospace; word-break: break-all; }
.map { border-top: 1px solid #eee; padding-top: 4px; }
.panels { display: flex; flex-wrap: wrap; gap: 18px; align-items: flex-start; }
.picture { display: flex; gap: 8px; align-items: flex-start; }
.mosaic { position: relative; line-height: 0; }
.mosaic img { image-rendering: pixelated; display: block; }
.slice-label { position: absolute; line-height: normal; font-size: 11px; color: #fff; background: rgba(0,0,0,.55);
  padding: 0 3px; }
.roi-label { position: absolute; line-height: normal; font-size: 10px; color: #fff; background: rgba(160,0,0,.7);
  padding: 0 2px; transform: translateY(-100%); white-space: nowrap; }
.note { color: #555; font-size: 13px; max-width: 900px; }
ul.warnings li { color: #8a4b00; }
.missing { color: #999; }
td .corrected { color: #666; font-size: 11px; white-space: normal; }
td .corrected .interval { white-space: nowrap; }
table.figures td:nth-child(-n+3) { white-space: nowrap; }
footer { margin-top: 32px; color: #777; font-size: 12px; }
</style>
)";

// CSS pixels a picture is shown at, at most: one slice, and a mosaic of
// several side by side.
constexpr int kSliceDisplayWidth = 384;
constexpr int kMosaicDisplayWidth = 768;

// What every part of the page is formed with.
struct Page {
  // A reference, not a copy: the record must outlive the Page, which reportHtml builds and drops
  // within one call.
  const RunRecord& record;
  Language language;

  // Gives HTML, already escaped. in() and separator() give plain text, so what is put together
  // from those must pass escapeHtml or orMissing once before it reaches the page; escaping twice
  // would show the reader the entity instead of the character.
  std::string text(const messages::Text& text) const { return escapeHtml(in(text, language)); }
  // Takes plain text and gives HTML, so markup must be added after this call, not passed through
  // it. An empty value becomes the marked words for an entry the header lacks.
  std::string orMissing(const std::string& value) const {
    return value.empty() ? "<span class=\"missing\">" + text(messages::notInHeader()) + "</span>" : escapeHtml(value);
  }
  std::string separator() const { return in(messages::listSeparator(), language); }
  const measure::RunResult& result() const { return record.result; }
  // The geometry of the maps (that of the first input).
  const input::VolumeGeometry& geometry() const { return record.result.geometry; }
  // A single slice is slice 1; its figures are those of "all slices".
  std::string sliceText(int slice) const {
    return slice < 0 && geometry().slices == 1 ? std::string("1") : snr::sliceText(slice);
  }
};

// Words joined with spaces, the empty ones left out.
std::string joined(std::initializer_list<std::string_view> words, std::string_view separator = " ") {
  // The separator goes in once something has been written, so {"", "Head", ""} gives "Head" with
  // no stray separator. The views are read before the call returns, which lets callers pass
  // temporary strings.
  std::string text;
  for (const std::string_view word : words) {
    if (word.empty()) continue;
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

std::string pathList(const std::vector<std::string>& paths) {
  std::string html;
  for (const std::string& path : paths) html += "<div class=\"path\">" + escapeHtml(path) + "</div>";
  return html;
}

// Both arguments go in as they are, so the caller must have escaped them.
std::string row(const std::string& headingHtml, const std::string& html) {
  return "<tr><th>" + headingHtml + "</th><td>" + html + "</td></tr>\n";
}

std::string roiText(const Roi& roi, Language language) {
  return in(messages::roiPlace(roi.firstRow, roi.lastRow, roi.firstColumn, roi.lastColumn), language);
}

// The length of column axis of the affine: how far one step along that image axis moves in space.
// Taking all three components keeps it right for tilted slices: a column (0.6, 0.8, 0) gives 1,
// not 0.6.
double axisLength(const input::Affine& affine, int axis) {
  return std::sqrt(affine[0][axis] * affine[0][axis] + affine[1][axis] * affine[1][axis] +
                   affine[2][axis] * affine[2][axis]);
}

// Plain text, which measuredSection escapes. Without an affine the shape stands alone, and a
// single slice gets no slice spacing, having no neighbour.
std::string matrixText(const input::VolumeGeometry& geometry, const Page& page) {
  std::string text = in(messages::matrixShape(geometry.columns, geometry.rows, geometry.slices), page.language);
  if (geometry.affine) {
    text += "; " + in(messages::pixelSpacing(formatNumber(axisLength(*geometry.affine, 0)),
                                             formatNumber(axisLength(*geometry.affine, 1))),
                      page.language);
    if (geometry.slices > 1) {
      text +=
          page.separator() + in(messages::sliceSpacing(formatNumber(axisLength(*geometry.affine, 2))), page.language);
    }
  }
  return text;
}

// The rows of the header a series' identity fills, heading and content;
// half: the series' half where the two differ.
std::vector<std::pair<std::string, std::string>> identityRows(const input::Identity& id, std::optional<bool> half,
                                                              const Page& page) {
  // Gives the same five rows in the same order whatever is empty, since measuredSection compares
  // two series row by row. half changes the headings, not the contents.
  std::vector<std::pair<std::string, std::string>> rows;
  const auto add = [&](const messages::Text& heading, const std::string& html) {
    rows.emplace_back(page.text(half ? messages::ofHalf(heading, *half) : heading), html);
  };
  std::string scanner;
  if (!id.manufacturer.empty() || !id.model.empty() || !id.serialNumber.empty() || !id.stationName.empty()) {
    scanner = in(messages::scannerNamed(id.manufacturer, id.model, id.serialNumber, id.stationName), page.language);
  }
  if (!id.fieldStrength.empty()) scanner += (scanner.empty() ? "" : page.separator()) + id.fieldStrength + " T";
  if (!id.institution.empty()) scanner += (scanner.empty() ? "" : page.separator()) + id.institution;
  add(messages::rowScanner(), page.orMissing(scanner));
  add(messages::rowCoil(), page.orMissing(id.coil));
  std::string sequence = id.sequenceName;
  if (!id.protocolName.empty()) {
    sequence +=
        (sequence.empty() ? "" : page.separator()) + in(messages::protocolNamed(id.protocolName), page.language);
  }
  add(messages::rowSequence(), page.orMissing(sequence));
  const std::string series = id.seriesDescription.empty() && id.seriesNumber.empty()
                                 ? std::string()
                                 : in(messages::seriesNumbered(id.seriesDescription, id.seriesNumber), page.language);
  // The UID's markup is added after orMissing, which would escape it. A series without description
  // and number can thus show the missing mark with its UID below.
  add(messages::rowSeries(),
      page.orMissing(series) +
          (id.seriesUid.empty() ? "" : "<div class=\"path\">" + escapeHtml(id.seriesUid) + "</div>"));
  const std::string date = id.acquisitionDate.empty() ? id.studyDate : id.acquisitionDate;
  add(messages::rowAcquired(), page.orMissing(formatDicomDateTime(date, id.acquisitionTime)));
  return rows;
}

std::string measuredSection(const Page& page) {
  const measure::RunResult& record = page.result();
  const bool gFactorMode = record.gFactorMode();
  std::string html =
      "<section id=\"measured\"><h2>" + page.text(messages::sectionMeasured()) + "</h2>\n<table class=\"facts\">\n";
  html += row(page.text(messages::rowMethod()), page.text(record.method->texts.process));
  html += row(page.text(gFactorMode ? messages::rowInputsWithoutPi() : messages::rowInputs()),
              pathList(record.request.inputs));
  if (gFactorMode) html += row(page.text(messages::rowInputsWithPi()), pathList(record.request.inputsPI));
  if (gFactorMode) html += row(page.text(messages::rowReductionFactor()), formatShort(record.request.R));
  const std::vector<snr::NamedRoi>& rois = record.rois;
  const bool inEachSlice = page.geometry().slices > 1;
  // Both bounds belong to the ROI, hence the + 1: rows 10–19 and columns 20–39 give 10 × 20 = 200
  // pixels. The cast comes before the multiplication, so that the product is formed in 64 bits.
  const auto pixels = [&](const Roi& roi) {
    return in(messages::roiPixels(
                  static_cast<std::int64_t>(roi.lastRow - roi.firstRow + 1) * (roi.lastColumn - roi.firstColumn + 1),
                  inEachSlice),
              page.language);
  };
  // A sole ROI under the standard name is shown without a name. Its pixel count is the one the
  // first map's statistics hold for the first slice, not the area of the rectangle. The checks for
  // empty lists must come first, as a run without maps has no such count; it is then left out.
  if (rois.size() == 1 && rois.front().name == snr::kSingleRoiName) {
    std::string roi = roiText(rois.front().roi, page.language);
    if (!record.maps.empty() && !record.maps.front().slices.empty() && !record.maps.front().slices.front().empty()) {
      roi += page.separator() +
             in(messages::roiPixels(record.maps.front().slices.front().front().pixels, inEachSlice), page.language);
    }
    html += row(page.text(messages::rowRoi()), escapeHtml(roi));
  } else {
    std::string list;
    for (const snr::NamedRoi& named : rois) {
      // roiNamed gives the name in the page's language. Where that differs, the ROI's own name
      // follows in brackets, since that is what the labels on the maps show.
      const std::string name = in(messages::roiNamed(named.name), page.language);
      list += "<div><b>" + escapeHtml(name == named.name ? name : name + " (" + named.name + ")") +
              "</b>: " + escapeHtml(roiText(named.roi, page.language) + page.separator() + pixels(named.roi)) +
              "</div>";
    }
    if (record.request.autoRoi) {
      list += "<div class=\"note\">" + page.text(messages::roisPlaced(record.method->objectMap)) + "</div>";
    }
    html += row(page.text(messages::rowRois()), list);
  }
  if (!record.maps.empty())
    html += row(page.text(messages::rowMatrix()), escapeHtml(matrixText(page.geometry(), page)));
  // Of the series with PI, only what differs from the other: usually the
  // series alone, or nothing.
  std::vector<std::pair<std::string, std::string>> differing;
  // Three lists are built: contents are compared without a half in the headings, and a row that
  // differs is taken from namedPI, whose heading says it is of the series with PI. The shared
  // index k relies on identityRows giving a fixed number and order of rows.
  if (record.identityPI) {
    const auto plain = identityRows(record.identity, std::nullopt, page);
    const auto rowsPI = identityRows(*record.identityPI, std::nullopt, page);
    const auto namedPI = identityRows(*record.identityPI, true, page);
    for (std::size_t k = 0; k < rowsPI.size(); ++k) {
      if (rowsPI[k].second != plain[k].second) differing.push_back(namedPI[k]);
    }
  }
  // Once one row differs, the headings of the first series name their half too. If the coil alone
  // differs, the table holds five rows marked as without PI and one coil row marked as with PI.
  for (const auto& [heading, content] :
       identityRows(record.identity, differing.empty() ? std::nullopt : std::optional<bool>(false), page)) {
    html += row(heading, content);
  }
  for (const auto& [heading, content] : differing) html += row(heading, content);
  html += row(page.text(messages::rowMeasuredBy()),
              page.text(messages::measuredBy(page.record.version, page.record.startedAt)));
  if (!page.record.outDir.empty()) {
    html +=
        row(page.text(messages::rowOutputFolder()), "<div class=\"path\">" + escapeHtml(page.record.outDir) + "</div>");
  }
  html += "</table></section>\n";
  return html;
}

// unit brings its own leading space, so that "°" can follow the number directly. An absent value
// gives the missing mark without the unit.
std::string numberOr(const std::optional<double>& value, const std::string& unit, const Page& page) {
  return value ? escapeHtml(formatShort(*value) + unit) : page.orMissing("");
}

// The samples of the frequency-encoding direction: the acquisition matrix's
// side that is not phase-encoded; none where the header does not tell.
std::optional<int> frequencySamples(const input::Acquisition& a) {
  if (!a.acquisitionRows || !a.acquisitionColumns) return std::nullopt;
  // The reader puts the phase steps in the rows for ROW, as the Acquisition
  // Matrix does.
  if (a.phaseEncodingDirection == "ROW") return a.acquisitionColumns;
  if (a.phaseEncodingDirection == "COL") return a.acquisitionRows;
  // Without a known direction, the side equal to the phase steps is taken as the phase side: 192
  // steps in a 192 × 256 matrix leave 256 samples. A square matrix gives the same answer either
  // way; steps that match neither side, say 144, give none.
  if (a.phaseEncodingSteps && *a.phaseEncodingSteps == *a.acquisitionRows) return a.acquisitionColumns;
  if (a.phaseEncodingSteps && *a.phaseEncodingSteps == *a.acquisitionColumns) return a.acquisitionRows;
  return std::nullopt;
}

// The acquisition parameters of each half, side by side so that a
// difference shows.
std::string acquisitionSection(const Page& page) {
  const measure::RunResult& record = page.result();
  // The headings are HTML already; the pointers lead into the record, which outlives this call. A
  // run without a PI series gets one column headed as a value, and line() below fills as many
  // cells as there are halves.
  std::vector<std::pair<std::string, const input::Identity*>> halves{
      {page.text(record.identityPI ? messages::withoutPi() : messages::columnValue()), &record.identity}};
  if (record.identityPI) halves.emplace_back(page.text(messages::withPi()), &*record.identityPI);
  std::string html = "<section id=\"acquisition\"><h2>" + page.text(messages::sectionAcquisition()) +
                     "</h2>\n<table class=\"grid acquisition\"><tr><th>" + page.text(messages::columnParameter()) +
                     "</th>";
  for (const auto& half : halves) html += "<th>" + half.first + "</th>";
  html += "</tr>\n";
  // cell is called once for each half and must return HTML, since what it returns goes in
  // unescaped, as does the heading.
  const auto line = [&](const std::string& headingHtml, const auto& cell) {
    html += "<tr><th>" + headingHtml + "</th>";
    for (const auto& half : halves) html += "<td>" + cell(*half.second) + "</td>";
    html += "</tr>\n";
  };
  const int columns = page.geometry().columns;
  const std::string byRowsAndColumns = " " + in(messages::rowsByColumns(), page.language);
  using Id = input::Identity;
  line("TR", [&](const Id& id) { return numberOr(id.acquisition.repetitionTimeMs, " ms", page); });
  line("TE", [&](const Id& id) { return numberOr(id.acquisition.echoTimeMs, " ms", page); });
  line(page.text(messages::flipAngle()),
       [&](const Id& id) { return numberOr(id.acquisition.flipAngleDeg, "°", page); });
  line(page.text(messages::pixelBandwidth()),
       [&](const Id& id) { return numberOr(id.acquisition.pixelBandwidthHzPerPixel, " Hz/pixel", page); });
  // The receive bandwidth is the pixel bandwidth over every sample of a
  // readout; the normalised SNR takes half of it (the ± bandwidth) over the
  // image's columns.
  const bool fromMatrix = std::all_of(halves.begin(), halves.end(), [](const auto& half) {
    // The matrix is used if it settles the samples of every half. Were one half alone to fall back
    // to the image's columns, the row would set two different quantities side by side under one
    // heading.
    return frequencySamples(half.second->acquisition).has_value();
  });
  line(page.text(messages::receiveBandwidth(fromMatrix)), [&](const Id& id) {
    const auto& bandwidth = id.acquisition.pixelBandwidthHzPerPixel;
    // 250 Hz/pixel over 256 samples gives 250 × 256 / 1000 = 64 kHz. Without a bandwidth the cell
    // shows the missing mark.
    const std::optional<int> samples = fromMatrix ? frequencySamples(id.acquisition) : std::optional<int>(columns);
    return numberOr(bandwidth && samples ? std::optional<double>(*bandwidth * *samples / 1000) : std::nullopt, " kHz",
                    page);
  });
  line(page.text(messages::halfReceiveBandwidth()), [&](const Id& id) {
    const auto& bandwidth = id.acquisition.pixelBandwidthHzPerPixel;
    // Uses the image's columns whichever basis the row above took: 250 Hz/pixel over 256 columns
    // gives 250 × 256 / 2 / 1000 = 32 kHz.
    return numberOr(bandwidth ? std::optional<double>(*bandwidth * columns / 2 / 1000) : std::nullopt, " kHz", page);
  });
  line(page.text(messages::averages()), [&](const Id& id) { return numberOr(id.acquisition.averages, "", page); });
  line("FOV", [&](const Id& id) {
    const auto& a = id.acquisition;
    if (!a.fovRowsMm || !a.fovColumnsMm) return page.orMissing("");
    return escapeHtml(formatShort(*a.fovRowsMm) + " × " + formatShort(*a.fovColumnsMm) + " mm" + byRowsAndColumns);
  });
  line(page.text(messages::sliceThickness()),
       [&](const Id& id) { return numberOr(id.acquisition.sliceThicknessMm, " mm", page); });
  line(page.text(messages::acquisitionMatrix()), [&](const Id& id) {
    const auto& a = id.acquisition;
    if (!a.acquisitionRows || !a.acquisitionColumns) return page.orMissing("");
    return escapeHtml(std::to_string(*a.acquisitionRows) + " × " + std::to_string(*a.acquisitionColumns) +
                      byRowsAndColumns);
  });
  line(page.text(messages::imageMatrix()), [&](const Id&) {
    return escapeHtml(std::to_string(page.geometry().rows) + " × " + std::to_string(page.geometry().columns) +
                      byRowsAndColumns);
  });
  line(page.text(messages::phaseEncodingSteps()), [&](const Id& id) {
    const auto& a = id.acquisition;
    return numberOr(a.phaseEncodingSteps, "", page) +
           (a.phaseEncodingDirection.empty() ? "" : page.text(messages::phaseDirection(a.phaseEncodingDirection)));
  });
  line(page.text(messages::parallelFactor()),
       [&](const Id& id) { return numberOr(id.acquisition.parallelFactor, "", page); });
  line(page.text(messages::rowCoil()), [&](const Id& id) { return page.orMissing(id.coil); });
  html += "</table></section>\n";
  return html;
}

std::string warningsSection(const Page& page) {
  const measure::RunResult& record = page.result();
  std::string html = "<section id=\"warnings\"><h2>" + page.text(messages::sectionWarnings()) + "</h2>\n";
  if (record.warnings.empty())
    return html + "<p class=\"note\">" + page.text(messages::noWarnings()) + "</p></section>\n";
  html += "<ul class=\"warnings\">";
  for (const measure::Warning& warning : record.warnings) {
    html += "<li><span class=\"path\">" + escapeHtml(warning.path) + "</span>: " + page.text(warning.reason) + "</li>";
  }
  return html + "</ul></section>\n";
}

// The tests of a logged run against the log: the verdict, then a row for
// each test.
std::string testsSection(const Page& page, const ReportOptions& options) {
  const std::vector<RunTest>& tests = *options.tests;
  // One place for each enumerator of Status, indexed by its value (NotJudged 0 to Action 3); a
  // further status would need a larger array.
  std::size_t counts[4] = {0, 0, 0, 0};
  for (const RunTest& test : tests) ++counts[static_cast<int>(test.value.status)];
  const std::size_t action = counts[static_cast<int>(Status::Action)];
  const std::size_t tolerance = counts[static_cast<int>(Status::Tolerance)];
  const std::size_t ok = counts[static_cast<int>(Status::Ok)];
  // NotJudged is the lowest for worse(), so it serves as the start and stays when there is no
  // test.
  Status worst = Status::NotJudged;
  for (const RunTest& test : tests) worst = worse(worst, test.value.status);
  std::string html = "<section id=\"tests\"><h2>" + page.text(messages::sectionTests()) + "</h2>\n";
  // One test beyond a level fails the run. Otherwise one Ok is enough to pass, even beside tests
  // not judged: three Ok and one NotJudged give runPasses(3). The colour comes from worst, which
  // follows the same order, so box and words agree.
  const messages::Text verdict = action + tolerance > 0 ? messages::runFails(action, tolerance, tests.size())
                                 : ok > 0               ? messages::runPasses(ok)
                                                        : messages::runNotJudged(tests.size());
  html += std::string("<div class=\"verdict ") + statusClass(worst) + "\">" + page.text(verdict) + "</div>\n";
  if (!tests.empty()) {
    html += "<table class=\"grid tests\"><tr>";
    for (const messages::Text& heading :
         {messages::columnFigure(), messages::columnRoi(), messages::columnValue(), messages::columnReference(),
          messages::columnDeviation(), messages::columnLevels(), messages::columnStatus()}) {
      html += "<th>" + page.text(heading) + "</th>";
    }
    html += "</tr>\n";
    for (const RunTest& test : tests) {
      const Status status = test.value.status;
      // Two cases of NotJudged are told apart: with no reference yet, the text gives the runs so
      // far out of kDefaultReferenceRuns; with a reference, no deviation could be formed and the
      // plain status word stands.
      const std::string statusText = status == Status::NotJudged && !test.series.reference
                                         ? in(messages::statusForming(test.runs, kDefaultReferenceRuns), page.language)
                                         : in(statusWord(status), page.language);
      // g and 1/g get no mark for PI, as they compare the two halves by definition. Another figure
      // of the half with PI needs it, or it would look like the same figure without PI.
      html += "<tr><td>" + escapeHtml(figureName(test.series, page.language)) +
              (test.series.pi && !test.series.key.starts_with("g_") && !test.series.key.starts_with("inv_g_")
                   ? " <span class=\"note\">" + page.text(messages::withPi()) + "</span>"
                   : std::string()) +
              "</td><td>" + escapeHtml(roiLabel(test.series, page.language)) + "</td><td class=\"number\">" +
              valueText(test.value) + "</td><td class=\"number\">" +
              (test.series.reference ? formatNumber(*test.series.reference) : "—") + "</td><td class=\"number\">" +
              deviationText(test.value.deviationPercent) + "</td><td class=\"number\">" +
              levelsText(test.series.test->levels) + "</td><td class=\"status " + statusClass(status) + "\">" +
              escapeHtml(statusText) + "</td></tr>\n";
    }
    html += "</table>\n";
  }
  html += "<p class=\"note\">" +
          page.text(messages::testsAgainst(options.log, static_cast<std::size_t>(kDefaultReferenceRuns),
                                           formatShort(kDefaultTolerancePercent), formatShort(kDefaultActionPercent))) +
          "</p></section>\n";
  return html;
}

// Whether a figure is a map's own mean or median, which the map's
// statistics show.
bool isMapFigure(const measure::RunResult& record, const RoiFigure& figure) {
  // Matches whole keys, so snrMap_mean_corrected does not count as the map's own here;
  // figuresSection drops that one by its suffix.
  return std::any_of(record.maps.begin(), record.maps.end(), [&figure](const measure::MapResult& map) {
    const std::string name(map.id());
    return figure.key == name + "_mean" || figure.key == name + "_median";
  });
}

// The name of a figure of the run, from its key where the catalogue knows
// it, else as the run named it.
std::string figureNameOf(const measure::RunResult& record, const RoiFigure& figure, Language language) {
  // Fills key, name and method of an otherwise default series and asks figureName, so that a
  // figure is called the same here as in the table of tests.
  TrendSeries series;
  series.key = figure.key;
  series.name = figure.name;
  series.method = std::string(record.method->name);
  return figureName(series, language);
}

// The figures as a table: a row for each series and slice, a column for
// each figure, so that figures of the same pixels stand side by side. Under
// a figure whose bias the run removed, that value with its 95 % interval,
// "36.80 (34.31–39.43)"; the statistics have no columns of their own.
std::string figuresSection(const Page& page) {
  const measure::RunResult& record = page.result();
  std::string html = "<section id=\"figures\"><h2>" + page.text(messages::sectionFigures()) + "</h2>\n";
  std::vector<const RoiFigure*> shown;
  for (const RoiFigure& figure : record.figures) {
    // The second test drops K_corrected, K_ci_low and K_ci_high, whose base key differs from the
    // key itself; they are looked up later for K's cell. The pointers stay valid because the
    // record is not changed.
    if (!isMapFigure(record, figure) && figureKeyOf(figure.key) == figure.key) shown.push_back(&figure);
  }
  if (shown.empty()) return html + "<p class=\"note\">" + page.text(messages::noFigures()) + "</p></section>\n";
  std::vector<const RoiFigure*> columns;
  std::vector<std::tuple<std::string, bool, int>> rows;
  // Figures without a key are told apart by name; comparing their empty keys would put them all
  // into one column. A figure with a key never shares a column with one without.
  const auto sameColumn = [](const RoiFigure* a, const RoiFigure* b) {
    return a->key.empty() ? b->key.empty() && a->name == b->name : a->key == b->key;
  };
  for (const RoiFigure* figure : shown) {
    if (std::none_of(columns.begin(), columns.end(), [&](const RoiFigure* c) { return sameColumn(c, figure); })) {
      columns.push_back(figure);
    }
    const std::tuple<std::string, bool, int> key{figure->roi, figure->pi, figure->slice};
    if (std::find(rows.begin(), rows.end(), key) == rows.end()) rows.push_back(key);
  }
  const bool anyPI = std::any_of(rows.begin(), rows.end(), [](const auto& key) { return std::get<1>(key); });
  // The ROI column needs both a figure that names its ROI and more than one ROI; with a single ROI
  // it would repeat one name down the table.
  const bool named = std::any_of(rows.begin(), rows.end(), [](const auto& key) { return !std::get<0>(key).empty(); }) &&
                     record.rois.size() > 1;
  html += "<table class=\"grid figures\"><tr>";
  if (named) html += "<th>" + page.text(messages::columnRoi()) + "</th>";
  if (anyPI) html += "<th>" + page.text(messages::columnSeries()) + "</th>";
  html += "<th>" + page.text(messages::columnSlice()) + "</th>";
  for (const RoiFigure* column : columns) {
    html += "<th>" + escapeHtml(figureNameOf(record, *column, page.language)) + "</th>";
  }
  html += "</tr>\n";
  // Searches record.figures, not shown, because the corrected values and bounds it is asked for
  // were kept out of shown.
  const auto find = [&](const std::string& key, const std::string& roi, bool pi, int slice) -> const RoiFigure* {
    for (const RoiFigure& figure : record.figures) {
      if (figure.key == key && figure.roi == roi && figure.pi == pi && figure.slice == slice) return &figure;
    }
    return nullptr;
  };
  bool anyCorrected = false;
  for (const auto& [roi, pi, slice] : rows) {
    html += "<tr>";
    if (named) html += "<td>" + page.text(messages::roiNamed(roi)) + "</td>";
    if (anyPI) html += "<td>" + page.text(pi ? messages::withPi() : messages::withoutPi()) + "</td>";
    html += "<td>" + page.sliceText(slice) + "</td>";
    for (const RoiFigure* column : columns) {
      const auto found = std::find_if(shown.begin(), shown.end(), [&](const RoiFigure* figure) {
        return sameColumn(figure, column) && figure->roi == roi && figure->pi == pi && figure->slice == slice;
      });
      if (found == shown.end()) {
        html += "<td class=\"number missing\">—</td>";
        continue;
      }
      html += "<td class=\"number\">" + formatNumber((*found)->value);
      const std::string& key = (*found)->key;
      // The correction must be of the same ROI, half and slice. A figure without a key is not
      // looked up, as a bare suffix would name no figure.
      const RoiFigure* corrected = key.empty() ? nullptr : find(key + measure::kCorrectedSuffix, roi, pi, slice);
      if (corrected != nullptr && std::isfinite(corrected->value)) {
        TrendValue value;
        value.value = corrected->value;
        const RoiFigure* low = find(key + measure::kIntervalLowSuffix, roi, pi, slice);
        const RoiFigure* high = find(key + measure::kIntervalHighSuffix, roi, pi, slice);
        if (low != nullptr && high != nullptr && std::isfinite(low->value) && std::isfinite(high->value)) {
          value.intervalLow = low->value;
          value.intervalHigh = high->value;
        }
        // Where the column is narrow, the interval goes under the value,
        // whole.
        std::string text = valueText(value);
        // "36.80 (34.31–39.43)" splits into "36.80" and a span holding "(34.31–39.43)". The space
        // stays outside the span, whose style forbids wrapping, so the line can break there but
        // not within the interval.
        if (const std::size_t bracket = text.find(" ("); bracket != std::string::npos) {
          text = text.substr(0, bracket) + " <span class=\"interval\">" + text.substr(bracket + 1) + "</span>";
        }
        html += "<div class=\"corrected\">" + text + "</div>";
        anyCorrected = true;
      }
      html += "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table>\n<ul class=\"note\">";
  std::vector<std::string> described;
  for (const RoiFigure* column : columns) {
    // The words found by key come first, the figure's own description second; with neither, the
    // figure gets no entry. Names already described are skipped, so that two columns of one name
    // share one entry.
    std::optional<messages::Text> description = messages::figureDescribed(column->key);
    if (!description && !column->description.empty()) description = messages::alike(column->description);
    if (!description) continue;
    const std::string name = figureNameOf(record, *column, page.language);
    if (std::find(described.begin(), described.end(), name) != described.end()) continue;
    described.push_back(name);
    html += "<li><b>" + escapeHtml(name) + "</b>: " + page.text(*description) + "</li>";
  }
  html += "</ul>\n";
  if (anyCorrected) html += "<p class=\"note\">" + page.text(messages::figureCorrectedDescribed()) + "</p>\n";
  if (named) html += "<p class=\"note\">" + page.text(messages::overallRows()) + "</p>\n";
  const auto factor = [](const std::optional<double>& value) { return value ? formatNumber(*value) : std::string(); };
  html += "<p class=\"note\">" +
          page.text(messages::normalisedNote(record.method->texts.normalises, record.identityPI.has_value(),
                                             factor(record.normalisation), factor(record.normalisationPI))) +
          "</p>\n";
  // figuresNote goes in through in(), not page.text(), so it is taken as HTML: its text must bring
  // its own tags and escape its own characters.
  html += in(record.method->texts.figuresNote, page.language) + "</section>\n";
  return html;
}

// cells: the first cells of the row, the last of them left open.
std::string statisticsRow(const std::string& cells, const RoiStatistics& stats) {
  // The closing tag first ends the cell the caller left open. The order of the values must stay
  // that of the headings in statisticsTable: mean, SD, minimum, median, maximum.
  std::string html = "<tr>" + cells + "</td><td class=\"number\">" + std::to_string(stats.pixels) + "</td>";
  for (const double value : {stats.mean, stats.sd, stats.min, stats.median, stats.max}) {
    html += "<td class=\"number\">" + formatNumber(value) + "</td>";
  }
  return html + "</tr>\n";
}

std::string statisticsTable(const measure::MapResult& map, const std::vector<snr::NamedRoi>& rois, const Page& page) {
  // map.slices and map.volume are indexed by ROI first. Rows go by ROI if map.slices has one entry
  // for each; otherwise the first entry alone is shown, without a ROI column, so it must exist.
  const bool several = rois.size() > 1 && map.slices.size() == rois.size();
  std::string html = std::string("<table class=\"grid statistics\"><tr>") +
                     (several ? "<th>" + page.text(messages::columnRoi()) + "</th>" : "");
  for (const messages::Text& heading :
       {messages::columnSlice(), messages::columnPixels(), messages::columnMean(), messages::columnSd(),
        messages::columnMin(), messages::columnMedian(), messages::columnMax()}) {
    html += "<th>" + page.text(heading) + "</th>";
  }
  html += "</tr>\n";
  const auto rowsOf = [&](const std::string& roi, const std::vector<RoiStatistics>& slices,
                          const RoiStatistics& volume) {
    const std::string first = several ? "<td>" + page.text(messages::roiNamed(roi)) + "</td>" : "";
    // For a single slice the row over the volume says it all, labelled "1". Three slices and two
    // ROIs give 2 × (3 + 1) = 8 rows; one slice and two ROIs give 2.
    if (slices.size() > 1) {
      for (std::size_t s = 0; s < slices.size(); ++s) {
        html += statisticsRow(first + "<td>" + snr::sliceText(static_cast<int>(s)), slices[s]);
      }
    }
    html += statisticsRow(first + "<td>" + page.sliceText(snr::kAllSlices), volume);
  };
  if (several) {
    for (std::size_t k = 0; k < rois.size(); ++k) rowsOf(rois[k].name, map.slices[k], map.volume[k]);
  } else {
    rowsOf("", map.slices.front(), map.volume.front());
  }
  return html + "</table>\n";
}

// The map's title in the page's language: the report's English title, or
// the window's list text of the map.
std::string mapTitle(const measure::MapResult& map, const Page& page) {
  const measure::MapDescription& description = *map.description;
  // plainLabel is for runs without PI and may be null; label then stands in for it, as it does in
  // a g-factor run.
  if (page.language == Language::Japanese) {
    return !page.result().gFactorMode() && description.plainLabel != nullptr ? description.plainLabel
                                                                             : description.label;
  }
  const std::string title = description.title;
  return title.empty() ? std::string(map.id()) : title;
}

std::string mapSection(const measure::MapResult& map, const std::vector<snr::NamedRoi>& rois, const Page& page) {
  const input::VolumeGeometry& geometry = page.geometry();
  const std::string name(map.id());
  std::vector<Roi> bounds;
  for (const snr::NamedRoi& named : rois) bounds.push_back(named.roi);
  // A lone ROI is labelled if it has a name of its own. rois must not be empty, as front() is read
  // when there are fewer than two.
  const bool labelled = rois.size() > 1 || rois.front().name != snr::kSingleRoiName;
  const std::string unit = in(messages::mapUnit(snr::unitOf(map.description->kind)), page.language);
  std::string html = "<div class=\"map\" id=\"map-" + escapeHtml(name) + "\"><h3>" + escapeHtml(mapTitle(map, page)) +
                     " <span class=\"missing\">(" + escapeHtml(name) + ", " + escapeHtml(unit) + ")</span></h3>\n";
  // Leaves before the picture is made: an empty grid has nothing to render, and the sizes below
  // divide by the picture's width. The heading is still written, so the map is not silently left
  // out.
  if (geometry.cells() == 0) return html + "<p class=\"note\">" + page.text(messages::mapNoValues()) + "</p></div>\n";
  // One range serves the picture, the colour bar and the histogram, so a colour stands for the
  // same value in all three; working it out anew for one of them could break that.
  const DisplayRange range = displayRange(map, geometry, bounds);
  const Picture picture = renderMap(map, geometry, bounds, range);
  const MosaicLayout layout = mosaicLayout(geometry);
  // Small pictures are enlarged to 256 pixels, large ones held to the limit: a single slice 128
  // wide is shown at 256, one 512 wide at 384.
  const int shownWidth =
      std::min(layout.tileColumns > 1 ? kMosaicDisplayWidth : kSliceDisplayWidth, std::max(picture.width, 256));
  // Keeps the proportions: a picture 512 × 256 shown 384 wide becomes 384 × 256 / 512 = 192 high.
  // Working in double until the rounding avoids integer division.
  const int shownHeight =
      static_cast<int>(std::lround(static_cast<double>(shownWidth) * picture.height / picture.width));

  html += "<div class=\"panels\"><figure class=\"picture\"><div class=\"mosaic\">";
  // The PNG is written into the page as a data URI, the one image source the page's policy admits,
  // so the report stays a single file that can be moved.
  html += "<img alt=\"" + escapeHtml(name) + "\" width=\"" + std::to_string(shownWidth) + "\" height=\"" +
          std::to_string(shownHeight) + "\" src=\"data:image/png;base64," + base64(encodeRgbPng(picture)) + "\">";
  if (geometry.slices > 1) {
    for (int s = 0; s < geometry.slices; ++s) {
      // Places are given in per cent of the rendered picture, not in shown pixels, so that labels
      // stay on their tiles at any display size. Slice index 5 in a mosaic of 4 columns falls in
      // column 5 % 4 = 1 and row 5 / 4 = 1, both counted from 0.
      const double left = 100.0 * (s % layout.tileColumns) * (layout.tileWidth + kMosaicGap) / picture.width;
      const double top = 100.0 * (s / layout.tileColumns) * (layout.tileHeight + kMosaicGap) / picture.height;
      html += "<span class=\"slice-label\" style=\"left:" + formatNumber(left) + "%;top:" + formatNumber(top) + "%\">" +
              snr::sliceText(s) + "</span>";
    }
  }
  if (labelled) {
    // Each ROI's name at its upper-left corner, on every slice.
    for (int s = 0; s < geometry.slices; ++s) {
      const int left = (s % layout.tileColumns) * (layout.tileWidth + kMosaicGap);
      const int top = (s / layout.tileColumns) * (layout.tileHeight + kMosaicGap);
      for (const snr::NamedRoi& named : rois) {
        // step image pixels make one picture pixel: with a step of 2, first column 65 lies 32.5
        // pixels into the tile, and the cast keeps the half. The style then lifts the label by its
        // own height, so that it sits above the corner and not over the ROI.
        const double x = 100.0 * (left + static_cast<double>(named.roi.firstColumn) / layout.step) / picture.width;
        const double y = 100.0 * (top + static_cast<double>(named.roi.firstRow) / layout.step) / picture.height;
        html += "<span class=\"roi-label\" style=\"left:" + formatNumber(x) + "%;top:" + formatNumber(y) + "%\">" +
                escapeHtml(named.name) + "</span>";
      }
    }
  }
  html += "</div>" + colourBarSvg(range, unit, shownHeight, page.language) + "</figure>\n";

  // The histogram's lines are the mean and median of what it counts: the
  // values of every ROI together.
  std::vector<double> values = roiValues(map, geometry, bounds);
  const Histogram histogram = histogramOf(values);
  // Pooling weighs pixels, not ROIs: 100 pixels of mean 10 and 300 of mean 20 give 17.5, not 15.
  // The line may so differ from the means in the statistics table.
  double sum = 0;
  for (const double value : values) sum += value;
  const double mean = values.empty() ? std::nan("") : sum / static_cast<double>(values.size());
  const double median = quantile(values, 0.5);
  html += "<figure class=\"histogram\">" + histogramSvg(histogram, range, mean, median, unit, page.language);
  std::string caption;
  if (bounds.size() > 1) caption += page.text(messages::histogramPooled(bounds.size()));
  // Values the histogram counted below or above its range are told in the caption, so that its
  // bars are not taken for the whole.
  if (histogram.below > 0 || histogram.above > 0) {
    caption += (caption.empty() ? "" : " ") + page.text(messages::notShown(histogram.below, histogram.above));
  }
  if (!caption.empty()) html += "<figcaption class=\"note\">" + caption + "</figcaption>";
  html += "</figure>\n<div>" + statisticsTable(map, rois, page);
  // The last three closing tags end the statistics block, the panels and the map's own block.
  html += "<p class=\"note\">" + page.text(messages::roisOutlined(rois.size() > 1, geometry.slices > 1)) + " " +
          page.text(range.reason) + "</p></div></div></div>\n";
  return html;
}

// Plain text; the caller escapes it for both the title and the heading. The station name is
// preferred to the model, as it can tell two scanners of one model apart. With coil, station and
// model all empty, the dash is left out too.
std::string title(const Page& page) {
  const measure::RunResult& record = page.result();
  std::string text = in(messages::reportTitle(record.method->texts.title, record.gFactorMode()), page.language);
  const input::Identity& id = record.identity;
  const std::string what = joined({id.coil, id.stationName.empty() ? id.model : id.stationName}, page.separator());
  if (!what.empty()) text += " — " + what;
  return text;
}

}  // namespace

std::string reportHtml(const RunRecord& record, const ReportOptions& options) {
  const Page page{record, options.language};
  // kHead leaves the head element open for the title, which depends on the run; the title's line
  // closes it and starts the body.
  std::string html = std::string("<!DOCTYPE html>\n<html lang=\"") +
                     (options.language == Language::Japanese ? "ja" : "en") + "\">\n" + kHead;
  const std::string heading = title(page);
  html += "<title>" + escapeHtml(heading) + "</title>\n</head>\n<body>\n<h1>" + escapeHtml(heading) + "</h1>\n";
  const input::Identity& identity = record.result.identity;
  // Falls back to the study date just as identityRows does, so that the subtitle and the table
  // agree. An empty result drops out of the subtitle, separator included, through joined.
  const std::string date = formatDicomDateTime(
      identity.acquisitionDate.empty() ? identity.studyDate : identity.acquisitionDate, identity.acquisitionTime);
  html += "<p class=\"subtitle\">" +
          escapeHtml(joined({date.empty() ? "" : in(messages::acquiredAt(date), page.language),
                             in(messages::measuredAt(record.startedAt), page.language)},
                            " · ")) +
          "</p>\n";
  // testsSection reads options.tests without a check of its own, so this condition must stay. The
  // verdict comes before the measurements, where the reader meets it first.
  if (options.tests) html += testsSection(page, options);
  html += measuredSection(page);
  html += acquisitionSection(page);
  html += warningsSection(page);
  html += figuresSection(page);
  html += "<section id=\"maps\"><h2>" + page.text(messages::sectionMaps()) + "</h2>\n";
  for (const measure::MapResult& map : record.result.maps) html += mapSection(map, record.result.rois, page);
  html += "</section>\n<footer>" + page.text(messages::reportFooter(record.version)) + "</footer>\n</body>\n</html>\n";
  return html;
}

}  // namespace qa
