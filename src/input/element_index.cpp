// SPDX-License-Identifier: Apache-2.0
#include "element_index.h"

// The DICOM toolkit's configuration header comes first, as it asks.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <algorithm>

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

}  // namespace input
