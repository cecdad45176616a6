// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

// How an image was acquired, as far as its header tells it: what a report
// needs to compare a run with last year's protocol or another scanner, and
// what the normalised SNR is formed from. Empty where the header is silent,
// and for NIfTI files and files without a header.
namespace input {

struct Acquisition {
  std::optional<double> repetitionTimeMs;          // (0018,0080)
  std::optional<double> echoTimeMs;                // (0018,0081); enhanced: effective echo time
  std::optional<double> flipAngleDeg;              // (0018,1314)
  std::optional<double> pixelBandwidthHzPerPixel;  // (0018,0095)
  std::optional<double> averages;                  // (0018,0083)
  std::optional<double> sliceThicknessMm;          // (0018,0050)
  // The in-plane acceleration: Parallel Reduction Factor In-plane
  // (0018,9069), else the vendor's private element where we know it.
  std::optional<double> parallelFactor;
  std::optional<double> fovRowsMm;     // rows x the spacing between rows
  std::optional<double> fovColumnsMm;  // columns x the spacing between columns
  // (0018,0089), else the phase-encoded side of the Acquisition Matrix.
  std::optional<double> phaseEncodingSteps;
  std::optional<int> acquisitionRows;  // the Acquisition Matrix (0018,1310), rows x columns
  std::optional<int> acquisitionColumns;
  std::string phaseEncodingDirection;  // (0018,1312): "ROW" or "COL"; empty when not given
};

}  // namespace input
