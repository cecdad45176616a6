// SPDX-License-Identifier: Apache-2.0
#include "summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/slice_text.h"
#include "common/text_safety.h"

namespace output {

namespace {

// The shortest text that reads back as the same double; NaN as nanText.
std::string numberText(double value, const char* nanText) {
  // Taken out before to_chars, whose own word for NaN is not valid JSON: the CSV writers pass
  // "nan" and the JSON writer "null".
  if (std::isnan(value)) return nanText;
  // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308, so
  // the conversion cannot run out of room and its error code is not looked at.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A number as JSON has them: none but finite ones, null for the others.
std::string jsonNumber(double value) { return std::isfinite(value) ? numberText(value, "null") : "null"; }

// Quotes a field only where a comma, quote or line break would otherwise break the line: a,"b"
// becomes "a,""b""", and plain text passes unchanged.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + '"';
}

// {"a", "b"} gives "a | b"; an empty list gives an empty text, which leaves the CSV field empty
// but in its place.
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? " | " : "") + parts[i];
  return text;
}

// A JSON string that every strict parser takes, whatever the text holds: a
// byte that is not part of well-formed UTF-8 (a file name in another
// encoding) becomes U+FFFD, and the control characters, DEL and the C1
// controls among them are written as \u escapes, so that the JSON is also
// safe to print on a terminal. Other UTF-8 passes as it stands.
std::string jsonString(const std::string& text) {
  // Repaired first, so that the loop can work byte by byte: a byte 0xC2 below is then the start of
  // a complete two-byte character.
  const std::string valid = snr::validUtf8(text);
  std::string out = "\"";
  for (std::size_t k = 0; k < valid.size(); ++k) {
    const char ch = valid[k];
    const auto byte = static_cast<unsigned char>(ch);
    // The C1 controls U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F; from 0xA0 on
    // the second byte belongs to printable Latin-1 characters, which pass unchanged.
    const bool c1 = byte == 0xC2 && k + 1 < valid.size() && static_cast<unsigned char>(valid[k + 1]) < 0xA0;
    // Room for a backslash, the letter u, four hex digits and the closing zero: seven characters.
    char escape[8];
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else if (c1) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(valid[++k]));
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + '"';
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? ", " : "") + jsonString(items[i]);
  return out + "]";
}

// One line of the summary: a map over a ROI of one slice or of all.
struct MapSummary {
  std::string name;
  int slice = -1;  // the index from 0; -1: every slice together ("all")
  Roi roi;
  RoiStatistics stats;
  std::string roiName;  // in the JSON only: the CSV tells ROIs apart by their bounds
};

// Map by map, over each ROI: each slice, then for several slices all of
// them together.
std::vector<MapSummary> summaryRows(const measure::RunResult& result) {
  std::vector<MapSummary> rows;
  const int slices = result.geometry.slices;
  for (const measure::MapResult& map : result.maps) {
    for (std::size_t k = 0; k < result.rois.size(); ++k) {
      const snr::NamedRoi& named = result.rois[k];
      for (int s = 0; s < slices; ++s) {
        rows.push_back({std::string(map.id()), s, named.roi, map.slices[k][static_cast<std::size_t>(s)], named.name});
      }
      if (slices > 1) rows.push_back({std::string(map.id()), -1, named.roi, map.volume[k], named.name});
    }
  }
  return rows;
}

// One figure over a ROI (or the mean over the ROIs, "overall", without
// bounds) of one slice or of all.
struct FigureRow {
  std::string roi;
  int slice = -1;  // the index from 0; -1: every slice together ("all")
  std::optional<Roi> bounds;
  const measure::RoiFigure* figure = nullptr;
};

