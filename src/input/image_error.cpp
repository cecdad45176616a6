// SPDX-License-Identifier: Apache-2.0
#include "image_error.h"

#include "image.h"

namespace input {

namespace {

// The windows' wording: the bare file name, then what is wrong with it.
std::string japaneseReasonOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::NotDicomReadable:
      return "は DICOM ファイルとして読み取れません";
    case Refusal::NoPixelData:
      return "には画像データがありません";
    case Refusal::PixelFormat:
      return "は対応していない画素形式です";
    case Refusal::Colour:
      return "はモノクロ画像ではありません";
    case Refusal::Undecodable:
      return "の画像データを復号できません";
    case Refusal::CutShort:
      return "は途中で切れています";
    case Refusal::MatrixSize:
      return "は 256×256 の画像ではありません";
    case Refusal::FrameCount:
      return "は 1 フレームの画像ではありません";
    case Refusal::MixedKinds:
      return "は他のファイルと種類が異なります";
    case Refusal::DifferentSize:
      return "は他の画像と大きさが異なります";
    case Refusal::NiftiUnreadable:
      return "は NIfTI ファイルとして読み取れません";
    case Refusal::NiftiLayout:
      return "は対応していない NIfTI 画像です";
    case Refusal::SeveralSeries:
      return "には複数のシリーズがあります";
    case Refusal::NoSuchSeries:
      return "には指定のシリーズがありません";
    case Refusal::NoImages:
      return "には画像ファイルがありません";
    case Refusal::OrientationDiffers:
      return "は他の画像と断面の向きが異なります";
    case Refusal::UnevenRepetitions:
      return "はスライスごとの繰り返し回数がそろっていません";
    case Refusal::RepeatedPosition:
      return "には同じスライス位置の画像が複数あります";
    case Refusal::NotOneVolume:
      return "は 1 ボリュームの画像ではありません";
    case Refusal::ShapesDiffer:
      return "は対になる入力と大きさが異なります";
  }
  return "は読み取れません";
}

std::string englishReasonOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::NotDicomReadable:
      return "cannot be read as a DICOM file";
    case Refusal::NoPixelData:
      return "holds no image data";
    case Refusal::PixelFormat:
      return "has a pixel format that cannot be measured";
    case Refusal::Colour:
      return "is not a grey-scale image";
    case Refusal::Undecodable:
      return "its image data cannot be decoded";
    case Refusal::CutShort:
      return "is cut short";
    case Refusal::MatrixSize:
      return "is not a 256 x 256 image";
    case Refusal::FrameCount:
      return "is not a single-frame image";
    case Refusal::MixedKinds:
      return "is not of the same kind as the other files of the series";
    case Refusal::DifferentSize:
      return "differs in size from the other images";
    case Refusal::NiftiUnreadable:
      return "cannot be read as a NIfTI file";
    case Refusal::NiftiLayout:
      return "is a NIfTI image that cannot be measured";
    case Refusal::SeveralSeries:
      return "holds files of several series; choose one with --series";
    case Refusal::NoSuchSeries:
      return "holds no file of the series asked for";
    case Refusal::NoImages:
      return "holds no image files";
    case Refusal::OrientationDiffers:
      return "lies in another plane than the other images of the series";
    case Refusal::UnevenRepetitions:
      return "does not hold the same number of repetitions of every slice";
    case Refusal::RepeatedPosition:
      return "holds several images at one slice position (a repeated series?)";
    case Refusal::NotOneVolume:
      return "holds more than one volume";
    case Refusal::ShapesDiffer:
      return "differs in shape from the input it is paired with";
  }
  return "cannot be read";
}

}  // namespace

ImageError::ImageError(const std::string& path, Refusal refusal, const Detail& detail)
    : snr::AppError(bareName(path) + " " + japaneseReasonOf(refusal) +
                    (detail.japanese.empty() ? std::string() : " (" + detail.japanese + ")")),
      refusal_(refusal),
      english_(englishReasonOf(refusal) + (detail.english.empty() ? std::string() : " (" + detail.english + ")")) {
  setPath(path);
}

std::string sizeTextJapanese(int columns, int rows) {
  return std::to_string(columns) + "×" + std::to_string(rows);
}

std::string sizeTextEnglish(int columns, int rows) {
  return std::to_string(columns) + " x " + std::to_string(rows);
}

}  // namespace input
