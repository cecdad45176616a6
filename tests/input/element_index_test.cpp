// SPDX-License-Identifier: Apache-2.0
// The index of an item's elements against the DICOM toolkit's own search of
// the item, over every item of real files (pydicom's test files: the data
// sets and the items of their sequences, nested and private ones among them).
#include <gtest/gtest.h>

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/element_index.h"

namespace input {
namespace {

// What the toolkit's findAndGetSequenceItem gives; nullptr on failure.
DcmItem* toolkitItem(DcmItem& item, const DcmTagKey& sequence, long index) {
  DcmItem* found = nullptr;
  return item.findAndGetSequenceItem(sequence, found, index).good() ? found : nullptr;
}

// Checks every lookup of one item, and then of the items of its sequences.
// Returns the number of items checked.
int checkItem(DcmItem& item, const std::string& where) {
  const ElementIndex index(item);
  EXPECT_EQ(index.elements().size(), item.card()) << where;
  // Each element's tag, its neighbours and tags no item holds.
  std::vector<DcmTagKey> tags = {DcmTagKey(0x0000, 0x0000), DcmTagKey(0xFFFF, 0xFFFF), DcmTagKey(0x0008, 0x0001)};
  for (unsigned long k = 0; k < item.card(); ++k) {
    DcmElement* element = item.getElement(k);
    EXPECT_EQ(index.elements()[k], element) << where << " element " << k;
    const DcmTagKey tag = element->getTag();
    tags.push_back(tag);
    tags.emplace_back(tag.getGroup(), static_cast<Uint16>(tag.getElement() + 1));
    tags.emplace_back(tag.getGroup(), static_cast<Uint16>(tag.getElement() - 1));
  }
  int checked = 1;
  for (const DcmTagKey& tag : tags) {
    DcmElement* expected = nullptr;
    if (item.findAndGetElement(tag, expected).bad()) expected = nullptr;
    EXPECT_EQ(index.find(tag), expected) << where << " " << tag.toString();

    DcmSequenceOfItems* sequence = nullptr;
    const std::size_t count = item.findAndGetSequence(tag, sequence).good() ? sequence->card() : 0;
    EXPECT_EQ(index.itemCount(tag), count) << where << " " << tag.toString();
    for (long k = -2; k <= static_cast<long>(count); ++k) {
      EXPECT_EQ(index.sequenceItem(tag, k), toolkitItem(item, tag, k)) << where << " " << tag.toString() << " " << k;
    }
  }
  for (unsigned long k = 0; k < item.card(); ++k) {
    DcmElement* element = item.getElement(k);
    if (element->ident() != EVR_SQ) continue;
    auto* sequence = static_cast<DcmSequenceOfItems*>(element);
    for (unsigned long n = 0; n < sequence->card(); ++n) {
      checked +=
          checkItem(*sequence->getItem(n), where + " " + element->getTag().toString() + "[" + std::to_string(n) + "]");
    }
  }
  return checked;
}

TEST(ElementIndex, FindsWhatTheToolkitsSearchFindsInEveryItemOfRealFiles) {
  const std::filesystem::path folder = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "pydicom's test files are not installed";
  int files = 0;
  int items = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".dcm") continue;
    DcmFileFormat file;
    if (file.loadFile(entry.path().c_str()).bad()) continue;
    ++files;
    items += checkItem(*file.getDataset(), entry.path().filename().string());
  }
  EXPECT_GT(files, 50);
  EXPECT_GT(items, files);  // sequences were among them
}

}  // namespace
}  // namespace input
