// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "common/errors.h"
#include "common/messages.h"

namespace input {

// Why a file, or a set of files, cannot be measured.
enum class Refusal {
  NotDicomReadable,    // "DICM" at byte 128, but no DICOM data set can be read
  NoPixelData,         // a DICOM object without an image
  PixelFormat,         // bits allocated, stored or high bit the measurement cannot take
  Colour,              // more than one sample per pixel, or a colour interpretation
  Undecodable,         // compressed pixel data the library cannot decode
  NoDecoder,           // compressed pixel data whose decoders (the codec module) cannot be loaded
  CutShort,            // less pixel data than the header describes
  MatrixSize,          // (windows) not 256 x 256
  FrameCount,          // (windows) more than one frame
  MixedKinds,          // DICOM and other files in one series folder
  DifferentSize,       // an image of another size than the others of a series
  NiftiUnreadable,     // not a NIfTI file the library can read
  NiftiLayout,         // more than four axes, or a data type that holds no real numbers
  SeveralSeries,       // a folder of files of more than one series (the detail lists them)
  NoSuchSeries,        // the series asked for is not in the folder
  NoImages,            // a folder without image files
  OrientationDiffers,  // images of one series lying in different planes
  UnevenRepetitions,   // slices with different numbers of repetitions
  RepeatedPosition,    // (one volume) several images at one slice position
  NotOneVolume,        // (one volume) a NIfTI file with several volumes
  ShapesDiffer,        // two inputs that must match do not
  BeyondLimits,        // more than the reader takes on (limits.h): too large, nested too deep, a bomb
  NotFinite,           // values that are NaN or infinite, or a rescale that makes them so
  OutOfMemory,         // memory ran out while the file was read
  SeveralKinds,  // frames of several kinds (echoes, image types, b-values, ...) at one position (the detail lists them)
  NoSuchKind,    // none of the frames is of the kind asked for
  NotAGeometry,  // positions, orientations or spacings that place nothing, or place frames inconsistently
  MosaicNotPlaced,  // a mosaic whose header does not say how to split it and place its slices
  SameImageTwice,   // two files of a folder that are one image (one SOP Instance UID)
  ValuesTooLarge,   // values whose sums and squares would leave the range of a double
};

// A file refused before anything is measured. The message names the file and
// says why: what() is the windows' Japanese text, which starts with the bare
// file name; englishReason() says the same in English without the name, for
// the command line, which puts the path in front. detail holds the figures
// the message quotes in brackets (a size, a number of frames, a transfer
// syntax, ...).
class ImageError : public snr::AppError {
 public:
  ImageError(const std::string& path, Refusal refusal, const snr::messages::Text& detail = {});

  Refusal refusal() const { return refusal_; }
  const std::string& englishReason() const { return english(); }

 private:
  Refusal refusal_;
};

}  // namespace input
