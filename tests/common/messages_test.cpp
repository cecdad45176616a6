// SPDX-License-Identifier: Apache-2.0
#include "common/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace snr::messages {
namespace {

// Bytes are compared as unsigned because char may be signed: 0xE3, which opens the UTF-8 form of a
// kana, would read as -29 and pass as below 0x80. An empty text counts as ASCII, since all_of
// holds for an empty range.
bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Each entry holds its English first and its Japanese second: a pair given the
// other way round would show snrmap's English users the windows' Japanese.
TEST(MessagesTest, EveryEntryHoldsEnglishThenJapanese) {
  // The list is kept by hand, so an entry is covered only once it stands here. Entries that take
  // text get plain ASCII samples: a byte above 0x7F can then come from the entry's own wording
  // alone. aDicomFile is called with both values of its flag, and fewRepetitions with its third
  // argument filled and empty.
  const std::vector<Text> entries = {reductionFactorInvalid(),
                                     selectImages(),
                                     notDicomImage("a.dcm"),
                                     unexpectedError(),
                                     fileNotFound(),
                                     pathNotFound(),
                                     tooManyOpenFiles(),
                                     accessDenied(),
                                     readPastEnd(),
                                     diskFull(),
                                     fileTooShort(),
                                     otherIoError(32),
                                     notANumber("x"),
                                     invalidOperation(),
                                     divideByZero(),
                                     overflow(),
                                     outOfMemory(),
                                     cannotBeWritten(),
                                     warning(seriesChanged()),
                                     notDicomReadable(),
                                     noPixelData(),
                                     pixelFormat(),
                                     colour(),
                                     undecodable(),
                                     cutShort(),
                                     matrixSize(),
                                     frameCount(),
                                     mixedKinds(),
                                     differentSize(),
                                     niftiUnreadable(),
                                     niftiLayout(),
                                     severalSeries(),
                                     noSuchSeries(),
                                     noImages(),
                                     orientationDiffers(),
                                     unevenRepetitions(),
                                     repeatedPosition(),
                                     notOneVolume(),
                                     shapesDiffer(),
                                     aDicomFile(true),
                                     aDicomFile(false),
                                     seriesListed("1.2", "t1", 3),
                                     sizeAgainstOthers(64, 64, 256, 256),
                                     repetitionsAgainst(2, 3),
                                     noRowsColumnsOrBits(),
                                     bitLayout("12/12/11/0"),
                                     bytesPresent(10, 20),
                                     floatingPointPixels(),
                                     frames(2),
                                     fewRepetitions(3, "50", "77", "0.52", "6.3"),
                                     fewRepetitions(2, "71", "", "0.45", "32"),
                                     magnitudeBiasPossible("centre", "4.8", "8.7", "3.1", "5.0", false),
                                     tooFewRepetitions(1),
                                     seriesChanged(),
                                     shapeDiffersFrom("a", "1 x 1 x 1", "2 x 2 x 1"),
                                     notAFolder(),
                                     interrupted(2),
                                     nameTooLong(),
                                     noLongerEmpty(),
                                     folderNotEmpty(),
                                     folderInUse()};
  // The checks do not stop the test, so one run reports every entry that breaks the rule.
  for (const Text& entry : entries) {
    // Needed beside the next check, because an empty English text would pass isAscii.
    EXPECT_FALSE(entry.english.empty());
    EXPECT_TRUE(isAscii(entry.english)) << entry.english;
    // One byte outside ASCII is enough, so a mixed text such as "I/O エラー (32)" passes. An empty
    // Japanese text fails here, as isAscii is true for it.
    EXPECT_FALSE(isAscii(entry.japanese)) << entry.japanese;
  }
}

// refused() joins a file name, a reason and a detail. Its English has no file name, so whoever
// shows it must add the name; its Japanese begins with it.
TEST(MessagesTest, ARefusalNamesTheFileInJapaneseOnlyAndBracketsItsDetail) {
  // The two sides differ, so a swap of 64 and 32 would show.
  const Text withDetail = refused("b.dcm", matrixSize(), imageSize(64, 32));
  // The detail follows a space in round brackets, in each language's own form: "64 x 32" here,
  // "64×32" below.
  EXPECT_EQ(withDetail.english, "is not a 256 x 256 image (64 x 32)");
  EXPECT_EQ(withDetail.japanese, "b.dcm は 256×256 の画像ではありません (64×32)");
  // With an empty detail the brackets go too, along with the space before them.
  const Text bare = refused("b.dcm", noPixelData(), {});
  EXPECT_EQ(bare.english, "holds no image data");
  EXPECT_EQ(bare.japanese, "b.dcm には画像データがありません");
}

}  // namespace
}  // namespace snr::messages
