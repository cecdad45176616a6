// SPDX-License-Identifier: Apache-2.0
#include "messages.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text_safety.h"

namespace snr::messages {

namespace {

// Text a message takes in (a file name, a header field, a value typed by
// the user) is shown with its control characters escaped, so that a
// message stays the lines we form whatever the text holds.
std::string str(std::string_view text) { return terminalText(text); }

// For counts held as std::size_t. Plain ints and 64-bit run numbers go to std::to_string directly,
// since a negative value passed here would turn into a huge unsigned one. otherIoError(),
// sliceNumbered() and seriesNumbered() have a parameter called number, which hides this function
// inside them.
std::string number(std::size_t value) { return std::to_string(value); }

}  // namespace

// For wording that is the same in both languages, such as sizes, names and codes. The string is
// copied into both halves without escaping, so text from a file or a user has to go through str()
// before it comes here, as sameImageAs() does.
Text alike(std::string text) { return {text, text}; }

Text reductionFactorInvalid() {
  return {"the reduction factor R must be a number above 0", "reduction factorが不正です"};
}

Text selectImages() { return {"choose the images to measure", "SNR測定する画像を選択してください"}; }

// The Japanese is a whole sentence with the name in it, while the English is a predicate that
// needs the name put before it. refused() adds the name to the Japanese itself, so this text given
// to it as the reason would show the name twice there.
Text notDicomImage(std::string_view bareName) {
  return {"is not a DICOM image", str(bareName) + "はdicom画像ではありません!!"};
}

Text unexpectedError() { return {"an unexpected error occurred", "予期しないエラーが発生しました"}; }

Text fileNotFound() { return {"no such file or folder", "ファイルが見つかりません"}; }
Text pathNotFound() { return {"no such folder on the way", "ファイル名の指定が間違っています"}; }
Text tooManyOpenFiles() { return {"too many open files", "オープンしたファイルが多すぎます"}; }
Text accessDenied() { return {"access denied", "ファイルへのアクセスが拒否されました"}; }
Text readPastEnd() {
  return {"the file ended before its data (it changed while it was read)", "ファイルの末尾以降を読み込みました"};
}
Text diskFull() { return {"the disk is full", "ディスクがいっぱいです"}; }
// The windows have no text of their own for it and show its code.
Text fileTooShort() {
  // The Japanese half of otherIoError(131) is used, which reads "I/O エラー (131)"; its English half,
  // with the system's words, is thrown away. The limit of 131072 bytes is part of the wording, so
  // it has to be kept in step by hand with the check that leads here.
  return {"too short for an image without a header (fewer than 131072 bytes)", otherIoError(131).japanese};
}

Text otherIoError(int number) {
  // The English gives the number with the system's words for it, the Japanese the number alone.
  // strerror() may reuse its buffer at the next call, but its words are copied into the string at
  // once, so the Text does not depend on that buffer.
  const std::string code = std::to_string(number);
  return {"input/output error " + code + " (" + std::strerror(number) + ")", "I/O エラー (" + code + ")"};
}

Text notANumber(std::string_view text) {
  return {"'" + str(text) + "' is not a number", "'" + str(text) + "' は浮動小数点数ではありません"};
}

Text invalidOperation() {
  return {"invalid floating-point operation (0 / 0, or the root of a negative number)", "不正な浮動小数点数演算命令"};
}
Text divideByZero() { return {"floating-point division by zero", "0 による浮動小数点数除算"}; }
Text overflow() { return {"floating-point overflow", "浮動小数点数のオーバーフロー"}; }

Text outOfMemory() { return {"out of memory", "メモリが足りません"}; }
Text cannotBeWritten() { return {"cannot be written", "書き込めません"}; }
// The reason is a Text, whose outside parts were escaped when it was formed, so it is joined as it
// stands. The functions below treat a Text parameter the same way: escaping it again would also
// turn the line breaks that belong to the message into visible codes.
Text warning(const Text& reason) { return {"warning: " + reason.english, "警告: " + reason.japanese}; }

// Many of the texts from here on are predicates about a file or folder. The English has no
// subject, and the Japanese begins with the particle that follows a name (は, に or の). They are not
// complete on their own: refused() puts the name before the Japanese, and whoever shows the
// English has to put it there too.
Text notDicomReadable() { return {"cannot be read as a DICOM file", "は DICOM ファイルとして読み取れません"}; }
Text noPixelData() { return {"holds no image data", "には画像データがありません"}; }
Text pixelFormat() { return {"has a pixel format that cannot be measured", "は対応していない画素形式です"}; }
Text colour() { return {"is not a grey-scale image", "はモノクロ画像ではありません"}; }
Text undecodable() { return {"its image data cannot be decoded", "の画像データを復号できません"}; }
Text decodersNotLoaded() {
  return {"its image data are compressed, and the program's decoders cannot be loaded",
          "の画像データは圧縮されていますが、復号モジュールを読み込めません"};
}
Text cutShort() { return {"is cut short", "は途中で切れています"}; }
Text matrixSize() { return {"is not a 256 x 256 image", "は 256×256 の画像ではありません"}; }
Text frameCount() { return {"is not a single-frame image", "は 1 フレームの画像ではありません"}; }
Text mixedKinds() {
  return {"is not of the same kind as the other files of the series", "は他のファイルと種類が異なります"};
}
Text differentSize() { return {"differs in size from the other images", "は他の画像と大きさが異なります"}; }
Text niftiUnreadable() { return {"cannot be read as a NIfTI file", "は NIfTI ファイルとして読み取れません"}; }
Text niftiLayout() { return {"is a NIfTI image that cannot be measured", "は対応していない NIfTI 画像です"}; }
Text severalSeries() {
  return {"holds files of several series; choose one with --series", "には複数のシリーズがあります"};
}
Text noSuchSeries() { return {"holds no file of the series asked for", "には指定のシリーズがありません"}; }
Text noImages() { return {"holds no image files", "には画像ファイルがありません"}; }
Text orientationDiffers() {
  return {"lies in another plane than the other images of the series", "は他の画像と断面の向きが異なります"};
}
Text unevenRepetitions() {
  return {"does not hold the same number of repetitions of every slice",
          "はスライスごとの繰り返し回数がそろっていません"};
}
Text repeatedPosition() {
  return {"holds several images at one slice position (a repeated series?)",
          "には同じスライス位置の画像が複数あります"};
}
Text notOneVolume() { return {"holds more than one volume", "は 1 ボリュームの画像ではありません"}; }
Text shapesDiffer() {
  return {"differs in shape from the input it is paired with", "は対になる入力と大きさが異なります"};
}

Text severalKinds() {
  return {
      "holds images of several kinds, which are not repetitions of one another; choose one with --echo, "
      "--b-value or --image-type",
      "には種類の異なる画像 (エコー、画像タイプ、b 値など) が含まれていて、繰り返し撮像として測定できません。"
      "--echo、--b-value、--image-type のいずれかで選んでください"};
}
Text noSuchKind() { return {"holds no images of the kind asked for", "には指定の種類の画像がありません"}; }
Text notAGeometry() { return {"gives a geometry that cannot be used", "の位置情報を使えません"}; }
Text mosaicNotPlaced() {
  return {"is a mosaic whose slices cannot be placed", "はモザイク画像ですが、スライスの位置を求められません"};
}
Text sameImageTwice() {
  return {"is the same image as another file of the folder", "はフォルダ内の別のファイルと同じ画像です"};
}
Text valuesTooLarge() { return {"holds values too large to measure", "には測定できないほど大きな値があります"}; }

// Joins a reason and a bracketed detail. refused("a.dcm", matrixSize(), imageSize(512, 384)) gives
// the English "is not a 256 x 256 image (512 x 384)" and the Japanese "a.dcm は 256×256 の画像ではありません
// (512×384)". The English leaves the name out, so the caller shows it.
Text refused(std::string_view bareName, const Text& reason, const Text& detail) {
  // Works on one language at a time and gives nothing for an empty detail, so a reason without a
  // detail does not end in a pair of empty brackets.
  const auto bracketed = [](const std::string& text) { return text.empty() ? text : " (" + text + ")"; };
  return {reason.english + bracketed(detail.english),
          str(bareName) + " " + reason.japanese + bracketed(detail.japanese)};
}

Text aDicomFile(bool dicom) {
  // Both branches write out the type because a bare brace list cannot stand in a conditional
  // expression.
  return dicom ? Text{"a DICOM file", "DICOM ファイル"} : Text{"not a DICOM file", "DICOM 以外のファイル"};
}

Text seriesListed(std::string_view uid, std::string_view description, std::size_t files) {
  const std::string line =
      "\n  " + (uid.empty() ? std::string("(no UID)") : str(uid)) + "  \"" + str(description) + "\"  " + number(files);
  return {line + " files", line + " ファイル"};
}

// Same form as seriesListed(), a line break first, so entries join into a list. The English takes
// the singular for exactly 1, so 0 reads "0 frames"; the Japanese counter has no plural and needs
// no such choice. The other counted messages below that inflect their English follow the same
// test.
Text kindListed(std::string_view words, std::size_t frames) {
  const std::string line = "\n  " + str(words) + "  " + number(frames);
  return {line + (frames == 1 ? " frame" : " frames"), line + " フレーム"};
}

// The list in kinds is added without str(), because it is made of several lines and escaping would
// turn its line breaks into visible codes. Nothing stands between the colon and the list, which
// suits entries from kindListed(), as they bring their own line break.
Text kindsAsked(std::string_view asked, const Text& kinds) {
  return {str(asked) + "; the images are:" + kinds.english, str(asked) + "; 画像の種類:" + kinds.japanese};
}

// The frame number is printed as given, with nothing added to it. orientationChanges() below
// speaks of "frame 1" as the one the others are compared with, so the frames passed to these
// messages have to be counted from 1 to agree with it.
Text positionNotNumber(int frame) {
  return {"Image Position (Patient) of frame " + std::to_string(frame) + " is not three finite numbers",
          "フレーム " + std::to_string(frame) + " の Image Position (Patient) が 3 つの有限の数値ではありません"};
}
// Measured values reach these messages as finished text, so the caller decides their digits and
// rounding. std::to_string on a double would write six decimals, 1500.000000 for 1500, whatever
// the quantity.
Text positionAbsurd(int frame, std::string_view value) {
  return {"frame " + std::to_string(frame) + " lies " + str(value) + " mm from the origin",
          "フレーム " + std::to_string(frame) + " が原点から " + str(value) + " mm の位置にあります"};
}
Text positionMissing(int frame) {
  return {"frame " + std::to_string(frame) + " has no position while other frames have one",
          "フレーム " + std::to_string(frame) + " に位置がありません (他のフレームにはあります)"};
}
Text positionWithoutOrientation() {
  return {"positions without an Image Orientation (Patient)", "Image Orientation (Patient) のない位置情報"};
}
// The cause is placed in both halves as it comes, so the Japanese shows it untranslated after a
// colon. In the English it follows the attribute's name with no punctuation, so it has to be
// worded as a predicate, in the manner of "is missing".
Text orientationUnusable(std::string_view why) {
  return {"Image Orientation (Patient) " + str(why), "Image Orientation (Patient): " + str(why)};
}
Text orientationChanges(int frame) {
  return {"frame " + std::to_string(frame) + " lies in another plane than frame 1",
          "フレーム " + std::to_string(frame) + " の断面の向きがフレーム 1 と異なります"};
}
// The attribute's name and its value are joined without a unit: "Slice Thickness" and "-1" give
// "Slice Thickness of -1" and, in Japanese, "Slice Thickness -1". A unit has to be part of the
// value if it is to be shown.
Text spacingAbsurd(std::string_view what, std::string_view value) {
  return {str(what) + " of " + str(value), str(what) + " " + str(value)};
}
Text perFrameGroupsShort(std::size_t items, std::size_t frames) {
  return {"the per-frame functional groups hold " + number(items) + " items for " + number(frames) + " frames",
          "Per-frame Functional Groups の項目が " + number(items) + " 個です (フレームは " + number(frames) + ")"};
}
Text frameOffsets(std::size_t offsets, std::size_t frames) {
  return {"the Grid Frame Offset Vector gives " + number(offsets) + " offsets for " + number(frames) + " frames",
          "Grid Frame Offset Vector のオフセットが " + number(offsets) + " 個 (フレームは " + number(frames) + ")"};
}
Text frameOffsetsNotTransverse() {
  return {"the Grid Frame Offset Vector gives z coordinates for frames that are not transverse",
          "Grid Frame Offset Vector が横断面でないフレームに z 座標を与えています"};
}
Text niftiAffineUnusable(std::string_view why) { return alike(str(why)); }
Text mosaicLacks(std::string_view what) { return {"no " + str(what), str(what) + " がありません"}; }
// 384 columns, 384 rows and 36 tiles give "384 x 384 in 36 tiles" in both languages. The size is
// columns first, as in imageSize().
Text mosaicTiles(int columns, int rows, int tiles) {
  return alike(std::to_string(columns) + " x " + std::to_string(rows) + " in " + std::to_string(tiles) + " tiles");
}
Text sameImageAs(std::string_view otherFile) { return alike(str(otherFile)); }
Text largestValue(std::string_view value) { return {"beyond " + str(value), str(value) + " を超える値"}; }

// Columns come first, then rows: imageSize(512, 384) is "512 x 384" in English and "512×384" in
// Japanese. The ROI messages count the other way, rows first, so the two numbers are easily
// swapped, and the compiler does not notice as both are int.
Text imageSize(int columns, int rows) {
  return {std::to_string(columns) + " x " + std::to_string(rows), std::to_string(columns) + "×" + std::to_string(rows)};
}

// Takes both sizes from imageSize(), so they are written alike: 512 x 384 against 256 x 256 gives
// "512 x 384, the others 256 x 256". There is no verb in it, which makes it fit the brackets that
// refused() puts round a detail.
Text sizeAgainstOthers(int columns, int rows, int otherColumns, int otherRows) {
  const Text size = imageSize(columns, rows);
  const Text others = imageSize(otherColumns, otherRows);
  return {size.english + ", the others " + others.english, size.japanese + "、他は " + others.japanese};
}

Text repetitionsAgainst(std::size_t count, std::size_t others) {
  return {number(count) + " and " + number(others) + " images", number(count) + " 枚と " + number(others) + " 枚"};
}

Text noRowsColumnsOrBits() { return {"no rows, columns or bits", "行数・列数・割り当てビット数がありません"}; }

// The figures come as one finished string and have to follow the order of the heading, allocated,
// stored, high bit, representation, for instance "16/12/11/0". Another order would be shown
// without any sign of the mistake.
Text bitLayout(std::string_view figures) {
  return {"bits allocated/stored/high bit/representation " + str(figures),
          "割り当て/格納/最上位ビット/画素表現 " + str(figures)};
}

// The two languages name the numbers in opposite order: 100 present of 200 expected is "100 of 200
// bytes" but "200 バイト中 100 バイト". Both arguments have the same type, so swapping them compiles and
// reverses the statement.
Text bytesPresent(std::size_t have, std::size_t expected) {
  return {number(have) + " of " + number(expected) + " bytes",
          number(expected) + " バイト中 " + number(have) + " バイト"};
}

Text floatingPointPixels() { return {"floating-point pixel data", "浮動小数点の画素データ"}; }

Text frames(int count) { return {std::to_string(count) + " frames", std::to_string(count) + " フレーム"}; }

// Both halves share the transfer syntax and the module, and differ in the cause alone. With a
// module the text reads "SYNTAX; MODULE: cause"; without one, when no particular module is to
// blame, the module and its colon drop out and it reads "SYNTAX; cause".
Text decoderModule(std::string_view syntax, std::string_view module, const Text& whyNot) {
  const std::string where = str(syntax) + "; " + (module.empty() ? std::string() : str(module) + ": ");
  return {where + whyNot.english, where + whyNot.japanese};
}
Text moduleOfAnotherBuild() {
  return {"a module of another build of the program (reinstall the package snr-measure-cli)",
          "別のビルドのモジュールです (Debian パッケージ snr-measure-cli を入れ直してください)"};
}
Text programPlaceUnknown() { return {"cannot tell where this program lies", "プログラムの場所がわかりません"}; }

// The Japanese names the mean before the gap, the English the gap before the mean, so check each
// half when the wording changes. A gap of "6.00" with a mean of "5.00" reads "slices are not
// evenly spaced (6.00 mm where the mean is 5.00 mm)", followed by the spacing the maps take.
Text unevenSpacing(std::string_view gap, std::string_view mean) {
  return {"slices are not evenly spaced (" + str(gap) + " mm where the mean is " + str(mean) +
              " mm); the maps' geometry uses the mean spacing",
          "スライス間隔が均等ではありません (平均 " + str(mean) + " mm に対して " + str(gap) +
              " mm): マップの幾何情報には平均間隔を使います"};
}

// Nothing is worked out here: the percentages and factors come as finished text, and the count is
// used just to be shown. An empty bias means that the mean of the map has no expected value. That
// is the case for 2 values with Gaussian noise, where the mean of 1 / SD is infinite; the text
// then advises the median.
Text fewRepetitions(int count, std::string_view percent, std::string_view bias, std::string_view low,
                    std::string_view high) {
  const std::string n = std::to_string(count);
  // The clause about the mean is formed first because it depends on bias, and is then set into one
  // long sentence. It follows "and " in the English, so it starts in lower case and has no full
  // stop. For 5 repetitions and a bias of "25" it says that the mean reads about 25 % high.
  const std::string mean =
      bias.empty()
          ? "the mean of the SNR map over an ROI has no expected value (take its median)"
          : "the mean of the SNR map over an ROI reads about " + str(bias) +
                " % high (its _corrected figure removes this, and _ci_low and _ci_high give its 95 % interval)";
  // The Japanese clause follows "倍に入り、" and stands before the bracketed advice, so it is a
  // sentence end without a "。". It has to make the same choice on bias as the English one, or the
  // two languages would give different advice.
  const std::string meanJa =
      bias.empty() ? "ROI での SNR マップの平均には期待値がありません (中央値を使ってください)"
                   : "ROI での SNR マップの平均は約 " + str(bias) +
                         " % 高く出ます (_corrected の値はこの偏りを除き、_ci_low と _ci_high がその 95 % 区間です)";
  return {"only " + n + " repetitions: the noise of each pixel, an SD of " + n + " values, is uncertain by about " +
              str(percent) + " %; a pixel's SNR lies between " + str(low) + " and " + str(high) +
              " times its true value in 95 % of pixels, and " + mean + " (use 10 or more)",
          "繰り返しが " + n + " 回しかありません: 各画素の雑音 (" + n + " 個の値の標準偏差) の誤差は約 " +
              str(percent) + " % です。画素の SNR は 95 % の画素で真の値の " + str(low) + " 〜 " + str(high) +
              " 倍に入り、" + meanJa + " (10 回以上を推奨)"};
}

// Said of the second input, whose name is not in the text, while pathA is the input it is compared
// with. The text describes a measurement that goes on in spite of the differences. differences is
// one string for both languages, so names in it appear untranslated in the Japanese.
Text inputDiffers(std::string_view pathA, std::string_view differences) {
  return {"acquired otherwise than " + str(pathA) + ", which it is measured with: " + str(differences) +
              " differ (--strict refuses this)",
          str(pathA) + " と撮像条件が異なります (一緒に測定されます): " + str(differences) +
              " (--strict では測定しません)"};
}

// Unlike inputDiffers(), this one gives a reason why the pair cannot yield a noise figure: the
// noise is taken from the difference of the two images, and between two kinds of image that
// difference holds contrast as well.
Text otherKindThan(std::string_view pathA, std::string_view differences) {
  return {"is another kind of image than " + str(pathA) + ", which it is measured with: " + str(differences) +
              " differ, so their difference is not noise",
          str(pathA) + " と画像の種類が異なるため、差はノイズではありません: " + str(differences)};
}
// For inputs whose header says they are one acquisition, by date, time and number; sameImagesAs()
// below is for images that are themselves the same. In either case the difference would hold no
// independent noise, so an SD of it would say nothing about the scanner.
Text sameAcquisitionAs(std::string_view pathA) {
  return {"is the same acquisition as " + str(pathA) +
              " (acquisition date, time and number agree): the measurement needs two acquisitions",
          "は " + str(pathA) + " と同じ撮像です (撮像日時と撮像番号が同じ)。2 回の撮像が必要です"};
}
Text sameImagesAs(std::string_view pathA) {
  return {"holds the same images as " + str(pathA) + ": the measurement needs two acquisitions",
          "は " + str(pathA) + " と同じ画像です。2 回の撮像が必要です"};
}

namespace {
// Slices are numbered from 1 here, and 0 or less means that no single slice is concerned, so the
// phrase drops out. The caller gives the words that lead up to the number, with their spaces:
// inSlice(3, " in slice ") is " in slice 3".
std::string inSlice(int slice, const char* english) {
  return slice > 0 ? english + std::to_string(slice) : std::string();
}
}  // namespace

// With a slice the message names it: "no object found to place the ROIs on in slice 3". With 0 the
// cause is another one: objects may have been found, but no part of the image is object in every
// slice, and the bracketed words say so.
Text noObjectFound(int slice) {
  // The brackets round the conditionals are needed here and in similar lines below: + binds more
  // tightly than ?:, so without them the text built so far would become part of the condition.
  return {"no object found to place the ROIs on" + inSlice(slice, " in slice ") +
              (slice > 0 ? "" : " (no part is object in every slice)"),
          "ROI を置く対象物が見つかりません" + (slice > 0 ? " (スライス " + std::to_string(slice) + ")"
                                                          : std::string(" (全スライス共通の部分がありません)"))};
}

Text autoRoiLeavesImage(std::string_view roi, std::string_view bounds) {
  return {"ROI " + str(roi) + " (" + str(bounds) + ") would leave the image; give the ROIs with --roi",
          "ROI " + str(roi) + " (" + str(bounds) + ") が画像からはみ出します。--roi で ROI を指定してください"};
}

// For a ROI that lies inside the image but off the object in one slice; autoRoiLeavesImage() above
// is for one that would cross the edge of the image. The slice is printed as given, with no value
// set aside for "no slice", unlike noObjectFound() and roiNotUniform().
Text autoRoiLeavesObject(std::string_view roi, std::string_view bounds, int slice) {
  return {"ROI " + str(roi) + " (" + str(bounds) + ") would leave the object in slice " + std::to_string(slice) +
              "; give the ROIs with --roi",
          "ROI " + str(roi) + " (" + str(bounds) + ") がスライス " + std::to_string(slice) +
              " で対象物からはみ出します。--roi で ROI を指定してください"};
}

// A slice of 0 or less leaves the place out. The Japanese puts the slice at the start ("スライス 3 の"
// and then the ROI), the English near the end, so the two phrases are formed apart and with
// different spacing.
Text roiNotUniform(std::string_view roi, std::string_view map, std::string_view percent, int slice) {
  const std::string where = slice > 0 ? " in slice " + std::to_string(slice) : "";
  const std::string whereJa = slice > 0 ? "スライス " + std::to_string(slice) + " の" : "";
  return {"ROI " + str(roi) + " is not uniform: the signal of " + str(map) + " varies by " + str(percent) +
              " % of its mean over it" + where + " beyond the noise (a feature or an edge in the ROI?)",
          whereJa + "ROI " + str(roi) + " が一様ではありません: " + str(map) + " の信号が雑音を除いて平均の " +
              str(percent) + " % ばらつきます (ROI に構造物や縁が入っていませんか)"};
}
Text mapMissing(std::string_view map) {
  return {"the measurement gave no map '" + str(map) + "', which it needs (a fault of the program)",
          "測定に必要なマップ '" + str(map) + "' がありません (プログラムの不具合です)"};
}

// Worded as a condition, since the header leaves open whether these are magnitude images. An empty
// gBias leaves g out of the message, and gHigh is then not looked at. With snrBias "5", gBias "3"
// and gHigh false the end reads "its SNR figures read about 5 % high, and g about 3 % low (not
// corrected)".
Text magnitudeBiasPossible(std::string_view roi, std::string_view snr, std::string_view threshold,
                           std::string_view snrBias, std::string_view gBias, bool gHigh) {
  const std::string g = gBias.empty() ? "" : ", and g about " + str(gBias) + (gHigh ? " % high" : " % low");
  // The Japanese phrase breaks off at "高く" or "低く" because the verb "出ます", which serves the SNR
  // and g alike, comes after it in the sentence. Adding a verb here would double it.
  const std::string gJa = gBias.empty() ? "" : "、g は約 " + str(gBias) + (gHigh ? " % 高く" : " % 低く");
  return {
      "the image type does not say whether these are magnitude images; if they are, their noise is not Gaussian "
      "at the SNR of ROI " +
          str(roi) + " (" + str(snr) + ", below " + str(threshold) + "): its SNR figures read about " + str(snrBias) +
          " % high" + g + " (not corrected)",
      "画像タイプから振幅画像かどうかわかりません。振幅画像であれば、ROI " + str(roi) + " の SNR (" + str(snr) + "、" +
          str(threshold) + " 未満) では雑音がガウス分布に従わず、SNR の値は約 " + str(snrBias) + " % 高く" + gJa +
          "出ます (補正していません)"};
}

// An SD with the divisor n − 1 has no value for a single repetition, as the divisor is then 0; 2
// is the smallest count that gives one. From there up, fewRepetitions() is the text that tells how
// uncertain the noise is.
Text tooFewRepetitions(int count) {
  const std::string n = std::to_string(count);
  return {"holds " + n + " repetition(s) of each slice; the noise needs at least 2",
          "各スライスの繰り返しが " + n + " 回です: 雑音の計算には 2 回以上が必要です"};
}

Text seriesChanged() { return {"changed while the series was measured", "測定中に変更されました"}; }

// Both shapes are finished text in the order columns x rows x slices, the one of the input
// concerned first and that of pathA second. The order is explained in the English alone: "(256 x
// 256 x 10 where that has 256 x 256 x 12; columns x rows x slices)".
Text shapeDiffersFrom(std::string_view pathA, std::string_view shape, std::string_view shapeA) {
  return {"differs in shape from " + str(pathA) + " (" + str(shape) + " where that has " + str(shapeA) +
              "; columns x rows x slices)",
          str(pathA) + " と大きさが異なります (" + str(shape) + "、" + str(pathA) + " は " + str(shapeA) + ")"};
}

Text notAFolder() { return {"the output folder is not a folder", "出力フォルダがフォルダではありません"}; }
Text interrupted(int signal) {
  return {"interrupted by signal " + std::to_string(signal),
          "シグナル " + std::to_string(signal) + " で中断されました"};
}
Text nameTooLong() { return {"the name is too long for the file system", "名前がファイルシステムには長すぎます"}; }
Text noLongerEmpty() {
  return {"no longer empty: another run wrote into it first", "空ではなくなりました (別の実行が先に書き込みました)"};
}
Text folderNotEmpty() { return {"the output folder is not empty", "出力フォルダが空ではありません"}; }
Text folderInUse() {
  return {"the output folder is in use by another snrmap run", "出力フォルダは別の snrmap が使用中です"};
}

// Takes the error number as an argument, so the caller has to read errno before any other call
// that may change it. The words are the same in both languages, as the C library gives them in the
// one language of the process.
Text systemWords(int errorNumber) { return alike(std::strerror(errorNumber)); }
Text libraryWords(std::string_view words) { return alike(str(words)); }
// Adds someone else's words after a colon, where refused() would put a detail in brackets. The
// words are escaped here, so they go in raw; passing a string that has been through str() would
// escape it twice.
Text withWords(const Text& reason, std::string_view words) {
  return {reason.english + ": " + str(words), reason.japanese + ": " + str(words)};
}

Text qaLogCannotOpen() { return {"cannot open the QA log", "QAログを開けません"}; }
Text qaLogCannotRead() { return {"cannot read the QA log", "QAログを読み込めません"}; }
Text qaLogCannotWrite() { return {"cannot write the QA log", "QAログに書き込めません"}; }
Text qaLogReadOnly() {
  return {"the QA log cannot be written (it or its folder is read-only)",
          "QAログに書き込めません (ファイルまたはフォルダが読み取り専用です)"};
}
Text qaLogDamaged() { return {"the QA log is damaged", "QAログが破損しています"}; }
Text qaLogTableMissing(std::string_view table) {
  return {"the QA log lacks its table " + str(table) + " (it has been altered)",
          "QAログにテーブル " + str(table) + " がありません (変更されています)"};
}
Text notAQaLog() {
  return {"not a QA log of snrmap (another program's database)",
          "snrmap のQAログではありません (別のプログラムのデータベースです)"};
}
Text newerQaLog(std::int64_t version, int known) {
  const std::string found = std::to_string(version);
  const std::string knows = std::to_string(known);
  return {"written by a newer snrmap (schema version " + found + ", this one knows up to " + knows + ")",
          "新しい snrmap が書いたQAログです (スキーマ版 " + found + "、このプログラムは " + knows + " まで)"};
}
// Adds to a logging error the fact that the measurement itself is not lost, and where its results
// are. The reason comes first, so the addition in brackets has to make sense after any of the QA
// log texts above.
Text notLogged(const Text& reason, std::string_view outDir) {
  return {reason.english + " (the results are in " + str(outDir) + ", but not logged)",
          reason.japanese + " (結果は " + str(outDir) + " にありますが、ログには記録されていません)"};
}
// The folder is the first argument and the start time the second, though the sentences name the
// time first. Both are string views, so a swap compiles. This text is for a run whose results were
// found in place; pendingRunDropped() is for one that was stopped before that.
Text pendingRunLogged(std::string_view outDir, std::string_view startedAt) {
  return {"the run of " + str(startedAt) + " into " + str(outDir) +
              ", whose logging was interrupted after its results were in place, is logged now",
          str(startedAt) + " の " + str(outDir) +
              " への実行は結果の保存後にログ記録が中断されていました。今ログに記録しました"};
}
Text pendingRunDropped(std::string_view outDir, std::string_view startedAt) {
  return {"the run of " + str(startedAt) + " into " + str(outDir) +
              " was interrupted before its results were in place; it is taken out of the log",
          str(startedAt) + " の " + str(outDir) + " への実行は結果の保存前に中断されていました。ログから除きました"};
}
Text noRunsLogged() { return {"no runs logged", "記録された測定がありません"}; }
Text noRunsLoggedWithCoil(std::string_view coil) {
  return {"no runs logged with coil '" + str(coil) + "'", "コイル '" + str(coil) + "' の測定は記録されていません"};
}

// Picks the half to show. Any value other than Japanese gives the English. It returns a copy
// rather than a reference, so it may be called on a Text that is formed in the same expression and
// gone at the end of it.
std::string in(const Text& text, Language language) {
  return language == Language::Japanese ? text.japanese : text.english;
}
// For joining names into a list: an ideographic comma in Japanese, which has no space after it,
// and a comma with a space in English. The joined string fits one language only, so it has to be
// made once for each.
Text listSeparator() { return {", ", "、"}; }

// The five texts fill MethodTexts by position, so their order has to match the struct and that of
// differenceTexts(). The fourth is a noun phrase meant to stand inside a sentence. The last is
// finished HTML with its own paragraph tags and a line break, so it must reach the page unescaped,
// while the ones before it are plain text.
MethodTexts consecutiveTexts() {
  return {
      {"Consecutive-acquisition SNR", "連続撮像法 SNR"},
      {"consecutive method", "連続撮像法"},
      {"consecutive acquisitions: per pixel, the mean over the series over its standard deviation",
       "連続撮像: ピクセルごとに、シリーズの平均値をその標準偏差で割った値"},
      {"the mean of the SNR map over the ROI", "ROI 内の SNR マップの平均値"},
      {"<p class=\"note\">Both figures are taken from the <b>per-pixel SNR map</b>: each pixel's SNR is the mean "
       "over the repeated acquisitions divided by their standard deviation. With few repetitions that deviation "
       "is a scattered estimate and its inverse is skewed, so the per-pixel SNR has a long upper tail: the "
       "<b>mean</b> over the ROI lies above the <b>median</b>, and the median is the steadier figure to follow "
       "over time.</p>\n",
       "<p class=\"note\">どちらの指標も<b>ピクセルごとの SNR マップ</b>から求めます。各ピクセルの SNR は、繰り返し"
       "撮像の平均値をその標準偏差で割った値です。繰り返し回数が少ないと標準偏差の推定がばらつき、その逆数は偏るため、"
       "ピクセルごとの SNR は上側に長い裾を引きます。そのため ROI 内の<b>平均値</b>は<b>中央値</b>より大きくなり、"
       "経時的に追うには中央値のほうが安定した指標です。</p>\n"},
  };
}

// Same order of texts as consecutiveTexts(). The factor √2 is there because the difference of two
// images with equal, independent noise has √2 times the SD of one: noise of 10 gives a difference
// with an SD of about 14.1, and 14.1 / √2 is 10 again, so a mean of 500 is an SNR of 50. The
// window of 7 × 7 and its 49 pixels appear in both languages and have to change together with the
// calculation.
MethodTexts differenceTexts() {
  return {
      {"Difference-method SNR", "差分マップ法 SNR"},
      {"difference method", "差分マップ法"},
      {"difference of two acquisitions: per pixel, the mean of image 1 over the 7 × 7 window around it over the "
       "standard deviation of the difference image in that window divided by √2",
       "2 回の撮像の差分: ピクセルごとに、周囲 7 × 7 の窓内の画像 1 の平均値を、同じ窓内の差分画像の標準偏差を √2 で"
       "割った値で割ったもの"},
      {"the NEMA two-image SNR", "NEMA 2 画像法の SNR"},
      {"<p class=\"note\">The <b>NEMA two-image figure</b> is one number for the whole ROI: the mean of image 1 "
       "over the ROI divided by the standard deviation of the difference image over the ROI, over √2 (NEMA MS "
       "1). The <b>map-based median</b> is the median over the ROI of the per-pixel SNR map, in which each "
       "pixel's noise is estimated from the 7 × 7 window around it. They differ because the NEMA figure pools the "
       "noise of the whole ROI, so noise that varies across the ROI (parallel imaging, coil sensitivity) and "
       "anything the two acquisitions do not share (motion, drift) raise its SD, while the median of the map "
       "takes each pixel's own noise and ignores a few outlying pixels; and because 49 pixels give a scattered "
       "noise estimate, which pulls the per-pixel SNR slightly upwards. On a uniform phantom with uniform noise "
       "the two agree within a few per cent; a larger gap points to uneven noise or a change between the two "
       "acquisitions.</p>\n",
       "<p class=\"note\"><b>NEMA 2 画像法の指標</b>は ROI 全体で 1 つの値です: ROI 内の画像 1 の平均値を、ROI 内の"
       "差分画像の標準偏差を √2 で割った値で割ったもの (NEMA MS 1)。<b>マップの中央値</b>は、各ピクセルの雑音を周囲"
       " 7 × 7 の窓から推定したピクセルごとの SNR マップの、ROI 内の中央値です。NEMA の指標は ROI 全体の雑音をまとめて"
       "扱うため、ROI 内で変わる雑音 (パラレルイメージング、コイル感度) や 2 回の撮像で共通でないもの (動き、ドリフト) "
       "が標準偏差を大きくします。一方マップの中央値は各ピクセル自身の雑音を使い、少数の外れたピクセルを無視します。ま"
       "た"
       " 49 ピクセルからの雑音推定はばらつくため、ピクセルごとの SNR をわずかに押し上げます。雑音が一様な均一ファントム"
       "では両者は数パーセント以内で一致し、それ以上の差は雑音の不均一か 2 回の撮像の間の変化を示します。</p>\n"},
  };
}

// Short names for the known figure keys. A key that is not in the table gives nullopt rather than
// a guess, which leaves the caller free to use another wording or the key itself.
// figureDescribed() holds the same ten keys, so a new figure needs a row in both tables.
std::optional<Text> figureNamed(std::string_view key) {
  // Built once, at the first call, and kept; the language makes that first building happen once
  // even when threads meet here. The keys may be views because they look at string literals, which
  // last as long as the program.
  static const std::pair<std::string_view, Text> kNames[] = {
      {"nema_snr", {"SNR (NEMA two-image)", "SNR（NEMA 2 画像法）"}},
      {"snr_mean", {"mean of the SNR map", "SNR マップの平均値"}},
      {"snr_median", {"median of the SNR map", "SNR マップの中央値"}},
      {"normalised_snr", {"normalised SNR", "正規化 SNR"}},
      {"g_mean", {"mean g", "g の平均値"}},
      {"g_median", {"median g", "g の中央値"}},
      {"g_max", {"maximum g", "g の最大値"}},
      {"inv_g_mean", {"mean 1/g", "1/g の平均値"}},
      {"inv_g_median", {"median 1/g", "1/g の中央値"}},
      {"inv_g_max", {"maximum 1/g", "1/g の最大値"}},
  };
  for (const auto& [name, text] : kNames) {
    // Keys are compared exactly, including their case. The match is returned as a copy, so
    // changing the result does not touch the table.
    if (name == key) return text;
  }
  return std::nullopt;
}
Text mapMean(std::string_view map) { return {"mean of " + str(map), str(map) + " の平均値"}; }
Text mapMedian(std::string_view map) { return {"median of " + str(map), str(map) + " の中央値"}; }
// Takes any figure's name and extends it, so it works on names from figureNamed() as well as from
// mapMean(): figureCorrected(mapMean("snr")) gives "mean of snr, bias removed". The two functions
// for the interval below are used in the same way.
Text figureCorrected(const Text& figure) {
  return {figure.english + ", bias removed", figure.japanese + "（バイアス補正）"};
}
Text figureIntervalLow(const Text& figure) {
  return {figure.english + ", 95 % interval, lower bound", figure.japanese + "（95 % 区間の下限）"};
}
Text figureIntervalHigh(const Text& figure) {
  return {figure.english + ", 95 % interval, upper bound", figure.japanese + "（95 % 区間の上限）"};
}
Text noUnit() { return {"no unit", "単位なし"}; }

// Translates the names that the program itself gives to ROIs. A name typed by the user that
// happens to match, such as "centre", is translated too. "overall" stands for the mean over the
// ROIs and not for a ROI, which is why roiBadName() tells users that they cannot take it.
Text roiNamed(std::string_view name) {
  static const std::pair<std::string_view, Text> kNames[] = {
      {"centre", {"centre", "中心"}},
      {"upper-left", {"upper-left", "左上"}},
      {"upper-right", {"upper-right", "右上"}},
      {"lower-left", {"lower-left", "左下"}},
      {"lower-right", {"lower-right", "右下"}},
      {"overall", {"overall", "全体"}},
      {"roi", {"ROI", "ROI"}},
      {"", {"ROI", "ROI"}},
  };
  for (const auto& [known, text] : kNames) {
    if (known == name) return text;
  }
  // A name that is not in the table is the user's own and is shown as typed, escaped, in both
  // languages.
  return alike(str(name));
}
// The arguments are first and last row, then first and last column, whereas roiOutside() takes
// first row, first column, last row, last column, as --roi does. roiPlace(10, 29, 40, 59) gives
// "rows 10–29, columns 40–59"; the four ints in the other order would compile and name another
// place.
Text roiPlace(int firstRow, int lastRow, int firstColumn, int lastColumn) {
  const std::string rows = std::to_string(firstRow) + "–" + std::to_string(lastRow);
  const std::string columns = std::to_string(firstColumn) + "–" + std::to_string(lastColumn);
  return {"rows " + rows + ", columns " + columns, "行 " + rows + "、列 " + columns};
}
Text withPi() { return {"with PI", "PIあり"}; }
Text withoutPi() { return {"without PI", "PIなし"}; }
Text allSlices() { return {"all slices", "全スライス"}; }
Text sliceNumbered(int number) { return {"slice " + std::to_string(number), "スライス " + std::to_string(number)}; }
Text coilNamed(std::string_view coil) {
  // A header without a coil name still needs something to show, as testNotOk() puts this text in
  // the middle of a line, where an empty name would leave a gap.
  if (coil.empty()) return {"no coil in the header", "コイル名なし"};
  return {"coil " + str(coil), "コイル " + str(coil)};
}
Text seriesNamed(std::string_view series) { return {"series " + str(series), "シリーズ " + str(series)}; }
// Builds a name from whichever of the four header fields are filled. "Maker", "Model", "123" and
// "A" give "Maker Model SN 123, station A"; a serial number and nothing else gives "SN 123".
Text scannerNamed(std::string_view manufacturer, std::string_view model, std::string_view serialNumber,
                  std::string_view station) {
  std::string name = str(manufacturer);
  // The separator depends on whether something stands before it, so a missing manufacturer does
  // not leave a space at the start. The right side is worked out in full before it is appended, so
  // the test sees the name as it was.
  if (!model.empty()) name += (name.empty() ? "" : " ") + str(model);
  if (!serialNumber.empty()) name += (name.empty() ? "SN " : " SN ") + str(serialNumber);
  // Up to here the name is the same in both languages, so it is built once and split now, because
  // the word for the station differs.
  Text text{name, name};
  // The tests below look at name, not at the growing text, so both halves decide alike whether a
  // comma is needed before the station.
  if (!station.empty()) {
    text.english += (name.empty() ? "station " : ", station ") + str(station);
    text.japanese += (name.empty() ? "ステーション " : "、ステーション ") + str(station);
  }
  // Empty only if none of the four fields was filled. The two halves are filled together, so
  // testing the English is enough.
  if (text.english.empty()) return {"scanner not in the header", "装置名なし"};
  return text;
}

Text statusOk() { return alike("OK"); }
Text statusTolerance() { return {"Tolerance", "許容レベル超過"}; }
Text statusAction() { return {"Action", "処置レベル超過"}; }
Text statusNoReference() { return {"No reference yet", "基準値未確定"}; }
// The English counts "3 of 5 runs", the Japanese puts the needed number first, "5 回中 3 回". needed
// is the number of runs that the reference is formed from, and runs those there are so far.
Text statusForming(std::size_t runs, std::size_t needed) {
  return {"No reference yet (" + number(runs) + " of " + number(needed) + " runs)",
          "基準値未確定（" + number(needed) + " 回中 " + number(runs) + " 回）"};
}

// One line for one test. The figures come as finished text, and deviation has to bring its own
// sign and unit: value "42.0", reference "50.0" and deviation "-16.0 %" end in "42.0, reference
// 50.0 (-16.0 %): " and the status. The coil goes in as its bare name, because coilNamed() adds
// the word for it or says that there is none.
Text testNotOk(std::string_view scanner, std::string_view coil, std::string_view figure, std::string_view value,
               std::string_view reference, std::string_view deviation, const Text& status) {
  const Text coilText = coilNamed(coil);
  return {str(scanner) + ", " + coilText.english + ": " + str(figure) + " " + str(value) + ", reference " +
              str(reference) + " (" + str(deviation) + "): " + status.english,
          str(scanner) + "、" + coilText.japanese + ": " + str(figure) + " " + str(value) + "、基準値 " +
              str(reference) + "（" + str(deviation) + "）: " + status.japanese};
}

Text trendTitle() { return {"QA trend", "QA トレンド"}; }
Text madeAt(std::string_view time) { return {"made " + str(time), "作成 " + str(time)}; }
Text scannerFilter(std::string_view scanner) { return {"scanner " + str(scanner), "装置 " + str(scanner)}; }
Text sinceFilter(std::string_view date) { return {"runs since " + str(date), str(date) + " 以降の測定"}; }
Text referenceRule(std::size_t runs) {
  return {"reference: the median of each test's first " + number(runs) + (runs == 1 ? " run" : " runs"),
          "基準値: 各試験の最初の " + number(runs) + " 回の中央値"};
}
Text defaultLevels(std::string_view tolerancePercent, std::string_view actionPercent) {
  return {"levels: tolerance " + str(tolerancePercent) + " %, action " + str(actionPercent) + " %",
          "レベル: 許容 " + str(tolerancePercent) + " %、処置 " + str(actionPercent) + " %"};
}
Text testsFrom(std::string_view path) { return {"tests: " + str(path), "試験: " + str(path)}; }
Text noTestInLog() {
  return {"No tested figure is in the log: give tests with --tests, or chart figures with --figure.",
          "試験対象の指標がログにありません: --tests で試験を指定するか、--figure で指標をグラフにしてください。"};
}
Text allTestsOk(std::size_t tests) {
  return {tests == 1 ? std::string("The test is OK at its newest run.")
                     : "All " + number(tests) + " tests are OK at their newest run.",
          number(tests) + " 件の試験はすべて最新の測定で OK です。"};
}
// Lists how many tests are in each state, the most serious first, and leaves out states without a
// test. One test beyond the action level and 3 that are OK, of 4, give "4 tests at their newest
// run: 1 beyond the action level, 3 OK". At least one of the counts has to be above 0 for the
// sentence to have an end. The total is taken as given and not added up here.
Text testCounts(std::size_t action, std::size_t tolerance, std::size_t ok, std::size_t forming, std::size_t tests) {
  std::string english;
  std::string japanese;
  // Appends to both languages at once, so their entries stay in the same order. The separator goes
  // in front of an entry and depends on what is there already, so it comes out right whichever
  // states are skipped. The English puts the number before the words, the Japanese after them.
  const auto add = [&](std::size_t count, const std::string& en, const std::string& ja) {
    if (count == 0) return;
    english += (english.empty() ? "" : ", ") + number(count) + " " + en;
    japanese += (japanese.empty() ? "" : "、") + ja + " " + number(count) + " 件";
  };
  add(action, "beyond the action level", "処置レベル超過");
  add(tolerance, "beyond the tolerance level", "許容レベル超過");
  add(ok, "OK", "OK");
  add(forming, "without a reference yet", "基準値未確定");
  return {number(tests) + (tests == 1 ? " test" : " tests") + " at their newest run: " + english,
          "全 " + number(tests) + " 件の試験の最新の測定: " + japanese};
}
Text newestInLog(std::string_view when, std::int64_t run) {
  return {"The newest run in the log: " + str(when) + ", run " + std::to_string(run) + ".",
          "ログの最新の測定: " + str(when) + "（測定番号 " + std::to_string(run) + "）。"};
}
Text contents() { return {"Contents", "目次"}; }
Text chartsOfTests() { return {"Charts of the tested figures", "試験項目のグラフ"}; }
Text chartsOnRequest() { return {"Figures on request (--figure)", "指定した指標のグラフ（--figure）"}; }
// For a figure that equals another one already drawn. The one kept is charted, and key is the one
// left out; they are both names, so a swap would tell the reader to look at the wrong chart.
Text chartRepeats(std::string_view key, std::string_view charted) {
  return {
      str(key) + " holds the same values as " + str(charted) + ": charted and judged once, as " + str(charted) + ".",
      str(key) + " は " + str(charted) + " と同じ値です: " + str(charted) + " として一度だけグラフにし、判定します。"};
}
Text figureNotLogged(std::string_view key) {
  return {"The log holds no figure " + str(key) + ".", "ログに指標 " + str(key) + " はありません。"};
}
Text overallIsMean() {
  return {"ROI overall: the mean of the figure over the ROIs of the run.", "ROI「全体」: 測定の各 ROI の指標の平均。"};
}
Text otherFigures() {
  return {"The other figures of trend.csv, each charted on request with --figure KEY:",
          "trend.csv にあるその他の指標（それぞれ --figure KEY でグラフにできます）:"};
}
Text columnFigure() { return {"Figure", "指標"}; }
Text columnRoi() { return alike("ROI"); }
Text columnSeries() { return {"Series", "シリーズ"}; }
Text columnLatest() { return {"Latest", "最新値"}; }
// The heading speaks of the acquisition, not of the time the measurement was run; acquiredAt() and
// measuredAt() keep the same two times apart in the report.
Text columnMeasured() { return {"Acquired", "撮像日"}; }
Text columnReference() { return {"Reference", "基準値"}; }
Text columnDeviation() { return {"Deviation", "偏差"}; }
Text columnLevels() { return {"Tolerance / action", "許容 / 処置"}; }
Text columnStatus() { return {"Status", "判定"}; }
Text columnTrend() { return {"Trend", "推移"}; }
Text columnRun() { return {"Run", "測定番号"}; }
Text columnValue() { return {"Value", "値"}; }
Text columnResults() { return {"Results", "結果フォルダ"}; }
Text acquisitionDate() { return {"acquisition date", "撮像日"}; }
Text legendWithinTolerance() { return {"within tolerance", "許容範囲内"}; }
// The Japanese words for the two levels are the same as in statusTolerance(), statusAction() and
// testCounts(). They have to change together, or the legend and the table would name one state in
// two ways.
Text legendToleranceLevel() { return {"beyond the tolerance level", "許容レベル超過"}; }
Text legendActionLevel() { return {"beyond the action level", "処置レベル超過"}; }
Text legendReference() { return {"reference", "基準値"}; }
Text legendReferenceRuns() { return {"runs forming the reference", "基準値を決める測定"}; }
Text legendInterval() { return {"95 % interval", "95 % 区間"}; }
// States the rule for figures where lower is worse. "More than" is strict: with a reference of
// 100, a tolerance of 10 and an action level of 20, the text puts 90 within tolerance, 89 beyond
// the tolerance level and 79 beyond the action level, while 115 is not judged. The comparison that
// judges has to treat the limits in the same way.
Text judgedBelow(std::string_view tolerancePercent, std::string_view actionPercent) {
  return {"Judged on a fall: more than " + str(tolerancePercent) +
              " % below the reference is beyond the tolerance level, more than " + str(actionPercent) +
              " % beyond the action level; a rise is not judged.",
          "低下で判定: 基準値より " + str(tolerancePercent) + " % を超えて低いと許容レベル超過、" + str(actionPercent) +
              " % を超えて低いと処置レベル超過。上昇は判定しません。"};
}
// The mirror of judgedBelow(), for figures where higher is worse, such as g. With a reference of
// 1.50 and a tolerance of 10 %, values above 1.65 are beyond the tolerance level, and a fall to
// 1.20 is not judged.
Text judgedAbove(std::string_view tolerancePercent, std::string_view actionPercent) {
  return {"Judged on a rise (more noise amplified by the reconstruction): more than " + str(tolerancePercent) +
              " % above the reference is beyond the tolerance level, more than " + str(actionPercent) +
              " % beyond the action level; a fall is not judged.",
          "上昇で判定 (再構成で増幅される雑音が増える): 基準値より " + str(tolerancePercent) +
              " % を超えて高いと許容レベル超過、" + str(actionPercent) +
              " % を超えて高いと処置レベル超過。低下は判定しません。"};
}
// For figures where a change either way matters: the size of the deviation counts and its sign
// does not, so with a reference of 100 and a tolerance of 10 both 89 and 111 are beyond the
// tolerance level.
Text judgedEither(std::string_view tolerancePercent, std::string_view actionPercent) {
  return {"Judged both ways: more than " + str(tolerancePercent) +
              " % from the reference is beyond the tolerance level, more than " + str(actionPercent) +
              " % beyond the action level.",
          "両方向で判定: 基準値から " + str(tolerancePercent) + " % を超えて離れると許容レベル超過、" +
              str(actionPercent) + " % を超えると処置レベル超過。"};
}
Text referenceForming(std::size_t runs, std::size_t needed) {
  return {number(runs) + " of the " + number(needed) + " runs the reference needs: not judged yet.",
          "基準値に必要な " + number(needed) + " 回のうち " + number(runs) + " 回: まだ判定しません。"};
}
// For a reference that was set by hand in a file, which where names. referenceMedian() below is
// for one formed from the log, and so gives the number of runs and their dates instead.
Text referenceFixed(std::string_view value, std::string_view where) {
  return {"Reference " + str(value) + ", fixed in " + str(where) + ".",
          "基準値 " + str(value) + "（" + str(where) + " で固定）。"};
}
// The median keeps one odd run among the first from moving the reference much: 48, 50, 51, 52 and
// 90 give 51, where their mean would be 58.2. from and to are the dates of the runs it was formed
// from, finished as text.
Text referenceMedian(std::string_view value, std::size_t runs, std::string_view from, std::string_view to) {
  return {"Reference " + str(value) + ": the median of the first " + number(runs) + (runs == 1 ? " run" : " runs") +
              " (" + str(from) + " to " + str(to) + ").",
          "基準値 " + str(value) + ": 最初の " + number(runs) + " 回（" + str(from) + "〜" + str(to) + "）の中央値。"};
}
Text notTestedReference(std::string_view value, std::size_t runs) {
  return {"Not tested; the dashed line is the median of the first " + number(runs) +
              (runs == 1 ? " run, " : " runs, ") + str(value) + ".",
          "試験対象外。破線は最初の " + number(runs) + " 回の中央値 " + str(value) + "。"};
}
Text intervalBand() {
  return {"The band around the line is each run's 95 % interval of the figure.",
          "線の周りの帯は、各測定の指標の 95 % 区間です。"};
}

// Adds the g-factor to the title of the method if the report covers it: "Difference-method SNR"
// becomes "Difference-method SNR and g-factor". The title is one of the MethodTexts above.
Text reportTitle(const Text& methodTitle, bool gFactor) {
  return {methodTitle.english + (gFactor ? " and g-factor" : ""),
          methodTitle.japanese + (gFactor ? "・g ファクター" : "")};
}
Text acquiredAt(std::string_view when) { return {"acquired " + str(when), "撮像 " + str(when)}; }
Text measuredAt(std::string_view when) { return {"measured " + str(when), "測定 " + str(when)}; }
Text notInHeader() { return {"not in the header", "ヘッダにありません"}; }
Text sectionMeasured() { return {"What was measured", "測定内容"}; }
Text sectionAcquisition() { return {"Acquisition parameters", "撮像パラメータ"}; }
Text sectionWarnings() { return {"Warnings", "警告"}; }
Text sectionFigures() { return {"ROI figures", "ROI の指標"}; }
Text sectionMaps() { return {"Maps", "マップ"}; }
Text sectionTests() { return {"QA tests", "QA 試験"}; }
Text rowMethod() { return {"Method", "方法"}; }
Text rowInputs() { return {"Inputs", "入力"}; }
Text rowInputsWithoutPi() { return {"Inputs without PI", "入力（PIなし）"}; }
Text rowInputsWithPi() { return {"Inputs with PI", "入力（PIあり）"}; }
Text rowReductionFactor() { return {"Reduction factor R", "reduction factor R（reduction rate）"}; }
Text rowRoi() { return alike("ROI"); }
Text rowRois() { return alike("ROI"); }
Text rowMatrix() { return {"Matrix", "マトリクス"}; }
Text rowScanner() { return {"Scanner", "装置"}; }
Text rowCoil() { return {"Coil", "コイル"}; }
Text rowSequence() { return {"Sequence", "シーケンス"}; }
Text rowSeries() { return {"Series", "シリーズ"}; }
Text rowAcquired() { return {"Acquired", "撮像日時"}; }
Text rowMeasuredBy() { return {"Measured by", "測定"}; }
Text rowOutputFolder() { return {"Output folder", "出力フォルダ"}; }
// Marks a heading as belonging to the measurement with or without PI. The Japanese uses full-width
// brackets, which bring their own spacing, so it has no space before them, while the English needs
// one.
Text ofHalf(const Text& heading, bool pi) {
  return {heading.english + (pi ? " (with PI)" : " (without PI)"),
          heading.japanese + (pi ? "（PIあり）" : "（PIなし）")};
}
// pixels is the count in one slice if eachSlice is set, not the total: 400 reads "400 pixels in
// each slice", whatever the number of slices.
Text roiPixels(std::int64_t pixels, bool eachSlice) {
  const std::string count = std::to_string(pixels);
  return {count + " pixels" + (eachSlice ? " in each slice" : ""),
          (eachSlice ? "各スライス " : "") + count + " ピクセル"};
}
Text matrixShape(int columns, int rows, int slices) {
  const std::string shape = std::to_string(columns) + " × " + std::to_string(rows);
  return {shape + " pixels, " + (slices == 1 ? std::string("1 slice") : std::to_string(slices) + " slices"),
          shape + " ピクセル、" + std::to_string(slices) + " スライス"};
}
// The width of a pixel comes first, then its height. DICOM's Pixel Spacing lists them the other
// way round, the distance between rows first, so its two values have to be swapped on the way
// here.
Text pixelSpacing(std::string_view across, std::string_view down) {
  return {"pixels " + str(across) + " × " + str(down) + " mm", "ピクセル " + str(across) + " × " + str(down) + " mm"};
}
Text sliceSpacing(std::string_view apart) {
  return {"slices " + str(apart) + " mm apart", "スライス間隔 " + str(apart) + " mm"};
}
Text protocolNamed(std::string_view protocol) { return {"protocol " + str(protocol), "プロトコル " + str(protocol)}; }
// Shows whichever of the two is there, and both as "T1 (number 5)". The caller has to have at
// least one of them; otherwise the text would be the word for the number with nothing after it.
Text seriesNumbered(std::string_view description, std::string_view number) {
  if (description.empty()) return {"number " + str(number), "番号 " + str(number)};
  if (number.empty()) return alike(str(description));
  return {str(description) + " (number " + str(number) + ")", str(description) + "（番号 " + str(number) + "）"};
}
Text measuredBy(std::string_view version, std::string_view startedAt) {
  return {"snrmap " + str(version) + ", run started " + str(startedAt),
          "snrmap " + str(version) + "、実行開始 " + str(startedAt)};
}
// Explains in words how the ROIs were placed. The distances, sizes and the threshold are written
// out here and not taken from the code that places the ROIs, so a change there has to be repeated
// in both languages. The figures hold for a matrix of 256: at 512 × 512 they scale to centres ±80
// pixels away and ROIs of 40 × 40.
Text roisPlaced(std::string_view objectMap) {
  return {"Placed on the phantom as found in " + str(objectMap) +
              " (without PI): the cells above Otsu's threshold, their largest 4-connected region with its holes "
              "filled, in every slice; about the centroid of what is object in every slice, a centre ROI and four "
              "whose centres lie ±40 pixels away diagonally in rows and columns, each 20 × 20 pixels at a 256 "
              "matrix (sides and distances scaled with the rows and columns of the matrix); the same ROIs in every "
              "slice and in both halves.",
          str(objectMap) +
              "（PIなし）で見つけたファントムに配置: 全スライスで大津のしきい値を超えるセル、その最大の 4 連結領域"
              "（穴は埋める）。全スライスで物体である部分の重心の周りに中心の ROI と、中心が行と列に斜めに ±40 ピクセル"
              "離れた 4 つの ROI を置き、それぞれ 256 マトリクスで 20 × 20 ピクセル（辺と距離はマトリクスの行数と"
              "列数に比例）。全スライス、両方の半分で同じ ROI。"};
}
Text columnParameter() { return {"Parameter", "パラメータ"}; }
Text flipAngle() { return {"Flip angle", "フリップ角"}; }
Text pixelBandwidth() { return {"Pixel bandwidth", "ピクセルバンド幅"}; }
// The label tells which sample count the bandwidth was worked out with. 200 Hz per pixel and 256
// frequency-encoding samples give 51.2 kHz; without an acquisition matrix in the header the
// columns of the image stand in, and an interpolated image of 512 columns would give twice that.
Text receiveBandwidth(bool fromAcquisitionMatrix) {
  return fromAcquisitionMatrix
             ? Text{"Receive bandwidth (pixel bandwidth × frequency-encoding samples)",
                    "受信バンド幅（ピクセルバンド幅 × 周波数エンコードのサンプル数）"}
             : Text{"Receive bandwidth (pixel bandwidth × image columns; the header gives no acquisition matrix)",
                    "受信バンド幅（ピクセルバンド幅 × 画像の列数。ヘッダに収集マトリクスがありません）"};
}
// Half of the bandwidth, and by the columns of the image: 200 Hz × 256 / 2 is 25.6 kHz. It is
// labelled apart from receiveBandwidth() because the two differ by the factor 2 and may also
// differ in the number of samples.
Text halfReceiveBandwidth() {
  return {"Half the receive bandwidth, as the normalised SNR takes it (pixel bandwidth × columns / 2)",
          "受信バンド幅の半分、正規化 SNR が使う値（ピクセルバンド幅 × 列数 / 2）"};
}
Text averages() { return {"Averages", "加算回数"}; }
Text rowsByColumns() { return {"(rows × columns)", "（行 × 列）"}; }
Text sliceThickness() { return {"Slice thickness", "スライス厚"}; }
Text acquisitionMatrix() { return {"Acquisition matrix", "収集マトリクス"}; }
Text imageMatrix() { return {"Image matrix", "画像マトリクス"}; }
Text phaseEncodingSteps() { return {"Phase-encoding steps", "位相エンコードステップ"}; }
Text phaseDirection(std::string_view direction) {
  return {", direction " + str(direction), "、方向 " + str(direction)};
}
Text parallelFactor() { return {"Parallel imaging factor", "パラレルイメージング係数"}; }
Text noWarnings() { return {"None.", "なし。"}; }
Text noFigures() { return {"No ROI figures were formed in this run.", "この実行では ROI の指標を求めていません。"}; }
Text columnSlice() { return {"Slice", "スライス"}; }
Text overallRows() {
  return {"The rows of ROI overall hold the mean over the ROIs of each figure.",
          "ROI「全体」の行は、各指標の ROI の平均です。"};
}
// The formula in numbers: a voxel of 1 × 1 × 5 mm is 0.005 ml, which gives 200; 25.6 kHz gives
// √(25.6 / 30) = 0.924; 1 average, 256 steps and a TR of 0.5 s give √128 = 11.31; so the factor is
// 200 × 0.924 / 11.31, about 16.3. The factors shown come as finished text and are not worked out
// here.
Text normalisedNote(const Text& normalises, bool gFactor, std::string_view factor, std::string_view factorPi) {
  // An empty factor means that it could not be formed, because a value is missing from the header;
  // the clause then says so in place of the number. ja does the same for the Japanese.
  const auto en = [](std::string_view f) {
    return f.empty() ? std::string("the header lacks some of them") : "the factor is " + str(f);
  };
  const auto ja = [](std::string_view f) {
    return f.empty() ? std::string("ヘッダにその一部がありません") : "係数は " + str(f);
  };
  // The shared part stops without a full stop, since the clause on the factors follows below and
  // closes the sentence in either case.
  Text text{"The normalised SNR is " + normalises.english +
                " × (1 / voxel volume in ml) × √(half the receive bandwidth in kHz / 30) / √(averages × "
                "phase-encoding steps × TR in s), half the receive bandwidth being the pixel bandwidth × columns / 2, "
                "so that runs of other voxel sizes, bandwidths and timings compare. It is formed only where the "
                "header gives all of these",
            "正規化 SNR は " + normalises.japanese +
                " × (1 / ボクセル体積 ml) × √(受信バンド幅の半分 kHz / 30) / √(加算回数 × 位相エンコードステップ × "
                "TR s) で、受信バンド幅の半分はピクセルバンド幅 × 列数 / 2 です。ボクセルの大きさ、バンド幅、"
                "タイミングの異なる実行を比べられます。ヘッダがこれらをすべて与えるときだけ求めます"};
  // With a g-factor there are two halves, and each has a factor of its own, as bandwidth and
  // phase-encoding steps may differ between them; one may be known and the other missing. Without
  // a g-factor factorPi is not looked at.
  if (gFactor) {
    text.english += "; without PI " + en(factor) + ", with PI " + en(factorPi) + ".";
    text.japanese += "。PIなしでは" + ja(factor) + "、PIありでは" + ja(factorPi) + "。";
  } else {
    text.english += "; " + en(factor) + ".";
    text.japanese += "。" + ja(factor) + "。";
  }
  return text;
}
// The longer explanations for the keys that figureNamed() gives short names for, searched in the
// same way. The texts for inv_g_median and inv_g_max speak of "those cells", meaning the ones
// named under inv_g_mean, so they read correctly only when they are shown after it.
std::optional<Text> figureDescribed(std::string_view key) {
  static const std::pair<std::string_view, Text> kDescriptions[] = {
      {"nema_snr",
       {"mean of image 1 over the ROI / (SD of the difference / √2)",
        "ROI での画像 1 の平均値 / (差分画像の標準偏差 / √2)"}},
      {"snr_mean", {"the mean of the per-pixel SNR over the ROI", "ROI でのピクセルごとの SNR の平均値"}},
      {"snr_median", {"the median of the per-pixel SNR over the ROI", "ROI でのピクセルごとの SNR の中央値"}},
      {"normalised_snr",
       {"the SNR normalised for voxel volume, bandwidth, averages, phase-encoding steps and TR",
        "ボクセル体積、バンド幅、加算回数、位相エンコードステップ、TR で正規化した SNR"}},
      {"g_mean", {"the mean of the g-factor over the ROI", "ROI での g ファクターの平均値"}},
      {"g_median", {"the median of the g-factor over the ROI", "ROI での g ファクターの中央値"}},
      {"g_max", {"the largest g-factor in the ROI", "ROI での g ファクターの最大値"}},
      {"inv_g_mean",
       {"the mean of 1/g over the cells of the ROI with a g-factor", "g ファクターのある ROI のセルでの 1/g の平均値"}},
      {"inv_g_median", {"the median of 1/g over those cells", "それらのセルでの 1/g の中央値"}},
      {"inv_g_max", {"the largest 1/g of those cells", "それらのセルでの 1/g の最大値"}},
  };
  for (const auto& [name, text] : kDescriptions) {
    if (name == key) return text;
  }
  return std::nullopt;
}
Text figureCorrectedDescribed() {
  return {
      "Under a figure in grey: the figure with the bias of its estimator removed, and in brackets its 95 % "
      "interval (section \"The statistics of the figures\" of the guide).",
      "指標の下の灰色の数値: 推定量のバイアスを除いた指標と、括弧内にその 95 % 区間（ガイドの「指標の統計」）。"};
}
// The English unit is itself the key of the table, so it has to be spelt exactly as the map gives
// it; a change there without one here would leave the unit untranslated. A unit that is not in the
// table is shown as it is, escaped, in both languages.
Text mapUnit(std::string_view unit) {
  static const std::pair<std::string_view, std::string_view> kUnits[] = {
      {"pixel value (a.u.)", "画素値（任意単位）"},
      {"signal (a.u.)", "信号（任意単位）"},
      {"noise SD (a.u.)", "雑音の標準偏差（任意単位）"},
      {"g-factor", "g ファクター"}};
  for (const auto& [english, japanese] : kUnits) {
    // The table holds views to literals, so strings are made for the one row that matches and for
    // no other.
    if (english == unit) return {std::string(english), std::string(japanese)};
  }
  return alike(str(unit));
}
Text mapNoValues() { return {"The map holds no values.", "マップに値がありません。"}; }
Text columnPixels() { return {"Pixels", "ピクセル数"}; }
Text columnMean() { return {"Mean", "平均値"}; }
Text columnSd() { return {"SD", "標準偏差"}; }
Text columnMin() { return {"Min", "最小値"}; }
Text columnMedian() { return {"Median", "中央値"}; }
Text columnMax() { return {"Max", "最大値"}; }
// several changes the English alone, as the Japanese has no plural. The slices are said to be
// numbered from 1 because a reader compares them with the rows of summary.csv.
Text roisOutlined(bool several, bool slices) {
  return {
      std::string(several ? "ROIs" : "ROI") + " outlined in red" +
          (slices ? " on every slice, slices numbered from 1 as in summary.csv" : "") + ".",
      std::string("ROI は赤枠") + (slices ? "（全スライス。スライス番号は summary.csv と同じく 1 から）" : "") + "。"};
}
// Accounts for the pixels that fall off the axis of a histogram, so that the bars and these two
// counts together make up the whole ROI.
Text notShown(long below, long above) {
  return {"Not shown: " + std::to_string(below) + " pixels below and " + std::to_string(above) + " above the axis.",
          "表示外: 軸より下 " + std::to_string(below) + " ピクセル、上 " + std::to_string(above) + " ピクセル。"};
}
// Values pooled over the ROIs do not give the same median as the rows of ROI overall, which
// average the figures of the ROIs. For ROIs with 1, 2, 9 and 3, 4, 5 the medians are 2 and 4, with
// a mean of 3, while the six values together have a median of 3.5.
Text histogramPooled(std::size_t rois) {
  return {"The values of all " + number(rois) + " ROIs together; the mean and median are theirs.",
          number(rois) + " 個の ROI すべての値をまとめたもので、平均値と中央値もまとめた値のものです。"};
}
Text histogramPixels() { return {"pixels", "ピクセル数"}; }
Text histogramOfRoi() { return {"histogram of the ROI", "ROI のヒストグラム"}; }
Text colourBarOf(std::string_view unit) { return {"colour bar, " + str(unit), "カラーバー、" + str(unit)}; }
// The limits are written into the text, so they have to match the ones the map is drawn with. A
// fixed range is what lets one colour mean the same g in two reports; percentileRange() below
// describes a scale that follows the data and so does not compare in that way.
Text gFactorRange() {
  return {
      "g-factor maps always span 0.8 to 2.0, so that colours compare between runs: 1 is ideal, values below 1 "
      "are noise in the estimate.",
      "g ファクターマップは常に 0.8〜2.0 で、色を実行間で比べられます: 1 が理想、1 未満は推定の雑音です。"};
}
Text percentileRange() {
  return {
      "The colours span 0 to the 99th percentile of the ROI's values: half the colour scale is half the value, "
      "and a few outlying cells do not squeeze the rest into one colour.",
      "色は 0 から ROI の値の 99 パーセンタイルまで: 色の尺度の半分が値の半分で、少数の外れたセルが残りを 1 色に"
      "押し込めません。"};
}
// The divisor is stated because it changes the figure for small samples: for 1, 2 and 3 the SD is
// 1 with n − 1, but about 0.82 with n.
Text reportFooter(std::string_view version) {
  return {"Written by snrmap " + str(version) + ". Statistics over the ROI; SD with divisor n − 1.",
          "snrmap " + str(version) + " が作成。統計は ROI について求め、標準偏差の除数は n − 1。"};
}
Text runPasses(std::size_t tests) {
  return {
      "Pass: " + std::string(tests == 1 ? "the test is" : "all " + number(tests) + " tests are") + " OK in this run.",
      "合格: この測定の " + number(tests) + " 件の試験はすべて OK です。"};
}
// The heading follows the worst level reached: "Fail" as soon as one test is beyond the action
// level, "Check" if tests are beyond the tolerance level alone. 1 and 2 of 5 give "Fail: 1 of 5
// tests beyond the action level, 2 beyond the tolerance level."; 0 and 2 give "Check: 2 of 5 tests
// beyond the tolerance level." It is for runs where at least one of the two counts is above 0;
// runPasses() and runNotJudged() cover the others.
Text runFails(std::size_t action, std::size_t tolerance, std::size_t tests) {
  std::string english = (action > 0 ? "Fail: " : "Check: ") + number(action > 0 ? action : tolerance) + " of " +
                        number(tests) + (tests == 1 ? " test" : " tests") +
                        (action > 0 ? " beyond the action level" : " beyond the tolerance level");
  // Needed only when both counts are above 0: with no test beyond the action level, the tolerance
  // count is already the one that the sentence began with.
  if (action > 0 && tolerance > 0) english += ", " + number(tolerance) + " beyond the tolerance level";
  // The Japanese names the total first and then the counts, so it is built up from pieces of its
  // own instead of following the English.
  std::string japanese = (action > 0 ? "不合格: " : "要確認: ") + number(tests) + " 件の試験のうち";
  if (action > 0) japanese += " 処置レベル超過 " + number(action) + " 件";
  if (action > 0 && tolerance > 0) japanese += "、";
  // The space belongs after "のうち". If an action count came first, the "、" has already been added
  // and no space follows it.
  if (tolerance > 0) japanese += std::string(action > 0 ? "" : " ") + "許容レベル超過 " + number(tolerance) + " 件";
  return {english + ".", japanese + "。"};
}
Text runNotJudged(std::size_t tests) {
  return {"Not judged yet: no test of this run has a reference yet (" + number(tests) +
              (tests == 1 ? " test)." : " tests)."),
          "未判定: この測定の試験（" + number(tests) + " 件）にはまだ基準値がありません。"};
}
// The last words promise the same judgement as snrmap trend gives by default, so the number of
// runs and the levels passed here have to be the defaults of that command.
Text testsAgainst(std::string_view log, std::size_t runs, std::string_view tolerancePercent,
                  std::string_view actionPercent) {
  return {"Judged against the QA log " + str(log) + ": the reference of each test is the median of its first " +
              number(runs) + " runs, its levels tolerance " + str(tolerancePercent) + " % and action " +
              str(actionPercent) + " %, as snrmap trend judges by default.",
          "QAログ " + str(log) + " に対して判定: 各試験の基準値は最初の " + number(runs) +
              " 回の中央値、レベルは許容 " + str(tolerancePercent) + " %、処置 " + str(actionPercent) +
              " % で、snrmap trend の既定と同じです。"};
}

Text testNeedsFigure() { return {"no figure: the column figure is empty", "指標がありません: figure 列が空です"}; }
// The column's name comes first, so the reader finds the cell to change. The value is put in
// quotes, here and in the messages below, so that an empty cell or one with spaces can still be
// seen.
Text testPercentRefused(std::string_view column, std::string_view value) {
  return {str(column) + ": '" + str(value) + "' is not a number of per cent above 0 and below 100",
          str(column) + ": '" + str(value) + "' は 0 より大きく 100 未満のパーセント値ではありません"};
}
Text testReferenceRefused(std::string_view value) {
  return {"reference: '" + str(value) + "' is not a number above 0",
          "reference: '" + str(value) + "' は 0 より大きい数値ではありません"};
}
Text testPiRefused(std::string_view value) {
  return {"pi: '" + str(value) + "' is neither 0 nor 1", "pi: '" + str(value) + "' は 0 でも 1 でもありません"};
}
Text testSliceRefused(std::string_view value) {
  return {"slice: '" + str(value) + "' is neither a slice number from 1 nor 'all'",
          "slice: '" + str(value) + "' は 1 から数えたスライス番号でも 'all' でもありません"};
}
Text testDirectionRefused(std::string_view value) {
  return {"direction: '" + str(value) + "' is none of below, above and either",
          "direction: '" + str(value) + "' は below、above、either のいずれでもありません"};
}
// The action level is the first argument, the tolerance level the second. An action level below
// the tolerance level would leave no range in which a test is beyond the tolerance level alone.
Text actionBelowTolerance(std::string_view actionPercent, std::string_view tolerancePercent) {
  return {
      "the action level " + str(actionPercent) + " % lies below the tolerance level " + str(tolerancePercent) + " %",
      "処置レベル " + str(actionPercent) + " % が許容レベル " + str(tolerancePercent) + " % より小さくなっています"};
}
Text noTests() { return {"holds no tests", "試験が 1 つもありません"}; }

Text sampleDataNotInstalled() {
  return {"holds no sample data: they come with the Debian package snr-measure-data",
          "サンプルデータがありません: Debian パッケージ snr-measure-data に含まれます"};
}
Text programNotFound() {
  return {"cannot tell where this program lies, to find its sample data",
          "サンプルデータを探すためのプログラムの場所がわかりません"};
}
Text noSampleData() { return {"holds no sample data", "サンプルデータがありません"}; }

Text cannotBeRead() { return {"cannot be read", "読み込めません"}; }
Text csvReaderUnavailable() { return {"cannot set up the CSV reader", "CSV の読み込みを準備できません"}; }

Text pngNotEncoded(std::string_view libraryReason) {
  return {"cannot encode a PNG picture: " + str(libraryReason), "PNG 画像を作成できません: " + str(libraryReason)};
}
Text niftiNotCompressed() { return {"cannot compress a NIfTI file", "NIfTI ファイルを圧縮できません"}; }
Text niftiHeaderNotFormed() { return {"cannot form the NIfTI header", "NIfTI ヘッダを作成できません"}; }
Text niftiHeaderMismatch() {
  return {"the NIfTI header does not describe the values", "NIfTI ヘッダが値と一致しません"};
}
Text dicomNotFormed(const std::string& detail) {
  return {"cannot form the DICOM file (" + detail + ")", "DICOM ファイルを作成できません (" + detail + ")"};
}
Text badUidRoot(const std::string& root, std::size_t most) {
  return {"the UID root \"" + root + "\" is not digits and dots (components without leading zeros), at most " +
              std::to_string(most) + " characters",
          "UID ルート \"" + root + "\" は数字とドットのみ (各要素の先頭に 0 なし)、最大 " + std::to_string(most) +
              " 文字でなければなりません"};
}
Text mapDoesNotFill(std::string_view mapName) {
  return {"the values of map " + str(mapName) + " do not fill its geometry",
          "マップ " + str(mapName) + " の値が幾何情報を満たしません"};
}

// Input files beyond the reader's limits, values that are no numbers, and
// memory running out while a file is read.
Text beyondLimits() { return {"is beyond what the reader takes on", "は読み込める範囲を超えています"}; }
Text notFiniteValues() {
  return {"holds values that are not finite numbers", "には有限でない値 (NaN または無限大) があります"};
}
Text outOfMemoryReading() { return {"cannot be read: out of memory", "を読み込むメモリが足りません"}; }
// The shift by 10 divides by 1024 and drops the rest, so 262144 bytes read as 256 KiB and 1500
// bytes as 1 KiB.
Text nestedTooDeep(std::size_t stackBytes) {
  return {"sequences nested deeper than " + number(stackBytes >> 10) + " KiB of stack can read",
          "シーケンスの入れ子が深すぎます (スタック " + number(stackBytes >> 10) + " KiB 超)"};
}
Text moreSamplesThan(std::size_t samples, std::size_t most) {
  return {number(samples) + " samples, more than " + number(most),
          number(samples) + " 画素 (上限 " + number(most) + ")"};
}
Text moreFramesThan(std::size_t frames, std::size_t most) {
  return {number(frames) + " frames, more than " + number(most),
          number(frames) + " フレーム (上限 " + number(most) + ")"};
}
Text framesAgainstData(std::size_t frames, std::size_t fragments) {
  return {number(frames) + " frames, " + number(fragments) + " fragment(s) of compressed data",
          number(frames) + " フレームに圧縮データの断片が " + number(fragments) + " 個"};
}
// Shows the compressed size beside the decoded one, because it is the ratio that tells a damaged
// or odd file from one that is simply large. All three numbers are in bytes, the last being the
// limit.
Text expandsBeyond(std::size_t compressedBytes, std::size_t decodedBytes, std::size_t most) {
  return {
      number(compressedBytes) + " compressed bytes expand to " + number(decodedBytes) + ", more than " + number(most),
      "圧縮 " + number(compressedBytes) + " バイトが " + number(decodedBytes) + " バイトに展開 (上限 " + number(most) +
          ")"};
}
Text headerBeyond(std::size_t most) {
  return {"a header of more than " + number(most) + " bytes", "ヘッダが " + number(most) + " バイトを超えます"};
}
// The size found in the compressed data comes first, the one from the header second, each as
// columns x rows. The types differ, std::size_t and int, hence the two ways of writing the
// numbers.
Text codeStreamSize(std::size_t columns, std::size_t rows, int headerColumns, int headerRows) {
  const std::string figures = number(columns) + " x " + number(rows);
  const std::string header = std::to_string(headerColumns) + " x " + std::to_string(headerRows);
  return {"code stream of " + figures + " where the header says " + header,
          "符号列 " + figures + "、ヘッダは " + header};
}
// DICOM forms a value as slope × stored value + intercept, so a very large slope or intercept can
// take an ordinary stored value out of range. Both names are DICOM attributes and are the same in
// the two languages.
Text rescaleOverflow(std::string_view slope, std::string_view intercept) {
  return alike("RescaleSlope " + str(slope) + ", RescaleIntercept " + str(intercept));
}

Text scaleBarNeedsWindowSize(std::string_view shape) {
  return {"--scale-bar is for 256 x 256 single slices; these images are " + str(shape) + " (columns x rows x slices)",
          "--scale-bar は 256 x 256 の 1 スライスの画像のためのものです。この画像は " + str(shape) +
              " (列 x 行 x スライス) です"};
}

// Writes the ROI back in the form it is typed, R0,C0,R1,C1, so the arguments come in that order
// and the size after them as rows, then columns. 0, 0, 300, 300 in an image of 256 by 256 gives
// "--roi 0,0,300,300 does not lie in the images of 256 rows and 256 columns".
Text roiOutside(int firstRow, int firstColumn, int lastRow, int lastColumn, int rows, int columns) {
  const std::string roi = "--roi " + std::to_string(firstRow) + "," + std::to_string(firstColumn) + "," +
                          std::to_string(lastRow) + "," + std::to_string(lastColumn);
  return {roi + " does not lie in the images of " + std::to_string(rows) + " rows and " + std::to_string(columns) +
              " columns",
          roi + " は " + std::to_string(rows) + " 行 " + std::to_string(columns) + " 列の画像の中にありません"};
}

Text roiSyntax() {
  return {"--roi takes R0,C0,R1,C1 (four row and column indexes), NAME=R0,C0,R1,C1 or auto",
          "--roi には R0,C0,R1,C1 (行と列の 4 つの番号)、NAME=R0,C0,R1,C1 または auto を指定してください"};
}
// Equal indexes are allowed, as the last row and column belong to the ROI: 5,5,5,5 is a single
// pixel.
Text roiOrder() {
  return {"--roi needs R0 <= R1 and C0 <= C1", "--roi は R0 <= R1 かつ C0 <= C1 でなければなりません"};
}
// Two names are reserved: "overall" marks the mean over the ROIs in the results, and "auto" is the
// word that makes --roi place them itself. A ROI with either name could not be told from these.
Text roiBadName(std::string_view name) {
  return {"--roi name \"" + str(name) +
              "\" is not one: up to 32 letters, digits, '-', '_' and '.', and not \"overall\" or \"auto\"",
          "--roi の名前 \"" + str(name) +
              "\" は使えません: 英字、数字、'-'、'_'、'.' で 32 文字まで、\"overall\" と \"auto\" 以外にしてください"};
}
Text roiNameTwice(std::string_view name) {
  return {"--roi name \"" + str(name) + "\" is given twice",
          "--roi の名前 \"" + str(name) + "\" が 2 回指定されています"};
}
Text roiAutoAlone() {
  return {"--roi auto places all the ROIs: it takes no other --roi",
          "--roi auto はすべての ROI を配置します: ほかの --roi とは一緒に使えません"};
}

Text echoNotNumber() {
  return {"--echo takes the number of an echo, from 1 (1, 2, ...)",
          "--echo にはエコーの番号 (1 から: 1, 2, ...) を指定してください"};
}
Text bValueNotNumber() {
  return {"--b-value takes a b-value in s/mm2, 0 or above (0, 1000, ...)",
          "--b-value には 0 以上の b 値 (s/mm2: 0, 1000, ...) を指定してください"};
}
Text imageTypeNotText() {
  return {"--image-type takes a value of the images' Image Type (M, P, NORM, ...) or the whole of it",
          "--image-type には画像の Image Type の値 (M, P, NORM, ...) またはその全体を指定してください"};
}

Text logNeedsFile() { return {"--log needs a file", "--log にはファイルを指定してください"}; }
Text jobsNotCount() { return {"--jobs takes a whole number, 1 or more", "--jobs には 1 以上の整数を指定してください"}; }

Text unknownOption(std::string_view option) {
  return {"unknown option '" + str(option) + "'", "不明なオプション '" + str(option) + "' です"};
}
Text givenTwice(std::string_view option) {
  return {str(option) + " is given twice", str(option) + " が 2 回指定されています"};
}
Text needsValue(std::string_view option) {
  return {str(option) + " needs a value", str(option) + " に値を指定してください"};
}
// The two languages use different arguments: the English takes what, a phrase in words, and the
// Japanese takes names, the placeholders as in the usage text. Both have to be given and have to
// describe the same values.
Text needsValues(std::string_view option, std::string_view what, std::string_view names) {
  return {str(option) + " needs " + str(what), str(option) + " には " + str(names) + " を指定してください"};
}
// what has to agree with the count, as the English does not inflect it: 1 with "folder" gives
// "takes one folder", 2 needs "folders". names lists the placeholders shown in brackets.
Text takesArguments(std::string_view command, std::size_t count, std::string_view what, std::string_view names) {
  static constexpr const char* kWords[] = {"no", "one", "two", "three"};
  // The table has words for 0 to 3, and its size is the limit, so a word can be added without a
  // change here. From 4 on the count is written in digits.
  const std::string countText = count < std::size(kWords) ? kWords[count] : std::to_string(count);
  return {str(command) + " takes " + countText + " " + str(what) + " (" + str(names) + ")",
          count == 0 ? str(command) + " は引数を取りません"
                     : str(command) + " には引数が " + number(count) + " 個必要です (" + str(names) + ")"};
}
Text isRequired(std::string_view label) { return {str(label) + " is required", str(label) + " が必要です"}; }
Text noMethodGiven() { return {"no method given", "手法が指定されていません"}; }
Text unknownMethod(std::string_view name) {
  return {"unknown method '" + str(name) + "'", "不明な手法 '" + str(name) + "' です"};
}
Text needsOption(std::string_view option, std::string_view other) {
  return {str(option) + " needs " + str(other), str(option) + " には " + str(other) + " が必要です"};
}
Text onlyWith(std::string_view option, std::string_view other) {
  return {str(option) + " is used with " + str(other) + " only",
          str(option) + " は " + str(other) + " と一緒にだけ使います"};
}
Text scaleNeedsScaleBar() {
  return {"--scale-min and --scale-step need --scale-bar", "--scale-min と --scale-step には --scale-bar が必要です"};
}
Text sampleDataTakesFolder() {
  return {"--sample-data takes one folder: snrmap --sample-data DIR",
          "--sample-data にはフォルダを 1 つ指定してください: snrmap --sample-data DIR"};
}
Text runsNotCount(std::string_view option) {
  return {str(option) + " takes a whole number of runs, 1 or more",
          str(option) + " には 1 以上の整数 (実行の数) を指定してください"};
}
Text percentNotNumber(std::string_view option) {
  return {str(option) + " takes a number of per cent", str(option) + " にはパーセントの数値を指定してください"};
}
Text languageNotKnown(std::string_view option) {
  return {str(option) + " takes ja or en", str(option) + " には ja または en を指定してください"};
}
Text sinceNotDate(std::string_view option) {
  return {str(option) + " takes a date, YYYY-MM-DD", str(option) + " には日付 (YYYY-MM-DD) を指定してください"};
}
Text levelNotKeyed(std::string_view option) {
  return {str(option) + " takes PCT or KEY=PCT", str(option) + " には PCT または KEY=PCT を指定してください"};
}
Text percentOutOfRange(std::string_view option) {
  return {str(option) + " takes a number of per cent above 0 and below 100",
          str(option) + " には 0 より大きく 100 より小さいパーセントの数値を指定してください"};
}

// Tells where in a file a problem lies. It is a plain string and not a Text, as the place is
// written the same way in both languages. The line number is printed as given.
std::string atLine(std::string_view manifest, int line) { return str(manifest) + ", line " + std::to_string(line); }
std::string atColumn(std::string_view path, int line, std::string_view column) {
  return atLine(path, line) + ", column " + str(column);
}

// snrmap batch.
Text noHeaderLine() { return {"no header line", "見出し行がありません"}; }
Text unknownColumn(std::string_view column, std::string_view columns) {
  return {"unknown column '" + str(column) + "' (the columns are " + str(columns) + ")",
          "不明な列 '" + str(column) + "' です (列は " + str(columns) + ")"};
}
Text columnTwice(std::string_view column) {
  return {"column '" + str(column) + "' is given twice", "列 '" + str(column) + "' が 2 回あります"};
}
Text columnMissing(std::string_view column) {
  return {"the header has no column '" + str(column) + "'", "見出しに列 '" + str(column) + "' がありません"};
}
// The hint is there because a ROI holds three commas: without quotes r0,c0,r1,c1 is read as four
// fields, which makes the row longer than the header.
Text tooManyFields() {
  return {"more fields than the header has columns (quote a ROI: \"r0,c0,r1,c1\")",
          "見出しの列より多くの欄があります (ROI は \"r0,c0,r1,c1\" のように引用符で囲んでください)"};
}
Text labelEmpty() { return {"is empty", "が空です"}; }
// This and the other label texts are predicates for badLabel(), which puts the label before them.
// They follow from the label being the name of a folder: a '/' would lead into another folder, and
// a leading '.' covers "." and ".." as well as hidden folders.
Text labelHoldsSlash() { return {"holds a '/'", "に '/' が含まれています"}; }
Text labelHidden() { return {"begins with '.'", "が '.' で始まっています"}; }
// The limit is in bytes, as file systems count a name, and not in characters: a Japanese character
// takes 3 bytes in UTF-8, so 86 of them, 258 bytes, are too many.
Text labelTooLong() { return {"is longer than 255 bytes", "が 255 バイトを超えています"}; }
Text labelIsSummary() { return {"is the name of the summary", "は集計ファイルの名前です"}; }
Text labelHoldsControl() { return {"holds a control character", "に制御文字が含まれています"}; }
// Sets one of the label problems into a sentence and adds why the rule exists: badLabel("a/b",
// labelHoldsSlash()) gives "the label 'a/b' holds a '/' (it names the run's folder under OUTDIR)".
Text badLabel(std::string_view label, const Text& problem) {
  return {"the label '" + str(label) + "' " + problem.english + " (it names the run's folder under OUTDIR)",
          "ラベル '" + str(label) + "' " + problem.japanese + " (ラベルは OUTDIR の下の実行フォルダの名前です)"};
}
Text labelTwice(std::string_view label) {
  return {"the label '" + str(label) + "' is given twice", "ラベル '" + str(label) + "' が 2 回あります"};
}
Text notAMeasurement(std::string_view method, std::string_view methods) {
  return {"the method '" + str(method) + "' is not a measurement (the methods are " + str(methods) + ")",
          "手法 '" + str(method) + "' は測定手法ではありません (手法は " + str(methods) + ")"};
}
// Lists the columns a method needs. One column gives "a", two give "a and b", three give "a, b and
// c". With optional the set may also be left out as a whole, but not in part.
Text takesColumns(std::string_view method, std::span<const std::string_view> columns, bool optional) {
  std::string english;
  std::string japanese;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    // The test for the first column comes before the one for the last, because a single column is
    // both and must not get an "and". The Japanese joins with "、" throughout and needs no such
    // case.
    english += (k == 0 ? "" : k + 1 == columns.size() ? " and " : ", ") + str(columns[k]);
    japanese += (k == 0 ? "" : "、") + str(columns[k]);
  }
  return {"the method '" + str(method) + "' takes " + english + (optional ? ", or none of them" : ""),
          "手法 '" + str(method) + "' には " + japanese + " が必要です" +
              (optional ? " (またはどれも指定しないでください)" : "")};
}
Text noRows() { return {"no rows to measure", "測定する行がありません"}; }
Text exitedWith(int status) {
  return {"exit status " + std::to_string(status), "終了ステータス " + std::to_string(status)};
}
Text endedBySignal(int signal) {
  return {"ended by signal " + std::to_string(signal), "シグナル " + std::to_string(signal) + " で終了しました"};
}
Text ended() { return {"ended", "終了しました"}; }
Text cannotStart(std::string_view program, const Text& why) {
  return {"cannot start " + str(program) + ": " + why.english, str(program) + " を起動できません: " + why.japanese};
}
Text summaryUnreadable(const Text& why) {
  return {"its summary.csv cannot be read: " + why.english, "summary.csv を読めません: " + why.japanese};
}
Text summaryColumnsDiffer() {
  return {"its summary.csv has other columns than the first row's", "summary.csv の列が最初の行のものと異なります"};
}
// Wraps the cause of a failure in the label of its row, one language at a time: a cause from
// exitedWith(2) gives "row 'a' failed: exit status 2". The cause may itself be wrapped, as
// summaryUnreadable() does.
Text rowFailed(std::string_view label, const Text& why) {
  return {"row '" + str(label) + "' failed: " + why.english, "行 '" + str(label) + "' は失敗しました: " + why.japanese};
}
// failed holds the labels of the failed rows as one finished list, and the clause is left out if
// it is empty: 3 of 5 with "b, d" gives "3 of 5 rows measured; failed: b, d". The Japanese names
// the total first.
Text rowsMeasured(int done, std::size_t rows, std::string_view failed) {
  const std::string count = std::to_string(done);
  return {count + " of " + number(rows) + " rows measured" + (failed.empty() ? "" : "; failed: " + str(failed)),
          number(rows) + " 行中 " + count + " 行を測定しました" + (failed.empty() ? "" : "; 失敗: " + str(failed))};
}
Text csvIsFolder() { return {"is a folder, not a CSV file", "CSV ファイルではなくフォルダです"}; }

