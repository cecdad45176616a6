// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/roi.h"
#include "common/roi_statistics.h"

namespace output {

using snr::Roi;
using snr::RoiStatistics;

// What was measured, as the summary records it on every line.
struct RunInfo {
  std::string method;  // "consecutive" or "diffmap"
  std::vector<std::string> inputs;
  std::vector<std::string> inputsPI;
  std::optional<double> r;  // in g-factor mode
  std::string version;
  std::string time;  // ISO 8601 with the offset from UTC
};

// One line of the summary: a map over a ROI of one slice or of all.
struct MapSummary {
  std::string name;
  int slice = -1;  // the index from 0; -1: every slice together ("all")
  Roi roi;
  RoiStatistics stats;
  std::string roiName = "roi";  // in the JSON only: the CSV tells ROIs apart by their bounds
};

// One figure over a ROI (or the mean over the ROIs, "overall", without
// bounds) of one slice or of all.
struct FigureRow {
  std::string roi;
  int slice = -1;  // the index from 0; -1: every slice together ("all")
  std::optional<Roi> bounds;
  bool pi = false;  // of the half with parallel imaging
  std::string key;  // "nema_snr", "snr_median", "g_max", "signalMap_mean", ...
  double value = 0.0;
};

// A warning of the run, for the JSON.
struct WarningRow {
  std::string path;
  std::string kind;
  std::string text;  // in English
};

// The summary as CSV: the header line
//   map,slice,r0,c0,r1,c1,pixels,mean,sd,min,median,max,method,r,inputs,inputs_pi,version,time
// then one line per map and slice, slices numbered from 1. Numbers are the shortest decimal texts
// that read back as the same double; a deviation that does not exist is
// "nan". Several inputs are joined by " | "; a field with a comma, a quote
// or a line break is quoted as CSV quotes it. Paths are written byte for
// byte, as the file system names them.
std::string summaryCsv(const std::vector<MapSummary>& rows, const RunInfo& run);

// The figures as CSV, one figure a line, so that the columns are the same
// whatever the method and mode: the header line
//   roi,slice,r0,c0,r1,c1,pi,key,value,method,r,inputs,inputs_pi,version,time
// pi 1 for a figure of the half with parallel imaging (the g-factor figures
// among them), else 0; the bounds of "overall" empty; a figure that does not
// exist "nan". Numbers and the run's fields as in summaryCsv.
std::string figuresCsv(const std::vector<FigureRow>& rows, const RunInfo& run);

// The name of a figure in the JSON: its key, with "_pi" after it for a
// figure of the half with parallel imaging whose key does not tell the
// half already (the g-factor figures and the maps' own do).
std::string figureJsonName(const FigureRow& row);

// The same as JSON: {"run": {...}, "maps": [{"map": ..., "slice": ..., ...}],
// "rois": [...], "figures": [...], "overall": {...}, "warnings": [...]}: one
// map per line, the keys those of the CSV header and "roi"; one entry of
// figures per ROI and slice ("roi", "slice", "r0", "c0", "r1", "c1" and
// each figure by figureJsonName), overall the figures of "overall" over all
// slices. Slice "all" or its number from 1, a missing value null. Valid JSON
// (RFC 8259) whatever the paths hold: a byte of a path that is not part of
// well-formed UTF-8 is written as U+FFFD, and control characters (C0, DEL,
// C1) as \u escapes.
std::string summaryJson(const std::vector<MapSummary>& rows, const RunInfo& run,
                        const std::vector<FigureRow>& figures = {}, const std::vector<WarningRow>& warnings = {});

}  // namespace output