// The figures as the outputs give them: a single slice is numbered 1, as
// the summary numbers it, its ROIs' figures being those of "every slice
// together"; a run of one ROI has its overall figures, over every slice,
// as its own (in the JSON only: figures.csv leaves them out).
std::vector<FigureRow> figureRows(const measure::RunResult& result) {
  std::vector<FigureRow> rows;
  const std::vector<snr::NamedRoi>& rois = result.rois;
  for (const measure::RoiFigure& figure : result.figures) {
    const auto named = std::find_if(rois.begin(), rois.end(), [&](const auto& r) { return r.name == figure.roi; });
    const bool overall = figure.roi == snr::kOverallName;
    rows.push_back({figure.roi, result.geometry.slices == 1 && !overall ? 0 : figure.slice,
                    named == rois.end() ? std::nullopt : std::optional<Roi>(named->roi), &figure});
  }
  if (rois.size() == 1) {
    for (const measure::RoiFigure& figure : result.figures) {
      if (figure.slice < 0) rows.push_back({snr::kOverallName, -1, std::nullopt, &figure});
    }
  }
  return rows;
}

std::string runFields(const RunInfo& run) {
  const std::string r = run.r ? numberText(*run.r, "nan") : std::string();
  return run.method + ',' + r + ',' + csvField(joined(run.inputs)) + ',' + csvField(joined(run.inputsPI)) + ',' +
         run.version + ',' + run.time;
}

}  // namespace

RunInfo runInfo(const measure::RunResult& result, const std::string& version, const std::string& time) {
  return {std::string(result.method->name),
          result.request.inputs,
          result.request.inputsPI,
          result.gFactorMode() ? std::optional<double>(result.request.R) : std::nullopt,
          version,
          time};
}

std::string summaryCsv(const measure::RunResult& result, const RunInfo& run) {
  std::string csv = "map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time\n";
  const std::string fields = runFields(run);
  for (const MapSummary& row : summaryRows(result)) {
    const RoiStatistics& s = row.stats;
    csv += row.name + ',' + snr::sliceText(row.slice) + ',' + std::to_string(row.roi.firstRow) + ',' +
           std::to_string(row.roi.firstColumn) + ',' + std::to_string(row.roi.lastRow) + ',' +
           std::to_string(row.roi.lastColumn) + ',' + std::to_string(s.pixels) + ',' + numberText(s.mean, "nan") + ',' +
           numberText(s.sd, "nan") + ',' + numberText(s.min, "nan") + ',' + numberText(s.median, "nan") + ',' +
           numberText(s.max, "nan") + ',' + fields + '\n';
  }
  return csv;
}

std::string figuresCsv(const measure::RunResult& result, const RunInfo& run) {
  std::string csv = "roi,slice,r0,c0,r1,c1,pi,key,value,method,r,inputs,inputs_pi,version,time\n";
  const std::string fields = runFields(run);
  const bool severalRois = result.rois.size() > 1;
  for (const FigureRow& row : figureRows(result)) {
    if (row.roi == snr::kOverallName && !severalRois) continue;
    std::string bounds = ",,,";
    if (row.bounds) {
      bounds = std::to_string(row.bounds->firstRow) + ',' + std::to_string(row.bounds->firstColumn) + ',' +
               std::to_string(row.bounds->lastRow) + ',' + std::to_string(row.bounds->lastColumn);
    }
    csv += csvField(row.roi) + ',' + snr::sliceText(row.slice) + ',' + bounds + ',' + (row.figure->pi ? "1" : "0") +
           ',' + row.figure->key + ',' + numberText(row.figure->value, "nan") + ',' + fields + '\n';
  }
  return csv;
}

std::string figureJsonName(const measure::RoiFigure& figure) {
  const std::string& key = figure.key;
  const bool toldAlready = key.starts_with("g_") || key.starts_with("inv_g_") || key.find("Map") != std::string::npos ||
                           key.starts_with("image") || key.starts_with("repImage");
  return figure.pi && !toldAlready ? key + "_pi" : key;
}

