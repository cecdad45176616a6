// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "common/roi.h"
#include "input/frame_kind.h"
#include "measure/method.h"

// The command line of snrmap.
namespace cli {

using snr::Roi;
using snr::wholePlane;

// What the command line asks for. The numbers stay texts here: the
// measurement reads them in the order and with the rules of the windows, so
// that a bad number gives the window's message.
struct Arguments {
  const measure::Method* method = nullptr;  // null only with --help, --version or --sample-data
  std::vector<std::string> inputs;          // SERIES, or IMAGE1 IMAGE2
  std::vector<std::string> inputsPI;        // SERIES_PI, or IMAGE1_PI IMAGE2_PI; empty: no g-factor mode
  std::string rText;                        // the reduction factor, given exactly with --pi
  bool scaleBar = false;
  std::string scaleMinText = "60";
  std::string scaleStepText = "20";
  // --roi, in the order given: names resolved once the line is read (the
  // unnamed k-th "roiK", a single unnamed one "roi"); none: the whole plane.
  std::vector<snr::NamedRoi> rois;
  bool autoRoi = false;             // --roi auto: the five ROIs placed on the phantom
  bool strict = false;              // --strict: refuse inputs that do not match
  std::vector<std::string> series;  // --series: the series to take from a folder of several
  input::FrameSelection frames;     // --echo, --b-value, --image-type: the kind of images to take
  bool gzip = false;                // NIfTI files as .nii.gz
  bool float32 = false;             // NIfTI voxels as 32-bit floats
  bool json = false;
  bool report = false;  // --report: OUTDIR/report.html too
  bool dicom = false;   // --dicom: the maps and the colour pictures as DICOM in OUTDIR/dicom/
  std::string uidRoot;  // --uid-root: the site's root of the UIDs; empty: SNRMAP_UID_ROOT, else 2.25 UUIDs
  std::string logPath;  // --log FILE: the QA log the run is appended to; empty: none
  std::string outDir;
  std::string knownAs;     // --known-as: where the results are to end up, for the report and the log; empty: outDir
  bool help = false;       // -h or --help: nothing else is looked at
  bool version = false;    // --version: nothing else is looked at
  std::string sampleData;  // --sample-data DIR: copy the sample data into DIR, nothing else

  bool gFactorMode() const { return !inputsPI.empty(); }
};

// The usage text, ending in a newline.
extern const char* const kUsage;

// The version of the release, as "1.2.0": the version of the CMake project.
extern const char* const kVersion;

// The declaration of snrmap's own command line, storing into into: the
// methods consecutive and diffmap, and --sample-data DIR.
Command snrmapCommand(Arguments& into);

// Reads the arguments that follow the program name. Options may stand
// anywhere after the method, and "--" ends them. The first of -h, --help and
// --version before "--" wins over everything else; --sample-data DIR stands
// alone. Raises UsageError.
Arguments parseArguments(const std::vector<std::string>& args);

}  // namespace cli
