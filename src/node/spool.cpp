// SPDX-License-Identifier: Apache-2.0
#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <iterator>

#include "common/file_io.h"
#include "common/text_safety.h"
#include "database/database.h"
#include "output/csv_table.h"

namespace node {

namespace messages = snr::messages;

namespace {

// The names as the index stores them, in the order of SeriesState: stateName and stateFromName
// convert by position, so a new state needs the same place in both. The SQL below spells these
// names out too, and a renamed state must be changed there as well.
constexpr const char* kStates[] = {"open",   "complete", "unmatched", "measuring", "measured",
                                   "failed", "unpaired", "partner",   "forwarded"};

// A name that is not in the table is read as Open.
SeriesState stateFromName(const std::string& name) {
  for (int k = 0; k < static_cast<int>(std::size(kStates)); ++k) {
    if (name == kStates[k]) return static_cast<SeriesState>(k);
  }
  return SeriesState::Open;
}

using database::Database;
using database::Statement;
using database::Transaction;

// The index's failures name its file, with SQLite's own words.
database::Raise raiseAbout(const std::string& path) {
  // The returned function outlives this call, so it holds its own copy of path.
  return [path](const database::Fault& fault) {
    throw SpoolError(path, messages::spoolIndexFailed(fault.words.empty() ? "out of memory" : fault.words));
  };
}

// A file_number is unique across the whole spool, not just within its series. complete_at stays 0
// until the series first settles. out_dir also serves as the link between series measured
// together: the partners carry the same folder as the series they were measured with.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS series(
  id INTEGER PRIMARY KEY, uid TEXT UNIQUE NOT NULL, study_uid TEXT NOT NULL, date TEXT NOT NULL,
  description TEXT NOT NULL, protocol TEXT NOT NULL, station TEXT NOT NULL, number INTEGER NOT NULL,
  state TEXT NOT NULL, last_arrival REAL NOT NULL, complete_at REAL NOT NULL DEFAULT 0,
  rule TEXT NOT NULL DEFAULT '', out_dir TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS instances(
  id INTEGER PRIMARY KEY, uid TEXT UNIQUE NOT NULL, series_id INTEGER NOT NULL REFERENCES series(id),
  file_number INTEGER UNIQUE NOT NULL, received_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS events(
  id INTEGER PRIMARY KEY, series_id INTEGER NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL, at REAL NOT NULL);
)";

// The queues of measuring again and of forwarding, beside the series: a
// measurement that failed for a reason of the system waits in retries; each
// result file waits in forwards until the destination confirms it.
constexpr const char* kQueueSchema = R"(
CREATE TABLE IF NOT EXISTS retries(
  series_id INTEGER PRIMARY KEY, attempts INTEGER NOT NULL, next_at REAL NOT NULL);
CREATE TABLE IF NOT EXISTS forwards(
  id INTEGER PRIMARY KEY, series_id INTEGER NOT NULL, path TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'pending',
  attempts INTEGER NOT NULL DEFAULT 0, next_at REAL NOT NULL DEFAULT 0, error TEXT NOT NULL DEFAULT '',
  UNIQUE(series_id, path));
)";

// seriesFrom reads these columns by position, so the two must change together. The text ends after
// the table's alias, for callers to append their own WHERE or ORDER BY.
constexpr const char* kSeriesColumns =
    "SELECT s.id, s.uid, s.study_uid, s.date, s.description, s.protocol, s.station, s.number, s.state, "
    "s.last_arrival, s.complete_at, s.rule, s.out_dir, (SELECT count(*) FROM instances i WHERE i.series_id = s.id) "
    "FROM series s";

SpooledSeries seriesFrom(const Statement& row) {
  SpooledSeries series;
  series.id = row.integer(0);
  series.uid = row.text(1);
  series.studyUid = row.text(2);
  series.date = row.text(3);
  series.info = {row.text(4), row.text(5), row.text(6), static_cast<int>(row.integer(7))};
  series.state = stateFromName(row.text(8));
  series.lastArrival = row.real(9);
  series.completeAt = row.real(10);
  series.rule = row.text(11);
  series.outDir = row.text(12);
  series.instances = row.integer(13);
  return series;
}

// Flushes what was written to the file or folder at path to the disk.
bool syncPath(const std::string& path, bool folder) {
  // A folder is opened read-only just to be synced: a new or renamed entry in it outlasts a power
  // cut only once the folder itself is flushed, not merely the file.
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// The number of a file name "<digits>.dcm"; none for any other name.
std::optional<std::int64_t> fileNumber(const std::string& name) {
  if (!name.ends_with(".dcm") || name.size() == 4) return std::nullopt;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size() - 4, number);
  // The digits must reach right up to the suffix and give at least 1, so "12a.dcm", "0.dcm" and
  // "-3.dcm" have no number.
  if (error != std::errc() || end != name.data() + name.size() - 4 || number < 1) return std::nullopt;
  return number;
}

// The index can be open in several places at once: a running Spool, listSpool and requeueSeries
// each open it for themselves. The busy timeout lets one wait up to 60 seconds for another's lock
// before it fails.
std::unique_ptr<Database> openIndex(const std::string& path, Database::Open mode) {
  return std::make_unique<Database>(path, mode, raiseAbout(path),
                                    Database::Settings{.busyTimeoutMs = 60000, .serialized = true});
}

}  // namespace

