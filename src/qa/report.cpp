// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/slice_text.h"
#include "html_text.h"
#include "report_picture.h"
#include "svg_chart.h"

namespace qa {

namespace {

// Everything the page needs is in the page; the policy makes a browser
// refuse any request a text from outside might have slipped in.
constexpr char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body { font-family: sans-serif; color: #222; margin: 24px auto; max-width: 1240px; padding: 0 16px; }
h1 { font-size: 22px; margin-bottom: 2px; }
h2 { font-size: 18px; border-bottom: 1px solid #ccc; padding-bottom: 3px; margin-top: 28px; }
h3 { font-size: 16px; margin: 18px 0 6px; }
.subtitle { color: #555; margin-top: 0; }
table { border-collapse: collapse; font-size: 13px; }
th, td { padding: 3px 8px; text-align: left; vertical-align: top; }
table.facts th { color: #555; font-weight: normal; white-space: nowrap; }
table.grid th, table.grid td { border: 1px solid #ccc; }
table.grid td.number { text-align: right; font-variant-numeric: tabular-nums; }
.path { font-family: monospace; word-break: break-all; }
.map { border-top: 1px solid #eee; padding-top: 4px; }
.panels { display: flex; flex-wrap: wrap; gap: 18px; align-items: flex-start; }
.picture { display: flex; gap: 8px; align-items: flex-start; }
.mosaic { position: relative; line-height: 0; }
.mosaic img { image-rendering: pixelated; display: block; }
.slice-label { position: absolute; line-height: normal; font-size: 11px; color: #fff; background: rgba(0,0,0,.55);
  padding: 0 3px; }
.note { color: #555; font-size: 13px; max-width: 900px; }
.missing { color: #999; }
footer { margin-top: 32px; color: #777; font-size: 12px; }
</style>
)";

// CSS pixels a picture is shown at, at most: one slice, and a mosaic of
// several side by side.
constexpr int kSliceDisplayWidth = 384;
constexpr int kMosaicDisplayWidth = 768;

std::string orMissing(const std::string& text) {
  return text.empty() ? "<span class=\"missing\">not in the header</span>" : escapeHtml(text);
}

// Words joined with spaces, the empty ones left out.
std::string joined(std::initializer_list<std::string_view> words, std::string_view separator = " ") {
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

std::string row(const std::string& heading, const std::string& html) {
  return "<tr><th>" + escapeHtml(heading) + "</th><td>" + html + "</td></tr>\n";
}

std::string roiText(const Roi& roi) {
  return "rows " + std::to_string(roi.firstRow) + "–" + std::to_string(roi.lastRow) + ", columns " +
         std::to_string(roi.firstColumn) + "–" + std::to_string(roi.lastColumn);
}

double axisLength(const input::Affine& affine, int axis) {
  return std::sqrt(affine[0][axis] * affine[0][axis] + affine[1][axis] * affine[1][axis] +
                   affine[2][axis] * affine[2][axis]);
}

std::string matrixText(const input::VolumeGeometry& geometry) {
  std::string text = std::to_string(geometry.columns) + " × " + std::to_string(geometry.rows) + " pixels";
  text += geometry.slices == 1 ? ", 1 slice" : ", " + std::to_string(geometry.slices) + " slices";
  if (geometry.affine) {
    text += "; pixels " + formatNumber(axisLength(*geometry.affine, 0)) + " × " +
            formatNumber(axisLength(*geometry.affine, 1)) + " mm";
    if (geometry.slices > 1) text += ", slices " + formatNumber(axisLength(*geometry.affine, 2)) + " mm apart";
  }
  return text;
}

// The rows of the header a series' identity fills, heading and content;
// label names the series.
std::vector<std::pair<std::string, std::string>> identityRows(const input::Identity& id, const std::string& label) {
  const std::string suffix = label.empty() ? "" : " (" + label + ")";
  std::vector<std::pair<std::string, std::string>> rows;
  const auto row = [&rows](const std::string& heading, const std::string& html) { rows.emplace_back(heading, html); };
  std::string scanner = joined({id.manufacturer, id.model});
  if (!id.stationName.empty()) scanner += (scanner.empty() ? "" : ", station ") + id.stationName;
  if (!id.fieldStrength.empty()) scanner += (scanner.empty() ? "" : ", ") + id.fieldStrength + " T";
  if (!id.institution.empty()) scanner += (scanner.empty() ? "" : ", ") + id.institution;
  row("Scanner" + suffix, orMissing(scanner));
  row("Coil" + suffix, orMissing(id.coil));
  std::string sequence = id.sequenceName;
  if (!id.protocolName.empty()) sequence += (sequence.empty() ? "" : ", protocol ") + id.protocolName;
  row("Sequence" + suffix, orMissing(sequence));
  std::string series = id.seriesDescription;
  if (!id.seriesNumber.empty()) {
    series = series.empty() ? "number " + id.seriesNumber : series + " (number " + id.seriesNumber + ")";
  }
  row("Series" + suffix,
      orMissing(series) + (id.seriesUid.empty() ? "" : "<div class=\"path\">" + escapeHtml(id.seriesUid) + "</div>"));
  const std::string date = id.acquisitionDate.empty() ? id.studyDate : id.acquisitionDate;
  row("Acquired" + suffix, orMissing(formatDicomDateTime(date, id.acquisitionTime)));
  return rows;
}

std::string measuredSection(const RunRecord& record) {
  const bool gFactorMode = !record.inputsPI.empty();
  std::string html = "<section id=\"measured\"><h2>What was measured</h2>\n<table class=\"facts\">\n";
  html += row("Method", escapeHtml(std::string(record.method->process)));
  html += row(gFactorMode ? "Inputs without PI" : "Inputs", pathList(record.inputs));
  if (gFactorMode) html += row("Inputs with PI", pathList(record.inputsPI));
  if (record.R) html += row("Reduction factor R", formatShort(*record.R));
  std::string roi = roiText(record.roi);
  if (!record.maps.empty() && !record.maps.front().slices.empty()) {
    roi += ", " + std::to_string(record.maps.front().slices.front().pixels) + " pixels" +
           (record.maps.front().slices.size() > 1 ? " in each slice" : "");
  }
  html += row("ROI", escapeHtml(roi));
  if (!record.maps.empty()) html += row("Matrix", escapeHtml(matrixText(record.maps.front().geometry)));
  // Of the series with PI, only what differs from the other: usually the
  // series alone, or nothing.
  std::vector<std::pair<std::string, std::string>> differing;
  if (record.identityPI) {
    const auto plain = identityRows(record.identity, "");
    const auto rowsPI = identityRows(*record.identityPI, "with PI");
    for (std::size_t k = 0; k < rowsPI.size(); ++k) {
      if (rowsPI[k].second != plain[k].second) differing.push_back(rowsPI[k]);
    }
  }
  for (const auto& [heading, content] : identityRows(record.identity, differing.empty() ? "" : "without PI")) {
    html += row(heading, content);
  }
  for (const auto& [heading, content] : differing) html += row(heading, content);
  html += row("Measured by", escapeHtml("snrmap " + record.version + ", run started " + record.startedAt));
  if (!record.outDir.empty())
    html += row("Output folder", "<div class=\"path\">" + escapeHtml(record.outDir) + "</div>");
  html += "</table></section>\n";
  return html;
}

// The figures as a table: a row for each series and slice, a column for
// each figure, so that figures of the same pixels stand side by side.
std::string figuresSection(const RunRecord& record) {
  std::string html = "<section id=\"figures\"><h2>ROI figures</h2>\n";
  if (record.figures.empty()) return html + "<p class=\"note\">No ROI figures were formed in this run.</p></section>\n";
  std::vector<std::string> names;
  std::vector<std::pair<bool, int>> rows;
  for (const RoiFigure& figure : record.figures) {
    if (std::find(names.begin(), names.end(), figure.name) == names.end()) names.push_back(figure.name);
    const std::pair<bool, int> key{figure.pi, figure.slice};
    if (std::find(rows.begin(), rows.end(), key) == rows.end()) rows.push_back(key);
  }
  const bool anyPI = std::any_of(rows.begin(), rows.end(), [](const auto& key) { return key.first; });
  html += "<table class=\"grid figures\"><tr>";
  if (anyPI) html += "<th>Series</th>";
  html += "<th>Slice</th>";
  for (const std::string& name : names) html += "<th>" + escapeHtml(name) + "</th>";
  html += "</tr>\n";
  for (const auto& [pi, slice] : rows) {
    html += "<tr>";
    if (anyPI) html += std::string("<td>") + (pi ? "with PI" : "without PI") + "</td>";
    html += "<td>" + snr::sliceText(slice) + "</td>";
    for (const std::string& name : names) {
      const auto found = std::find_if(record.figures.begin(), record.figures.end(), [&](const RoiFigure& figure) {
        return figure.name == name && figure.pi == pi && figure.slice == slice;
      });
      html += found == record.figures.end() ? std::string("<td class=\"number missing\">—</td>")
                                            : "<td class=\"number\">" + formatNumber(found->value) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table>\n<ul class=\"note\">";
  std::vector<std::string> described;
  for (const RoiFigure& figure : record.figures) {
    if (figure.description.empty() || std::find(described.begin(), described.end(), figure.name) != described.end()) {
      continue;
    }
    described.push_back(figure.name);
    html += "<li><b>" + escapeHtml(figure.name) + "</b>: " + escapeHtml(figure.description) + "</li>";
  }
  html += "</ul>\n" + std::string(record.method->figuresNote) + "</section>\n";
  return html;
}

std::string statisticsRow(const std::string& slice, const RoiStatistics& stats) {
  std::string html = "<tr><td>" + slice + "</td><td class=\"number\">" + std::to_string(stats.pixels) + "</td>";
  for (const double value : {stats.mean, stats.sd, stats.min, stats.median, stats.max}) {
    html += "<td class=\"number\">" + formatNumber(value) + "</td>";
  }
  return html + "</tr>\n";
}

std::string statisticsTable(const MapRecord& map) {
  std::string html =
      "<table class=\"grid statistics\"><tr><th>Slice</th><th>Pixels</th><th>Mean</th><th>SD</th><th>Min</th>"
      "<th>Median</th><th>Max</th></tr>\n";
  if (map.slices.size() > 1) {
    for (std::size_t s = 0; s < map.slices.size(); ++s) {
      html += statisticsRow(snr::sliceText(static_cast<int>(s)), map.slices[s]);
    }
  }
  html += statisticsRow(snr::sliceText(snr::kAllSlices), map.volume);
  return html + "</table>\n";
}

std::string mapSection(const MapRecord& map, const Roi& roi) {
  std::string html = "<div class=\"map\" id=\"map-" + escapeHtml(map.name) + "\"><h3>" +
                     escapeHtml(map.title.empty() ? map.name : map.title) + " <span class=\"missing\">(" +
                     escapeHtml(map.name) + ", " + escapeHtml(map.unit) + ")</span></h3>\n";
  if (map.geometry.cells() == 0) return html + "<p class=\"note\">The map holds no values.</p></div>\n";
  const DisplayRange range = displayRange(map, roi);
  const Picture picture = renderMap(map, roi, range);
  const MosaicLayout layout = mosaicLayout(map.geometry);
  const int shownWidth =
      std::min(layout.tileColumns > 1 ? kMosaicDisplayWidth : kSliceDisplayWidth, std::max(picture.width, 256));
  const int shownHeight =
      static_cast<int>(std::lround(static_cast<double>(shownWidth) * picture.height / picture.width));

  html += "<div class=\"panels\"><figure class=\"picture\"><div class=\"mosaic\">";
  html += "<img alt=\"" + escapeHtml(map.name) + " in colour\" width=\"" + std::to_string(shownWidth) + "\" height=\"" +
          std::to_string(shownHeight) + "\" src=\"data:image/png;base64," + base64(encodeRgbPng(picture)) + "\">";
  if (map.geometry.slices > 1) {
    for (int s = 0; s < map.geometry.slices; ++s) {
      const double left = 100.0 * (s % layout.tileColumns) * (layout.tileWidth + kMosaicGap) / picture.width;
      const double top = 100.0 * (s / layout.tileColumns) * (layout.tileHeight + kMosaicGap) / picture.height;
      html += "<span class=\"slice-label\" style=\"left:" + formatNumber(left) + "%;top:" + formatNumber(top) + "%\">" +
              snr::sliceText(s) + "</span>";
    }
  }
  html += "</div>" + colourBarSvg(range, map.unit, shownHeight) + "</figure>\n";

  std::vector<double> values = roiValues(map, roi);
  const Histogram histogram = histogramOf(values);
  html += "<figure class=\"histogram\">" + histogramSvg(histogram, range, map.volume.mean, map.volume.median, map.unit);
  if (histogram.below > 0 || histogram.above > 0) {
    html += "<figcaption class=\"note\">Not shown: " + std::to_string(histogram.below) + " pixels below and " +
            std::to_string(histogram.above) + " above the axis.</figcaption>";
  }
  html += "</figure>\n<div>" + statisticsTable(map);
  html += "<p class=\"note\">ROI outlined in red" +
          std::string(map.geometry.slices > 1 ? " on every slice, slices numbered from 1 as in summary.csv" : "") +
          ". " + escapeHtml(range.reason) + "</p></div></div></div>\n";
  return html;
}

std::string title(const RunRecord& record) {
  std::string text(record.method->title);
  if (!record.inputsPI.empty()) text += " and g-factor";
  const input::Identity& id = record.identity;
  const std::string what = joined({id.coil, id.stationName.empty() ? id.model : id.stationName}, ", ");
  if (!what.empty()) text += " — " + what;
  return text;
}

}  // namespace

std::string reportHtml(const RunRecord& record) {
  std::string html = kHead;
  const std::string heading = title(record);
  html += "<title>" + escapeHtml(heading) + "</title>\n</head>\n<body>\n<h1>" + escapeHtml(heading) + "</h1>\n";
  const std::string date = formatDicomDateTime(
      record.identity.acquisitionDate.empty() ? record.identity.studyDate : record.identity.acquisitionDate,
      record.identity.acquisitionTime);
  html += "<p class=\"subtitle\">" +
          escapeHtml(joined({date.empty() ? "" : "acquired " + date, "measured " + record.startedAt}, " · ")) +
          "</p>\n";
  html += measuredSection(record);
  html += figuresSection(record);
  html += "<section id=\"maps\"><h2>Maps</h2>\n";
  for (const MapRecord& map : record.maps) html += mapSection(map, record.roi);
  html += "</section>\n<footer>Written by snrmap " + escapeHtml(record.version) +
          ". Statistics over the ROI; SD with divisor n − 1.</footer>\n</body>\n</html>\n";
  return html;
}

}  // namespace qa
