// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "common/uid_root.h"

// The unique identifiers of the DICOM objects a run writes. Every run makes
// new ones, so that a series measured twice is two series in the archive.
namespace output {

// The root a site may set (common/uid_root.h).
using snr::kMostUidRootCharacters;
using snr::validUidRoot;

// Makes UIDs. Without a root, each is a UUID (random, version 4) in DICOM's
// "2.25." form, which needs no registered root and is unique by its 122
// random bits. Under a site's root each is ROOT.RUN.N: RUN a random 64-bit
// number drawn once for the run, N counting from 1.
class UidSource {
 public:
  // Raises snr::Failure for a root that validUidRoot refuses.
  explicit UidSource(std::string root = {});
  std::string next();

 private:
  std::string root_;
  std::uint64_t run_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace output