const char* stateName(SeriesState state) { return kStates[static_cast<int>(state)]; }

Spool::Spool(const std::string& folder,
             const std::function<std::optional<InstanceHeader>(const std::string&)>& readHeader)
    : folder_(folder) {
  // The order matters: the folder must exist before the index can be created in it, and both
  // schemas must be in place before reindex queries and fills the tables. The schemas create only
  // what is absent, so an existing spool keeps its rows.
  std::error_code error;
  std::filesystem::create_directories(folder_ + "/series", error);
  if (error) throw snr::ioErrorFromErrno(error.value(), folder_ + "/series");
  db_ = openIndex(folder_ + "/index.sqlite", Database::Open::WriteOrCreate);
  // WAL lets listSpool read while the node writes. With FULL, each commit is synced, so an
  // instance reported as stored is still in the index after a power cut.
  db_->exec("PRAGMA journal_mode=WAL");
  db_->exec("PRAGMA synchronous=FULL");
  db_->exec(kSchema);
  db_->exec(kQueueSchema);
  reindex(readHeader);
}

Spool::~Spool() = default;

std::string Spool::seriesFolder(std::int64_t id) const { return folder_ + "/series/" + std::to_string(id); }

// Brings the index in line with the files after a stop. It runs from the constructor, before
// another thread can use the spool, and so calls the Locked methods without holding mutex_.
void Spool::reindex(const std::function<std::optional<InstanceHeader>(const std::string&)>& readHeader) {
  std::set<std::int64_t> indexed;
  {
    Statement files = db_->prepare("SELECT file_number FROM instances");
    while (files.step()) indexed.insert(files.integer(0));
  }
  // Counts the files found on disk as well as the rows, so that no new file is given a number
  // already in use. With rows up to 41 and a leftover 43.dcm, the next number is 44.
  std::int64_t highest = indexed.empty() ? 0 : *indexed.rbegin();
  std::error_code error;
  // What receptions cut short left where instances are received.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/incoming", error)) {
    std::filesystem::remove(entry.path(), error);
  }
  for (const auto& seriesEntry : std::filesystem::directory_iterator(folder_ + "/series", error)) {
    if (!seriesEntry.is_directory()) continue;
    for (const auto& entry : std::filesystem::directory_iterator(seriesEntry.path(), error)) {
      const std::string name = entry.path().filename().string();
      // The hidden name store writes under, such as ".17.part". The file never reached its rename,
      // so it may be incomplete.
      if (name.starts_with(".") && name.ends_with(".part")) {
        std::filesystem::remove(entry.path(), error);
        continue;
      }
      const std::optional<std::int64_t> number = fileNumber(name);
      if (!number) continue;
      highest = std::max(highest, *number);
      if (indexed.contains(*number)) continue;
      // Renamed into place but not indexed: a stop between the two steps.
      // It was never acknowledged, but it is whole and synced: index it.
      const std::optional<InstanceHeader> header = readHeader(entry.path().string());
      bool kept = false;
      if (header) {
        Statement known = db_->prepare("SELECT 1 FROM instances WHERE uid = ?");
        known.bind(1, header->sopInstanceUid);
        // An instance already indexed under another number needs no second file, so this one stays
        // unkept and is removed below.
        if (!known.step()) {
          // The time of the restart counts as the arrival, so the series has to stay quiet for the
          // whole settling time again.
          const double now = static_cast<double>(::time(nullptr));
          const std::int64_t series = seriesIdLocked(*header, now);
          // An instance's path is made from its series' id and its file number. A file lying in
          // any other folder could not be found through its row, so it is not indexed.
          if (seriesFolder(series) == seriesEntry.path().string()) {
            insertInstanceLocked(*header, series, *number, now);
            kept = true;
          }
        }
      }
      if (!kept) std::filesystem::remove(entry.path(), error);
    }
  }
  nextFile_ = highest + 1;
}

