// SPDX-License-Identifier: Apache-2.0
#include "messages.h"

#include <algorithm>
#include <cstring>

#include "text_safety.h"

namespace snr::messages {

namespace {

// Text a message takes in (a file name, a header field, a value typed by
// the user) is shown with its control characters escaped, so that a
// message stays the lines we form whatever the text holds.
std::string str(std::string_view text) { return terminalText(text); }

std::string number(std::size_t value) { return std::to_string(value); }

}  // namespace

Text alike(std::string text) { return {text, text}; }

Text reductionFactorInvalid() {
  return {"the reduction factor R must be a number above 0", "reduction factorが不正です"};
}

Text selectImages() { return {"choose the images to measure", "SNR測定する画像を選択してください"}; }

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
  return {"too short for an image without a header (fewer than 131072 bytes)", otherIoError(131).japanese};
}

Text otherIoError(int number) {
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
Text warning(const Text& reason) { return {"warning: " + reason.english, "警告: " + reason.japanese}; }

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

Text refused(std::string_view bareName, const Text& reason, const Text& detail) {
  const auto bracketed = [](const std::string& text) { return text.empty() ? text : " (" + text + ")"; };
  return {reason.english + bracketed(detail.english),
          str(bareName) + " " + reason.japanese + bracketed(detail.japanese)};
}

Text aDicomFile(bool dicom) {
  return dicom ? Text{"a DICOM file", "DICOM ファイル"} : Text{"not a DICOM file", "DICOM 以外のファイル"};
}

Text seriesListed(std::string_view uid, std::string_view description, std::size_t files) {
  const std::string line =
      "\n  " + (uid.empty() ? std::string("(no UID)") : str(uid)) + "  \"" + str(description) + "\"  " + number(files);
  return {line + " files", line + " ファイル"};
}

Text kindListed(std::string_view words, std::size_t frames) {
  const std::string line = "\n  " + str(words) + "  " + number(frames);
  return {line + (frames == 1 ? " frame" : " frames"), line + " フレーム"};
}

Text kindsAsked(std::string_view asked, const Text& kinds) {
  return {str(asked) + "; the images are:" + kinds.english, str(asked) + "; 画像の種類:" + kinds.japanese};
}

Text positionNotNumber(int frame) {
  return {"Image Position (Patient) of frame " + std::to_string(frame) + " is not three finite numbers",
          "フレーム " + std::to_string(frame) + " の Image Position (Patient) が 3 つの有限の数値ではありません"};
}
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
Text orientationUnusable(std::string_view why) {
  return {"Image Orientation (Patient) " + str(why), "Image Orientation (Patient): " + str(why)};
}
Text orientationChanges(int frame) {
  return {"frame " + std::to_string(frame) + " lies in another plane than frame 1",
          "フレーム " + std::to_string(frame) + " の断面の向きがフレーム 1 と異なります"};
}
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
Text mosaicTiles(int columns, int rows, int tiles) {
  return alike(std::to_string(columns) + " x " + std::to_string(rows) + " in " + std::to_string(tiles) + " tiles");
}
Text sameImageAs(std::string_view otherFile) { return alike(str(otherFile)); }
Text largestValue(std::string_view value) { return {"beyond " + str(value), str(value) + " を超える値"}; }

Text imageSize(int columns, int rows) {
  return {std::to_string(columns) + " x " + std::to_string(rows), std::to_string(columns) + "×" + std::to_string(rows)};
}

Text sizeAgainstOthers(int columns, int rows, int otherColumns, int otherRows) {
  const Text size = imageSize(columns, rows);
  const Text others = imageSize(otherColumns, otherRows);
  return {size.english + ", the others " + others.english, size.japanese + "、他は " + others.japanese};
}

Text repetitionsAgainst(std::size_t count, std::size_t others) {
  return {number(count) + " and " + number(others) + " images", number(count) + " 枚と " + number(others) + " 枚"};
}

Text noRowsColumnsOrBits() { return {"no rows, columns or bits", "行数・列数・割り当てビット数がありません"}; }

Text bitLayout(std::string_view figures) {
  return {"bits allocated/stored/high bit/representation " + str(figures),
          "割り当て/格納/最上位ビット/画素表現 " + str(figures)};
}

Text bytesPresent(std::size_t have, std::size_t expected) {
  return {number(have) + " of " + number(expected) + " bytes",
          number(expected) + " バイト中 " + number(have) + " バイト"};
}

Text floatingPointPixels() { return {"floating-point pixel data", "浮動小数点の画素データ"}; }

Text frames(int count) { return {std::to_string(count) + " frames", std::to_string(count) + " フレーム"}; }

Text decoderModule(std::string_view syntax, std::string_view module, const Text& whyNot) {
  const std::string where = str(syntax) + "; " + (module.empty() ? std::string() : str(module) + ": ");
  return {where + whyNot.english, where + whyNot.japanese};
}
Text moduleOfAnotherBuild() {
  return {"a module of another build of the program (reinstall the package snr-measure-cli)",
          "別のビルドのモジュールです (Debian パッケージ snr-measure-cli を入れ直してください)"};
}
Text programPlaceUnknown() { return {"cannot tell where this program lies", "プログラムの場所がわかりません"}; }

Text unevenSpacing(std::string_view gap, std::string_view mean) {
  return {"slices are not evenly spaced (" + str(gap) + " mm where the mean is " + str(mean) +
              " mm); the maps' geometry uses the mean spacing",
          "スライス間隔が均等ではありません (平均 " + str(mean) + " mm に対して " + str(gap) +
              " mm): マップの幾何情報には平均間隔を使います"};
}

Text fewRepetitions(int count, std::string_view percent, std::string_view bias, std::string_view low,
                    std::string_view high) {
  const std::string n = std::to_string(count);
  const std::string mean =
      bias.empty()
          ? "the mean of the SNR map over an ROI has no expected value (take its median)"
          : "the mean of the SNR map over an ROI reads about " + str(bias) +
                " % high (its _corrected figure removes this, and _ci_low and _ci_high give its 95 % interval)";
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

Text inputDiffers(std::string_view pathA, std::string_view differences) {
  return {"acquired otherwise than " + str(pathA) + ", which it is measured with: " + str(differences) +
              " differ (--strict refuses this)",
          str(pathA) + " と撮像条件が異なります (一緒に測定されます): " + str(differences) +
              " (--strict では測定しません)"};
}

Text otherKindThan(std::string_view pathA, std::string_view differences) {
  return {"is another kind of image than " + str(pathA) + ", which it is measured with: " + str(differences) +
              " differ, so their difference is not noise",
          str(pathA) + " と画像の種類が異なるため、差はノイズではありません: " + str(differences)};
}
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
std::string inSlice(int slice, const char* english) {
  return slice > 0 ? english + std::to_string(slice) : std::string();
}
}  // namespace

Text noObjectFound(int slice) {
  return {"no object found to place the ROIs on" + inSlice(slice, " in slice ") +
              (slice > 0 ? "" : " (no part is object in every slice)"),
          "ROI を置く対象物が見つかりません" + (slice > 0 ? " (スライス " + std::to_string(slice) + ")"
                                                          : std::string(" (全スライス共通の部分がありません)"))};
}

Text autoRoiLeavesImage(std::string_view roi, std::string_view bounds) {
  return {"ROI " + str(roi) + " (" + str(bounds) + ") would leave the image; give the ROIs with --roi",
          "ROI " + str(roi) + " (" + str(bounds) + ") が画像からはみ出します。--roi で ROI を指定してください"};
}

Text autoRoiLeavesObject(std::string_view roi, std::string_view bounds, int slice) {
  return {"ROI " + str(roi) + " (" + str(bounds) + ") would leave the object in slice " + std::to_string(slice) +
              "; give the ROIs with --roi",
          "ROI " + str(roi) + " (" + str(bounds) + ") がスライス " + std::to_string(slice) +
              " で対象物からはみ出します。--roi で ROI を指定してください"};
}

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

Text magnitudeBiasPossible(std::string_view roi, std::string_view snr, std::string_view threshold,
                           std::string_view snrBias, std::string_view gBias, bool gHigh) {
  const std::string g = gBias.empty() ? "" : ", and g about " + str(gBias) + (gHigh ? " % high" : " % low");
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

Text tooFewRepetitions(int count) {
  const std::string n = std::to_string(count);
  return {"holds " + n + " repetition(s) of each slice; the noise needs at least 2",
          "各スライスの繰り返しが " + n + " 回です: 雑音の計算には 2 回以上が必要です"};
}

Text seriesChanged() { return {"changed while the series was measured", "測定中に変更されました"}; }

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

Text systemWords(int errorNumber) { return alike(std::strerror(errorNumber)); }
Text libraryWords(std::string_view words) { return alike(str(words)); }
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
Text notLogged(const Text& reason, std::string_view outDir) {
  return {reason.english + " (the results are in " + str(outDir) + ", but not logged)",
          reason.japanese + " (結果は " + str(outDir) + " にありますが、ログには記録されていません)"};
}
Text noRunsLogged() { return {"no runs logged", "記録された測定がありません"}; }
Text noRunsLoggedWithCoil(std::string_view coil) {
  return {"no runs logged with coil '" + str(coil) + "'", "コイル '" + str(coil) + "' の測定は記録されていません"};
}
Text newestOutOfTolerance(std::string_view flagged) {
  return {"the newest run of a chart is out of tolerance: " + str(flagged),
          "最新の測定が許容範囲外のグラフがあります: " + str(flagged)};
}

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
Text expandsBeyond(std::size_t compressedBytes, std::size_t decodedBytes, std::size_t most) {
  return {
      number(compressedBytes) + " compressed bytes expand to " + number(decodedBytes) + ", more than " + number(most),
      "圧縮 " + number(compressedBytes) + " バイトが " + number(decodedBytes) + " バイトに展開 (上限 " + number(most) +
          ")"};
}
Text headerBeyond(std::size_t most) {
  return {"a header of more than " + number(most) + " bytes", "ヘッダが " + number(most) + " バイトを超えます"};
}
Text codeStreamSize(std::size_t columns, std::size_t rows, int headerColumns, int headerRows) {
  const std::string figures = number(columns) + " x " + number(rows);
  const std::string header = std::to_string(headerColumns) + " x " + std::to_string(headerRows);
  return {"code stream of " + figures + " where the header says " + header,
          "符号列 " + figures + "、ヘッダは " + header};
}
Text rescaleOverflow(std::string_view slope, std::string_view intercept) {
  return alike("RescaleSlope " + str(slope) + ", RescaleIntercept " + str(intercept));
}

Text scaleBarNeedsWindowSize(std::string_view shape) {
  return {"--scale-bar is for 256 x 256 single slices; these images are " + str(shape) + " (columns x rows x slices)",
          "--scale-bar は 256 x 256 の 1 スライスの画像のためのものです。この画像は " + str(shape) +
              " (列 x 行 x スライス) です"};
}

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
Text roiOrder() {
  return {"--roi needs R0 <= R1 and C0 <= C1", "--roi は R0 <= R1 かつ C0 <= C1 でなければなりません"};
}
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
Text needsValues(std::string_view option, std::string_view what, std::string_view names) {
  return {str(option) + " needs " + str(what), str(option) + " には " + str(names) + " を指定してください"};
}
Text takesArguments(std::string_view command, std::size_t count, std::string_view what, std::string_view names) {
  static constexpr const char* kWords[] = {"no", "one", "two", "three"};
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
Text percentOutOfRange(std::string_view option) {
  return {str(option) + " takes a number of per cent above 0 and below 100",
          str(option) + " には 0 より大きく 100 より小さいパーセントの数値を指定してください"};
}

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
Text tooManyFields() {
  return {"more fields than the header has columns (quote a ROI: \"r0,c0,r1,c1\")",
          "見出しの列より多くの欄があります (ROI は \"r0,c0,r1,c1\" のように引用符で囲んでください)"};
}
Text labelEmpty() { return {"is empty", "が空です"}; }
Text labelHoldsSlash() { return {"holds a '/'", "に '/' が含まれています"}; }
Text labelHidden() { return {"begins with '.'", "が '.' で始まっています"}; }
Text labelTooLong() { return {"is longer than 255 bytes", "が 255 バイトを超えています"}; }
Text labelIsSummary() { return {"is the name of the summary", "は集計ファイルの名前です"}; }
Text labelHoldsControl() { return {"holds a control character", "に制御文字が含まれています"}; }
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
Text takesColumns(std::string_view method, std::span<const std::string_view> columns, bool optional) {
  std::string english;
  std::string japanese;
  for (std::size_t k = 0; k < columns.size(); ++k) {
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
Text rowFailed(std::string_view label, const Text& why) {
  return {"row '" + str(label) + "' failed: " + why.english, "行 '" + str(label) + "' は失敗しました: " + why.japanese};
}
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
Text measurementFailed(const Text& how, std::string_view errors) {
  std::string said;
  std::size_t start = 0;
  while (start < errors.size()) {
    const std::size_t end = std::min(errors.find('\n', start), errors.size());
    said += "\n  " + str(errors.substr(start, end - start));
    start = end + 1;
  }
  return {"the measurement failed: " + how.english + said, "測定に失敗しました: " + how.japanese + said};
}
Text seriesMeasured() { return {"measured", "測定しました"}; }
Text measuredWithWarnings(std::string_view errors) {
  const Text said = measurementFailed({}, errors);
  const std::string lines = said.english.substr(said.english.find(": ") + 2);
  return {"measured, with warnings:" + lines, "測定しました。警告:" + lines};
}
Text nodeListening(std::string_view aet, int port) {
  return {"listening as " + str(aet) + " on port " + std::to_string(port),
          str(aet) + " としてポート " + std::to_string(port) + " で待ち受けています"};
}
Text nodeStopped() { return {"stopped", "停止しました"}; }
namespace {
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
Text forwardRetry(const Text& why, double seconds) {
  const std::string after = std::to_string(static_cast<long>(seconds));
  return {"results not forwarded (" + why.english + "); tried again in " + after + " s",
          "結果を転送できませんでした (" + why.japanese + ")。" + after + " 秒後に再試行します"};
}
Text seriesReopened(std::string_view series) {
  return {"series " + str(series) + " received more instances after it was measured: measured anew once complete",
          "シリーズ " + str(series) + " に測定後のインスタンスが届きました: 揃い次第測定し直します"};
}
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
Text aetInvalid(std::string_view option) {
  return {str(option) + " takes AE titles of 1 to 16 characters, without backslashes or control characters",
          str(option) + " には 1 から 16 文字の AE タイトル (バックスラッシュと制御文字なし) を指定してください"};
}
Text tlsNeedsKeyAndCert(std::string_view options) {
  return {"TLS needs " + str(options) + " given together", "TLS には " + str(options) + " をともに指定してください"};
}

}  // namespace snr::messages
