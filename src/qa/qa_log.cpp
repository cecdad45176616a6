// SPDX-License-Identifier: Apache-2.0
#include "qa_log.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include <sqlite3.h>

#include "common/messages.h"
#include "common/text_safety.h"

namespace qa {

namespace messages = snr::messages;

namespace {

// Marks the database as ours in its header ("SNRQ"), so that another
// program's database is refused instead of filled with our tables.
constexpr int kApplicationId = 0x534E5251;

// How long a run waits for another that is logging at the same moment.
constexpr int kBusyTimeoutMs = 60000;

// The machine name of a figure logged by name alone, as version 1 did.
#define KEY_OF_NAME                                                                                   \
  "CASE name WHEN 'SNR (NEMA two-image)' THEN 'nema_snr' WHEN 'mean of the SNR map' THEN 'snr_mean' " \
  "WHEN 'median of the SNR map' THEN 'snr_median' ELSE '' END"

// Each entry takes the schema from version k to k + 1, inside the
// transaction of the append that finds the log at version k.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  started_at TEXT NOT NULL,
  acquired_at TEXT NOT NULL,
  version TEXT NOT NULL,
  method TEXT NOT NULL CHECK (method IN ('consecutive', 'diffmap')),
  r REAL,
  roi_r0 INTEGER NOT NULL,
  roi_c0 INTEGER NOT NULL,
  roi_r1 INTEGER NOT NULL,
  roi_c1 INTEGER NOT NULL,
  out_dir TEXT NOT NULL
);
CREATE TABLE series (
  run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  pi INTEGER NOT NULL,
  manufacturer TEXT NOT NULL,
  model TEXT NOT NULL,
  station TEXT NOT NULL,
  institution TEXT NOT NULL,
  field_strength TEXT NOT NULL,
  coil TEXT NOT NULL,
  sequence TEXT NOT NULL,
  protocol TEXT NOT NULL,
  series_description TEXT NOT NULL,
  series_number TEXT NOT NULL,
  series_uid TEXT NOT NULL,
  acquisition_date TEXT NOT NULL,
  acquisition_time TEXT NOT NULL,
  PRIMARY KEY (run_id, pi)
);
CREATE TABLE run_inputs (
  run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  pi INTEGER NOT NULL,
  position INTEGER NOT NULL,
  path TEXT NOT NULL,
  PRIMARY KEY (run_id, pi, position)
);
CREATE TABLE run_outputs (
  run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  PRIMARY KEY (run_id, name)
);
CREATE TABLE figures (
  run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  pi INTEGER NOT NULL,
  slice INTEGER NOT NULL,
  value REAL,
  PRIMARY KEY (run_id, name, pi, slice)
);
CREATE INDEX series_coil ON series (coil, pi);
)sql",
    // The scanner's serial number and the acquisition parameters of each
    // series; figures of several ROIs, by their machine names (the one ROI
    // of a version-1 run, the runs table's roi_*, is named ''); the ROIs and
    // the warnings of a run.
    R"sql(
ALTER TABLE series ADD COLUMN serial_number TEXT NOT NULL DEFAULT '';
ALTER TABLE series ADD COLUMN repetition_time_ms REAL;
ALTER TABLE series ADD COLUMN echo_time_ms REAL;
ALTER TABLE series ADD COLUMN flip_angle_deg REAL;
ALTER TABLE series ADD COLUMN pixel_bandwidth_hz REAL;
ALTER TABLE series ADD COLUMN averages REAL;
ALTER TABLE series ADD COLUMN slice_thickness_mm REAL;
ALTER TABLE series ADD COLUMN parallel_factor REAL;
ALTER TABLE series ADD COLUMN fov_rows_mm REAL;
ALTER TABLE series ADD COLUMN fov_columns_mm REAL;
ALTER TABLE series ADD COLUMN phase_encoding_steps REAL;
ALTER TABLE series ADD COLUMN acquisition_rows INTEGER;
ALTER TABLE series ADD COLUMN acquisition_columns INTEGER;
ALTER TABLE series ADD COLUMN phase_encoding_direction TEXT NOT NULL DEFAULT '';
CREATE TABLE figures_v2 (
  run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  roi TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  key TEXT NOT NULL DEFAULT '',
  pi INTEGER NOT NULL,
  slice INTEGER NOT NULL,
  value REAL,
  PRIMARY KEY (run_id, roi, name, pi, slice)
);
INSERT INTO figures_v2 (run_id, roi, name, key, pi, slice, value)
  SELECT run_id, '', name, )sql" KEY_OF_NAME R"sql(, pi, slice, value FROM figures ORDER BY rowid;
DROP TABLE figures;
ALTER TABLE figures_v2 RENAME TO figures;
CREATE TABLE rois (
  run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  r0 INTEGER NOT NULL,
  c0 INTEGER NOT NULL,
  r1 INTEGER NOT NULL,
  c1 INTEGER NOT NULL,
  PRIMARY KEY (run_id, name)
);
CREATE TABLE warnings (
  run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (run_id, position)
);
)sql",
};
static_assert(std::size(kMigrations) == kQaLogSchemaVersion);

