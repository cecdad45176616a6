// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/roi.h"
#include "input/frame_kind.h"

// What a measuring run is asked: what to measure and what to write. Plain
// values, built and checked once from wherever the run is asked (the command
// line, a batch manifest's row, a node's rule; request_options.h declares
// each option once for all of them), and handed as they are to the process
// that measures.
namespace measure {

struct Method;

// What a run asks of a method. The numbers are read already.
struct Request {
  std::vector<std::string> inputs;    // of the half without parallel imaging
  std::vector<std::string> inputsPI;  // of the half with it; empty: no g-factor mode
  std::vector<std::string> series;    // the series to take from a folder of several
  input::FrameSelection frames;       // the kind of images to take from a series of several
  double R = 0.0;                     // in g-factor mode
  bool scaleBar = false;              // burn the scale bars into the SNR and g-factor maps
  double scaleMin = 60.0;
  double scaleStep = 20.0;
  // The ROIs the statistics and figures take in every slice; none: the
  // whole plane (as ROI "roi"), or with autoRoi the five placed on the
  // object of the method's object map.
  std::vector<snr::NamedRoi> rois;
  bool autoRoi = false;
  bool strict = false;  // refuse inputs that do not match one another

  bool gFactorMode() const { return !inputsPI.empty(); }
};

// What a run writes, besides each map's files, and where.
struct Outputs {
  std::string outDir;    // OUTDIR: new, or an empty folder; its parent exists
  std::string knownAs;   // where the results are to be found, for the report and the log; empty: outDir
  bool gzip = false;     // the NIfTI maps as .nii.gz
  bool float32 = false;  // their voxels as 32-bit floats, not 64-bit
  bool json = false;     // the statistics as JSON on standard output
  bool report = false;   // OUTDIR/report.html
  bool dicom = false;    // OUTDIR/dicom/: the maps and the colour pictures as DICOM
  std::string uidRoot;   // the site's root of the DICOM UIDs; empty: SNRMAP_UID_ROOT, else 2.25 UUIDs
  std::string logPath;   // the QA log the run is appended to; empty: none
  // The QA log whose runs the report's tests are judged against besides
  // logPath's, where the run logs into another (a batch's rows log into a
  // log of the batch's own); empty: logPath's alone.
  std::string judgedAgainst;
  std::string language;  // of the report and the run's lines: "ja" or "en"; empty: the locale's
  // The results folder of an earlier run of the same series that this one
  // measures anew (a node's series that instances came for after it was
  // measured): the QA log keeps that run, superseded by this one. Empty:
  // none.
  std::string supersedes;

  const std::string& resultsAt() const { return knownAs.empty() ? outDir : knownAs; }
};

// A whole run: the method, what it measures and what is written.
struct RunRequest {
  const Method* method = nullptr;
  Request request;
  Outputs outputs;
};

// A request as bytes, for a process forked from this one (which has the
// same methods): every field, the method by its name.
std::string encodeRequest(const RunRequest& run);

// The request of encodeRequest's bytes; none for bytes that are not one.
std::optional<RunRequest> decodeRequest(std::string_view bytes);

}  // namespace measure
