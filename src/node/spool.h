// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "rules.h"

namespace database {
class Database;
}

// The spool: every instance the node has acknowledged, one file each, and an
// SQLite index (index.sqlite) of instances and series with the state of
// each, so that a node started again takes up the spool as it was.
//
//   SPOOL/index.sqlite
//   SPOOL/series/<series id>/<file number>.dcm
//
// Folder and file names are numbers the index hands out, never text a
// sender chose. An instance is written as ".<number>.part" beside its final
// name, synced, renamed and the folder synced; only then is it indexed, and
// only then is it acknowledged.
namespace node {

// A spool that cannot be opened or written.
class SpoolError : public snr::Failure {
 public:
  SpoolError(const std::string& path, const snr::messages::Text& reason) : snr::Failure(path, reason) {}
};

// The header of a received instance, as far as the node needs it.
struct InstanceHeader {
  std::string sopInstanceUid;
  std::string seriesUid;
  std::string studyUid;
  std::string date;  // YYYYMMDD: the series date, else the study's
  SeriesInfo info;
};

// Where a series stands.
enum class SeriesState {
  Open,       // instances may still come
  Complete,   // settled; not yet matched to a rule and its partners
  Unmatched,  // no rule matches it (a partner may still claim it)
  Measuring,  // its measurement has begun (outDir chosen)
  Measured,   // outDir holds its results
  Failed,     // its measurement failed
  Unpaired,   // a partner its rule asks for did not come in time
  Partner,    // measured as the partner of another series
  Forwarded,  // measured, and every result file confirmed by the destination
};
const char* stateName(SeriesState state);

struct SpooledSeries {
  std::int64_t id = 0;
  std::string uid;
  std::string studyUid;
  std::string date;
  SeriesInfo info;
  SeriesState state = SeriesState::Open;
  double lastArrival = 0;  // seconds since the epoch
  double completeAt = 0;
  std::string rule;
  std::string outDir;
  std::int64_t instances = 0;
};

// The clock of the spool's times (arrivals, settling, events): seconds
// since the epoch, to the microsecond. Arrivals and the settling that
// compares them must be on this one clock: an arrival taken in whole seconds
// looks up to a second older than it is, and a series still being sent
// would settle early.
double wallClock();

// How a store ended, as the C-STORE answer tells it.
// Reopened: written into a series that had been measured (or had failed),
// which is open again with the series measured with it. Conflict: its SOP
// Instance UID is spooled in another series.
enum class Stored { Written, Reopened, Duplicate, Conflict, OutOfResources };

class Spool {
 public:
  // Opens the spool in folder (made when missing), creating its index on
  // first use; removes the ".part" files receptions cut short left behind
  // and indexes any instance file renamed into place but not yet indexed
  // (readHeader reads such a file's header; a file it cannot read is
  // removed, as it was never acknowledged). Raises SpoolError or
  // snr::IoError.
  Spool(const std::string& folder, const std::function<std::optional<InstanceHeader>(const std::string&)>& readHeader);
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();

  const std::string& folder() const { return folder_; }

  // Stores an instance: write(path) writes it to path and returns false when
  // it could not (a full disk, say). An instance whose SOP Instance UID is
  // already spooled is not written again (Duplicate); one that is being
  // written by another association is waited for. Safe to call from several
  // threads.
  Stored store(const InstanceHeader& header, const std::function<bool(const std::string& path)>& write, double now);

  // The folder that holds a series' files.
  std::string seriesFolder(std::int64_t id) const;

  std::vector<SpooledSeries> allSeries() const;
  std::optional<SpooledSeries> series(std::int64_t id) const;

  // Marks every open series whose last instance came before settledBefore
  // complete (at now). Returns how many.
  int settle(double settledBefore, double now);
  void setState(std::int64_t id, SeriesState state, const std::string& rule = {}, const std::string& outDir = {});
  // Records an event (unpaired, unmatched, failed, late) in the index's own
  // table of events.
  void addEvent(std::int64_t series, const std::string& kind, const std::string& detail, double now);

  // --- Measuring again and forwarding: tables of their own -----------------

  // Marks a series measured and queues each of files (its result files) for
  // forwarding, in one transaction: a stop cannot leave it measured with
  // nothing queued.
  void markMeasured(std::int64_t id, const std::vector<std::string>& files);
  // The series measured into outDir, when any of them received an instance
  // after since: open again (that one) and complete (the others), to be
  // measured anew. Returns whether they were.
  bool reopenIfArrivedSince(const std::string& outDir, double since, double now);
  // A measurement that failed for a reason of the system: the series and
  // those measured with it are complete again, not planned before
  // nextAt(attempt), attempt counting its failures so from 1. Returns it.
  int deferMeasurement(std::int64_t id, const std::function<double(int attempt)>& nextAt);
  // Whether a series waits for a retry (deferMeasurement) at now.
  bool deferred(std::int64_t id, double now) const;

  struct Forward {
    std::int64_t id = 0;
    std::int64_t series = 0;
    std::string path;
    int attempts = 0;
  };
  // The result files whose forwarding is due at now, in the order queued.
  std::vector<Forward> dueForwards(double now) const;
  // The destination has confirmed the file: once it has confirmed every file
  // of its series, the series is Forwarded.
  void forwardConfirmed(std::int64_t forward);
  // Forwarding failed: tried again from nextAt on.
  void forwardFailed(std::int64_t forward, const std::string& why, double nextAt);

 private:
  void reindex(const std::function<std::optional<InstanceHeader>(const std::string&)>& readHeader);
  std::int64_t seriesIdLocked(const InstanceHeader& header, double now);
  // Returns whether the instance reopened a measured series.
  bool insertInstanceLocked(const InstanceHeader& header, std::int64_t series, std::int64_t fileNumber, double now);

  std::string folder_;
  std::unique_ptr<database::Database> db_;
  mutable std::mutex mutex_;
  std::condition_variable written_;
  std::set<std::string> inFlight_;
  std::int64_t nextFile_ = 1;
};

// Lists the spool's series at folder for "--list", one CSV line each after
// a header: id, state, station, date, series number, description, rule,
// instances, outDir, and forwarded (files confirmed / queued, empty when
// none are queued); text from headers with its control characters escaped.
// Opens the index read-only. Raises SpoolError.
std::string listSpool(const std::string& folder);

// For "--retry": queues series of the spool at folder again, as the running
// node (or the next start) finds them: what is "failed", "unpaired" or
// "unmatched" (every series in that state), or one series by its id or
// Series Instance UID (in one of those states). They are complete again, with
// the series measured with them. Returns how many. Raises SpoolError.
std::size_t requeueSeries(const std::string& folder, const std::string& what, double now);

}  // namespace node
