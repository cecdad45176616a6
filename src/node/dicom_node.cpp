// SPDX-License-Identifier: Apache-2.0
#include "dicom_node.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/scpthrd.h>
#include <dcmtk/dcmtls/tlslayer.h>
#include <openssl/bio.h>
#include <openssl/x509.h>

#include "common/file_io.h"
#include "common/text_safety.h"
#include "input/dicom_reader.h"

namespace node {

namespace messages = snr::messages;

namespace {

// Status words of the C-STORE answer. Those beginning with A or C are failures, which tell the
// sender that the instance was not kept. One beginning with B is a warning about an instance that
// was kept, and forwardFiles counts it as sent.
constexpr Uint16 kStatusSuccess = 0x0000;
constexpr Uint16 kStatusSopClassNotSupported = 0x0122;
constexpr Uint16 kStatusOutOfResources = 0xA700;
constexpr Uint16 kStatusDoesNotMatch = 0xA900;
constexpr Uint16 kStatusCannotUnderstand = 0xC000;

// Used twice: the server offers a presentation context for each class, and storeReceived checks
// the class a command names against the same list. A class added here is therefore both negotiated
// and stored.
const char* const kStorageClasses[] = {UID_MRImageStorage, UID_EnhancedMRImageStorage};

// A missing attribute and an empty one both come back as an empty string, so callers test for
// empty only. Several values come back joined by backslashes.
std::string text(DcmItem& item, const DcmTagKey& tag) {
  OFString value;
  if (item.findAndGetOFStringArray(tag, value).bad()) return {};
  return value.c_str();
}

int seriesNumber(DcmItem& item) {
  // DICOM pads integer strings with spaces and allows a leading plus, neither of which from_chars
  // accepts. " +12 " is cut down to "12" and gives 12.
  std::string number = text(item, DCM_SeriesNumber);
  while (!number.empty() && number.front() == ' ') number.erase(number.begin());
  while (!number.empty() && number.back() == ' ') number.pop_back();
  if (!number.empty() && number.front() == '+') number.erase(number.begin());
  int value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole text must be one number that fits an int. "12a", two values such as "3\4", an
  // overflow and a missing number all give 0.
  return error == std::errc() && end == number.data() + number.size() ? value : 0;
}

std::optional<InstanceHeader> headerOf(DcmItem& dataset) {
  InstanceHeader header;
  header.sopInstanceUid = text(dataset, DCM_SOPInstanceUID);
  header.seriesUid = text(dataset, DCM_SeriesInstanceUID);
  // An instance cannot be filed without its own UID and its series', so these two are required.
  // Everything else in the header may stay empty, the study UID included.
  if (header.sopInstanceUid.empty() || header.seriesUid.empty()) return std::nullopt;
  header.studyUid = text(dataset, DCM_StudyInstanceUID);
  header.date = text(dataset, DCM_SeriesDate);
  // The series date is preferred; the study date stands in only where the series has none.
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

// The subject of the certificate the peer of assoc showed; empty without.
std::string certificateSubject(T_ASC_Association* assoc) {
  // The length is 0 on a connection without TLS and for a peer that showed no certificate, which
  // then has no subject to report.
  const unsigned long length = ASC_getPeerCertificateLength(assoc);
  if (length == 0) return {};
  std::vector<unsigned char> der(length);
  if (ASC_getPeerCertificate(assoc, der.data(), length) != length) return {};
  // d2i_X509 moves the pointer it is given past what it read, so it gets a copy and der keeps its
  // own start.
  const unsigned char* at = der.data();
  X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(length));
  if (certificate == nullptr) return {};
  std::string subject;
  if (BIO* out = BIO_new(BIO_s_mem())) {
    X509_NAME_print_ex(out, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
    char* text = nullptr;
    // text points into the BIO's own memory and carries no terminating zero, so the subject is
    // copied by its size, before BIO_free.
    const long size = BIO_get_mem_data(out, &text);
    if (size > 0) subject.assign(text, static_cast<std::size_t>(size));
    BIO_free(out);
  }
  X509_free(certificate);
  return snr::terminalText(subject);
}

// A TLS layer for role from files, checked: the key is the certificate's,
// and the authorities' certificates load. Raises NetworkError about where.
std::unique_ptr<DcmTLSTransportLayer> tlsLayer(T_ASC_NetworkRole role, const TlsFiles& files,
                                               const std::string& where) {
  auto layer = std::make_unique<DcmTLSTransportLayer>(role, nullptr, OFTrue);
  // Does not return: each use below leaves tlsLayer by the exception, and the layer is freed on
  // the way out.
  const auto fail = [&](const std::string& file, const OFCondition& why) {
    throw NetworkError(where, messages::tlsFileUnusable(file, why.text()));
  };
  OFCondition status = layer->setTLSProfile(TSP_Profile_BCP195);
  if (status.good()) status = layer->activateCipherSuites();
  if (status.bad()) fail("TLS", status);
  // Either file being named leads to both being loaded. The match can be tested only after that,
  // and a key that belongs to another certificate is refused here instead of at the first
  // handshake.
  if (!files.cert.empty() || !files.key.empty()) {
    if ((status = layer->setPrivateKeyFile(files.key.c_str(), DCF_Filetype_PEM)).bad()) fail(files.key, status);
    if ((status = layer->setCertificateFile(files.cert.c_str(), DCF_Filetype_PEM)).bad()) fail(files.cert, status);
    if (!layer->checkPrivateKeyMatchesCertificate()) fail(files.key, EC_IllegalParameter);
  }
  // Naming the authorities is what turns the check of the peer on: the peer must then show a
  // certificate they vouch for. Without them the connection is encrypted but whatever certificate
  // the peer shows, or none, is accepted.
  if (!files.ca.empty()) {
    if ((status = layer->addTrustedCertificateFile(files.ca.c_str(), DCF_Filetype_PEM)).bad()) fail(files.ca, status);
    layer->setCertificateVerification(DCV_requireCertificate);
  } else {
    layer->setCertificateVerification(DCV_ignoreCertificate);
  }
  return layer;
}

// Where an instance is received before it is read and spooled: a file of
// the spool's own, so that it is renamed into place on the same disk.
std::string incomingPath(const Spool& spool) {
  // The counter is shared by the server's threads and the process id keeps two processes on one
  // spool apart, so no two receptions under way use one name. For process 4711 the first file is
  // ".4711-1.part".
  static std::atomic<unsigned long> next{0};
  return spool.folder() + "/incoming/." + std::to_string(::getpid()) + "-" + std::to_string(++next) + ".part";
}

std::string readWholeFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    // A signal can interrupt a read before any byte has come; that is no end of file, so the read
    // is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// What one association's thread serves: negotiation and DIMSE by DCMTK's
// SCP; the C-STORE received into a file and spooled here.
class NodeScp : public DcmThreadSCP {
 public:
  // Built for one association and used on one thread, so its counters need no lock. The settings
  // and the spool are held by reference and must outlive it.
  NodeScp(const ScpSettings& settings, Spool& spool, T_ASC_Association* assoc)
      : settings_(settings), spool_(spool), assoc_(assoc) {
    const T_ASC_Parameters& params = *assoc->params;
    // Names and certificate are copied now because run() takes the association over and journal()
    // is called after it. What the peer itself supplied goes through terminalText before it can
    // reach the journal.
    peer_ = params.DULparams.callingPresentationAddress;
    calling_ = snr::terminalText(params.DULparams.callingAPTitle);
    called_ = snr::terminalText(params.DULparams.calledAPTitle);
    subject_ = certificateSubject(assoc);
  }

  // The journal's line for the association, once it has ended.
  void journal() const {
    if (!settings_.journal) return;
    const std::string who = calling_ + "@" + peer_;
    // refusal_ is set only by refuseAssociation, so it tells an association that was turned down
    // from one that was served, whose line gives the counts and how it ended.
    if (refusal_) {
      settings_.journal(who, messages::associationRefused(peer_, calling_, called_, subject_, *refusal_), true);
    } else {
      settings_.journal(who, messages::associationEnded(peer_, calling_, called_, subject_, stored_, refused_, ending_),
                        refused_ > 0);
    }
  }

 protected:
  // An empty list of allowed callers accepts every calling title; otherwise the title must be in
  // the list exactly as written.
  OFBool checkCallingAETitleAccepted(const OFString& callingAE) override {
    return settings_.allow.empty() || settings_.allow.contains(callingAE.c_str());
  }

  OFBool checkCalledAETitleAccepted(const OFString& calledAE) override { return calledAE == settings_.aet.c_str(); }

  void refuseAssociation(const DcmRefuseReasonType reason) override {
    switch (reason) {
      case DCMSCP_CALLED_AE_TITLE_NOT_RECOGNIZED:
        refusal_ = messages::calledAetUnknown();
        break;
      case DCMSCP_CALLING_AE_TITLE_NOT_RECOGNIZED:
        refusal_ = messages::callingAetNotAllowed();
        break;
      case DCMSCP_NO_PRESENTATION_CONTEXTS:
        refusal_ = messages::noContextAccepted();
        break;
      default:
        refusal_ = messages::associationNotAccepted();
        break;
    }
    stopReading();
    DcmThreadSCP::refuseAssociation(reason);
  }

  void notifyReleaseRequest() override {
    ending_ = messages::associationReleased();
    stopReading();
  }
  void notifyAbortRequest() override { ending_ = messages::associationAborted(); }
  void notifyDIMSEError(const OFCondition& cond) override { ending_ = messages::associationCutOff(cond.text()); }

  OFCondition handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& info) override {
    // Only C-STORE is handled here; other commands, such as the C-ECHO of the verification class,
    // go to the toolkit's own handler. A failed condition returned from this method ends the
    // association, while a status sent in an answer refuses just the one instance.
    if (message->CommandField != DIMSE_C_STORE_RQ) return DcmThreadSCP::handleIncomingCommand(message, info);
    T_DIMSE_C_StoreRQ& request = message->msg.CStoreRQ;
    if (request.DataSetType == DIMSE_DATASET_NULL) return DIMSE_BADMESSAGE;
    const std::string path = incomingPath(spool_);
    Uint16 status = kStatusSuccess;
    // Received as it comes, byte for byte, without the toolkit reading it:
    // the reading is ours, under the limits.
    DcmOutputFileStream* stream = nullptr;
    T_ASC_PresentationContextID dataContext = info.presentationContextID;
    // OFTrue has the file begin with a meta header. storeReceived later takes the transfer syntax
    // from there, as the data set does not tell it.
    OFCondition received =
        DIMSE_createFilestream(path.c_str(), &request, assoc_, info.presentationContextID, OFTrue, &stream);
    if (received.good()) {
      received = DIMSE_receiveDataSetInFile(assoc_, DIMSE_NONBLOCKING, settings_.dimseTimeout, &dataContext, stream,
                                            nullptr, nullptr);
      // Closes the file before storeReceived opens it by path, so that bytes still buffered in the
      // stream are on disk by then.
      delete stream;
    } else {
      delete stream;
      // Without a file the data set must still be read off the connection, or its bytes would be
      // taken for the next command. Once it is dropped the association can go on, and this
      // instance is answered as out of resources.
      DIC_UL bytes = 0;
      DIC_UL pdvs = 0;
      received = DIMSE_ignoreDataSet(assoc_, DIMSE_NONBLOCKING, settings_.dimseTimeout, &bytes, &pdvs);
      if (received.good()) status = kStatusOutOfResources;
    }
    if (received == DIMSE_OUTOFRESOURCES || (received.bad() && received.code() == DIMSEC_OUTOFRESOURCES)) {
      status = kStatusOutOfResources;  // the file could not be written: the rest was read and dropped
    } else if (received.bad()) {
      ::unlink(path.c_str());
      return received;
    } else if (dataContext != info.presentationContextID) {
      ::unlink(path.c_str());
      return makeDcmnetCondition(DIMSEC_INVALIDPRESENTATIONCONTEXTID, OF_error,
                                 "the data set came on another presentation context than its command");
    }
    // An instance that arrived whole is stored only now. The unlink after it clears the received
    // file in every outcome; where the spool renamed the file into place, the old path no longer
    // exists and the call does nothing.
    if (status == kStatusSuccess) status = storeReceived(request, path);
    ::unlink(path.c_str());
    if (status == kStatusSuccess) {
      ++stored_;
    } else {
      ++refused_;
    }
    // Sent last on purpose: the sender may delete its copy once it reads success, so the instance
    // has to be in the spool before the answer goes out.
    return sendSTOREResponse(info.presentationContextID, request, status);
  }

 private:
  // Reads the file received at path and spools it; the status to answer.
  Uint16 storeReceived(const T_DIMSE_C_StoreRQ& request, const std::string& path) {
    // The class in the command is the sender's word and need not be the one negotiated for the
    // context. Checking it first spares reading a file that would be refused anyway.
    if (!isStorageClass(request.AffectedSOPClassUID)) return kStatusSopClassNotSupported;
    const std::string bytes = readWholeFile(path);
    DcmFileFormat file;
    std::vector<char> inflated;
    try {
      input::readDicomDataSet(request.AffectedSOPInstanceUID, bytes, file, inflated);
    } catch (const snr::AppError& error) {
      refuse(request, {error.english(), error.what()});
      return kStatusCannotUnderstand;
    }
    DcmDataset& dataset = *file.getDataset();
    // The command and the data set must name the same class and instance. Otherwise the sender
    // would be told that one instance was stored while another was.
    if (text(dataset, DCM_SOPClassUID) != request.AffectedSOPClassUID ||
        text(dataset, DCM_SOPInstanceUID) != request.AffectedSOPInstanceUID) {
      return kStatusDoesNotMatch;
    }
    const std::optional<InstanceHeader> header = headerOf(dataset);
    if (!header) return kStatusCannotUnderstand;
    // Kept as it came, but a deflated data set inflated (the file is read
    // back whole either way).
    OFString syntax;
    file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax);
    const bool deflated = DcmXfer(syntax.c_str()).getStreamCompression() != ESC_none;
    // The spool picks the place and calls back with the path to write; the callback returns
    // whether the file got there. A data set that is not deflated is only renamed, which keeps its
    // bytes as received, while a deflated one is written anew as explicit little endian.
    const Stored stored = spool_.store(
        *header,
        [&](const std::string& into) {
          if (!deflated) return ::rename(path.c_str(), into.c_str()) == 0;
          return file
              .saveFile(into.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0,
                        EWM_createNewMeta)
              .good();
        },
        wallClock());
    if (stored == Stored::Conflict) {
      refuse(request, messages::instanceInOtherSeries());
      return kStatusCannotUnderstand;
    }
    // A reopened series is worth a line in the journal but is no failure: the instance was stored
    // and the sender gets success.
    if (stored == Stored::Reopened && settings_.journal) {
      settings_.journal(spool_.folder(), messages::seriesReopened(snr::terminalText(header->info.description)), false);
    }
    return stored == Stored::OutOfResources ? kStatusOutOfResources : kStatusSuccess;
  }