// The tables a log of the current version holds.
constexpr const char* kTables[] = {"runs", "series", "run_inputs", "run_outputs", "figures", "rois", "warnings"};

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

class Log {
 public:
  enum class Open { ReadOnly, Write, WriteOrCreate };

  Log(const std::string& path, Open mode) : path_(path) {
    sqlite3* db = nullptr;
    const int flags = mode == Open::ReadOnly ? SQLITE_OPEN_READONLY
                      : mode == Open::Write  ? SQLITE_OPEN_READWRITE
                                             : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int status = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    db_.reset(db);
    if (status != SQLITE_OK) fail(messages::qaLogCannotOpen());
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    exec("PRAGMA foreign_keys = ON", messages::qaLogCannotRead());
    // SQLite opens a file it may not write read-only without a word.
    if (mode != Open::ReadOnly && sqlite3_db_readonly(db, "main") == 1)
      throw QaLogError(path_, messages::qaLogReadOnly());
  }

  // The reason is followed by SQLite's own words; a damaged or read-only
  // log is said to be so.
  [[noreturn]] void fail(const messages::Text& reason) const {
    if (!db_) throw QaLogError(path_, reason);
    const int code = sqlite3_errcode(db_.get()) & 0xff;
    const messages::Text& why = code == SQLITE_CORRUPT    ? messages::qaLogDamaged()
                                : code == SQLITE_READONLY ? messages::qaLogReadOnly()
                                : code == SQLITE_NOTADB   ? messages::qaLogCannotRead()
                                                          : reason;
    throw QaLogError(path_, messages::withWords(why, sqlite3_errmsg(db_.get())));
  }

  void exec(const char* sql, const messages::Text& reason = messages::qaLogCannotWrite()) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(reason);
  }

  std::unique_ptr<sqlite3_stmt, StatementFinalizer> prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr) != SQLITE_OK) fail(messages::qaLogCannotRead());
    return std::unique_ptr<sqlite3_stmt, StatementFinalizer>(statement);
  }

  std::int64_t integer(const char* sql) {
    const auto statement = prepare(sql);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) fail(messages::qaLogCannotRead());
    return sqlite3_column_int64(statement.get(), 0);
  }

  // Checks that the database is a QA log of a version this program knows,
  // or empty; returns its schema version (0: empty).
  int schemaVersion() {
    const std::int64_t version = integer("PRAGMA user_version");
    const std::int64_t application = integer("PRAGMA application_id");
    const std::int64_t tables = integer("SELECT count(*) FROM sqlite_schema");
    if ((version == 0 && tables > 0) || (application != kApplicationId && (application != 0 || tables > 0))) {
      throw QaLogError(path_, messages::notAQaLog());
    }
    if (version > kQaLogSchemaVersion) {
      throw QaLogError(path_, messages::newerQaLog(version, kQaLogSchemaVersion));
    }
    if (version == kQaLogSchemaVersion) {
      const auto table = prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?");
      for (const char* name : kTables) {
        sqlite3_bind_text(table.get(), 1, name, -1, SQLITE_STATIC);
        if (sqlite3_step(table.get()) != SQLITE_ROW) fail(messages::qaLogCannotRead());
        if (sqlite3_column_int(table.get(), 0) == 0) throw QaLogError(path_, messages::qaLogTableMissing(name));
        sqlite3_reset(table.get());
      }
    }
    return static_cast<int>(version);
  }

  // Raises QaLogError unless SQLite's quick check finds the file intact.
  void checkIntact() {
    const auto check = prepare("PRAGMA quick_check(1)");
    const int status = sqlite3_step(check.get());
    if (status != SQLITE_ROW) fail(messages::qaLogCannotRead());
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (verdict == nullptr || std::string(verdict) != "ok") {
      throw QaLogError(path_, messages::withWords(messages::qaLogDamaged(), verdict == nullptr ? "" : verdict));
    }
  }

  void step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) fail(messages::qaLogCannotWrite());
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }

  std::int64_t lastId() const { return sqlite3_last_insert_rowid(db_.get()); }

 private:
  std::string path_;
  std::unique_ptr<sqlite3, DatabaseCloser> db_;
};

