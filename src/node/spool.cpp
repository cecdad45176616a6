// SPDX-License-Identifier: Apache-2.0
#include "spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <iterator>

#include "common/file_io.h"
#include "common/text_safety.h"
#include "output/csv_table.h"

namespace node {

namespace messages = snr::messages;

namespace {

constexpr const char* kStates[] = {"open",   "complete", "unmatched", "measuring", "measured",
                                   "failed", "unpaired", "partner",   "forwarded"};

SeriesState stateFromName(const std::string& name) {
  for (int k = 0; k < static_cast<int>(std::size(kStates)); ++k) {
    if (name == kStates[k]) return static_cast<SeriesState>(k);
  }
  return SeriesState::Open;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail();
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  Statement& bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& bind(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
    return *this;
  }
  // True while a row is there.
  bool step() {
    const int status = sqlite3_step(statement_);
    if (status == SQLITE_ROW) return true;
    if (status != SQLITE_DONE) fail();
    return false;
  }
  std::string text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    return data == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(data),
                                         static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double real(int column) const { return sqlite3_column_double(statement_, column); }

 private:
  [[noreturn]] void fail() const { throw SpoolError(path_, messages::spoolIndexFailed(sqlite3_errmsg(db_))); }
  sqlite3* db_;
  std::string path_;
  sqlite3_stmt* statement_ = nullptr;
};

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
  if (error != std::errc() || end != name.data() + name.size() - 4 || number < 1) return std::nullopt;
  return number;
}

sqlite3* openIndex(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    const std::string why = db == nullptr ? "out of memory" : sqlite3_errmsg(db);
    sqlite3_close(db);
    throw SpoolError(path, messages::spoolIndexFailed(why));
  }
  sqlite3_busy_timeout(db, 60000);
  return db;
}

}  // namespace

const char* stateName(SeriesState state) { return kStates[static_cast<int>(state)]; }

Spool::Spool(const std::string& folder,
             const std::function<std::optional<InstanceHeader>(const std::string&)>& readHeader)
    : folder_(folder) {
  std::error_code error;
  std::filesystem::create_directories(folder_ + "/series", error);
  if (error) throw snr::ioErrorFromErrno(error.value(), folder_ + "/series");
  db_ = openIndex(folder_ + "/index.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  try {
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=FULL");
    execute(kSchema);
    execute(kQueueSchema);
    reindex(readHeader);
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

Spool::~Spool() { sqlite3_close(db_); }

void Spool::execute(const char* sql) {
  char* why = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &why) != SQLITE_OK) {
    const std::string text = why != nullptr ? why : sqlite3_errmsg(db_);
    sqlite3_free(why);
    throw SpoolError(folder_ + "/index.sqlite", messages::spoolIndexFailed(text));
  }
}

std::string Spool::seriesFolder(std::int64_t id) const { return folder_ + "/series/" + std::to_string(id); }