// Finds the series by its UID or creates it, open, along with its folder. The caller holds mutex_,
// except during construction. The texts and the number come from the first instance received;
// later instances do not change them.
std::int64_t Spool::seriesIdLocked(const InstanceHeader& header, double now) {
  {
    Statement find = db_->prepare("SELECT id FROM series WHERE uid = ?");
    find.bind(1, header.seriesUid);
    if (find.step()) {
      // Its folder may be missing where a full disk stopped its making.
      const std::int64_t id = find.integer(0);
      const std::string folder = seriesFolder(id);
      // Usually fails because the folder exists, and that is ignored. If the folder is missing and
      // cannot be made now either, store fails when it writes into it and reports OutOfResources.
      if (::mkdir(folder.c_str(), 0750) == 0) syncPath(folder_ + "/series", true);
      return id;
    }
  }
  Statement insert = db_->prepare(
      "INSERT INTO series(uid, study_uid, date, description, protocol, station, number, state, "
      "last_arrival) VALUES (?, ?, ?, ?, ?, ?, ?, 'open', ?)");
  insert.bind(1, header.seriesUid)
      .bind(2, header.studyUid)
      .bind(3, header.date)
      .bind(4, header.info.description)
      .bind(5, header.info.protocol)
      .bind(6, header.info.station)
      .bind(7, static_cast<std::int64_t>(header.info.number))
      .bind(8, now);
  insert.run();
  // Belongs to the connection's latest insert, so it is right only because mutex_ keeps other
  // threads from inserting in between.
  const std::int64_t id = db_->lastId();
  const std::string folder = seriesFolder(id);
  if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) throw snr::ioErrorFromErrno(errno, folder);
  syncPath(folder_ + "/series", true);
  return id;
}

bool Spool::insertInstanceLocked(const InstanceHeader& header, std::int64_t series, std::int64_t fileNumber,
                                 double now) {
  // Returns whether a finished measurement was reopened. The new row and the changes of state
  // commit together or not at all. Immediate takes the write lock before the state is read, so
  // requeueSeries in another process cannot change it between the read and the updates.
  Transaction transaction(*db_, Transaction::Begin::Immediate);
  bool reopened = false;
  {
    // An instance of a series measured already (or whose measurement
    // failed): the series and those measured with it are measured anew once
    // it settles; the earlier result stays where it is.
    Statement state = db_->prepare("SELECT state, out_dir FROM series WHERE id = ?");
    state.bind(1, series);
    if (state.step()) {
      const std::string was = state.text(0);
      const std::string outDir = state.text(1);
      if (was == "measured" || was == "forwarded" || was == "failed" || (was == "partner" && !outDir.empty())) {
        // A partner's own state does not tell whether the measurement it took part in has ended,
        // so the series that shares its folder is looked up. While that one is still measuring
        // nothing is reopened here; reopenIfArrivedSince catches the late instance afterwards.
        bool finished = was != "partner";
        if (!finished) {
          Statement main =
              db_->prepare("SELECT 1 FROM series WHERE out_dir = ? AND state IN ('measured', 'forwarded', 'failed')");
          main.bind(1, outDir);
          finished = main.step();
        }
        if (finished) {
          // If series 4 was measured with partner 5 and 5 receives a late instance, 4 becomes
          // complete and 5 open. The new complete_at restarts the time that 4 may wait for its
          // partner.
          Statement others = db_->prepare(
              "UPDATE series SET state = 'complete', complete_at = ? WHERE out_dir = ? AND id != ? AND "
              "state IN ('measured', 'forwarded', 'failed', 'partner')");
          others.bind(1, now).bind(2, outDir).bind(3, series);
          others.run();
          Statement open = db_->prepare("UPDATE series SET state = 'open' WHERE id = ?");
          open.bind(1, series);
          open.run();
          // Records the earlier result's folder, since the series' out_dir is overwritten once
          // setState is given a new one.
          Statement event =
              db_->prepare("INSERT INTO events(series_id, kind, detail, at) VALUES (?, 'reopened', ?, ?)");
          event.bind(1, series).bind(2, outDir).bind(3, now);
          event.run();
          reopened = true;
        }
      }
    }
  }
  {
    Statement insert =
        db_->prepare("INSERT INTO instances(uid, series_id, file_number, received_at) VALUES (?, ?, ?, ?)");
    insert.bind(1, header.sopInstanceUid).bind(2, series).bind(3, fileNumber).bind(4, now);
    insert.run();
    // A settled series that receives more is open again, also one given up
    // as unpaired (the rest of it, or its partner, may follow); one whose
    // measurement has begun keeps its state (the instance stays spooled).
    Statement update = db_->prepare(
        "UPDATE series SET last_arrival = ?, state = CASE WHEN state IN ('complete', 'unmatched', "
        "'unpaired') "
        "THEN 'open' ELSE state END WHERE id = ?");
    // Moving last_arrival forward also puts off the settling of a series that is still open.
    update.bind(1, now).bind(2, series);
    update.run();
  }
  transaction.commit();
  return reopened;
}

