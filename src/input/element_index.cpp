// SPDX-License-Identifier: Apache-2.0
#include "element_index.h"

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace input {

namespace {

std::uint32_t keyOf(const DcmTagKey& tag) {
  return static_cast<std::uint32_t>(tag.getGroup()) << 16 | static_cast<std::uint32_t>(tag.getElement());
}

}  // namespace

ElementIndex::ElementIndex(DcmItem& item) {
  elements_.reserve(item.card());
  keys_.reserve(item.card());
  // One walk of the item's list: each step goes on from where the last one
  // stopped.
  for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr; object = item.nextInContainer(object)) {
    const std::uint32_t key = keyOf(object->getTag());
    if (!keys_.empty() && key <= keys_.back()) ascending_ = false;
    elements_.push_back(static_cast<DcmElement*>(object));
    keys_.push_back(key);
  }
}

DcmElement* ElementIndex::find(const DcmTagKey& tag) const {
  const std::uint32_t key = keyOf(tag);
  // The toolkit keeps an item's elements in ascending order, each tag once;
  // in any other list the first of the tag is the one its search finds.
  const auto found =
      ascending_ ? std::lower_bound(keys_.begin(), keys_.end(), key) : std::find(keys_.begin(), keys_.end(), key);
  if (found == keys_.end() || *found != key) return nullptr;
  return elements_[static_cast<std::size_t>(found - keys_.begin())];
}

DcmItem* ElementIndex::sequenceItem(const DcmTagKey& sequence, long index) const {
  DcmElement* element = find(sequence);
  if (element == nullptr || (element->ident() != EVR_SQ && element->ident() != EVR_pixelSQ)) return nullptr;
  auto* items = static_cast<DcmSequenceOfItems*>(element);
  const unsigned long count = items->card();
  if (count == 0) return nullptr;
  if (index == -1) return items->getItem(count - 1);
  if (index < 0 || static_cast<unsigned long>(index) >= count) return nullptr;
  return items->getItem(static_cast<unsigned long>(index));
}

std::size_t ElementIndex::itemCount(const DcmTagKey& sequence) const {
  DcmElement* element = find(sequence);
  if (element == nullptr || (element->ident() != EVR_SQ && element->ident() != EVR_pixelSQ)) return 0;
  return static_cast<DcmSequenceOfItems*>(element)->card();
}

DcmElement* ElementIndex::privateElement(std::uint16_t group, const char* creator, std::uint8_t offset) const {
  // The creators of group's blocks are its elements 0x0010..0x00FF; each
  // names the block of elements (creator element << 8) | 0x00..0xFF. In an
  // item in the toolkit's order they stand together.
  const std::uint32_t firstCreator = static_cast<std::uint32_t>(group) << 16 | 0x10;
  const std::size_t from =
      ascending_ ? static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), firstCreator) - keys_.begin())
                 : 0;
  for (std::size_t k = from; k < elements_.size(); ++k) {
    if (ascending_ && keys_[k] > (firstCreator | 0xFF)) break;
    const std::uint32_t key = keys_[k];
    const auto elementGroup = static_cast<std::uint16_t>(key >> 16);
    const auto element = static_cast<std::uint16_t>(key & 0xFFFF);
    if (elementGroup != group || element < 0x10 || element > 0xFF) continue;
    // A creator is text (LO); read as bytes where the file gives no VR.
    const char* value = nullptr;
    Uint8* bytes = nullptr;
    OFString text;
    std::size_t length = 0;
    DcmElement* candidate = elements_[k];
    if (candidate->ident() == EVR_LO || candidate->ident() == EVR_SH || candidate->ident() == EVR_LT) {
      if (candidate->getOFString(text, 0).bad()) continue;
      value = text.c_str();
      length = text.length();
    } else if (candidate->getUint8Array(bytes).good() && bytes != nullptr) {
      value = reinterpret_cast<const char*>(bytes);
      length = candidate->getLength();
    } else {
      continue;
    }
    std::string_view name(value, length);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (name != creator) continue;
    return find(DcmTagKey(group, static_cast<std::uint16_t>(element << 8 | offset)));
  }
  return nullptr;
}

}  // namespace input
