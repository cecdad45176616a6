// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "measure/request.h"
#include "measure/run_result.h"
#include "output/dicom_map_file.h"
#include "output/output_folder.h"
#include "qa/report_picture.h"

// snrmap's DICOM results (--dicom): the run's identity and UIDs, each map's
// series, and the report's colour pictures as one further series.
namespace cli {

// The site's root of the UIDs: --uid-root, else the environment's
// SNRMAP_UID_ROOT, else none (UUID-derived UIDs). Raises snr::Failure with
// the usage status for a root that is not one.
std::string uidRootOf(const measure::Outputs& outputs);

class DicomResults {
 public:
  // The run's identity and every map's UIDs, made in one thread once the
  // maps are measured. Raises snr::Failure for a bad root.
  DicomResults(const std::string& uidRoot, const measure::RunResult& result, const std::string& version);

  // What every file of the run shares (what of the source's header it left out).
  const output::DicomRun& run() const { return *run_; }

  // The series of map i, for its writer.
  std::shared_ptr<const output::DicomMap> map(std::size_t i) const { return maps_[i]; }

  // Renders the report's colour picture of map i of result, with a colour
  // bar and its range beside it. Maps may be rendered side by side, each
  // once.
  void renderPicture(std::size_t i, const measure::RunResult& result);

  // The Secondary Capture files of the rendered pictures, in one series
  // after the maps'. Raises snr::Failure when one cannot be formed.
  std::vector<output::OutputFile> pictureFiles();

 private:
  output::UidSource uids_;
  std::shared_ptr<const output::DicomRun> run_;
  std::vector<std::shared_ptr<const output::DicomMap>> maps_;
  std::vector<qa::Picture> pictures_;
  std::vector<std::string> descriptions_;
};

// The picture with a colour bar at its right, the top of range at the top,
// its ends labelled with the range's numbers.
qa::Picture withColourBar(const qa::Picture& map, const qa::DisplayRange& range);

}  // namespace cli