  // After a refusal or a release the toolkit waits for the peer to close
  // the connection, for minutes if it does not: nothing more is read from
  // it, so that the wait ends at once and the connection is closed (the
  // answer still goes out).
  void stopReading() const {
    // The toolkit keeps the socket to its own classes; a member pointer
    // taken through a class of ours reaches it.
    struct Socket : DcmTransportConnection {
      using DcmTransportConnection::getSocket;
    };
    // Only the reading side is shut, so a rejection or release answer can still be sent. An
    // association that has no transport connection any more is left alone.
    if (DcmTransportConnection* connection = DUL_getTransportConnection(assoc_->DULassociation)) {
      ::shutdown((connection->*(&Socket::getSocket))(), SHUT_RD);
    }
  }

  void refuse(const T_DIMSE_C_StoreRQ& request, const snr::messages::Text& why) const {
    if (settings_.journal) {
      settings_.journal(calling_ + "@" + peer_,
                        messages::instanceRefused(snr::terminalText(request.AffectedSOPInstanceUID), why), true);
    }
  }

  // The association is not owned here, and the pointer is of use only while run() is serving it;
  // journal() works from the copies below.
  const ScpSettings& settings_;
  Spool& spool_;
  T_ASC_Association* assoc_;
  std::string peer_;
  std::string calling_;
  std::string called_;
  std::string subject_;
  std::optional<snr::messages::Text> refusal_;
  // Holds unless an abort or an error on the connection replaces it.
  snr::messages::Text ending_ = messages::associationReleased();
  int stored_ = 0;
  int refused_ = 0;
};

}  // namespace