Text ruleNameUnsafe(std::string_view rule) {
  return {"the rule name '" + str(rule) + "' is not a safe folder name (it names the results' folders)",
          "ルール名 '" + str(rule) + "' はフォルダ名として安全ではありません (結果のフォルダ名になります)"};
}
Text ruleTwice(std::string_view rule) {
  return {"the rule '" + str(rule) + "' is given twice", "ルール '" + str(rule) + "' が 2 回あります"};
}
Text ruleNeeds(std::string_view rule, std::string_view what) {
  return {"the rule '" + str(rule) + "' needs " + str(what),
          "ルール '" + str(rule) + "' には " + str(what) + " が必要です"};
}
Text notARelation(std::string_view column, std::string_view text) {
  return {"the " + str(column) + " '" + str(text) + "' is none of replace:FROM:TO, next, +N",
          str(column) + " '" + str(text) + "' は replace:FROM:TO, next, +N のいずれでもありません"};
}
Text partnerForOneInput(std::string_view rule, std::string_view method) {
  return {"the rule '" + str(rule) + "' measures one series (" + str(method) + ") and takes no partner",
          "ルール '" + str(rule) + "' は 1 つのシリーズを測定する (" + str(method) + ") ので partner を取りません"};
}
Text unknownOutput(std::string_view word) {
  return {"the output '" + str(word) + "' is none of report, dicom, none",
          "出力 '" + str(word) + "' は report, dicom, none のいずれでもありません"};
}
Text spoolIndexFailed(std::string_view why) {
  return {"the spool's index cannot be used: " + str(why), "スプールの索引を使えません: " + str(why)};
}
Text cannotListen(std::string_view why) {
  return {"cannot receive DICOM associations: " + str(why), "DICOM アソシエーションを受け付けられません: " + str(why)};
}
Text notForwardable() { return {"is not a DICOM file that can be sent on", "転送できる DICOM ファイルではありません"}; }
Text cannotForward(std::string_view why) {
  return {"the results cannot be sent: " + str(why), "結果を送信できません: " + str(why)};
}
Text notForwarded(const Text& why) {
  return {"results not forwarded: " + why.english, "結果は転送されませんでした: " + why.japanese};
}
Text seriesUnmatched(std::string_view series) {
  return {"series " + str(series) + " matches no rule; it stays in the spool",
          "シリーズ " + str(series) + " に合うルールがありません。スプールに残します"};
}
Text seriesUnpaired(std::string_view series, std::string_view rule, std::string_view missing) {
  return {"series " + str(series) + " (rule '" + str(rule) + "') is unpaired: no " + str(missing) + " came in time",
          "シリーズ " + str(series) + " (ルール '" + str(rule) + "') は対になりません: " + str(missing) +
              " が時間内に届きませんでした"};
}
Text cannotMakeFolder(std::string_view why) {
  return {"cannot make the folder: " + str(why), "フォルダを作れません: " + str(why)};
}
// errors is the output of the measurement, which may run over several lines. They are taken apart
// and escaped one by one, since str() on the whole would escape the line breaks too and run the
// lines together. "a" and "b" on two lines come out as two indented lines under the heading, and
// empty output adds nothing.
Text measurementFailed(const Text& how, std::string_view errors) {
  std::string said;
  std::size_t start = 0;
  while (start < errors.size()) {
    // find() gives npos when no line break is left, which is larger than any size, so the minimum
    // then is the end of the text and the last line is taken even if it is not closed.
    const std::size_t end = std::min(errors.find('\n', start), errors.size());
    said += "\n  " + str(errors.substr(start, end - start));
    // Steps over the line break. After a last line without one, start lies past the end and the
    // loop stops; a line break at the very end does not add an empty line.
    start = end + 1;
  }
  return {"the measurement failed: " + how.english + said, "測定に失敗しました: " + how.japanese + said};
}
Text seriesMeasured() { return {"measured", "測定しました"}; }
// Borrows the splitting and indenting of measurementFailed() for output that came with a
// measurement that succeeded. how is left empty, so nothing stands between the heading and the
// lines.
Text measuredWithWarnings(std::string_view errors) {
  const Text said = measurementFailed({}, errors);
  // Cuts off the heading "the measurement failed: " by looking for its colon and space, the first
  // in the text. This depends on the English wording above: the heading has to keep its ": " and
  // must not have an earlier one. The lines are the same in both languages, so the English half
  // serves for both.
  const std::string lines = said.english.substr(said.english.find(": ") + 2);
  return {"measured, with warnings:" + lines, "測定しました。警告:" + lines};
}
Text nodeListening(std::string_view aet, int port) {
  return {"listening as " + str(aet) + " on port " + std::to_string(port),
          str(aet) + " としてポート " + std::to_string(port) + " で待ち受けています"};
}
Text nodeStopped() { return {"stopped", "停止しました"}; }
namespace {
// Names the two ends of an association in the same way for both languages: "CALLING@peer ->
// CALLED", with the subject in square brackets if there is one. associationRefused() and
// associationEnded() share it, so the lines for one peer can be matched in the log.
std::string peerText(std::string_view peer, std::string_view calling, std::string_view called,
                     std::string_view subject) {
  std::string text = str(calling) + "@" + str(peer) + " -> " + str(called);
  if (!subject.empty()) text += " [" + str(subject) + "]";
  return text;
}
}  // namespace
Text associationRefused(std::string_view peer, std::string_view calling, std::string_view called,
                        std::string_view subject, const Text& why) {
  const std::string who = peerText(peer, calling, called, subject);
  return {"association " + who + " refused: " + why.english,
          "アソシエーション " + who + " を拒否しました: " + why.japanese};
}
// how tells the way it ended and comes from texts such as associationReleased() or
// associationCutOff(); it follows the names directly, so it has to read as a participle:
// "association ... released: 12 stored, 0 refused". The counts are shown for an aborted
// association too, as instances may have been stored before it ended.
Text associationEnded(std::string_view peer, std::string_view calling, std::string_view called,
                      std::string_view subject, int stored, int refused, const Text& how) {
  const std::string who = peerText(peer, calling, called, subject);
  return {"association " + who + " " + how.english + ": " + std::to_string(stored) + " stored, " +
              std::to_string(refused) + " refused",
          "アソシエーション " + who + " " + how.japanese + ": 保存 " + std::to_string(stored) + " 件、拒否 " +
              std::to_string(refused) + " 件"};
}
Text connectionRefused(std::string_view peer, std::string_view why) {
  return {"connection from " + str(peer) + " refused: " + str(why),
          str(peer) + " からの接続を拒否しました: " + str(why)};
}
Text calledAetUnknown() { return {"called AE title not ours", "呼び出された AE タイトルが違います"}; }
Text callingAetNotAllowed() { return {"calling AE title not allowed", "呼び出し元の AE タイトルは許可されていません"}; }
Text noContextAccepted() {
  return {"no presentation context acceptable", "受け入れられるプレゼンテーションコンテキストがありません"};
}
Text associationNotAccepted() { return {"not accepted", "受け入れませんでした"}; }
Text associationReleased() { return {"released", "解放"}; }
Text associationAborted() { return {"aborted by the peer", "相手が中断"}; }
Text associationCutOff(std::string_view why) { return {"cut off (" + str(why) + ")", "切断 (" + str(why) + ")"}; }
Text instanceRefused(std::string_view uid, const Text& why) {
  return {"instance " + str(uid) + " refused: " + why.english,
          "インスタンス " + str(uid) + " を拒否しました: " + why.japanese};
}
// DICOM means a SOP Instance UID to be unique among all instances, so the same one in two series
// cannot name two images.
Text instanceInOtherSeries() {
  return {"the spool holds this SOP Instance UID in another series",
          "この SOP Instance UID は別のシリーズとしてスプールにあります"};
}
Text headerValuesDropped(std::string_view names) {
  return {"values not valid for DICOM left out of the DICOM maps: " + str(names),
          "DICOM として正しくない値を DICOM マップから除きました: " + str(names)};
}
Text tlsFileUnusable(std::string_view file, std::string_view why) {
  return {"TLS: " + str(file) + " cannot be used (" + str(why) + ")",
          "TLS: " + str(file) + " を使えません (" + str(why) + ")"};
}
Text seriesComplete(std::string_view series, std::int64_t instances) {
  return {"series " + str(series) + " complete: " + std::to_string(instances) + " instances",
          "シリーズ " + str(series) + " を受信しました: " + std::to_string(instances) + " インスタンス"};
}
Text seriesForwarded(std::size_t files, std::string_view destination) {
  return {std::to_string(files) + " result files forwarded to " + str(destination),
          "結果ファイル " + std::to_string(files) + " 件を " + str(destination) + " に転送しました"};
}
// The error comes in brackets with the waiting time after it, to show that nothing has been given
// up yet. notForwarded() above has the wording without a further attempt.
Text forwardRetry(const Text& why, double seconds) {
  // The cast drops the fraction, so 90.7 is shown as 90 and 0.5 as 0; std::to_string on the double
  // itself would write 90.700000. The value has to fit a long.
  const std::string after = std::to_string(static_cast<long>(seconds));
  return {"results not forwarded (" + why.english + "); tried again in " + after + " s",
          "結果を転送できませんでした (" + why.japanese + ")。" + after + " 秒後に再試行します"};
}
Text seriesReopened(std::string_view series) {
  return {"series " + str(series) + " received more instances after it was measured: measured anew once complete",
          "シリーズ " + str(series) + " に測定後のインスタンスが届きました: 揃い次第測定し直します"};
}
// For failures laid to the system and not to the images, where a second attempt may succeed. The
// time is cut to whole seconds as in forwardRetry().
Text measurementRetry(const Text& how, double seconds) {
  const std::string after = std::to_string(static_cast<long>(seconds));
  return {"measurement failed for a reason of the system (" + how.english + "); tried again in " + after + " s",
          "システムの理由で測定できませんでした (" + how.japanese + ")。" + after + " 秒後に再試行します"};
}
Text seriesQueued(std::size_t count) {
  return {std::to_string(count) + " series queued again",
          std::to_string(count) + " シリーズを再び待ち行列に入れました"};
}
Text nothingToRetry(std::string_view what) {
  return {"no series to queue again: " + str(what), "再び待ち行列に入れるシリーズがありません: " + str(what)};
}
Text commitRepaired(std::string_view what) {
  return {"an interrupted commit was completed: " + str(what), "中断された確定処理を完了しました: " + str(what)};
}
// A relation of the form replace:FROM:TO finds the partner by putting TO in the place of FROM in
// the description. If the description the rule matches does not hold FROM, as with FROM "B" and a
// match of "T1 A", there is nothing to replace, so this can be told from the rule itself before a
// series arrives.
Text relationNeverFound(std::string_view column, std::string_view from, std::string_view match) {
  return {"the " + str(column) + " replaces '" + str(from) + "', which the description '" + str(match) +
              "' does not hold: it can never be found",
          str(column) + " が置き換える '" + str(from) + "' は説明 '" + str(match) +
              "' に含まれず、見つかることがありません"};
}
Text measuringProcessGone() {
  return {"the process that measures has ended: the node stops, to be started again",
          "測定するプロセスが終了しました: ノードを停止します (再起動してください)"};
}
Text portNotNumber() {
  return {"--port takes a port number, 1 to 65535", "--port には 1 から 65535 のポート番号を指定してください"};
}
Text settleNotSeconds(std::string_view option) {
  return {str(option) + " takes a number of seconds above 0", str(option) + " には 0 より大きい秒数を指定してください"};
}
Text notADestination() { return {"--forward takes AE@HOST:PORT", "--forward には AE@HOST:PORT を指定してください"}; }
// The limits are those of DICOM for an AE title: at most 16 characters, and no backslash, since
// DICOM uses it to separate several values in one field.
Text aetInvalid(std::string_view option) {
  return {str(option) + " takes AE titles of 1 to 16 characters, without backslashes or control characters",
          str(option) + " には 1 から 16 文字の AE タイトル (バックスラッシュと制御文字なし) を指定してください"};
}
Text tlsNeedsKeyAndCert(std::string_view options) {
  return {"TLS needs " + str(options) + " given together", "TLS には " + str(options) + " をともに指定してください"};
}

}  // namespace snr::messages
