// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class DcmElement;
class DcmItem;
class DcmTagKey;

namespace input {

// The elements of one item (a data set, or an item of a sequence in it),
// listed once, so that finding one by its tag does not walk the item's list
// as the toolkit's findAndGet... calls each do. Every lookup finds what the
// toolkit's search of the item (not of its sequences) finds: the first
// element of the tag in the item's order. The item must not gain or lose
// elements while the index is used.
class ElementIndex {
 public:
  explicit ElementIndex(DcmItem& item);

  // The elements in the item's order.
  std::span<DcmElement* const> elements() const { return elements_; }

  // The element of tag; nullptr when the item has none (the toolkit's
  // findAndGetElement).
  DcmElement* find(const DcmTagKey& tag) const;
  // Item index (from 0; -1: the last) of the sequence of that tag; nullptr
  // where findAndGetSequenceItem fails (no such element, not a sequence, no
  // such item).
  DcmItem* sequenceItem(const DcmTagKey& sequence, long index = 0) const;
  // The items of the sequence of that tag; 0 where findAndGetSequence fails.
  std::size_t itemCount(const DcmTagKey& sequence) const;
  // A private element: the one at offset (0x00..0xFF) of the block that
  // creator (a Private Creator's value, compared without its padding)
  // reserved in group; nullptr when no block of that creator is there.
  DcmElement* privateElement(std::uint16_t group, const char* creator, std::uint8_t offset) const;

 private:
  std::vector<DcmElement*> elements_;
  std::vector<std::uint32_t> keys_;  // group << 16 | element, one per element
  bool ascending_ = true;            // each key above the one before
};

}  // namespace input
