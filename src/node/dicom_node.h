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

// The files of a TLS end (PEM): its private key and certificate, and the
// certificates of the authorities whose peers it trusts. Off while cert is
// empty.
struct TlsFiles {
  std::string key;
  std::string cert;
  std::string ca;
  bool on() const { return !cert.empty() || !ca.empty(); }
};

// What the node tells its operator: a line about path (a series, a folder,
// a peer), a warning or a notice.
using Journal = std::function<void(const std::string& path, const snr::messages::Text& reason, bool warning)>;

struct ScpSettings {
  std::string aet;
  std::uint16_t port = 0;
  std::set<std::string> allow;  // calling AE titles taken; empty: any
  // Associations served at once, each on a thread of its own that also
  // accepts its connection: a connection beyond waits in the system's queue
  // until one is free.
  int maxAssociations = 8;
  int acseTimeout = 30;   // seconds: association request, negotiation and release
  int dimseTimeout = 60;  // seconds: a sender silent this long mid-association is cut off
  // With key and cert: TLS only; with ca as well, a client certificate that
  // one of them signed is required.
  TlsFiles tls;
  Journal journal;
};

// The header of the DICOM file at path; none when it cannot be read or lacks
// the SOP Instance UID or the Series Instance UID.
std::optional<InstanceHeader> readInstanceHeader(const std::string& path);

// The transfer syntaxes taken for storage, as UIDs, the preferred first:
// lossless compressed, uncompressed, lossy compressed.
const std::vector<std::string>& storageTransferSyntaxes();

// The Storage SCP: several associations at once, each on a thread of its
// own that accepts its connection itself, so that a peer that connects and
// says nothing holds one thread for the ACSE timeout at most and no other.
// Every instance is received into a file first and read under the file
// reader's limits (nesting, expansion), then put in the spool before success
// is answered; one that cannot be spooled is answered 0xA700 (out of
// resources), one beyond the limits or whose SOP Instance UID the spool
// holds in another series 0xC000 (cannot understand), and said in the
// journal.
class StorageServer {
 public:
  StorageServer(const ScpSettings& settings, Spool& spool);
  StorageServer(const StorageServer&) = delete;
  StorageServer& operator=(const StorageServer&) = delete;
  ~StorageServer();

  // Listens until stop(); associations under way are let finish (their
  // timeouts bound them). Raises NetworkError when the port cannot be opened
  // or the TLS files cannot be used.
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
// callingAet (over TLS when tls is on: the destination's certificate must be
// signed by tls.ca). Each SOP class is proposed with the file's own transfer
// syntax and explicit and implicit VR little endian, and a file is sent in
// the one the destination accepted. confirmed(path) is called as the
// destination confirms each. Returns the number sent; raises NetworkError
// naming the destination (or the file) when one is not stored.
std::size_t forwardFiles(const std::vector<std::string>& files, const Destination& destination,
                         const std::string& callingAet, int timeout = 30, const TlsFiles& tls = {},
                         const std::function<void(const std::string& path)>& confirmed = {});

}  // namespace node