void Spool::reindex(const std::function<std::optional<InstanceHeader>(const std::string&)>& readHeader) {
  const std::string index = folder_ + "/index.sqlite";
  std::set<std::int64_t> indexed;
  {
    Statement files(db_, "SELECT file_number FROM instances", index);
    while (files.step()) indexed.insert(files.integer(0));
  }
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
        Statement known(db_, "SELECT 1 FROM instances WHERE uid = ?", index);
        known.bind(1, header->sopInstanceUid);
        if (!known.step()) {
          const double now = static_cast<double>(::time(nullptr));
          const std::int64_t series = seriesIdLocked(*header, now);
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

std::int64_t Spool::seriesIdLocked(const InstanceHeader& header, double now) {
  const std::string index = folder_ + "/index.sqlite";
  {
    Statement find(db_, "SELECT id FROM series WHERE uid = ?", index);
    find.bind(1, header.seriesUid);
    if (find.step()) {
      // Its folder may be missing where a full disk stopped its making.
      const std::int64_t id = find.integer(0);
      const std::string folder = seriesFolder(id);
      if (::mkdir(folder.c_str(), 0750) == 0) syncPath(folder_ + "/series", true);
      return id;
    }
  }
  Statement insert(db_,
                   "INSERT INTO series(uid, study_uid, date, description, protocol, station, number, state, "
                   "last_arrival) VALUES (?, ?, ?, ?, ?, ?, ?, 'open', ?)",
                   index);
  insert.bind(1, header.seriesUid)
      .bind(2, header.studyUid)
      .bind(3, header.date)
      .bind(4, header.info.description)
      .bind(5, header.info.protocol)
      .bind(6, header.info.station)
      .bind(7, static_cast<std::int64_t>(header.info.number))
      .bind(8, now);
  insert.step();
  const std::int64_t id = sqlite3_last_insert_rowid(db_);
  const std::string folder = seriesFolder(id);
  if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) throw snr::ioErrorFromErrno(errno, folder);
  syncPath(folder_ + "/series", true);
  return id;
}

bool Spool::insertInstanceLocked(const InstanceHeader& header, std::int64_t series, std::int64_t fileNumber,
                                 double now) {
  const std::string index = folder_ + "/index.sqlite";
  execute("BEGIN IMMEDIATE");
  bool reopened = false;
  try {
    // An instance of a series measured already (or whose measurement
    // failed): the series and those measured with it are measured anew once
    // it settles; the earlier result stays where it is.
    {
      Statement state(db_, "SELECT state, out_dir FROM series WHERE id = ?", index);
      state.bind(1, series);
      if (state.step()) {
        const std::string was = state.text(0);
        const std::string outDir = state.text(1);
        if (was == "measured" || was == "forwarded" || was == "failed" || (was == "partner" && !outDir.empty())) {
          bool finished = was != "partner";
          if (!finished) {
            Statement main(
                db_, "SELECT 1 FROM series WHERE out_dir = ? AND state IN ('measured', 'forwarded', 'failed')", index);
            main.bind(1, outDir);
            finished = main.step();
          }
          if (finished) {
            Statement others(db_,
                             "UPDATE series SET state = 'complete', complete_at = ? WHERE out_dir = ? AND id != ? AND "
                             "state IN ('measured', 'forwarded', 'failed', 'partner')",
                             index);
            others.bind(1, now).bind(2, outDir).bind(3, series);
            others.step();
            Statement open(db_, "UPDATE series SET state = 'open' WHERE id = ?", index);
            open.bind(1, series);
            open.step();
            Statement event(db_, "INSERT INTO events(series_id, kind, detail, at) VALUES (?, 'reopened', ?, ?)", index);
            event.bind(1, series).bind(2, outDir).bind(3, now);
            event.step();
            reopened = true;
          }
        }
      }
    }
    Statement insert(db_, "INSERT INTO instances(uid, series_id, file_number, received_at) VALUES (?, ?, ?, ?)", index);
    insert.bind(1, header.sopInstanceUid).bind(2, series).bind(3, fileNumber).bind(4, now);
    insert.step();
    // A settled series that receives more is open again, also one given up
    // as unpaired (the rest of it, or its partner, may follow); one whose
    // measurement has begun keeps its state (the instance stays spooled).
    Statement update(db_,
                     "UPDATE series SET last_arrival = ?, state = CASE WHEN state IN ('complete', 'unmatched', "
                     "'unpaired') "
                     "THEN 'open' ELSE state END WHERE id = ?",
                     index);
    update.bind(1, now).bind(2, series);
    update.step();
    execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return reopened;
}

Stored Spool::store(const InstanceHeader& header, const std::function<bool(const std::string&)>& write, double now) {
  const std::string index = folder_ + "/index.sqlite";
  std::int64_t series = 0;
  std::int64_t number = 0;
  {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [&] { return !inFlight_.contains(header.sopInstanceUid); });
    Statement known(db_, "SELECT s.uid FROM instances i JOIN series s ON s.id = i.series_id WHERE i.uid = ?", index);
    known.bind(1, header.sopInstanceUid);
    if (known.step()) return known.text(0) == header.seriesUid ? Stored::Duplicate : Stored::Conflict;
    try {
      series = seriesIdLocked(header, now);
    } catch (const snr::AppError&) {
      return Stored::OutOfResources;
    }
    number = nextFile_++;
    inFlight_.insert(header.sopInstanceUid);
  }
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
    syncPath(folder, true);
    return done(Stored::OutOfResources);
  }
  return done(reopened ? Stored::Reopened : Stored::Written);
}

std::vector<SpooledSeries> Spool::allSeries() const {
  std::lock_guard lock(mutex_);
  Statement rows(db_, (std::string(kSeriesColumns) + " ORDER BY s.id").c_str(), folder_ + "/index.sqlite");
  std::vector<SpooledSeries> all;
  while (rows.step()) all.push_back(seriesFrom(rows));
  return all;
}

std::optional<SpooledSeries> Spool::series(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  Statement row(db_, (std::string(kSeriesColumns) + " WHERE s.id = ?").c_str(), folder_ + "/index.sqlite");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return seriesFrom(row);
}

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int Spool::settle(double settledBefore, double now) {
  std::lock_guard lock(mutex_);
  Statement update(db_,
                   "UPDATE series SET state = 'complete', complete_at = ? WHERE state = 'open' AND last_arrival < ?",
                   folder_ + "/index.sqlite");
  update.bind(1, now).bind(2, settledBefore);
  update.step();
  return sqlite3_changes(db_);
}

