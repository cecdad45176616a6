// SPDX-License-Identifier: Apache-2.0
#include "dicom_uid.h"

#include <array>
#include <random>

#include "common/errors.h"
#include "common/messages.h"

namespace output {

namespace {

// Two 32-bit draws make the value, the first ending up as the high half.
std::uint64_t random64() {
  std::random_device device;  // the kernel's random numbers
  std::uint64_t value = 0;
  for (int k = 0; k < 2; ++k) value = (value << 32) | static_cast<std::uint32_t>(device());
  return value;
}

// The decimal digits of a number of 32-bit limbs, most significant first.
template <std::size_t N>
std::string decimal(std::array<std::uint32_t, N> limbs) {
  std::string digits;
  for (;;) {
    std::uint64_t remainder = 0;
    bool zero = true;
    for (std::uint32_t& limb : limbs) {
      // Long division by ten, limb by limb: the remainder is at most 9, so the quotient fits 32
      // bits again. For {1, 0}, which is 4294967296, the limbs become 0 and 429496729, and the
      // digit is 6.
      const std::uint64_t current = (remainder << 32) | limb;
      limb = static_cast<std::uint32_t>(current / 10);
      remainder = current % 10;
      zero = zero && limb == 0;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    // Tested after the digit is stored, so that zero gives "0" and no number gets a leading zero.
    if (zero) return digits;
  }
}

std::string decimal(std::uint64_t value) {
  return decimal(
      std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(value >> 32), static_cast<std::uint32_t>(value)});
}

}  // namespace

UidSource::UidSource(std::string root) : root_(std::move(root)) {
  // The member is checked because the parameter has been moved from. An empty root is allowed and
  // selects the UUID form in next().
  if (!root_.empty() && !validUidRoot(root_)) {
    throw snr::Failure({}, snr::messages::badUidRoot(root_, kMostUidRootCharacters), snr::kExitUsage);
  }
  run_ = random64();
}

std::string UidSource::next() {
  if (root_.empty()) {
    std::array<std::uint32_t, 4> uuid{};
    std::random_device device;
    for (std::uint32_t& limb : uuid) limb = static_cast<std::uint32_t>(device());
    // Version 4 (random) and the variant of RFC 4122, as a UUID has them.
    uuid[1] = (uuid[1] & 0xFFFF0FFFu) | 0x00004000u;
    uuid[2] = (uuid[2] & 0x3FFFFFFFu) | 0x80000000u;
    return "2.25." + decimal(uuid);
  }
  // Counts before use, so the first UID ends in 1.
  return root_ + "." + decimal(run_) + "." + decimal(++count_);
}

}  // namespace output