// Puts the file in place before its row, so that a row is not written for a file that failed to
// arrive; a stop in between leaves a file that reindex takes up. mutex_ is released while the file
// is written, so that slow writes do not hold up other threads.
Stored Spool::store(const InstanceHeader& header, const std::function<bool(const std::string&)>& write, double now) {
  std::int64_t series = 0;
  std::int64_t number = 0;
  {
    std::unique_lock lock(mutex_);
    // Another thread may be storing the same instance. Once it is done, the lookup below finds its
    // row and answers Duplicate, or finds none because it failed, and this call stores the
    // instance itself.
    written_.wait(lock, [&] { return !inFlight_.contains(header.sopInstanceUid); });
    Statement known = db_->prepare("SELECT s.uid FROM instances i JOIN series s ON s.id = i.series_id WHERE i.uid = ?");
    known.bind(1, header.sopInstanceUid);
    // The same instance UID under the same series is a repeat; under another series it contradicts
    // what is stored. Neither writes anything.
    if (known.step()) return known.text(0) == header.seriesUid ? Stored::Duplicate : Stored::Conflict;
    try {
      series = seriesIdLocked(header, now);
    } catch (const snr::AppError&) {
      return Stored::OutOfResources;
    }
    // Taken under the lock, so two threads never get the same number. A store that fails leaves a
    // gap in the numbering.
    number = nextFile_++;
    inFlight_.insert(header.sopInstanceUid);
  }
  // Each return from here on goes through done: a UID left in inFlight_ would make the next store
  // of that instance wait forever. All waiters are woken, since they may be waiting for different
  // UIDs.
  const auto done = [&](Stored how) {
    {
      std::lock_guard lock(mutex_);
      inFlight_.erase(header.sopInstanceUid);
    }
    written_.notify_all();
    return how;
  };
  const std::string folder = seriesFolder(series);
  const std::string part = folder + "/." + std::to_string(number) + ".part";
  const std::string final = folder + "/" + std::to_string(number) + ".dcm";
  // The contents are synced before the rename, so that a ".dcm" name never stands for a
  // half-written file, and the folder after it, so that the new name lasts. The first step that
  // fails stops the chain.
  if (!write(part) || !syncPath(part, false) || ::rename(part.c_str(), final.c_str()) != 0 || !syncPath(folder, true)) {
    ::unlink(part.c_str());
    return done(Stored::OutOfResources);
  }
  bool reopened = false;
  try {
    std::lock_guard lock(mutex_);
    reopened = insertInstanceLocked(header, series, number, now);
  } catch (const snr::AppError&) {
    ::unlink(final.c_str());
    // Flushes the removal as well. Otherwise the file could reappear after a power cut and be
    // indexed by reindex, although the sender was told it was not stored.
    syncPath(folder, true);
    return done(Stored::OutOfResources);
  }
  return done(reopened ? Stored::Reopened : Stored::Written);
}