void Spool::setState(std::int64_t id, SeriesState state, const std::string& rule, const std::string& outDir) {
  std::lock_guard lock(mutex_);
  Statement update(db_,
                   "UPDATE series SET state = ?, rule = CASE WHEN ?2 = '' THEN rule ELSE ?2 END, "
                   "out_dir = CASE WHEN ?3 = '' THEN out_dir ELSE ?3 END WHERE id = ?4",
                   folder_ + "/index.sqlite");
  update.bind(1, std::string(stateName(state))).bind(2, rule).bind(3, outDir).bind(4, id);
  update.step();
}

void Spool::addEvent(std::int64_t series, const std::string& kind, const std::string& detail, double now) {
  std::lock_guard lock(mutex_);
  Statement insert(db_, "INSERT INTO events(series_id, kind, detail, at) VALUES (?, ?, ?, ?)",
                   folder_ + "/index.sqlite");
  insert.bind(1, series).bind(2, kind).bind(3, detail).bind(4, now);
  insert.step();
}

std::string listSpool(const std::string& folder) {
  const std::string path = folder + "/index.sqlite";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  sqlite3* db = openIndex(path, SQLITE_OPEN_READONLY);
  std::string text = output::csvLine(
      {"id", "state", "station", "date", "series_number", "description", "rule", "instances", "out_dir", "forwarded"});
  try {
    const bool queues = [&] {
      Statement table(db, "SELECT 1 FROM sqlite_master WHERE name = 'forwards'", path);
      return table.step();
    }();
    Statement rows(db, (std::string(kSeriesColumns) + " ORDER BY s.id").c_str(), path);
    while (rows.step()) {
      const SpooledSeries series = seriesFrom(rows);
      std::string forwarded;
      if (queues) {
        Statement count(db, "SELECT count(*), sum(state = 'sent') FROM forwards WHERE series_id = ?", path);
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
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  return text;
}

// --- Measuring again and forwarding ------------------------------------------

void Spool::inTransaction(const std::function<void()>& work) {
  execute("BEGIN IMMEDIATE");
  try {
    work();
    execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void Spool::markMeasured(std::int64_t id, const std::vector<std::string>& files) {
  std::lock_guard lock(mutex_);
  const std::string index = folder_ + "/index.sqlite";
  inTransaction([&] {
    Statement update(db_, "UPDATE series SET state = 'measured' WHERE id = ?", index);
    update.bind(1, id);
    update.step();
    Statement retry(db_, "DELETE FROM retries WHERE series_id = ?", index);
    retry.bind(1, id);
    retry.step();
    for (const std::string& file : files) {
      // A file of the same name measured anew is new: sent again.
      Statement insert(db_,
                       "INSERT INTO forwards(series_id, path) VALUES (?, ?) ON CONFLICT(series_id, path) DO UPDATE SET "
                       "state = 'pending', attempts = 0, next_at = 0, error = ''",
                       index);
      insert.bind(1, id).bind(2, file);
      insert.step();
    }
  });
}

bool Spool::reopenIfArrivedSince(const std::string& outDir, double since, double now) {
  std::lock_guard lock(mutex_);
  const std::string index = folder_ + "/index.sqlite";
  std::vector<std::int64_t> open;
  inTransaction([&] {
    Statement late(db_,
                   "SELECT DISTINCT s.id FROM series s JOIN instances i ON i.series_id = s.id WHERE s.out_dir = ? AND "
                   "i.received_at >= ?",
                   index);
    late.bind(1, outDir).bind(2, since);
    while (late.step()) open.push_back(late.integer(0));
    if (!open.empty()) {
      Statement all(db_,
                    "UPDATE series SET state = 'complete', complete_at = ? WHERE out_dir = ? AND state IN ('measured', "
                    "'forwarded', 'partner')",
                    index);
      all.bind(1, now).bind(2, outDir);
      all.step();
      for (const std::int64_t id : open) {
        Statement reopen(db_, "UPDATE series SET state = 'open' WHERE id = ?", index);
        reopen.bind(1, id);
        reopen.step();
      }
    }
  });
  return !open.empty();
}

int Spool::deferMeasurement(std::int64_t id, const std::function<double(int)>& nextAt) {
  std::lock_guard lock(mutex_);
  const std::string index = folder_ + "/index.sqlite";
  int count = 1;
  inTransaction([&] {
    std::string outDir;
    {
      Statement row(db_, "SELECT out_dir FROM series WHERE id = ?", index);
      row.bind(1, id);
      if (row.step()) outDir = row.text(0);
    }
    Statement again(db_,
                    "UPDATE series SET state = 'complete' WHERE id = ?1 OR (out_dir = ?2 AND ?2 != '' AND "
                    "state = 'partner')",
                    index);
    again.bind(1, id).bind(2, outDir);
    again.step();
    {
      Statement attempts(db_, "SELECT attempts FROM retries WHERE series_id = ?", index);
      attempts.bind(1, id);
      if (attempts.step()) count = static_cast<int>(attempts.integer(0)) + 1;
    }
    Statement retry(db_, "INSERT OR REPLACE INTO retries(series_id, attempts, next_at) VALUES (?, ?, ?)", index);
    retry.bind(1, id).bind(2, static_cast<std::int64_t>(count)).bind(3, nextAt(count));
    retry.step();
  });
  return count;
}

bool Spool::deferred(std::int64_t id, double now) const {
  std::lock_guard lock(mutex_);
  Statement row(db_, "SELECT 1 FROM retries WHERE series_id = ? AND next_at > ?", folder_ + "/index.sqlite");
  row.bind(1, id).bind(2, now);
  return row.step();
}

std::vector<Spool::Forward> Spool::dueForwards(double now) const {
  std::lock_guard lock(mutex_);
  Statement rows(db_,
                 "SELECT id, series_id, path, attempts FROM forwards WHERE state = 'pending' AND next_at <= ? ORDER BY "
                 "id",
                 folder_ + "/index.sqlite");
  rows.bind(1, now);
  std::vector<Forward> due;
  while (rows.step()) {
    due.push_back({rows.integer(0), rows.integer(1), rows.text(2), static_cast<int>(rows.integer(3))});
  }
  return due;
}

void Spool::forwardConfirmed(std::int64_t forward) {
  std::lock_guard lock(mutex_);
  const std::string index = folder_ + "/index.sqlite";
  inTransaction([&] {
    Statement sent(db_, "UPDATE forwards SET state = 'sent', error = '' WHERE id = ?", index);
    sent.bind(1, forward);
    sent.step();
    Statement done(db_,
                   "UPDATE series SET state = 'forwarded' WHERE state = 'measured' AND id = (SELECT series_id FROM "
                   "forwards WHERE id = ?1) AND NOT EXISTS (SELECT 1 FROM forwards WHERE series_id = series.id AND "
                   "state = 'pending')",
                   index);
    done.bind(1, forward);
    done.step();
  });
}

void Spool::forwardFailed(std::int64_t forward, const std::string& why, double nextAt) {
  std::lock_guard lock(mutex_);
  Statement failed(db_, "UPDATE forwards SET attempts = attempts + 1, next_at = ?, error = ? WHERE id = ?",
                   folder_ + "/index.sqlite");
  failed.bind(1, nextAt).bind(2, why).bind(3, forward);
  failed.step();
}

std::size_t requeueSeries(const std::string& folder, const std::string& what, double now) {
  const std::string path = folder + "/index.sqlite";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw snr::ioErrorFromErrno(errno, path);
  sqlite3* db = openIndex(path, SQLITE_OPEN_READWRITE);
  const auto run = [&](const char* sql) {
    char* why = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &why) != SQLITE_OK) {
      const std::string text = why != nullptr ? why : sqlite3_errmsg(db);
      sqlite3_free(why);
      throw SpoolError(path, messages::spoolIndexFailed(text));
    }
  };
  std::size_t count = 0;
  try {
    run(kQueueSchema);
    run("BEGIN IMMEDIATE");
    const bool byState = what == "failed" || what == "unpaired" || what == "unmatched";
    std::vector<std::pair<std::int64_t, std::string>> chosen;
    {
      Statement rows(db,
                     byState ? "SELECT id, out_dir FROM series WHERE state = ?1"
                             : "SELECT id, out_dir FROM series WHERE (CAST(id AS TEXT) = ?1 OR uid = ?1) AND state IN "
                               "('failed', 'unpaired', 'unmatched')",
                     path);
      rows.bind(1, what);
      while (rows.step()) chosen.emplace_back(rows.integer(0), rows.text(1));
    }
    for (const auto& [id, outDir] : chosen) {
      Statement again(db,
                      "UPDATE series SET state = 'complete', complete_at = ?1 WHERE id = ?2 OR (?3 != '' AND out_dir = "
                      "?3 AND state = 'partner')",
                      path);
      again.bind(1, now).bind(2, id).bind(3, outDir);
      again.step();
      Statement retry(db, "DELETE FROM retries WHERE series_id = ?", path);
      retry.bind(1, id);
      retry.step();
      Statement event(db, "INSERT INTO events(series_id, kind, detail, at) VALUES (?, 'retry', '', ?)", path);
      event.bind(1, id).bind(2, now);
      event.step();
      ++count;
    }
    run("COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  return count;
}

}  // namespace node