// SQLite takes TEXT as UTF-8 and does not check it; a path in another
// encoding is stored with U+FFFD for each byte that is not UTF-8, so that
// every reader of the log can decode it.
void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  const std::string valid = snr::validUtf8(text);
  sqlite3_bind_text(statement, index, valid.c_str(), static_cast<int>(valid.size()), SQLITE_TRANSIENT);
}

std::string absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

bool digits(const std::string& text, std::size_t from, std::size_t count) {
  if (text.size() < from + count) return false;
  for (std::size_t k = from; k < from + count; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

// The header's date and time as YYYY-MM-DDTHH:MM:SS, which sorts as text;
// empty without a date in the DICOM form.
std::string acquiredAt(const input::Identity& identity) {
  const std::string& date = identity.acquisitionDate.empty() ? identity.studyDate : identity.acquisitionDate;
  if (date.size() != 8 || !digits(date, 0, 8)) return "";
  std::string text = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + "T";
  const std::string& time = identity.acquisitionTime;
  for (std::size_t from = 0; from <= 4; from += 2) {
    text += digits(time, from, 2) ? time.substr(from, 2) : "00";
    if (from < 4) text += ":";
  }
  return text;
}

void insertSeries(Log& log, std::int64_t run, bool pi, const input::Identity& id) {
  const auto statement = log.prepare(
      "INSERT INTO series (run_id, pi, manufacturer, model, station, institution, field_strength, coil, sequence, "
      "protocol, series_description, series_number, series_uid, acquisition_date, acquisition_time, serial_number, "
      "phase_encoding_direction, repetition_time_ms, echo_time_ms, flip_angle_deg, pixel_bandwidth_hz, averages, "
      "slice_thickness_mm, parallel_factor, fov_rows_mm, fov_columns_mm, phase_encoding_steps, acquisition_rows, "
      "acquisition_columns) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_bind_int64(statement.get(), 1, run);
  sqlite3_bind_int(statement.get(), 2, pi ? 1 : 0);
  int index = 3;
  for (const std::string* text :
       {&id.manufacturer, &id.model, &id.stationName, &id.institution, &id.fieldStrength, &id.coil, &id.sequenceName,
        &id.protocolName, &id.seriesDescription, &id.seriesNumber, &id.seriesUid, &id.acquisitionDate,
        &id.acquisitionTime, &id.serialNumber, &id.acquisition.phaseEncodingDirection}) {
    bindText(statement.get(), index++, *text);
  }
  const input::Acquisition& a = id.acquisition;
  for (const std::optional<double>* number :
       {&a.repetitionTimeMs, &a.echoTimeMs, &a.flipAngleDeg, &a.pixelBandwidthHzPerPixel, &a.averages,
        &a.sliceThicknessMm, &a.parallelFactor, &a.fovRowsMm, &a.fovColumnsMm, &a.phaseEncodingSteps}) {
    if (*number && std::isfinite(**number)) sqlite3_bind_double(statement.get(), index, **number);
    ++index;
  }
  for (const std::optional<int>* number : {&a.acquisitionRows, &a.acquisitionColumns}) {
    if (*number) sqlite3_bind_int(statement.get(), index, **number);
    ++index;
  }
  log.step(statement.get());
}

// Rolls the transaction back unless it was committed.
class Transaction {
 public:
  explicit Transaction(Log& log) : log_(log) { log_.exec("BEGIN IMMEDIATE"); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!committed_) {
      try {
        log_.exec("ROLLBACK");
      } catch (const QaLogError&) {
        // A failed statement may have ended the transaction already.
      }
    }
  }
  void commit() {
    log_.exec("COMMIT");
    committed_ = true;
  }

 private:
  Log& log_;
  bool committed_ = false;
};

// Raises QaLogError unless the folder of a log not yet there takes the new
// file and SQLite's journal beside it.
void checkNewLogFolder(const std::string& databasePath) {
  std::filesystem::path folder = std::filesystem::path(databasePath).parent_path();
  if (folder.empty()) folder = ".";
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) throw QaLogError(databasePath, messages::systemWords(errno));
  if (!S_ISDIR(info.st_mode)) throw QaLogError(databasePath, messages::systemWords(ENOTDIR));
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw QaLogError(databasePath,
                     errno == EACCES || errno == EROFS ? messages::qaLogReadOnly() : messages::systemWords(errno));
  }
}

}  // namespace

