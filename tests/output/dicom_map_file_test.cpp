// SPDX-License-Identifier: Apache-2.0
#include "output/dicom_map_file.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "output/dicom_uid.h"

namespace output {
namespace {

// Checks the making of UIDs and the two kinds of DICOM file written from results, a floating-point
// map and an RGB picture. A UidSource supplies new UIDs, dicomRun joins them with the identity of
// the source into a DicomRun, and maps and pictures share that run through a const pointer. The
// encoders return bytes, which readBack parses with DCMTK, so the checks see what a reader of the
// file would see. Data that do not fit the stated size raise snr::Failure.
TEST(DicomUidTest, RootsAreDigitsAndDotsThatLeaveRoomForTheSuffix) {
  struct Case {
    std::string root;
    bool valid;
  };
  // A root of 36 characters and its dot leave 27 of the 64 that DICOM allows a UID. A component
  // may be 0 but may not start with 0, hence 1.0.3 passes and 1.02 does not.
  const Case cases[] = {
      {"1.2.826.0.1.3680043.10.999", true},
      {"2.25", true},
      {"0", true},
      {"1.0.3", true},
      {"", false},
      {"1..2", false},
      {".1", false},
      {"1.", false},
      {"1.02", false},
      {"1.2.a", false},
      {"1 .2", false},
      {"1.2.3\n", false},
      {std::string(36, '1'), true},
      {std::string(37, '1'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(validUidRoot(c.root), c.valid) << c.root;
  EXPECT_THROW(UidSource("1.02"), snr::Failure);
}

TEST(DicomUidTest, EveryUidIsNewValidAndWithinSixtyFourCharacters) {
  const std::regex uid("(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*");
  const std::string root(36, '9');
  // Kept outside the loops, so all 2,000 UIDs from the four sources are compared with one another.
  std::set<std::string> seen;
  for (const std::string& base : {std::string(), root}) {
    // Two sources with the same root (two runs) never make the same UID.
    for (int run = 0; run < 2; ++run) {
      UidSource uids(base);
      for (int k = 0; k < 500; ++k) {
        const std::string made = uids.next();
        EXPECT_LE(made.size(), 64u) << made;
        EXPECT_TRUE(std::regex_match(made, uid)) << made;
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        EXPECT_EQ(made.rfind(base.empty() ? "2.25." : root + ".", 0), 0u) << made;
        EXPECT_TRUE(seen.insert(made).second) << made;
      }
    }
  }
}

// The data set of bytes written, read back by the toolkit.
DcmFileFormat readBack(const std::vector<std::uint8_t>& bytes) {
  DcmInputBufferStream stream;
  stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
  // Marks the buffer as the whole input. Without it the parser would take the end of the bytes as
  // a pause and wait for more.
  stream.setEos();
  DcmFileFormat file;
  file.transferInit();
  // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded and
  // the caller carries on with what was parsed.
  EXPECT_TRUE(file.read(stream).good());
  file.transferEnd();
  return file;
}

TEST(DicomMapFileTest, MapWithoutSourceIdentityHasItsOwnStudyAndFrameOfReference) {
  UidSource uids;
  auto run = std::make_shared<const DicomRun>(dicomRun({}, false, uids, 0, "9.9.9", "difference method"));
  EXPECT_FALSE(run->fromDicom);
  EXPECT_TRUE(run->ownFrameOfReference);
  EXPECT_EQ(run->study.patientId.rfind("SNRMAP-", 0), 0u);
  DicomMap map{run, "snrMap", "SNR map", snr::MapKind::Snr, 9001, uids.next(), uids.next(), {}};
  const input::VolumeGeometry geometry{3, 2, 2, std::nullopt};
  // Twelve values fill 3 x 2 x 2 cells. 0.1 and 1/3 have no exact float, and 1e30 is large but
  // still within its range.
  const std::vector<double> values{0.1, 1.0 / 3.0, 2, 3, 4, 5, 1e30, -7.25, 8, 9, 10, 11};

  DcmFileFormat file = readBack(parametricMapBytes(map, values, geometry));
  DcmDataset& d = *file.getDataset();
  OFString text;
  EXPECT_TRUE(d.findAndGetOFString(DCM_SOPClassUID, text).good());
  EXPECT_EQ(text, "1.2.840.10008.5.1.4.1.1.30");
  d.findAndGetOFString(DCM_SeriesDescription, text);
  EXPECT_EQ(text, "SNR map, difference method");
  d.findAndGetOFString(DCM_FrameOfReferenceUID, text);
  EXPECT_EQ(text, run->frameOfReferenceUid.c_str());
  d.findAndGetOFString(DCM_PatientID, text);
  EXPECT_EQ(text, run->study.patientId.c_str());
  const Float32* pixels = nullptr;
  unsigned long count = 0;
  // The pointer refers to memory owned by the data set, so file must stay alive while pixels is
  // used.
  ASSERT_TRUE(d.findAndGetFloat32Array(DCM_FloatPixelData, pixels, &count).good());
  ASSERT_EQ(count, values.size());
  // Exact equality is right here, since narrowing to float is the one loss expected.
  for (std::size_t k = 0; k < values.size(); ++k) EXPECT_EQ(pixels[k], static_cast<float>(values[k])) << k;
  // The second frame lies one 1 mm step along the normal of its own grid.
  DcmItem* frame = nullptr;
  // Items count from 0, so 1 is the second frame.
  ASSERT_TRUE(d.findAndGetSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, 1).good());
  DcmItem* position = nullptr;
  ASSERT_TRUE(frame->findAndGetSequenceItem(DCM_PlanePositionSequence, position).good());
  // The array form joins all three coordinates with backslashes; findAndGetOFString would give
  // just the first.
  position->findAndGetOFStringArray(DCM_ImagePositionPatient, text);
  EXPECT_EQ(text, "0\\0\\1");

  // Five values cannot fill the twelve cells.
  EXPECT_THROW(parametricMapBytes(map, std::vector<double>(5), geometry), snr::Failure);
}

TEST(DicomMapFileTest, PictureIsAnRgbSecondaryCaptureOfTheStudy) {
  UidSource uids;
  input::DicomIdentity source;
  source.studyUid = "1.2.3.4";
  source.patientId = "QA-1";
  source.instance.sopInstanceUid = "1.2.3.4.5";
  source.frameOfReferenceUid = "1.2.3.4.6";
  auto run = std::make_shared<const DicomRun>(dicomRun(source, true, uids, 0, "9.9.9", "consecutive method"));
  EXPECT_TRUE(run->fromDicom);
  EXPECT_EQ(run->frameOfReferenceUid, "1.2.3.4.6");
  // Six bytes make two RGB pixels.
  DicomPicture picture{run, "SNR map in colour", 9005, uids.next(), uids.next(), 1, 2, 1, {1, 2, 3, 4, 5, 6}};
  DcmFileFormat file = readBack(secondaryCaptureBytes(picture));
  DcmDataset& d = *file.getDataset();
  OFString text;
  d.findAndGetOFString(DCM_StudyInstanceUID, text);
  EXPECT_EQ(text, "1.2.3.4");
  d.findAndGetOFString(DCM_PhotometricInterpretation, text);
  EXPECT_EQ(text, "RGB");
  const Uint8* pixels = nullptr;
  unsigned long count = 0;
  ASSERT_TRUE(d.findAndGetUint8Array(DCM_PixelData, pixels, &count).good());
  // Stops the test before memcmp could read past a shorter array.
  ASSERT_GE(count, 6u);
  EXPECT_EQ(std::memcmp(pixels, picture.rgb.data(), 6), 0);

  picture.rgb.pop_back();
  EXPECT_THROW(secondaryCaptureBytes(picture), snr::Failure);
}

TEST(DicomMapFileTest, HeaderValuesTheirVrDoesNotAllowAreLeftOutAndNamed) {
  UidSource uids;
  input::DicomIdentity source;
  // 6 + 70 = 76 characters, over the limit of 64.
  source.studyUid = "1.2.3." + std::string(70, '4');  // longer than a UID may be
  source.patientId = "QA-1";
  source.patientName = "Phantom^QA";
  source.accessionNumber = "A\x1b[2J1";  // a control character
  source.studyDate = "2026-13-45";       // no date
  source.instance.sopInstanceUid = "1.2.3.4.5";
  source.frameOfReferenceUid = "1.2.3.4.6";
  const DicomRun run = dicomRun(source, true, uids, 0, "9.9.9", "consecutive method");
  // The comparison is sensitive to order: the study UID is set first above yet named last.
  EXPECT_EQ(run.dropped, (std::vector<std::string>{"StudyDate", "AccessionNumber", "StudyInstanceUID"}));
  EXPECT_EQ(run.study.accessionNumber, "");
  EXPECT_EQ(run.study.studyDate, "");
  EXPECT_EQ(run.study.patientName, "Phantom^QA");  // what is valid stays
  // Unlike the accession number and date, which become empty, a refused study UID is replaced by a
  // new one.
  EXPECT_LE(run.study.studyUid.size(), 64u);
  EXPECT_NE(run.study.studyUid, source.studyUid);
  auto shared = std::make_shared<const DicomRun>(run);
  DicomPicture picture{shared, "SNR map in colour", 9005, uids.next(), uids.next(), 1, 2, 1, {1, 2, 3, 4, 5, 6}};
  DcmFileFormat file = readBack(secondaryCaptureBytes(picture));
  OFString text;
  file.getDataset()->findAndGetOFString(DCM_AccessionNumber, text);
  // An absent element would pass as well as an empty one, because text starts out empty.
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace output
