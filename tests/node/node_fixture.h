// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "node/spool.h"

namespace node {

// Writes a small MR image (8 x 8, 16 bits) as a DICOM file at path with
// DCMTK; sopClass replaces MR Image Storage where given.
void writeMrFile(const std::string& path, const std::string& sopInstanceUid, const std::string& seriesUid,
                 const std::string& description, int seriesNumber, const std::string& station = "MR1",
                 const std::string& sopClass = "");

// The header of such an instance, as the spool takes it.
InstanceHeader headerFor(const std::string& sopInstanceUid, const std::string& seriesUid,
                         const std::string& description, int seriesNumber, const std::string& station = "MR1");

// A TCP port on 127.0.0.1 that nothing listens on just now.
std::uint16_t freePort();

}  // namespace node