void checkQaLog(const std::string& databasePath) {
  struct stat info {};
  if (::stat(databasePath.c_str(), &info) != 0) {
    if (errno != ENOENT) throw QaLogError(databasePath, messages::systemWords(errno));
    checkNewLogFolder(databasePath);  // the first append creates the log
    return;
  }
  if (S_ISDIR(info.st_mode)) throw QaLogError(databasePath, messages::systemWords(EISDIR));
  Log log(databasePath, Log::Open::Write);
  Transaction transaction(log);
  const int version = log.schemaVersion();
  log.checkIntact();
  // A change, rolled back with the transaction: the journal must be made
  // and the file written, as the append will.
  log.exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
}

namespace {

// Opens the log at databasePath for an append, creating it where there is
// none yet.
std::unique_ptr<Log> openForAppend(const std::string& databasePath) {
  if (struct stat info{}; ::stat(databasePath.c_str(), &info) != 0 && errno == ENOENT) {
    checkNewLogFolder(databasePath);
  }
  return std::make_unique<Log>(databasePath, Log::Open::WriteOrCreate);
}

// Brings the log up to the current schema, inside the append's transaction.
void bringUpToDate(Log& log) {
  const int version = log.schemaVersion();
  if (version == 0) log.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  for (int k = version; k < kQaLogSchemaVersion; ++k) log.exec(kMigrations[k]);
  if (version < kQaLogSchemaVersion) {
    log.exec(("PRAGMA user_version = " + std::to_string(kQaLogSchemaVersion)).c_str());
  }
}

}  // namespace

