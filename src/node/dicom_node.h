// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "spool.h"

// The node's DICOM side, on DCMTK's dcmnet: a Storage SCP that answers
// C-ECHO and takes MR Image and Enhanced MR Image Storage into the spool, and
// the C-STORE of results to another node.
namespace node {

// A node that cannot listen, or a destination that cannot be reached.
class NetworkError : public snr::Failure {
 public:
  NetworkError(const std::string& where, const snr::messages::Text& reason) : snr::Failure(where, reason) {}
};

struct ScpSettings {
  std::string aet;
  std::uint16_t port = 0;
  std::set<std::string> allow;  // calling AE titles taken; empty: any
  int maxAssociations = 8;
  int acseTimeout = 30;   // seconds: association negotiation and release
  int dimseTimeout = 60;  // seconds: a sender silent this long mid-association is cut off
};

// The header of the DICOM file at path; none when it cannot be read or lacks
// the SOP Instance UID or the Series Instance UID.
std::optional<InstanceHeader> readInstanceHeader(const std::string& path);

// The transfer syntaxes taken for storage, as UIDs, the preferred first:
// lossless compressed, uncompressed, lossy compressed.
const std::vector<std::string>& storageTransferSyntaxes();

// The Storage SCP: several associations at once, each on a thread of its
// own; each instance is in the spool before success is answered, and an
// instance that cannot be spooled is answered 0xA700 (out of resources).
class StorageServer {
 public:
  StorageServer(const ScpSettings& settings, Spool& spool);
  StorageServer(const StorageServer&) = delete;
  StorageServer& operator=(const StorageServer&) = delete;
  ~StorageServer();

  // Listens until stop(); associations under way are let finish (their
  // timeouts bound them). Raises NetworkError when the port cannot be opened.
  void run();
  // Asks run() to return; safe from any thread.
  void stop();

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
  ScpSettings settings_;
};

// Where results go: AE@HOST:PORT.
struct Destination {
  std::string aet;
  std::string host;
  std::uint16_t port = 0;
};
std::optional<Destination> parseDestination(const std::string& text);

// Sends every file to destination by C-STORE in one association, calling as
// callingAet. Returns the number sent; raises NetworkError naming the
// destination (or the file) when one is not stored.
std::size_t forwardFiles(const std::vector<std::string>& files, const Destination& destination,
                         const std::string& callingAet, int timeout = 30);

}  // namespace node
