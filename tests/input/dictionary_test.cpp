// SPDX-License-Identifier: Apache-2.0
// The reader with the small data dictionary against the reader with the
// DICOM toolkit's whole one, over real files of every kind (pydicom's test
// files: implicit and explicit VR, big endian, deflated, RLE, JPEG, JPEG-LS,
// JPEG 2000, multi-frame, private sequences). Its own program: the small dictionary is loaded only where nothing
// has used the toolkit's dictionary before.
#include <gtest/gtest.h>

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "input/dicom_toolkit.h"
#include "input/image_error.h"
#include "input/image_reader.h"

namespace input {
namespace {

const char* const kPydicomFiles[] = {"/usr/lib/python3/dist-packages/pydicom/data/test_files",
                                     "/usr/lib/python3/dist-packages/pydicom/data/charset_files"};

// Everything the reader gives of a file (or the refusal), as text.
std::string described(const std::string& path, bool headerOnly) {
  std::ostringstream out;
  out.precision(17);
  try {
    const Image image = readImage(path, ReadRules{.acceptNifti = true, .headerOnly = headerOnly});
    out << static_cast<int>(image.format) << " " << image.rows << "x" << image.columns << " frames "
        << image.frameCount() << " thickness " << image.sliceThickness << " spacing " << image.sliceSpacing << "\n";
    if (image.plane) {
      for (double v : image.plane->rowDirection) out << v << " ";
      for (double v : image.plane->columnDirection) out << v << " ";
      out << image.plane->rowSpacing << " " << image.plane->columnSpacing << "\n";
    }
    for (const Frame& frame : image.frames) {
      if (frame.position) out << (*frame.position)[0] << "," << (*frame.position)[1] << "," << (*frame.position)[2];
      const AcquisitionOrder& o = frame.order;
      out << " " << o.dateTime << " " << o.acquisitionNumber.value_or(-1) << " " << o.temporalIndex.value_or(-1) << " "
          << o.instanceNumber.value_or(-1) << "\n";
    }
    const Identity& i = image.identity;
    for (const std::string* text :
         {&i.seriesUid, &i.seriesDescription, &i.seriesNumber, &i.studyDate, &i.acquisitionDate, &i.acquisitionTime,
          &i.manufacturer, &i.model, &i.stationName, &i.institution, &i.fieldStrength, &i.coil, &i.sequenceName,
          &i.protocolName, &i.imageType}) {
      out << "[" << *text << "]";
    }
    out << "\n" << (image.values.compact() ? "small " : "wide ") << image.values.size() << ":";
    for (std::size_t k = 0; k < image.values.size(); ++k) out << " " << image.values.at(k);
    out << "\n";
  } catch (const std::exception& error) {
    out << "refused: " << error.what() << "\n";
  }
  return out.str();
}

TEST(SmallDictionary, ReadsRealFilesAsTheWholeDictionaryDoes) {
  prepareDicomToolkit();
  const unsigned long smallEntries = [] {
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const unsigned long entries = dictionary.numberOfEntries();
    dcmDataDict.rdunlock();
    return entries;
  }();
  ASSERT_LT(smallEntries, 500u) << "the small dictionary is not the one loaded";

  std::map<std::string, std::string> withSmall;
  for (const char* folder : kPydicomFiles) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".dcm") continue;
      const std::string path = entry.path().string();
      withSmall[path] = described(path, false) + described(path, true);
    }
  }
  ASSERT_GT(withSmall.size(), 40u) << "pydicom's test files are missing";

  useFullDictionary();
  {
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    EXPECT_GT(dictionary.numberOfEntries(), 4000u);
    dcmDataDict.rdunlock();
  }
  int compared = 0;
  for (const auto& [path, small] : withSmall) {
    EXPECT_EQ(small, described(path, false) + described(path, true)) << path;
    ++compared;
  }
  std::printf("%d files read alike with %lu entries and with the whole dictionary\n", compared, smallEntries);
}

}  // namespace
}  // namespace input
