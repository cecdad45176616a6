// SPDX-License-Identifier: Apache-2.0
#include "dicom_node.h"

#include <atomic>
#include <charconv>
#include <ctime>
#include <map>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scppool.h>
#include <dcmtk/dcmnet/scu.h>

namespace node {

namespace messages = snr::messages;

namespace {

constexpr Uint16 kStatusSuccess = 0x0000;
constexpr Uint16 kStatusSopClassNotSupported = 0x0122;
constexpr Uint16 kStatusOutOfResources = 0xA700;
constexpr Uint16 kStatusDoesNotMatch = 0xA900;
constexpr Uint16 kStatusCannotUnderstand = 0xC000;

const char* const kStorageClasses[] = {UID_MRImageStorage, UID_EnhancedMRImageStorage};

std::string text(DcmItem& item, const DcmTagKey& tag) {
  OFString value;
  if (item.findAndGetOFStringArray(tag, value).bad()) return {};
  return value.c_str();
}

int seriesNumber(DcmItem& item) {
  std::string number = text(item, DCM_SeriesNumber);
  while (!number.empty() && number.front() == ' ') number.erase(number.begin());
  while (!number.empty() && number.back() == ' ') number.pop_back();
  if (!number.empty() && number.front() == '+') number.erase(number.begin());
  int value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc() && end == number.data() + number.size() ? value : 0;
}

std::optional<InstanceHeader> headerOf(DcmItem& dataset) {
  InstanceHeader header;
  header.sopInstanceUid = text(dataset, DCM_SOPInstanceUID);
  header.seriesUid = text(dataset, DCM_SeriesInstanceUID);
  if (header.sopInstanceUid.empty() || header.seriesUid.empty()) return std::nullopt;
  header.studyUid = text(dataset, DCM_StudyInstanceUID);
  header.date = text(dataset, DCM_SeriesDate);
  if (header.date.empty()) header.date = text(dataset, DCM_StudyDate);
  header.info.description = text(dataset, DCM_SeriesDescription);
  header.info.protocol = text(dataset, DCM_ProtocolName);
  header.info.station = text(dataset, DCM_StationName);
  header.info.number = seriesNumber(dataset);
  return header;
}

bool isStorageClass(const std::string& uid) {
  for (const char* known : kStorageClasses) {
    if (uid == known) return true;
  }
  return false;
}

// What every worker of the pool stores into. The pool makes its workers
// itself, so they find it here; one server runs in a process.
struct Context {
  ScpSettings settings;
  Spool* spool = nullptr;
};
std::atomic<Context*> context{nullptr};

// The transfer syntax a received data set is written in: as it came, but
// deflated data sets are written inflated (the file is read back whole
// either way).
E_TransferSyntax fileSyntax(DcmDataset& dataset) {
  const E_TransferSyntax original = dataset.getOriginalXfer();
  if (original == EXS_Unknown || original == EXS_DeflatedLittleEndianExplicit) return EXS_LittleEndianExplicit;
  return original;
}

Uint16 storeInstance(const T_DIMSE_C_StoreRQ& request, DcmFileFormat& file) {
  Context* const shared = context.load();
  DcmDataset& dataset = *file.getDataset();
  if (!isStorageClass(request.AffectedSOPClassUID)) return kStatusSopClassNotSupported;
  if (text(dataset, DCM_SOPClassUID) != request.AffectedSOPClassUID ||
      text(dataset, DCM_SOPInstanceUID) != request.AffectedSOPInstanceUID) {
    return kStatusDoesNotMatch;
  }
  const std::optional<InstanceHeader> header = headerOf(dataset);
  if (!header) return kStatusCannotUnderstand;
  const E_TransferSyntax syntax = fileSyntax(dataset);
  const Stored stored = shared->spool->store(
      *header,
      [&](const std::string& path) {
        return file
            .saveFile(path.c_str(), syntax, EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0, EWM_createNewMeta)
            .good();
      },
      wallClock());
  return stored == Stored::OutOfResources ? kStatusOutOfResources : kStatusSuccess;
}

class NodeScp : public DcmThreadSCP {
 protected:
  OFBool checkCallingAETitleAccepted(const OFString& callingAE) override {
    const std::set<std::string>& allow = context.load()->settings.allow;
    return allow.empty() || allow.contains(callingAE.c_str());
  }

  OFBool checkCalledAETitleAccepted(const OFString& calledAE) override {
    return calledAE == context.load()->settings.aet.c_str();
  }

  OFCondition handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& info) override {
    if (message->CommandField != DIMSE_C_STORE_RQ) return DcmThreadSCP::handleIncomingCommand(message, info);
    T_DIMSE_C_StoreRQ& request = message->msg.CStoreRQ;
    DcmDataset* dataset = nullptr;
    const OFCondition received = receiveSTORERequest(request, info.presentationContextID, dataset);
    // The file owns the data set from here on.
    DcmFileFormat file(dataset, OFFalse);
    if (received.bad()) return received;
    return sendSTOREResponse(info.presentationContextID, request, storeInstance(request, file));
  }
};

}  // namespace

struct StorageServer::Pool {
  DcmSCPPool<NodeScp> pool;
  Context context;
};

