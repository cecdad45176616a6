// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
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
.roi-label { position: absolute; line-height: normal; font-size: 10px; color: #fff; background: rgba(160,0,0,.7);
  padding: 0 2px; transform: translateY(-100%); white-space: nowrap; }
.note { color: #555; font-size: 13px; max-width: 900px; }
ul.warnings li { color: #8a4b00; }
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
  const bool gFactorMode = !record.result.request.inputsPI.empty();
  std::string html = "<section id=\"measured\"><h2>What was measured</h2>\n<table class=\"facts\">\n";
  html += row("Method", escapeHtml(std::string(record.result.method->process)));
  html += row(gFactorMode ? "Inputs without PI" : "Inputs", pathList(record.result.request.inputs));
  if (gFactorMode) html += row("Inputs with PI", pathList(record.result.request.inputsPI));
  if (record.result.gFactorMode()) html += row("Reduction factor R", formatShort(record.result.request.R));
  const std::vector<snr::NamedRoi>& rois = record.result.rois;
  const bool inEachSlice = record.result.geometry.slices > 1;
  const auto pixels = [&](const Roi& roi) {
    return ", " +
           std::to_string(static_cast<long long>(roi.lastRow - roi.firstRow + 1) *
                          (roi.lastColumn - roi.firstColumn + 1)) +
           " pixels" + (inEachSlice ? " in each slice" : "");
  };
  if (rois.size() == 1 && rois.front().name == snr::kSingleRoiName) {
    std::string roi = roiText(rois.front().roi);
    if (!record.result.maps.empty() && !record.result.maps.front().slices.empty() &&
        !record.result.maps.front().slices.front().empty()) {
      const std::vector<RoiStatistics>& slices = record.result.maps.front().slices.front();
      roi += ", " + std::to_string(slices.front().pixels) + " pixels" + (slices.size() > 1 ? " in each slice" : "");
    }
    html += row("ROI", escapeHtml(roi));
  } else {
    std::string list;
    for (const snr::NamedRoi& named : rois) {
      list += "<div><b>" + escapeHtml(named.name) + "</b>: " + escapeHtml(roiText(named.roi) + pixels(named.roi)) +
              "</div>";
    }
    if (record.result.request.autoRoi) {
      list += "<div class=\"note\">Placed on the phantom as found in " +
              escapeHtml(std::string(record.result.method->objectMap)) +
              " (without PI): the cells above Otsu's threshold, their largest 4-connected region with its holes "
              "filled, in every slice; about the centroid of what is object in every slice, a centre ROI and four "
              "whose centres lie ±40 pixels away diagonally in rows and columns, each 20 × 20 pixels at a 256 matrix "
              "(sides and distances scaled with the rows and columns of the matrix); the same ROIs in every slice and "
              "in both halves.</div>";
    }
    html += row("ROIs", list);
  }
  if (!record.result.maps.empty()) html += row("Matrix", escapeHtml(matrixText(record.result.geometry)));
  // Of the series with PI, only what differs from the other: usually the
  // series alone, or nothing.
  std::vector<std::pair<std::string, std::string>> differing;
  if (record.result.identityPI) {
    const auto plain = identityRows(record.result.identity, "");
    const auto rowsPI = identityRows(*record.result.identityPI, "with PI");
    for (std::size_t k = 0; k < rowsPI.size(); ++k) {
      if (rowsPI[k].second != plain[k].second) differing.push_back(rowsPI[k]);
    }
  }
  for (const auto& [heading, content] : identityRows(record.result.identity, differing.empty() ? "" : "without PI")) {
    html += row(heading, content);
  }
  for (const auto& [heading, content] : differing) html += row(heading, content);
  html += row("Measured by", escapeHtml("snrmap " + record.version + ", run started " + record.startedAt));
  if (!record.outDir.empty())
    html += row("Output folder", "<div class=\"path\">" + escapeHtml(record.outDir) + "</div>");
  html += "</table></section>\n";
  return html;
}

std::string numberOr(const std::optional<double>& value, const std::string& unit) {
  return value ? escapeHtml(formatShort(*value) + unit) : orMissing("");
}

// The acquisition parameters of each half, side by side so that a
// difference shows.
std::string acquisitionSection(const RunRecord& record) {
  std::vector<std::pair<std::string, const input::Identity*>> halves{
      {record.result.identityPI ? "Without PI" : "Value", &record.result.identity}};
  if (record.result.identityPI) halves.emplace_back("With PI", &*record.result.identityPI);
  std::string html =
      "<section id=\"acquisition\"><h2>Acquisition parameters</h2>\n<table class=\"grid acquisition\"><tr><th>"
      "Parameter</th>";
  for (const auto& half : halves) html += "<th>" + escapeHtml(half.first) + "</th>";
  html += "</tr>\n";
  const auto line = [&](const std::string& heading, const auto& cell) {
    html += "<tr><th>" + escapeHtml(heading) + "</th>";
    for (const auto& half : halves) html += "<td>" + cell(*half.second) + "</td>";
    html += "</tr>\n";
  };
  const int columns = record.result.geometry.columns;
  using Id = input::Identity;
  line("TR", [](const Id& id) { return numberOr(id.acquisition.repetitionTimeMs, " ms"); });
  line("TE", [](const Id& id) { return numberOr(id.acquisition.echoTimeMs, " ms"); });
  line("Flip angle", [](const Id& id) { return numberOr(id.acquisition.flipAngleDeg, "°"); });
  line("Pixel bandwidth", [](const Id& id) { return numberOr(id.acquisition.pixelBandwidthHzPerPixel, " Hz/pixel"); });
  line("Total bandwidth (pixel bandwidth × columns / 2)", [columns](const Id& id) {
    const auto& bandwidth = id.acquisition.pixelBandwidthHzPerPixel;
    return numberOr(bandwidth ? std::optional<double>(*bandwidth * columns / 2 / 1000) : std::nullopt, " kHz");
  });
  line("Averages", [](const Id& id) { return numberOr(id.acquisition.averages, ""); });
  line("FOV", [](const Id& id) {
    const auto& a = id.acquisition;
    if (!a.fovRowsMm || !a.fovColumnsMm) return orMissing("");
    return escapeHtml(formatShort(*a.fovRowsMm) + " × " + formatShort(*a.fovColumnsMm) + " mm (rows × columns)");
  });
  line("Slice thickness", [](const Id& id) { return numberOr(id.acquisition.sliceThicknessMm, " mm"); });
  line("Acquisition matrix", [](const Id& id) {
    const auto& a = id.acquisition;
    if (!a.acquisitionRows || !a.acquisitionColumns) return orMissing("");
    return escapeHtml(std::to_string(*a.acquisitionRows) + " × " + std::to_string(*a.acquisitionColumns) +
                      " (rows × columns)");
  });
  line("Image matrix", [&record](const Id&) {
    return escapeHtml(std::to_string(record.result.geometry.rows) + " × " +
                      std::to_string(record.result.geometry.columns) + " (rows × columns)");
  });
  line("Phase-encoding steps", [](const Id& id) {
    const auto& a = id.acquisition;
    return numberOr(a.phaseEncodingSteps, "") +
           (a.phaseEncodingDirection.empty() ? "" : escapeHtml(", direction " + a.phaseEncodingDirection));
  });
  line("Parallel imaging factor", [](const Id& id) { return numberOr(id.acquisition.parallelFactor, ""); });
  line("Coil", [](const Id& id) { return orMissing(id.coil); });
  html += "</table></section>\n";
  return html;
}

std::string warningsSection(const RunRecord& record) {
  std::string html = "<section id=\"warnings\"><h2>Warnings</h2>\n";
  if (record.result.warnings.empty()) return html + "<p class=\"note\">None.</p></section>\n";
  html += "<ul class=\"warnings\">";
  for (const measure::Warning& warning : record.result.warnings) {
    html += "<li><span class=\"path\">" + escapeHtml(warning.path) + "</span>: " + escapeHtml(warning.reason.english) +
            "</li>";
  }
  return html + "</ul></section>\n";
}

// Whether a figure is a map's own mean or median, which the map's
// statistics show.
bool isMapFigure(const RunRecord& record, const RoiFigure& figure) {
  return std::any_of(record.result.maps.begin(), record.result.maps.end(), [&figure](const measure::MapResult& map) {
    const std::string name(map.id());
    return figure.key == name + "_mean" || figure.key == name + "_median";
  });
}

// The figures as a table: a row for each series and slice, a column for
// each figure, so that figures of the same pixels stand side by side.
std::string figuresSection(const RunRecord& record) {
  std::string html = "<section id=\"figures\"><h2>ROI figures</h2>\n";
  std::vector<const RoiFigure*> shown;
  for (const RoiFigure& figure : record.result.figures) {
    if (!isMapFigure(record, figure)) shown.push_back(&figure);
  }
  if (shown.empty()) return html + "<p class=\"note\">No ROI figures were formed in this run.</p></section>\n";
  std::vector<std::string> names;
  std::vector<std::tuple<std::string, bool, int>> rows;
  for (const RoiFigure* figure : shown) {
    if (std::find(names.begin(), names.end(), figure->name) == names.end()) names.push_back(figure->name);
    const std::tuple<std::string, bool, int> key{figure->roi, figure->pi, figure->slice};
    if (std::find(rows.begin(), rows.end(), key) == rows.end()) rows.push_back(key);
  }
  const bool anyPI = std::any_of(rows.begin(), rows.end(), [](const auto& key) { return std::get<1>(key); });
  const bool named = std::any_of(rows.begin(), rows.end(), [](const auto& key) { return !std::get<0>(key).empty(); }) &&
                     record.result.rois.size() > 1;
  html += "<table class=\"grid figures\"><tr>";
  if (named) html += "<th>ROI</th>";
  if (anyPI) html += "<th>Series</th>";
  html += "<th>Slice</th>";
  for (const std::string& name : names) html += "<th>" + escapeHtml(name) + "</th>";
  html += "</tr>\n";
  for (const auto& [roi, pi, slice] : rows) {
    html += "<tr>";
    if (named) html += "<td>" + escapeHtml(roi) + "</td>";
    if (anyPI) html += std::string("<td>") + (pi ? "with PI" : "without PI") + "</td>";
    html += "<td>" + snr::sliceText(slice) + "</td>";
    for (const std::string& name : names) {
      const auto found = std::find_if(shown.begin(), shown.end(), [&](const RoiFigure* figure) {
        return figure->name == name && figure->roi == roi && figure->pi == pi && figure->slice == slice;
      });
      html += found == shown.end() ? std::string("<td class=\"number missing\">—</td>")
                                   : "<td class=\"number\">" + formatNumber((*found)->value) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table>\n<ul class=\"note\">";
  std::vector<std::string> described;
  for (const RoiFigure* figure : shown) {
    if (figure->description.empty() || std::find(described.begin(), described.end(), figure->name) != described.end()) {
      continue;
    }
    described.push_back(figure->name);
    html += "<li><b>" + escapeHtml(figure->name) + "</b>: " + escapeHtml(figure->description) + "</li>";
  }
  html += "</ul>\n";
  if (named) {
    html += "<p class=\"note\">The rows of ROI <b>overall</b> hold the mean over the ROIs of each figure.</p>\n";
  }
  html += "<p class=\"note\">The <b>normalised SNR</b> is " +
          escapeHtml(std::string(record.result.method->normalises)) +
          " × (1 / voxel volume in ml) × √(total bandwidth in kHz / 30) / √(averages × phase-encoding steps × TR in "
          "s), with the total bandwidth the pixel bandwidth × columns / 2, so that runs of other voxel sizes, "
          "bandwidths and timings compare. It is formed only where the header gives all of these";
  const auto factor = [](const std::optional<double>& value) {
    return value ? "the factor is " + formatNumber(*value) : std::string("the header lacks some of them");
  };
  html += record.result.identityPI ? "; without PI " + factor(record.result.normalisation) + ", with PI " +
                                         factor(record.result.normalisationPI) + ".</p>\n"
                                   : "; " + factor(record.result.normalisation) + ".</p>\n";
  html += std::string(record.result.method->figuresNote) + "</section>\n";
  return html;
}

// cells: the first cells of the row, the last of them left open.
std::string statisticsRow(const std::string& cells, const RoiStatistics& stats) {
  std::string html = "<tr>" + cells + "</td><td class=\"number\">" + std::to_string(stats.pixels) + "</td>";
  for (const double value : {stats.mean, stats.sd, stats.min, stats.median, stats.max}) {
    html += "<td class=\"number\">" + formatNumber(value) + "</td>";
  }
  return html + "</tr>\n";
}

std::string statisticsTable(const measure::MapResult& map, const std::vector<snr::NamedRoi>& rois) {
  const bool several = rois.size() > 1 && map.slices.size() == rois.size();
  std::string html =
      std::string("<table class=\"grid statistics\"><tr>") + (several ? "<th>ROI</th>" : "") +
      "<th>Slice</th><th>Pixels</th><th>Mean</th><th>SD</th><th>Min</th><th>Median</th><th>Max</th></tr>\n";
  const auto rowsOf = [&](const std::string& roi, const std::vector<RoiStatistics>& slices,
                          const RoiStatistics& volume) {
    const std::string first = several ? "<td>" + escapeHtml(roi) + "</td>" : "";
    if (slices.size() > 1) {
      for (std::size_t s = 0; s < slices.size(); ++s) {
        html += statisticsRow(first + "<td>" + snr::sliceText(static_cast<int>(s)), slices[s]);
      }
    }
    html += statisticsRow(first + "<td>" + snr::sliceText(snr::kAllSlices), volume);
  };
  if (several) {
    for (std::size_t k = 0; k < rois.size(); ++k) rowsOf(rois[k].name, map.slices[k], map.volume[k]);
  } else {
    rowsOf("", map.slices.front(), map.volume.front());
  }
  return html + "</table>\n";
}

std::string mapSection(const measure::MapResult& map, const input::VolumeGeometry& geometry,
                       const std::vector<snr::NamedRoi>& rois) {
  std::vector<Roi> bounds;
  for (const snr::NamedRoi& named : rois) bounds.push_back(named.roi);
  const bool labelled = rois.size() > 1 || rois.front().name != snr::kSingleRoiName;
  const std::string name(map.id());
  const std::string title = map.description->title;
  const std::string unit(snr::unitOf(map.description->kind));
  std::string html = "<div class=\"map\" id=\"map-" + escapeHtml(name) + "\"><h3>" +
                     escapeHtml(title.empty() ? name : title) + " <span class=\"missing\">(" + escapeHtml(name) + ", " +
                     escapeHtml(unit) + ")</span></h3>\n";
  if (geometry.cells() == 0) return html + "<p class=\"note\">The map holds no values.</p></div>\n";
  const DisplayRange range = displayRange(map, geometry, bounds);
  const Picture picture = renderMap(map, geometry, bounds, range);
  const MosaicLayout layout = mosaicLayout(geometry);
  const int shownWidth =
      std::min(layout.tileColumns > 1 ? kMosaicDisplayWidth : kSliceDisplayWidth, std::max(picture.width, 256));
  const int shownHeight =
      static_cast<int>(std::lround(static_cast<double>(shownWidth) * picture.height / picture.width));

  html += "<div class=\"panels\"><figure class=\"picture\"><div class=\"mosaic\">";
  html += "<img alt=\"" + escapeHtml(name) + " in colour\" width=\"" + std::to_string(shownWidth) + "\" height=\"" +
          std::to_string(shownHeight) + "\" src=\"data:image/png;base64," + base64(encodeRgbPng(picture)) + "\">";
  if (geometry.slices > 1) {
    for (int s = 0; s < geometry.slices; ++s) {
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
        const double x = 100.0 * (left + static_cast<double>(named.roi.firstColumn) / layout.step) / picture.width;
        const double y = 100.0 * (top + static_cast<double>(named.roi.firstRow) / layout.step) / picture.height;
        html += "<span class=\"roi-label\" style=\"left:" + formatNumber(x) + "%;top:" + formatNumber(y) + "%\">" +
                escapeHtml(named.name) + "</span>";
      }
    }
  }
  html += "</div>" + colourBarSvg(range, unit, shownHeight) + "</figure>\n";

  std::vector<double> values = roiValues(map, geometry, bounds);
  const Histogram histogram = histogramOf(values);
  html += "<figure class=\"histogram\">" +
          histogramSvg(histogram, range, map.volume.front().mean, map.volume.front().median, unit);
  if (histogram.below > 0 || histogram.above > 0) {
    html += "<figcaption class=\"note\">Not shown: " + std::to_string(histogram.below) + " pixels below and " +
            std::to_string(histogram.above) + " above the axis.</figcaption>";
  }
  html += "</figure>\n<div>" + statisticsTable(map, rois);
  html += std::string("<p class=\"note\">") + (rois.size() > 1 ? "ROIs" : "ROI") + " outlined in red" +
          std::string(geometry.slices > 1 ? " on every slice, slices numbered from 1 as in summary.csv" : "") + ". " +
          escapeHtml(range.reason) + "</p></div></div></div>\n";
  return html;
}

std::string title(const RunRecord& record) {
  std::string text(record.result.method->title);
  if (!record.result.request.inputsPI.empty()) text += " and g-factor";
  const input::Identity& id = record.result.identity;
  const std::string what = joined({id.coil, id.stationName.empty() ? id.model : id.stationName}, ", ");
  if (!what.empty()) text += " — " + what;
  return text;
}

}  // namespace

std::string reportHtml(const RunRecord& record) {
  std::string html = kHead;
  const std::string heading = title(record);
  html += "<title>" + escapeHtml(heading) + "</title>\n</head>\n<body>\n<h1>" + escapeHtml(heading) + "</h1>\n";
  const std::string date =
      formatDicomDateTime(record.result.identity.acquisitionDate.empty() ? record.result.identity.studyDate
                                                                         : record.result.identity.acquisitionDate,
                          record.result.identity.acquisitionTime);
  html += "<p class=\"subtitle\">" +
          escapeHtml(joined({date.empty() ? "" : "acquired " + date, "measured " + record.startedAt}, " · ")) +
          "</p>\n";
  html += measuredSection(record);
  html += acquisitionSection(record);
  html += warningsSection(record);
  html += figuresSection(record);
  html += "<section id=\"maps\"><h2>Maps</h2>\n";
  for (const measure::MapResult& map : record.result.maps) {
    html += mapSection(map, record.result.geometry, record.result.rois);
  }
  html += "</section>\n<footer>Written by snrmap " + escapeHtml(record.version) +
          ". Statistics over the ROI; SD with divisor n − 1.</footer>\n</body>\n</html>\n";
  return html;
}

}  // namespace qa
