// SPDX-License-Identifier: Apache-2.0
#include "image_error.h"

#include "image.h"

namespace input {

namespace {

// Turns a refusal code and the path of a file into the exception that reports it. The constructor
// picks the fixed reason for the code here, joins it with the bare file name and the caller's
// detail into one message for the base class, and then keeps the code so that a handler can branch
// on it without parsing text.
snr::messages::Text reasonOf(Refusal refusal) {
  namespace messages = snr::messages;
  // Every enumerator has its own case and there is no default, so a compiler that warns about
  // unhandled enumerators points here when Refusal grows.
  switch (refusal) {
    case Refusal::NotDicomReadable:
      return messages::notDicomReadable();
    case Refusal::NoPixelData:
      return messages::noPixelData();
    case Refusal::PixelFormat:
      return messages::pixelFormat();
    case Refusal::Colour:
      return messages::colour();
    case Refusal::Undecodable:
      return messages::undecodable();
    case Refusal::NoDecoder:
      return messages::decodersNotLoaded();
    case Refusal::CutShort:
      return messages::cutShort();
    case Refusal::MatrixSize:
      return messages::matrixSize();
    case Refusal::FrameCount:
      return messages::frameCount();
    case Refusal::MixedKinds:
      return messages::mixedKinds();
    case Refusal::DifferentSize:
      return messages::differentSize();
    case Refusal::NiftiUnreadable:
      return messages::niftiUnreadable();
    case Refusal::NiftiLayout:
      return messages::niftiLayout();
    case Refusal::SeveralSeries:
      return messages::severalSeries();
    case Refusal::NoSuchSeries:
      return messages::noSuchSeries();
    case Refusal::NoImages:
      return messages::noImages();
    case Refusal::OrientationDiffers:
      return messages::orientationDiffers();
    case Refusal::UnevenRepetitions:
      return messages::unevenRepetitions();
    case Refusal::RepeatedPosition:
      return messages::repeatedPosition();
    case Refusal::NotOneVolume:
      return messages::notOneVolume();
    case Refusal::ShapesDiffer:
      return messages::shapesDiffer();
    case Refusal::BeyondLimits:
      return messages::beyondLimits();
    case Refusal::NotFinite:
      return messages::notFiniteValues();
    case Refusal::OutOfMemory:
      return messages::outOfMemoryReading();
    case Refusal::SeveralKinds:
      return messages::severalKinds();
    case Refusal::NoSuchKind:
      return messages::noSuchKind();
    case Refusal::NotAGeometry:
      return messages::notAGeometry();
    case Refusal::MosaicNotPlaced:
      return messages::mosaicNotPlaced();
    case Refusal::SameImageTwice:
      return messages::sameImageTwice();
    case Refusal::ValuesTooLarge:
      return messages::valuesTooLarge();
  }
  // Reached only by a value outside the enumerators, such as a cast integer; without this return
  // the function would run off its end, which is undefined behaviour.
  return messages::notDicomReadable();
}

}  // namespace

// The base is built before refusal_, so the reason comes from the parameter, not the member. For
// "/data/s1/a.dcm" the message gets "a.dcm".
ImageError::ImageError(const std::string& path, Refusal refusal, const snr::messages::Text& detail)
    : snr::AppError(snr::messages::refused(bareName(path), reasonOf(refusal), detail)), refusal_(refusal) {
  // The message was given the bare name only, so the full path is handed over separately.
  setPath(path);
}

}  // namespace input