std::string summaryJson(const measure::RunResult& result, const RunInfo& run) {
  const std::vector<MapSummary> rows = summaryRows(result);
  const std::vector<FigureRow> figures = figureRows(result);
  std::string json = "{\"run\": {\"method\": " + jsonString(run.method) +
                     ", \"r\": " + (run.r ? jsonNumber(*run.r) : std::string("null")) +
                     ", \"inputs\": " + jsonList(run.inputs) + ", \"inputs_pi\": " + jsonList(run.inputsPI) +
                     ", \"version\": " + jsonString(run.version) + ", \"time\": " + jsonString(run.time) +
                     "},\n\"maps\": [\n";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const MapSummary& row = rows[k];
    const RoiStatistics& s = row.stats;
    // Map names are identifiers: nothing in them needs escaping.
    json += "  {\"map\": \"" + row.name +
            "\", \"slice\": " + (row.slice < 0 ? '"' + snr::sliceText(row.slice) + '"' : snr::sliceText(row.slice)) +
            ", \"r0\": " + std::to_string(row.roi.firstRow) + ", \"c0\": " + std::to_string(row.roi.firstColumn) +
            ", \"r1\": " + std::to_string(row.roi.lastRow) + ", \"c1\": " + std::to_string(row.roi.lastColumn) +
            ", \"pixels\": " + std::to_string(s.pixels) + ", \"mean\": " + jsonNumber(s.mean) +
            ", \"sd\": " + jsonNumber(s.sd) + ", \"min\": " + jsonNumber(s.min) +
            ", \"median\": " + jsonNumber(s.median) + ", \"max\": " + jsonNumber(s.max) +
            ", \"roi\": " + jsonString(row.roiName) + "}" + (k + 1 < rows.size() ? ",\n" : "\n");
  }
  json += "],\n\"figures\": [\n";
  // One entry per ROI and slice, in the order the figures come in; the
  // overall figures of every slice together make one object.
  std::vector<std::pair<std::string, int>> entries;
  std::string overall;
  for (const FigureRow& f : figures) {
    if (f.roi == snr::kOverallName) {
      if (f.slice < 0) {
        overall += std::string(overall.empty() ? "" : ", ") + "\"" + figureJsonName(*f.figure) +
                   "\": " + jsonNumber(f.figure->value);
      }
      continue;
    }
    const std::pair<std::string, int> entry{f.roi, f.slice};
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const auto& [roi, slice] = entries[k];
    std::string line;
    for (const FigureRow& f : figures) {
      if (f.roi != roi || f.slice != slice) continue;
      if (line.empty()) {
        line = "  {\"roi\": " + jsonString(roi) +
               ", \"slice\": " + (slice < 0 ? '"' + snr::sliceText(slice) + '"' : snr::sliceText(slice));
        if (f.bounds) {
          line +=
              ", \"r0\": " + std::to_string(f.bounds->firstRow) + ", \"c0\": " + std::to_string(f.bounds->firstColumn) +
              ", \"r1\": " + std::to_string(f.bounds->lastRow) + ", \"c1\": " + std::to_string(f.bounds->lastColumn);
        }
      }
      // Keys are identifiers: nothing in them needs escaping.
      line += ", \"" + figureJsonName(*f.figure) + "\": " + jsonNumber(f.figure->value);
    }
    json += line + "}" + (k + 1 < entries.size() ? ",\n" : "\n");
  }
  json += "],\n\"overall\": {" + overall + "},\n\"warnings\": [";
  const std::vector<measure::Warning>& warnings = result.warnings;
  for (std::size_t k = 0; k < warnings.size(); ++k) {
    const measure::Warning& w = warnings[k];
    json += std::string(k > 0 ? ",\n  " : "\n  ") + "{\"path\": " + jsonString(w.path) +
            ", \"kind\": " + jsonString(w.kind) + ", \"text\": " + jsonString(w.reason.english) + "}";
  }
  json += warnings.empty() ? "]}\n" : "\n]}\n";
  return json;
}

}  // namespace output