// The toolkit's side of the server. The spool belongs to the caller. tls is null for plain
// connections and has to outlive the network that run() opens, which only borrows it. stopping is
// atomic because stop() sets it while the serving threads read it.
struct StorageServer::Pool {
  DcmSCPConfig config;
  Spool* spool = nullptr;
  std::unique_ptr<DcmTLSTransportLayer> tls;
  std::atomic<bool> stopping{false};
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

// Gives nothing both for a file that cannot be read as DICOM and for one without its instance or
// series UID; the caller cannot tell the two apart.
std::optional<InstanceHeader> readInstanceHeader(const std::string& path) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return std::nullopt;
  return headerOf(*file.getDataset());
}

StorageServer::StorageServer(const ScpSettings& settings, Spool& spool)
    : pool_(std::make_unique<Pool>()), settings_(settings) {
  pool_->spool = &spool;
  // Reads and writes on a connection wait this long at most; and no peer's
  // address is looked up by name, which could wait longer.
  dcmSocketReceiveTimeout.set(settings.acseTimeout);
  // These toolkit settings hold for the whole process, not for this server alone, so connections
  // opened by forwardFiles in the same process come under them too.
  dcmSocketSendTimeout.set(settings.acseTimeout);
  dcmDisableGethostbyaddr.set(OFTrue);
  DcmSCPConfig& config = pool_->config;
  config.setAETitle(settings.aet.c_str());
  config.setPort(settings.port);
  config.setHostLookupEnabled(OFFalse);
  config.setACSETimeout(static_cast<Uint32>(settings.acseTimeout));
  config.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  config.setDIMSETimeout(static_cast<Uint32>(settings.dimseTimeout));
  OFList<OFString> syntaxes;
  for (const std::string& syntax : storageTransferSyntaxes()) syntaxes.push_back(syntax.c_str());
  for (const char* storage : kStorageClasses) config.addPresentationContext(storage, syntaxes);
  // Verification carries no data set, so the uncompressed syntaxes are enough for it.
  OFList<OFString> plain;
  plain.push_back(UID_LittleEndianExplicitTransferSyntax);
  plain.push_back(UID_LittleEndianImplicitTransferSyntax);
  plain.push_back(UID_BigEndianExplicitTransferSyntax);
  config.addPresentationContext(UID_VerificationSOPClass, plain);
  // Loaded here and not in run(), so that an unusable key or certificate is reported before the
  // port is opened.
  if (settings.tls.on()) pool_->tls = tlsLayer(NET_ACCEPTOR, settings.tls, settings.aet);
  std::error_code error;
  std::filesystem::create_directories(spool.folder() + "/incoming", error);
  // A folder that exists already is no error. Raising here means that a server that was
  // constructed has had a place to receive into.
  if (error) throw snr::ioErrorFromErrno(error.value(), spool.folder() + "/incoming");
}