// A snapshot in the order the series were first seen. States may change as soon as the lock is
// released.
std::vector<SpooledSeries> Spool::allSeries() const {
  std::lock_guard lock(mutex_);
  Statement rows = db_->prepare(std::string(kSeriesColumns) + " ORDER BY s.id");
  std::vector<SpooledSeries> all;
  while (rows.step()) all.push_back(seriesFrom(rows));
  return all;
}

std::optional<SpooledSeries> Spool::series(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  Statement row = db_->prepare(std::string(kSeriesColumns) + " WHERE s.id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return seriesFrom(row);
}

// Seconds since 1970, on the same scale as the times in the index. Those are compared across
// restarts, which a monotonic clock would not allow.
double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The comparison is strict: with settledBefore at 970, a last arrival at 969.9 settles the series
// and one at 970 does not. Returns how many were settled.
int Spool::settle(double settledBefore, double now) {
  std::lock_guard lock(mutex_);
  Statement update =
      db_->prepare("UPDATE series SET state = 'complete', complete_at = ? WHERE state = 'open' AND last_arrival < ?");
  update.bind(1, now).bind(2, settledBefore);
  update.run();
  // Read under the same lock as the update, or it could count the rows of another thread's
  // statement.
  return db_->changes();
}

// An empty rule or outDir keeps the stored value, so this method cannot clear either of them.
void Spool::setState(std::int64_t id, SeriesState state, const std::string& rule, const std::string& outDir) {
  std::lock_guard lock(mutex_);
  // The plain "?" takes number 1, so ?2 to ?4 line up with the bindings that follow.
  Statement update = db_->prepare(
      "UPDATE series SET state = ?, rule = CASE WHEN ?2 = '' THEN rule ELSE ?2 END, "
      "out_dir = CASE WHEN ?3 = '' THEN out_dir ELSE ?3 END WHERE id = ?4");
  update.bind(1, std::string(stateName(state))).bind(2, rule).bind(3, outDir).bind(4, id);
  update.run();
}

void Spool::addEvent(std::int64_t series, const std::string& kind, const std::string& detail, double now) {
  std::lock_guard lock(mutex_);
  Statement insert = db_->prepare("INSERT INTO events(series_id, kind, detail, at) VALUES (?, ?, ?, ?)");
  insert.bind(1, series).bind(2, kind).bind(3, detail).bind(4, now);
  insert.run();
}

std::string listSpool(const std::string& folder) {
  const std::string path = folder + "/index.sqlite";
  struct stat info {};
  // Checked first so that a missing index is reported with the system's own reason and not as a
  // database failure.
  if (::stat(path.c_str(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  const std::unique_ptr<Database> db = openIndex(path, Database::Open::ReadOnly);
  std::string text = output::csvLine(
      {"id", "state", "station", "date", "series_number", "description", "rule", "instances", "out_dir", "forwarded"});
  // A read-only connection cannot create the queue tables, so for an index without them the
  // forwarded column stays blank.
  const bool queues = db->prepare("SELECT 1 FROM sqlite_master WHERE name = 'forwards'").step();
  Statement rows = db->prepare(std::string(kSeriesColumns) + " ORDER BY s.id");
  while (rows.step()) {
    const SpooledSeries series = seriesFrom(rows);
    std::string forwarded;
    if (queues) {
      // The comparison yields 1 or 0 per row, so the sum counts the files sent: two of three gives
      // "2/3". Over no rows the sum would be null, hence the test of the count first.
      Statement count = db->prepare("SELECT count(*), sum(state = 'sent') FROM forwards WHERE series_id = ?");
      count.bind(1, series.id);
      if (count.step() && count.integer(0) > 0) {
        forwarded = std::to_string(count.integer(1)) + "/" + std::to_string(count.integer(0));
      }
    }
    const auto shown = [](const std::string& field) { return snr::terminalText(field); };
    text += output::csvLine({std::to_string(series.id), stateName(series.state), shown(series.info.station),
                             shown(series.date), std::to_string(series.info.number), shown(series.info.description),
                             series.rule, std::to_string(series.instances), shown(series.outDir), forwarded});
  }
  return text;
}

// --- Measuring again and forwarding ------------------------------------------

void Spool::markMeasured(std::int64_t id, const std::vector<std::string>& files) {
  std::lock_guard lock(mutex_);
  // The state, the end of the retries and the queued files commit together, so a stop cannot leave
  // a series measured with its files missing from the queue. With no files the series simply stays
  // measured, as only forwardConfirmed moves it on.
  Transaction transaction(*db_, Transaction::Begin::Immediate);
  {
    Statement update = db_->prepare("UPDATE series SET state = 'measured' WHERE id = ?");
    update.bind(1, id);
    update.run();
    Statement retry = db_->prepare("DELETE FROM retries WHERE series_id = ?");
    retry.bind(1, id);
    retry.run();
    // A file of the same name measured anew is new: sent again.
    Statement insert = db_->prepare(
        "INSERT INTO forwards(series_id, path) VALUES (?, ?) ON CONFLICT(series_id, path) DO UPDATE SET "
        "state = 'pending', attempts = 0, next_at = 0, error = ''");
    for (const std::string& file : files) {
      insert.bind(1, id).bind(2, file);
      insert.run();
    }
  }
  transaction.commit();
}

// Catches instances that came in while a measurement ran, when insertInstanceLocked leaves the
// state alone. since is the moment from which arrivals count as late, that moment included. Series
// without late instances change only from measured, forwarded or partner, so the measurement's end
// must be recorded before this call.
bool Spool::reopenIfArrivedSince(const std::string& outDir, double since, double now) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*db_, Transaction::Begin::Immediate);
  std::vector<std::int64_t> open;
  {
    // Covers the main series and its partners alike, as they share the folder. DISTINCT lists a
    // series once however many late instances it has.
    Statement late = db_->prepare(
        "SELECT DISTINCT s.id FROM series s JOIN instances i ON i.series_id = s.id WHERE s.out_dir = ? AND "
        "i.received_at >= ?");
    late.bind(1, outDir).bind(2, since);
    while (late.step()) open.push_back(late.integer(0));
    if (!open.empty()) {
      Statement all = db_->prepare(
          "UPDATE series SET state = 'complete', complete_at = ? WHERE out_dir = ? AND state IN ('measured', "
          "'forwarded', 'partner')");
      all.bind(1, now).bind(2, outDir);
      all.run();
      Statement reopen = db_->prepare("UPDATE series SET state = 'open' WHERE id = ?");
      for (const std::int64_t id : open) {
        reopen.bind(1, id);
        reopen.run();
      }
    }
  }
  transaction.commit();
  return !open.empty();
}

// Puts a series back to complete, together with its partners, and notes when it may be tried
// again. complete_at is left as it was. nextAt receives the number of failures so far, from 1, and
// runs with the lock held and the transaction open, so it must not call back into the spool.
int Spool::deferMeasurement(std::int64_t id, const std::function<double(int)>& nextAt) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*db_, Transaction::Begin::Immediate);
  int count = 1;
  {
    std::string outDir;
    Statement row = db_->prepare("SELECT out_dir FROM series WHERE id = ?");
    row.bind(1, id);
    if (row.step()) outDir = row.text(0);
    // The test for an empty ?2 matters: without it, a series that has no folder would also release
    // every partner that has none.
    Statement again = db_->prepare(
        "UPDATE series SET state = 'complete' WHERE id = ?1 OR (out_dir = ?2 AND ?2 != '' AND state = 'partner')");
    again.bind(1, id).bind(2, outDir);
    again.run();
    Statement attempts = db_->prepare("SELECT attempts FROM retries WHERE series_id = ?");
    attempts.bind(1, id);
    // The row outlives the new attempt: the first failure counts 1, the next 2, and so on, until
    // markMeasured or requeueSeries deletes it.
    if (attempts.step()) count = static_cast<int>(attempts.integer(0)) + 1;
    Statement retry = db_->prepare("INSERT OR REPLACE INTO retries(series_id, attempts, next_at) VALUES (?, ?, ?)");
    retry.bind(1, id).bind(2, static_cast<std::int64_t>(count)).bind(3, nextAt(count));
    retry.run();
  }
  transaction.commit();
  return count;
}

