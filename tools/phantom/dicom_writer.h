// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// DICOM files as scanners write them, written through the DICOM library: the
// phantom data, the sample data and the test fixtures.
namespace phantom {

using Point = std::array<double, 3>;

struct DicomImage {
  int rows = 256;
  int columns = 256;
  int frames = 1;
  // Stored values, frame after frame, row after row: rows * columns * frames.
  std::vector<std::int16_t> samples;
  bool signedSamples = true;  // pixel representation 1
  int bitsStored = 16;
  // Written as RescaleSlope and RescaleIntercept when given.
  std::optional<double> rescaleSlope;
  std::optional<double> rescaleIntercept;

  Point position{-120.0, -120.0, 0.0};
  std::array<double, 6> orientation{1, 0, 0, 0, 1, 0};  // along a row, then down a column
  std::array<double, 2> pixelSpacing{0.9375, 0.9375};   // between rows, between columns
  double sliceThickness = 5.0;
  // An enhanced MR object: the frames' positions, orientation, spacing and
  // rescale in functional groups, one position per frame.
  bool enhanced = false;
  std::vector<Point> framePositions;
  std::vector<int> frameTemporalIndexes;

  std::string seriesUid = "1.2.826.0.1.3680043.10.1234.1";
  std::string seriesDescription = "phantom";
  int seriesNumber = 1;
  int instanceNumber = 1;
  int acquisitionNumber = 1;
  std::string acquisitionDate = "20261201";
  std::string acquisitionTime = "120000";
  std::string coil = "HeadCoil";
  std::string manufacturer = "Phantom";
  std::string model = "Synthetic";
  std::string sequenceName = "*fl2d1";
  std::string serialNumber;  // Device Serial Number; empty: left out
  // The protocol, each written where given (empty: left out), as DICOM
  // writes it: "500", "0\\256\\256\\0", "ROW".
  struct Protocol {
    std::string repetitionTime;  // ms
    std::string echoTime;        // ms
    std::string flipAngle;       // degrees
    std::string pixelBandwidth;  // Hz per pixel
    std::string averages;
    std::string acquisitionMatrix;  // frequency rows\frequency columns\phase rows\phase columns
    std::string phaseEncodingDirection;
    std::string phaseEncodingSteps;
    std::string parallelFactor;  // Parallel Reduction Factor In-plane
  } protocol;

  // 128 bytes in front of "DICM"; empty: the usual zeros.
  std::vector<std::uint8_t> preamble;
  // Private elements after the pixel data, as some scanners write them.
  bool elementsAfterPixelData = false;
};

// Writes image as a DICOM file (explicit VR little endian). Throws
// std::runtime_error when it cannot.
void writeDicom(const std::string& path, const DicomImage& image);

// A new unique identifier under the test root.
std::string newUid();

}  // namespace phantom