// Defined here because Pool is complete only in this file, and destroying the unique_ptr needs the
// complete type.
StorageServer::~StorageServer() = default;

// Blocks until stop() is called and every association under way has ended. Raises NetworkError
// when the port cannot be opened or TLS cannot be set on it.
void StorageServer::run() {
  const std::string where = settings_.aet + "@port " + std::to_string(settings_.port);
  T_ASC_Network* network = nullptr;
  OFCondition status = ASC_initializeNetwork(NET_ACCEPTOR, settings_.port, settings_.acseTimeout, &network);
  if (status.bad()) throw NetworkError(where, messages::cannotListen(status.text()));
  const bool secure = pool_->tls != nullptr;
  // The 0 leaves the layer's ownership with pool_, so dropping the network does not free it.
  if (secure && (status = ASC_setTransportLayer(network, pool_->tls.get(), 0)).bad()) {
    ASC_dropNetwork(&network);
    throw NetworkError(where, messages::cannotListen(status.text()));
  }
  // Every thread waits for a connection itself: a connection another took
  // first leaves it nothing to accept, which it must not wait for.
  const int listening = DUL_networkSocket(network->network);
  ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);

  // One configuration serves all the threads; each NodeScp is given this shared one instead of a
  // copy of its own.
  const DcmSharedSCPConfig shared(pool_->config);
  const auto serve = [&] {
    // The flag is looked at between associations. An idle thread waits one second at most for a
    // connection and so notices a stop soon; a busy one first serves its association to the end.
    while (!pool_->stopping) {
      T_ASC_Association* assoc = nullptr;
      const OFCondition received =
          ASC_receiveAssociation(network, &assoc, ASC_DEFAULTMAXPDU, nullptr, nullptr, secure, DUL_NOBLOCK, 1);
      if (received.bad()) {
        // Nothing came, another thread took the connection, or the peer
        // failed before its association was read: a TLS handshake says so.
        const std::string peer =
            assoc != nullptr && assoc->params != nullptr ? assoc->params->DULparams.callingPresentationAddress : "";
        // No request within the second is the normal idle case and is not journalled. Other
        // failures are, provided the peer's address is known, since a line without it would not
        // say who tried.
        if (received != DUL_NOASSOCIATIONREQUEST && !peer.empty() && settings_.journal) {
          settings_.journal(peer, messages::connectionRefused(peer, received.text()), true);
        }
        // A failed reception can still leave an association behind, which has to be freed here
        // because no NodeScp will take it over.
        if (assoc != nullptr) {
          ASC_dropAssociation(assoc);
          ASC_destroyAssociation(&assoc);
        }
        continue;
      }
      NodeScp scp(settings_, *pool_->spool, assoc);
      scp.setSharedConfig(shared);
      scp.run(assoc);
      scp.journal();
    }
  };
  std::vector<std::thread> threads;
  // The number of threads is the number of associations served at once. A setting of 0 or below
  // still gives one, as otherwise run() would return at once.
  for (int k = 0; k < std::max(1, settings_.maxAssociations); ++k) threads.emplace_back(serve);
  // The threads use network and shared by reference, so all of them must have ended before the
  // network is dropped.
  for (std::thread& thread : threads) thread.join();
  ASC_dropNetwork(&network);
}