std::size_t appendLoggedRuns(const std::string& databasePath, const std::string& fromPath) {
  if (struct stat info{}; ::stat(fromPath.c_str(), &info) != 0) {
    if (errno == ENOENT) return 0;
    throw QaLogError(fromPath, messages::systemWords(errno));
  }
  {
    // The runs to move must be a whole log of this version.
    Log from(fromPath, Log::Open::ReadOnly);
    from.exec("BEGIN", messages::qaLogCannotRead());
    if (from.schemaVersion() != kQaLogSchemaVersion) return 0;
    from.exec("COMMIT", messages::qaLogCannotRead());
  }
  const std::unique_ptr<Log> log = openForAppend(databasePath);
  // Attached before the transaction begins, which SQLite asks.
  const auto attach = log->prepare("ATTACH DATABASE ? AS pending");
  bindText(attach.get(), 1, fromPath);
  log->step(attach.get());
  Transaction transaction(*log);
  bringUpToDate(*log);

  // The columns of each table, from the log itself, so that every one is
  // copied; a run's id is given anew, and its rows elsewhere follow it.
  const auto columnsOf = [&](const char* table) {
    std::vector<std::string> names;
    const auto info = log->prepare(("PRAGMA main.table_info(" + std::string(table) + ")").c_str());
    while (sqlite3_step(info.get()) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
    }
    return names;
  };
  const auto joined = [](const std::vector<std::string>& names, const std::string& prefix) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + prefix + name;
    return text;
  };
  std::vector<std::string> runColumns = columnsOf("runs");
  std::erase(runColumns, "id");
  const auto copyRun = log->prepare(("INSERT INTO main.runs (" + joined(runColumns, "") + ") SELECT " +
                                     joined(runColumns, "") + " FROM pending.runs WHERE id = ?")
                                        .c_str());
  struct Dependent {
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> copy;
  };
  std::vector<Dependent> dependents;
  for (const char* table : kTables) {
    if (std::string(table) == "runs") continue;
    std::vector<std::string> columns = columnsOf(table);
    std::erase(columns, "run_id");
    dependents.push_back(
        {log->prepare(("INSERT INTO main." + std::string(table) + " (run_id, " + joined(columns, "") + ") SELECT ?1, " +
                       joined(columns, "") + " FROM pending." + table + " WHERE run_id = ?2 ORDER BY rowid")
                          .c_str())});
  }
  std::vector<std::int64_t> ids;
  {
    const auto select = log->prepare("SELECT id FROM pending.runs ORDER BY id");
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(select.get())) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(select.get(), 0));
    if (status != SQLITE_DONE) log->fail(messages::qaLogCannotRead());
  }
  for (const std::int64_t id : ids) {
    sqlite3_bind_int64(copyRun.get(), 1, id);
    log->step(copyRun.get());
    const std::int64_t newId = log->lastId();
    for (Dependent& dependent : dependents) {
      sqlite3_bind_int64(dependent.copy.get(), 1, newId);
      sqlite3_bind_int64(dependent.copy.get(), 2, id);
      log->step(dependent.copy.get());
    }
  }
  transaction.commit();
  return ids.size();
}