// False without a row in retries, and also once now reaches next_at exactly, the same limit at
// which dueForwards takes a file as due.
bool Spool::deferred(std::int64_t id, double now) const {
  std::lock_guard lock(mutex_);
  Statement row = db_->prepare("SELECT 1 FROM retries WHERE series_id = ? AND next_at > ?");
  row.bind(1, id).bind(2, now);
  return row.step();
}

// Lists the files in the order they were queued. One that failed is still pending and comes back
// once its next_at is reached.
std::vector<Spool::Forward> Spool::dueForwards(double now) const {
  std::lock_guard lock(mutex_);
  Statement rows = db_->prepare(
      "SELECT id, series_id, path, attempts FROM forwards WHERE state = 'pending' AND next_at <= ? ORDER BY id");
  rows.bind(1, now);
  std::vector<Forward> due;
  while (rows.step()) {
    due.push_back({rows.integer(0), rows.integer(1), rows.text(2), static_cast<int>(rows.integer(3))});
  }
  return due;
}

void Spool::forwardConfirmed(std::int64_t forward) {
  std::lock_guard lock(mutex_);
  Transaction transaction(*db_, Transaction::Begin::Immediate);
  {
    // This must come before the update below, which would otherwise find the file itself still
    // pending.
    Statement sent = db_->prepare("UPDATE forwards SET state = 'sent', error = '' WHERE id = ?");
    sent.bind(1, forward);
    sent.run();
    // Only the last confirmation moves the series on: of three files, the first two leave it
    // measured. A series reopened meanwhile is no longer measured and keeps its state.
    Statement done = db_->prepare(
        "UPDATE series SET state = 'forwarded' WHERE state = 'measured' AND id = (SELECT series_id FROM "
        "forwards WHERE id = ?1) AND NOT EXISTS (SELECT 1 FROM forwards WHERE series_id = series.id AND "
        "state = 'pending')");
    done.bind(1, forward);
    done.run();
  }
  transaction.commit();
}