// Sets the flag and returns without waiting; the port stays open until run() returns.
void StorageServer::stop() { pool_->stopping = true; }

std::optional<Destination> parseDestination(const std::string& text) {
  const std::size_t at = text.find('@');
  // The host lies between the first at sign and the last colon, so a host may contain colons
  // itself. "PACS@host:104" gives "PACS", "host" and 104; "a:b@c" has its colon before the at sign
  // and is refused.
  const std::size_t colon = text.rfind(':');
  if (at == std::string::npos || colon == std::string::npos || colon < at) return std::nullopt;
  Destination destination;
  destination.aet = text.substr(0, at);
  destination.host = text.substr(at + 1, colon - at - 1);
  const std::string port = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The port must be a number to its last character and lie in 1 to 65535: "104x", "0", "65536"
  // and an empty port are refused.
  if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
  // DICOM limits an application entity title to 16 characters.
  if (destination.aet.empty() || destination.aet.size() > 16 || destination.host.empty()) return std::nullopt;
  destination.port = static_cast<std::uint16_t>(value);
  return destination;
}

// Reads the files twice: first to learn which presentation contexts to propose, then one by one to
// send them over a single association. The first failure raises and ends the sending, so confirmed
// is how a caller learns which files had already been accepted.
std::size_t forwardFiles(const std::vector<std::string>& files, const Destination& destination,
                         const std::string& callingAet, int timeout, const TlsFiles& tls,
                         const std::function<void(const std::string&)>& confirmed) {
  const std::string where = destination.aet + "@" + destination.host + ":" + std::to_string(destination.port);
  if (files.empty()) return 0;
  // One context per SOP class and transfer syntax of the files, each also
  // offering the little endian syntaxes every node takes.
  std::vector<std::pair<std::string, std::string>> proposed;
  for (const std::string& path : files) {
    DcmFileFormat file;
    // The last argument leaves element values on disk until they are asked for; this pass needs
    // only the class and the transfer syntax, not the pixels.
    if (file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 0).bad()) {
      throw NetworkError(path, messages::notForwardable());
    }
    OFString sopClass;
    file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
    if (sopClass.empty()) throw NetworkError(path, messages::notForwardable());
    const std::pair<std::string, std::string> context{sopClass.c_str(),
                                                      DcmXfer(file.getDataset()->getOriginalXfer()).getXferID()};
    // Files alike in class and syntax share a context: 200 MR images in one syntax propose a
    // single one.
    if (std::find(proposed.begin(), proposed.end(), context) == proposed.end()) proposed.push_back(context);
  }
  if (proposed.size() > 64) throw NetworkError(where, messages::cannotForward("more than 64 kinds of file"));

  T_ASC_Network* network = nullptr;
  OFCondition status = ASC_initializeNetwork(NET_REQUESTOR, 0, timeout, &network);
  if (status.bad()) throw NetworkError(where, messages::cannotForward(status.text()));
  // Declared outside the try block so that it is still alive when close() drops the network that
  // uses it, on the error path as well.
  std::unique_ptr<DcmTLSTransportLayer> layer;
  T_ASC_Parameters* params = nullptr;
  T_ASC_Association* assoc = nullptr;
  const auto close = [&] {
    // An association owns its parameters and frees them with itself, so they are freed separately
    // only while there is no association.
    if (assoc != nullptr)
      ASC_destroyAssociation(&assoc);
    else if (params != nullptr)
      ASC_destroyAssociationParameters(&params);
    ASC_dropNetwork(&network);
  };
  try {
    if (tls.on()) {
      layer = tlsLayer(NET_REQUESTOR, tls, where);
      if ((status = ASC_setTransportLayer(network, layer.get(), 0)).bad()) {
        throw NetworkError(where, messages::cannotForward(status.text()));
      }
    }
    if ((status = ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU)).bad()) {
      throw NetworkError(where, messages::cannotForward(status.text()));
    }
    ASC_setAPTitles(params, callingAet.c_str(), destination.aet.c_str(), nullptr);
    ASC_setTransportLayerType(params, tls.on() ? OFTrue : OFFalse);
    const std::string address = destination.host + ":" + std::to_string(destination.port);
    ASC_setPresentationAddresses(params, OFStandard::getHostName().c_str(), address.c_str());
    // DICOM requires odd context ids, hence the steps of 2. With the 64 contexts allowed above,
    // the ids run from 1 to 127 and stay well within their one byte.
    T_ASC_PresentationContextID id = 1;
    for (const auto& [sopClass, syntax] : proposed) {
      // The file's own syntax comes first, then the plain ones it does not repeat: a JPEG 2000
      // file offers three, an explicit little endian file two.
      std::vector<const char*> syntaxes = {syntax.c_str()};
      for (const char* plain : {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax}) {
        if (syntax != plain) syntaxes.push_back(plain);
      }
      ASC_addPresentationContext(params, id, sopClass.c_str(), syntaxes.data(), static_cast<int>(syntaxes.size()));
      id = static_cast<T_ASC_PresentationContextID>(id + 2);
    }
    dcmConnectionTimeout.set(timeout);
    status = ASC_requestAssociation(network, params, &assoc);
    if (status.bad()) {
      if (assoc == nullptr) params = nullptr;  // freed by the request that failed? kept by assoc otherwise
      throw NetworkError(where, messages::cannotForward(status.text()));
    }
    std::size_t sent = 0;
    for (const std::string& path : files) {
      DcmFileFormat file;
      if (file.loadFile(path.c_str()).bad()) throw NetworkError(path, messages::notForwardable());
      DcmDataset& dataset = *file.getDataset();
      OFString sopClass;
      OFString sopInstance;
      file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass);
      file.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, sopInstance);
      const T_ASC_PresentationContextID context = ASC_findAcceptedPresentationContextID(
          assoc, sopClass.c_str(), DcmXfer(dataset.getOriginalXfer()).getXferID());
      // A context accepted in the file's own syntax is preferred, as nothing is converted then.
      // Failing that, any accepted one for the class is tried, and sending fails if the toolkit
      // cannot write the data set in its syntax.
      const T_ASC_PresentationContextID any =
          context != 0 ? context : ASC_findAcceptedPresentationContextID(assoc, sopClass.c_str());
      if (any == 0) {
        ASC_abortAssociation(assoc);
        throw NetworkError(
            where, messages::cannotForward("no presentation context accepted for " + std::string(sopClass.c_str())));
      }
      T_DIMSE_C_StoreRQ request{};
      request.MessageID = assoc->nextMsgID++;
      OFStandard::strlcpy(request.AffectedSOPClassUID, sopClass.c_str(), sizeof request.AffectedSOPClassUID);
      OFStandard::strlcpy(request.AffectedSOPInstanceUID, sopInstance.c_str(), sizeof request.AffectedSOPInstanceUID);
      request.DataSetType = DIMSE_DATASET_PRESENT;
      request.Priority = DIMSE_PRIORITY_MEDIUM;
      T_DIMSE_C_StoreRSP response{};
      DcmDataset* detail = nullptr;
      status = DIMSE_storeUser(assoc, any, &request, nullptr, &dataset, nullptr, nullptr, DIMSE_NONBLOCKING, timeout,
                               &response, &detail);
      delete detail;
      // The call can succeed while the peer refuses the instance, so both are looked at. 0xB000 is
      // a warning and counts as stored; 0xA700 masks to 0xa000 and ends the forwarding as "status
      // 0xA700".
      if (status.bad() || (response.DimseStatus != kStatusSuccess && (response.DimseStatus & 0xf000) != 0xb000)) {
        ASC_abortAssociation(assoc);
        char code[8];
        std::snprintf(code, sizeof code, "%04X", response.DimseStatus);
        throw NetworkError(where,
                           messages::cannotForward(status.bad() ? status.text() : std::string("status 0x") + code));
      }
      ++sent;
      // Called only after the peer has answered for this file. An exception it raises ends the
      // forwarding like any other failure.
      if (confirmed) confirmed(path);
    }
    ASC_releaseAssociation(assoc);
    ASC_dropAssociation(assoc);
    close();
    return sent;
  } catch (...) {
    // The connection is closed first and the memory freed after it; then the error goes on to the
    // caller unchanged.
    if (assoc != nullptr) ASC_dropAssociation(assoc);
    close();
    throw;
  }
}

}  // namespace node