const std::vector<std::string>& storageTransferSyntaxes() {
  // Where a sender offers several in one presentation context: lossless
  // compression as it has it (nothing to convert), then uncompressed, and
  // lossy compression last, so that no sender compresses lossily for us.
  static const std::vector<std::string> syntaxes = {
      UID_JPEGProcess14SV1TransferSyntax,
      UID_JPEGProcess14TransferSyntax,
      UID_JPEGLSLosslessTransferSyntax,
      UID_JPEG2000LosslessOnlyTransferSyntax,
      UID_RLELosslessTransferSyntax,
      UID_LittleEndianExplicitTransferSyntax,
      UID_LittleEndianImplicitTransferSyntax,
      UID_BigEndianExplicitTransferSyntax,
      UID_DeflatedExplicitVRLittleEndianTransferSyntax,
      UID_JPEGProcess1TransferSyntax,
      UID_JPEGProcess2_4TransferSyntax,
      UID_JPEGLSLossyTransferSyntax,
      UID_JPEG2000TransferSyntax,
  };
  return syntaxes;
}

std::optional<InstanceHeader> readInstanceHeader(const std::string& path) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return std::nullopt;
  return headerOf(*file.getDataset());
}

StorageServer::StorageServer(const ScpSettings& settings, Spool& spool)
    : pool_(std::make_unique<Pool>()), settings_(settings) {
  pool_->context = {settings, &spool};
  // The pool reads an association request on its listening thread, where
  // only the sockets' own timeouts bound a sender that stalls in the middle
  // of one: the others wait that long at most.
  dcmSocketReceiveTimeout.set(settings.acseTimeout);
  dcmSocketSendTimeout.set(settings.acseTimeout);
  context = &pool_->context;
  DcmSCPConfig& config = pool_->pool.getConfig();
  config.setAETitle(settings.aet.c_str());
  config.setPort(settings.port);
  config.setHostLookupEnabled(OFFalse);
  config.setACSETimeout(static_cast<Uint32>(settings.acseTimeout));
  config.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  config.setDIMSETimeout(static_cast<Uint32>(settings.dimseTimeout));
  // Waits for a connection a second at a time, so that a stop is noticed.
  config.setConnectionBlockingMode(DUL_NOBLOCK);
  config.setConnectionTimeout(1);
  OFList<OFString> syntaxes;
  for (const std::string& syntax : storageTransferSyntaxes()) syntaxes.push_back(syntax.c_str());
  for (const char* storage : kStorageClasses) config.addPresentationContext(storage, syntaxes);
  OFList<OFString> plain;
  plain.push_back(UID_LittleEndianExplicitTransferSyntax);
  plain.push_back(UID_LittleEndianImplicitTransferSyntax);
  plain.push_back(UID_BigEndianExplicitTransferSyntax);
  config.addPresentationContext(UID_VerificationSOPClass, plain);
  pool_->pool.setMaxThreads(static_cast<Uint16>(settings.maxAssociations));
}

StorageServer::~StorageServer() { context = nullptr; }

void StorageServer::run() {
  const OFCondition ended = pool_->pool.listen();
  if (ended.bad()) {
    throw NetworkError(settings_.aet + "@port " + std::to_string(settings_.port), messages::cannotListen(ended.text()));
  }
}

void StorageServer::stop() { pool_->pool.stopAfterCurrentAssociations(); }

std::optional<Destination> parseDestination(const std::string& text) {
  const std::size_t at = text.find('@');
  const std::size_t colon = text.rfind(':');
  if (at == std::string::npos || colon == std::string::npos || colon < at) return std::nullopt;
  Destination destination;
  destination.aet = text.substr(0, at);
  destination.host = text.substr(at + 1, colon - at - 1);
  const std::string port = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
  if (destination.aet.empty() || destination.aet.size() > 16 || destination.host.empty()) return std::nullopt;
  destination.port = static_cast<std::uint16_t>(value);
  return destination;
}

std::size_t forwardFiles(const std::vector<std::string>& files, const Destination& destination,
                         const std::string& callingAet, int timeout) {
  const std::string where = destination.aet + "@" + destination.host + ":" + std::to_string(destination.port);
  if (files.empty()) return 0;
  DcmSCU scu;
  scu.setAETitle(callingAet.c_str());
  scu.setPeerAETitle(destination.aet.c_str());
  scu.setPeerHostName(destination.host.c_str());
  scu.setPeerPort(destination.port);
  scu.setACSETimeout(static_cast<Uint32>(timeout));
  scu.setConnectionTimeout(timeout);
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  scu.setDIMSETimeout(static_cast<Uint32>(timeout));
  // One context per SOP class and transfer syntax of the files, each also
  // offering the uncompressed syntaxes.
  std::set<std::pair<std::string, std::string>> proposed;
  for (const std::string& path : files) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) throw NetworkError(path, messages::notForwardable());
    OFString sopClass;
    file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
    const std::string syntax = DcmXfer(file.getDataset()->getOriginalXfer()).getXferID();
    if (sopClass.empty()) throw NetworkError(path, messages::notForwardable());
    if (!proposed.insert({sopClass.c_str(), syntax}).second) continue;
    OFList<OFString> syntaxes;
    syntaxes.push_back(syntax.c_str());
    if (syntax != UID_LittleEndianExplicitTransferSyntax) syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    scu.addPresentationContext(sopClass, syntaxes);
  }
  OFCondition status = scu.initNetwork();
  if (status.good()) status = scu.negotiateAssociation();
  if (status.bad()) throw NetworkError(where, messages::cannotForward(status.text()));
  std::size_t sent = 0;
  for (const std::string& path : files) {
    Uint16 response = 0;
    status = scu.sendSTORERequest(0, path.c_str(), nullptr, response);
    if (status.bad() || (response != kStatusSuccess && (response & 0xf000) != 0xb000)) {
      scu.abortAssociation();
      char code[8];
      std::snprintf(code, sizeof code, "%04X", response);
      throw NetworkError(where,
                         messages::cannotForward(status.bad() ? status.text() : std::string("status 0x") + code));
    }
    ++sent;
  }
  scu.releaseAssociation();
  return sent;
}

}  // namespace node