// The file stays pending, so it is tried again however often it has failed. nextAt is a point in
// time, not a length of wait.
void Spool::forwardFailed(std::int64_t forward, const std::string& why, double nextAt) {
  std::lock_guard lock(mutex_);
  Statement failed = db_->prepare("UPDATE forwards SET attempts = attempts + 1, next_at = ?, error = ? WHERE id = ?");
  failed.bind(1, nextAt).bind(2, why).bind(3, forward);
  failed.run();
}

std::size_t requeueSeries(const std::string& folder, const std::string& what, double now) {
  const std::string path = folder + "/index.sqlite";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  const std::unique_ptr<Database> db = openIndex(path, Database::Open::Write);
  // Without the retries table, preparing the DELETE below would fail.
  db->exec(kQueueSchema);
  // This connection does not share the mutex of a running Spool, so the database's write lock
  // alone keeps the two apart.
  Transaction transaction(*db, Transaction::Begin::Immediate);
  std::size_t count = 0;
  {
    // One of these three words picks every series in that state. Anything else is taken as an id
    // or a series UID, and still only in those states, so naming a measured series changes nothing
    // and returns 0.
    const bool byState = what == "failed" || what == "unpaired" || what == "unmatched";
    // Collected before anything is updated, because the updates change the very state the query
    // selects by.
    std::vector<std::pair<std::int64_t, std::string>> chosen;
    Statement rows = db->prepare(byState ? "SELECT id, out_dir FROM series WHERE state = ?1"
                                         : "SELECT id, out_dir FROM series WHERE (CAST(id AS TEXT) = ?1 OR uid = ?1) "
                                           "AND state IN ('failed', 'unpaired', 'unmatched')");
    rows.bind(1, what);
    while (rows.step()) chosen.emplace_back(rows.integer(0), rows.text(1));
    // The new complete_at gives an unpaired series its full wait for a partner again. Partners are
    // released with it, but are not part of the returned count.
    Statement again = db->prepare(
        "UPDATE series SET state = 'complete', complete_at = ?1 WHERE id = ?2 OR (?3 != '' AND out_dir = ?3 AND "
        "state = 'partner')");
    // Drops the wait along with the count of failures, so the series is no longer deferred and a
    // new failure counts from 1.
    Statement retry = db->prepare("DELETE FROM retries WHERE series_id = ?");
    Statement event = db->prepare("INSERT INTO events(series_id, kind, detail, at) VALUES (?, 'retry', '', ?)");
    for (const auto& [id, outDir] : chosen) {
      again.bind(1, now).bind(2, id).bind(3, outDir);
      again.run();
      retry.bind(1, id);
      retry.run();
      event.bind(1, id).bind(2, now);
      event.run();
      ++count;
    }
  }
  transaction.commit();
  return count;
}

}  // namespace node