std::int64_t appendToQaLog(const std::string& databasePath, const RunRecord& record) {
  const std::unique_ptr<Log> opened = openForAppend(databasePath);
  Log& log = *opened;
  Transaction transaction(log);
  bringUpToDate(log);

  const auto run = log.prepare(
      "INSERT INTO runs (started_at, acquired_at, version, method, r, roi_r0, roi_c0, roi_r1, roi_c1, out_dir) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  bindText(run.get(), 1, record.startedAt);
  bindText(run.get(), 2, acquiredAt(record.identity));
  bindText(run.get(), 3, record.version);
  bindText(run.get(), 4, std::string(record.method->name));
  if (record.R) sqlite3_bind_double(run.get(), 5, *record.R);
  sqlite3_bind_int(run.get(), 6, record.roi.firstRow);
  sqlite3_bind_int(run.get(), 7, record.roi.firstColumn);
  sqlite3_bind_int(run.get(), 8, record.roi.lastRow);
  sqlite3_bind_int(run.get(), 9, record.roi.lastColumn);
  bindText(run.get(), 10, absolute(record.outDir));
  log.step(run.get());
  const std::int64_t id = log.lastId();

  insertSeries(log, id, false, record.identity);
  if (record.identityPI) insertSeries(log, id, true, *record.identityPI);

  const auto input = log.prepare("INSERT INTO run_inputs (run_id, pi, position, path) VALUES (?, ?, ?, ?)");
  for (const bool pi : {false, true}) {
    const std::vector<std::string>& paths = pi ? record.inputsPI : record.inputs;
    for (std::size_t k = 0; k < paths.size(); ++k) {
      sqlite3_bind_int64(input.get(), 1, id);
      sqlite3_bind_int(input.get(), 2, pi ? 1 : 0);
      sqlite3_bind_int(input.get(), 3, static_cast<int>(k));
      bindText(input.get(), 4, absolute(paths[k]));
      log.step(input.get());
    }
  }
  const auto output = log.prepare("INSERT INTO run_outputs (run_id, name) VALUES (?, ?)");
  for (const std::string& name : record.outputFiles) {
    sqlite3_bind_int64(output.get(), 1, id);
    bindText(output.get(), 2, name);
    log.step(output.get());
  }
  const auto figure =
      log.prepare("INSERT INTO figures (run_id, name, pi, slice, value, roi, key) VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (const RoiFigure& f : record.figures) {
    sqlite3_bind_int64(figure.get(), 1, id);
    bindText(figure.get(), 2, f.name);
    sqlite3_bind_int(figure.get(), 3, f.pi ? 1 : 0);
    sqlite3_bind_int(figure.get(), 4, f.slice);
    if (std::isfinite(f.value)) sqlite3_bind_double(figure.get(), 5, f.value);
    bindText(figure.get(), 6, f.roi);
    bindText(figure.get(), 7, f.key);
    log.step(figure.get());
  }
  const auto roi = log.prepare("INSERT INTO rois (run_id, name, r0, c0, r1, c1) VALUES (?, ?, ?, ?, ?, ?)");
  for (const snr::NamedRoi& named : record.allRois()) {
    sqlite3_bind_int64(roi.get(), 1, id);
    bindText(roi.get(), 2, named.name);
    sqlite3_bind_int(roi.get(), 3, named.roi.firstRow);
    sqlite3_bind_int(roi.get(), 4, named.roi.firstColumn);
    sqlite3_bind_int(roi.get(), 5, named.roi.lastRow);
    sqlite3_bind_int(roi.get(), 6, named.roi.lastColumn);
    log.step(roi.get());
  }
  // In English, as the other texts of the log are.
  const auto warning = log.prepare("INSERT INTO warnings (run_id, position, kind, text) VALUES (?, ?, ?, ?)");
  for (std::size_t k = 0; k < record.warnings.size(); ++k) {
    const RunWarning& w = record.warnings[k];
    sqlite3_bind_int64(warning.get(), 1, id);
    sqlite3_bind_int(warning.get(), 2, static_cast<int>(k));
    bindText(warning.get(), 3, w.kind);
    bindText(warning.get(), 4, w.path.empty() ? w.text.english : w.path + ": " + w.text.english);
    log.step(warning.get());
  }
  transaction.commit();
  return id;
}

std::vector<LoggedRun> readQaLog(const std::string& databasePath, const std::optional<std::string>& coil) {
  struct stat info {};
  if (::stat(databasePath.c_str(), &info) != 0) throw QaLogError(databasePath, messages::systemWords(errno));
  Log log(databasePath, Log::Open::ReadOnly);
  std::vector<LoggedRun> runs;
  // Read in one transaction, so that a run being logged meanwhile is either
  // in whole or not at all.
  log.exec("BEGIN");
  if (log.schemaVersion() == 0) {
    log.exec("COMMIT");
    return runs;
  }
  // A log of version 1, which a read leaves as it is, has no serial
  // numbers, ROI names or keys.
  const bool version1 = log.integer("PRAGMA user_version") == 1;
  const auto select = log.prepare(
      (std::string("SELECT r.id, r.started_at, r.acquired_at, r.method, r.out_dir, "
                   "coalesce(s.coil, ''), coalesce(s.station, ''), coalesce(s.series_description, ''), "
                   "r.roi_r0, r.roi_c0, r.roi_r1, r.roi_c1, coalesce(s.manufacturer, ''), coalesce(s.model, ''), ") +
       (version1 ? "''" : "coalesce(s.serial_number, '')") +
       " FROM runs r LEFT JOIN series s ON s.run_id = r.id AND s.pi = 0 "
       "WHERE ?1 IS NULL OR s.coil = ?1 "
       "ORDER BY CASE r.acquired_at WHEN '' THEN substr(r.started_at, 1, 19) ELSE r.acquired_at END, r.id")
          .c_str());
  if (coil) bindText(select.get(), 1, *coil);
  const auto text = [](sqlite3_stmt* statement, int column) {
    const auto* value = sqlite3_column_text(statement, column);
    return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
  };
  int status = SQLITE_ROW;
  while ((status = sqlite3_step(select.get())) == SQLITE_ROW) {
    LoggedRun run;
    run.id = sqlite3_column_int64(select.get(), 0);
    run.startedAt = text(select.get(), 1);
    run.acquiredAt = text(select.get(), 2);
    run.method = text(select.get(), 3);
    run.outDir = text(select.get(), 4);
    run.coil = text(select.get(), 5);
    run.station = text(select.get(), 6);
    run.seriesDescription = text(select.get(), 7);
    run.roi = {sqlite3_column_int(select.get(), 8), sqlite3_column_int(select.get(), 9),
               sqlite3_column_int(select.get(), 10), sqlite3_column_int(select.get(), 11)};
    run.manufacturer = text(select.get(), 12);
    run.model = text(select.get(), 13);
    run.serialNumber = text(select.get(), 14);
    runs.push_back(std::move(run));
  }
  if (status != SQLITE_DONE) log.fail(messages::qaLogCannotRead());

  const auto figures =
      log.prepare((std::string("SELECT name, pi, slice, value, ") + (version1 ? "'', " KEY_OF_NAME : "roi, key") +
                   " FROM figures WHERE run_id = ? ORDER BY rowid")
                      .c_str());
  const auto rois =
      version1 ? nullptr : log.prepare("SELECT name, r0, c0, r1, c1 FROM rois WHERE run_id = ? ORDER BY rowid");
  for (LoggedRun& run : runs) {
    if (rois) {
      sqlite3_bind_int64(rois.get(), 1, run.id);
      while ((status = sqlite3_step(rois.get())) == SQLITE_ROW) {
        run.rois.emplace_back(text(rois.get(), 0),
                              Roi{sqlite3_column_int(rois.get(), 1), sqlite3_column_int(rois.get(), 2),
                                  sqlite3_column_int(rois.get(), 3), sqlite3_column_int(rois.get(), 4)});
      }
      if (status != SQLITE_DONE) log.fail(messages::qaLogCannotRead());
      sqlite3_reset(rois.get());
    }
    sqlite3_bind_int64(figures.get(), 1, run.id);
    while ((status = sqlite3_step(figures.get())) == SQLITE_ROW) {
      LoggedFigure figure;
      figure.name = text(figures.get(), 0);
      figure.pi = sqlite3_column_int(figures.get(), 1) != 0;
      figure.slice = sqlite3_column_int(figures.get(), 2);
      figure.value = sqlite3_column_type(figures.get(), 3) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                                          : sqlite3_column_double(figures.get(), 3);
      figure.roi = text(figures.get(), 4);
      figure.key = text(figures.get(), 5);
      run.figures.push_back(std::move(figure));
    }
    if (status != SQLITE_DONE) log.fail(messages::qaLogCannotRead());
    sqlite3_reset(figures.get());
  }
  log.exec("COMMIT");
  return runs;
}

LoggedRun loggedRunOf(const RunRecord& record) {
  LoggedRun run;
  const input::Identity& id = record.identity;
  run.startedAt = snr::validUtf8(record.startedAt);
  run.acquiredAt = acquiredAt(id);
  run.method = std::string(record.method->name);
  run.roi = record.roi;
  for (const snr::NamedRoi& named : record.allRois()) run.rois.emplace_back(snr::validUtf8(named.name), named.roi);
  run.manufacturer = snr::validUtf8(id.manufacturer);
  run.model = snr::validUtf8(id.model);
  run.serialNumber = snr::validUtf8(id.serialNumber);
  run.coil = snr::validUtf8(id.coil);
  run.station = snr::validUtf8(id.stationName);
  run.seriesDescription = snr::validUtf8(id.seriesDescription);
  run.outDir = snr::validUtf8(absolute(record.outDir));
  for (const RoiFigure& f : record.figures) {
    run.figures.push_back({snr::validUtf8(f.name), snr::validUtf8(f.key), snr::validUtf8(f.roi), f.pi, f.slice,
                           std::isfinite(f.value) ? f.value : std::numeric_limits<double>::quiet_NaN()});
  }
  return run;
}

}  // namespace qa
