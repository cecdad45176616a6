// SPDX-License-Identifier: Apache-2.0
#include "qa_log.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "common/messages.h"
#include "common/text_safety.h"
#include "database/database.h"
#include "input/csv_file.h"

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
// A new migration and a raised version number must come together: bringUpToDate indexes this array
// by version and then stamps the log with the constant.
static_assert(std::size(kMigrations) == kQaLogSchemaVersion);

// The tables a log of the current version holds.
constexpr const char* kTables[] = {"runs", "series", "run_inputs", "run_outputs", "figures", "rois", "warnings"};

using database::Database;
using database::Doing;
using database::Statement;
using database::Transaction;

// How a QA log words what SQLite refused: what it was doing, or what the
// file turned out to be, and SQLite's own words after it.
[[noreturn]] void raiseFault(const std::string& path, const database::Fault& fault) {
  const messages::Text reason = fault.doing == Doing::Opening   ? messages::qaLogCannotOpen()
                                : fault.doing == Doing::Reading ? messages::qaLogCannotRead()
                                                                : messages::qaLogCannotWrite();
  if (fault.words.empty()) throw QaLogError(path, reason);
  const messages::Text why = fault.trouble == database::Trouble::Damaged        ? messages::qaLogDamaged()
                             : fault.trouble == database::Trouble::ReadOnly     ? messages::qaLogReadOnly()
                             : fault.trouble == database::Trouble::NotADatabase ? messages::qaLogCannotRead()
                                                                                : reason;
  throw QaLogError(path, messages::withWords(why, fault.words));
}

class Log {
 public:
  using Open = Database::Open;

  Log(const std::string& path, Open mode)
      : path_(path),
        db_(path, mode, [path](const database::Fault& fault) { raiseFault(path, fault); },
            {.busyTimeoutMs = kBusyTimeoutMs, .foreignKeys = true}) {
    // SQLite opens a file it may not write read-only without a word.
    if (mode != Open::ReadOnly && db_.readOnly()) throw QaLogError(path_, messages::qaLogReadOnly());
  }

  Database& db() { return db_; }
  [[noreturn]] void fail(Doing doing) const { db_.fail(doing); }
  void exec(const std::string& sql, Doing doing = Doing::Writing) { db_.exec(sql, doing); }
  Statement prepare(const std::string& sql) const { return db_.prepare(sql); }
  std::int64_t integer(const char* sql) const { return db_.integer(sql); }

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
      Statement table = prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?");
      for (const char* name : kTables) {
        table.bind(1, std::string_view(name));
        if (!table.step()) fail(Doing::Reading);
        if (table.integer(0) == 0) throw QaLogError(path_, messages::qaLogTableMissing(name));
        table.reset();
      }
    }
    return static_cast<int>(version);
  }

  // Raises QaLogError unless SQLite's quick check finds the file intact.
  void checkIntact() {
    Statement check = prepare("PRAGMA quick_check(1)");
    if (!check.step()) fail(Doing::Reading);
    const std::string verdict = check.isNull(0) ? std::string() : check.text(0);
    if (check.isNull(0) || verdict != "ok") {
      throw QaLogError(path_, messages::withWords(messages::qaLogDamaged(), verdict));
    }
  }

  std::int64_t lastId() const { return db_.lastId(); }

 private:
  std::string path_;
  Database db_;
};

// SQLite takes TEXT as UTF-8 and does not check it; a path in another
// encoding is stored with U+FFFD for each byte that is not UTF-8, so that
// every reader of the log can decode it.
void bindText(Statement& statement, int index, const std::string& text) {
  statement.bind(index, std::string_view(snr::validUtf8(text)));
}

std::string absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  // Works on the text alone: in /data, "a/../b" becomes "/data/b". Links are not followed and the
  // file need not exist. If the working folder cannot be found, the path is kept as given.
  return error ? path : full.lexically_normal().string();
}

bool digits(const std::string& text, std::size_t from, std::size_t count) {
  // Text that is too short gives false, so acquiredAt may ask for the seconds of a time that has
  // none.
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
  // Each pair is judged by itself and a missing one becomes "00": date 20261215 with time 0930
  // gives 2026-12-15T09:30:00. The result always has 19 characters when there is a date, the
  // length to which readQaLog cuts the start time it sorts by instead.
  for (std::size_t from = 0; from <= 4; from += 2) {
    text += digits(time, from, 2) ? time.substr(from, 2) : "00";
    if (from < 4) text += ":";
  }
  return text;
}

void insertSeries(Log& log, std::int64_t run, bool pi, const input::Identity& id) {
  Statement statement = log.prepare(
      "INSERT INTO series (run_id, pi, manufacturer, model, station, institution, field_strength, coil, sequence, "
      "protocol, series_description, series_number, series_uid, acquisition_date, acquisition_time, serial_number, "
      "phase_encoding_direction, repetition_time_ms, echo_time_ms, flip_angle_deg, pixel_bandwidth_hz, averages, "
      "slice_thickness_mm, parallel_factor, fov_rows_mm, fov_columns_mm, phase_encoding_steps, acquisition_rows, "
      "acquisition_columns) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  statement.bind(1, run).bind(2, pi ? 1 : 0);
  int index = 3;
  for (const std::string* text :
       {&id.manufacturer, &id.model, &id.stationName, &id.institution, &id.fieldStrength, &id.coil, &id.sequenceName,
        &id.protocolName, &id.seriesDescription, &id.seriesNumber, &id.seriesUid, &id.acquisitionDate,
        &id.acquisitionTime, &id.serialNumber, &id.acquisition.phaseEncodingDirection}) {
    bindText(statement, index++, *text);
  }
  const input::Acquisition& a = id.acquisition;
  for (const std::optional<double>* number :
       {&a.repetitionTimeMs, &a.echoTimeMs, &a.flipAngleDeg, &a.pixelBandwidthHzPerPixel, &a.averages,
        &a.sliceThicknessMm, &a.parallelFactor, &a.fovRowsMm, &a.fovColumnsMm, &a.phaseEncodingSteps}) {
    if (*number && std::isfinite(**number)) statement.bind(index, **number);
    ++index;
  }
  for (const std::optional<int>* number : {&a.acquisitionRows, &a.acquisitionColumns}) {
    if (*number) statement.bind(index, **number);
    ++index;
  }
  statement.run();
}

// Raises QaLogError unless the folder of a log not yet there takes the new
// file and SQLite's journal beside it.
void checkNewLogFolder(const std::string& databasePath) {
  std::filesystem::path folder = std::filesystem::path(databasePath).parent_path();
  // A bare file name such as "qa.db" has no parent part; its folder is the working folder.
  if (folder.empty()) folder = ".";
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) throw QaLogError(databasePath, messages::systemWords(errno));
  if (!S_ISDIR(info.st_mode)) throw QaLogError(databasePath, messages::systemWords(ENOTDIR));
  // Making a file in a folder takes both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throw QaLogError(databasePath,
                     errno == EACCES || errno == EROFS ? messages::qaLogReadOnly() : messages::systemWords(errno));
  }
}

// Runs appended before their results are in place (appendPendingRun), with
// the process that appended them. The table is made by the first pending
// append, and read by no earlier version of the program, to which such a run
// is one like the others.
constexpr const char* kPendingTable = R"sql(
CREATE TABLE IF NOT EXISTS pending_runs (
  run_id INTEGER PRIMARY KEY REFERENCES runs (id) ON DELETE CASCADE,
  host TEXT NOT NULL,
  pid INTEGER NOT NULL,
  started TEXT NOT NULL
);
)sql";

// Whether the log holds the table of that name.
bool hasTable(const Log& log, const char* name) {
  Statement table = log.prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?");
  table.bind(1, std::string_view(name));
  return table.step() && table.integer(0) != 0;
}

// Runs that a later run of the same series replaced (a node's series that
// instances came for after it was measured): kept, and left out by
// readQaLog. Made by the first run that supersedes another.
constexpr const char* kSupersededTable = R"sql(
CREATE TABLE IF NOT EXISTS superseded_runs (
  run_id INTEGER PRIMARY KEY REFERENCES runs (id) ON DELETE CASCADE,
  by_run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE
);
)sql";

// Marks the runs logged into the folder the run supersedes as superseded by
// it.
void markSuperseded(Log& log, std::int64_t id, const std::string& supersedes) {
  if (supersedes.empty()) return;
  log.exec(kSupersededTable);
  Statement mark = log.prepare(
      "INSERT OR IGNORE INTO superseded_runs (run_id, by_run_id) SELECT id, ?1 FROM runs WHERE out_dir = ?2 AND "
      "id != ?1");
  mark.bind(1, id);
  bindText(mark, 2, absolute(supersedes));
  mark.run();
}

// A process as the kernel knows it: the host, its id and when it started
// (this boot of the kernel and the clock ticks after it), so that an id
// taken again by another process is not the same process.
struct Writer {
  std::string host;
  std::int64_t pid = 0;
  std::string started;
};

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// When process pid started, as /proc gives it; empty when there is no such
// process.
std::string startOf(std::int64_t pid) {
  const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
  // The name in brackets may hold anything: the fields after it.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // State is the third field of the line, the start time the twenty-second.
  for (int k = 3; k <= 22 && fields >> field; ++k) {
    if (k == 22) return firstLine("/proc/sys/kernel/random/boot_id") + ":" + field;
  }
  return {};
}

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

Writer thisProcess() { return {hostName(), static_cast<std::int64_t>(::getpid()), startOf(::getpid())}; }

// Whether the process that left a run pending may still commit it: it is of
// this host and still running, or of another, where no one here can tell.
bool mayStillCommit(const Writer& writer) {
  if (writer.host != hostName()) return true;
  if (::kill(static_cast<pid_t>(writer.pid), 0) != 0 && errno == ESRCH) return false;
  return !writer.started.empty() && startOf(writer.pid) == writer.started;
}

// Whether the folder holds the results of the run that started at
// startedAt: its summary.csv, whose rows carry that time.
bool holdsResultsOf(const std::string& outDir, const std::string& startedAt) {
  try {
    const std::vector<input::CsvRow> rows = input::readCsvFile(outDir + "/summary.csv");
    if (rows.size() < 2) return false;
    const std::vector<std::string>& header = rows.front().fields;
    for (std::size_t k = 0; k < header.size(); ++k) {
      if (header[k] == "time") return k < rows[1].fields.size() && rows[1].fields[k] == startedAt;
    }
  } catch (const snr::AppError&) {
  }
  return false;
}

// Settles the runs that processes which have ended left pending: logged
// where their results reached their folder, taken out where not. Inside the
// append's transaction.
void settlePending(Log& log, std::vector<messages::Text>* repaired) {
  if (!hasTable(log, "pending_runs")) return;
  struct Left {
    std::int64_t id;
    Writer writer;
    std::string outDir;
    std::string startedAt;
  };
  std::vector<Left> left;
  {
    Statement select = log.prepare(
        "SELECT p.run_id, p.host, p.pid, p.started, r.out_dir, r.started_at FROM pending_runs p "
        "JOIN runs r ON r.id = p.run_id ORDER BY p.run_id");
    while (select.step()) {
      left.push_back(
          {select.integer(0), {select.text(1), select.integer(2), select.text(3)}, select.text(4), select.text(5)});
    }
  }
  Statement commit = log.prepare("DELETE FROM pending_runs WHERE run_id = ?");
  Statement drop = log.prepare("DELETE FROM runs WHERE id = ?");
  for (const Left& run : left) {
    if (mayStillCommit(run.writer)) continue;
    if (holdsResultsOf(run.outDir, run.startedAt)) {
      commit.bind(1, run.id).run();
      if (repaired != nullptr) repaired->push_back(messages::pendingRunLogged(run.outDir, run.startedAt));
    } else {
      drop.bind(1, run.id).run();
      if (repaired != nullptr) repaired->push_back(messages::pendingRunDropped(run.outDir, run.startedAt));
    }
  }
}

// Marks the runs pending, as this process's.
void markPending(Log& log, const std::vector<std::int64_t>& ids) {
  log.exec(kPendingTable);
  const Writer writer = thisProcess();
  Statement mark = log.prepare("INSERT INTO pending_runs (run_id, host, pid, started) VALUES (?, ?, ?, ?)");
  for (const std::int64_t id : ids) {
    mark.bind(1, id);
    bindText(mark, 2, writer.host);
    mark.bind(3, writer.pid);
    bindText(mark, 4, writer.started);
    mark.run();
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
  Transaction transaction(log.db(), Transaction::Begin::Immediate);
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
  // Checked ahead of SQLite so that a missing or unwritable folder is reported with the system's
  // reason.
  if (struct stat info{}; ::stat(databasePath.c_str(), &info) != 0 && errno == ENOENT) {
    checkNewLogFolder(databasePath);
  }
  return std::make_unique<Log>(databasePath, Log::Open::WriteOrCreate);
}

// Brings the log up to the current schema, inside the append's transaction.
void bringUpToDate(Log& log) {
  const int version = log.schemaVersion();
  if (version == 0) log.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  // A log at version 1 runs only kMigrations[1]; a new one starts at 0 and runs every entry in
  // turn, so new and upgraded logs end with the same tables.
  for (int k = version; k < kQaLogSchemaVersion; ++k) log.exec(kMigrations[k]);
  if (version < kQaLogSchemaVersion) {
    log.exec(("PRAGMA user_version = " + std::to_string(kQaLogSchemaVersion)).c_str());
  }
}

}  // namespace

std::size_t appendLoggedRuns(const std::string& databasePath, const std::string& fromPath,
                             std::vector<std::int64_t>* pending, std::vector<messages::Text>* repaired) {
  if (struct stat info{}; ::stat(fromPath.c_str(), &info) != 0) {
    if (errno == ENOENT) return 0;
    throw QaLogError(fromPath, messages::systemWords(errno));
  }
  {
    // The runs to move must be a whole log of this version.
    Log from(fromPath, Log::Open::ReadOnly);
    Transaction reading(from.db(), Transaction::Begin::Deferred, Doing::Reading);
    if (from.schemaVersion() != kQaLogSchemaVersion) return 0;
    reading.commit(Doing::Reading);
  }
  const std::unique_ptr<Log> log = openForAppend(databasePath);
  // Attached before the transaction begins, which SQLite asks.
  Statement attach = log->prepare("ATTACH DATABASE ? AS pending");
  bindText(attach, 1, fromPath);
  attach.run();
  Transaction transaction(log->db(), Transaction::Begin::Immediate);
  bringUpToDate(*log);
  settlePending(*log, repaired);

  // The columns of each table, from the log itself, so that every one is
  // copied; a run's id is given anew, and its rows elsewhere follow it.
  const auto columnsOf = [&](const char* table) {
    std::vector<std::string> names;
    Statement info = log->prepare("PRAGMA main.table_info(" + std::string(table) + ")");
    while (info.step()) names.push_back(info.text(1));
    return names;
  };
  const auto joined = [](const std::vector<std::string>& names, const std::string& prefix) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + prefix + name;
    return text;
  };
  std::vector<std::string> runColumns = columnsOf("runs");
  std::erase(runColumns, "id");
  Statement copyRun = log->prepare("INSERT INTO main.runs (" + joined(runColumns, "") + ") SELECT " +
                                   joined(runColumns, "") + " FROM pending.runs WHERE id = ?");
  std::vector<Statement> dependents;
  for (const char* table : kTables) {
    if (std::string(table) == "runs") continue;
    std::vector<std::string> columns = columnsOf(table);
    std::erase(columns, "run_id");
    dependents.push_back(log->prepare("INSERT INTO main." + std::string(table) + " (run_id, " + joined(columns, "") +
                                      ") SELECT ?1, " + joined(columns, "") + " FROM pending." + table +
                                      " WHERE run_id = ?2 ORDER BY rowid"));
  }
  std::vector<std::int64_t> ids;
  {
    Statement select = log->prepare("SELECT id FROM pending.runs ORDER BY id");
    while (select.step()) ids.push_back(select.integer(0));
  }
  std::vector<std::int64_t> newIds;
  for (const std::int64_t id : ids) {
    copyRun.bind(1, id).run();
    const std::int64_t newId = log->lastId();
    newIds.push_back(newId);
    for (Statement& dependent : dependents) dependent.bind(1, newId).bind(2, id).run();
  }
  if (pending != nullptr) {
    markPending(*log, newIds);
    *pending = newIds;
  }
  transaction.commit();
  return ids.size();
}

namespace {

// The run's rows, in the append's transaction; returns its id.
std::int64_t insertRun(Log& log, const RunRecord& record) {
  const measure::RunResult& result = record.result;

  Statement run = log.prepare(
      "INSERT INTO runs (started_at, acquired_at, version, method, r, roi_r0, roi_c0, roi_r1, roi_c1, out_dir) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  bindText(run, 1, record.startedAt);
  bindText(run, 2, acquiredAt(result.identity));
  bindText(run, 3, record.version);
  bindText(run, 4, std::string(result.method->name));
  if (result.gFactorMode()) run.bind(5, result.request.R);
  const Roi& first = result.rois.front().roi;
  run.bind(6, first.firstRow).bind(7, first.firstColumn).bind(8, first.lastRow).bind(9, first.lastColumn);
  bindText(run, 10, absolute(record.outDir));
  run.run();
  const std::int64_t id = log.lastId();

  insertSeries(log, id, false, result.identity);
  if (result.identityPI) insertSeries(log, id, true, *result.identityPI);

  Statement input = log.prepare("INSERT INTO run_inputs (run_id, pi, position, path) VALUES (?, ?, ?, ?)");
  for (const bool pi : {false, true}) {
    const std::vector<std::string>& paths = pi ? result.request.inputsPI : result.request.inputs;
    for (std::size_t k = 0; k < paths.size(); ++k) {
      input.bind(1, id).bind(2, pi ? 1 : 0).bind(3, static_cast<int>(k));
      bindText(input, 4, absolute(paths[k]));
      input.run();
    }
  }
  Statement output = log.prepare("INSERT INTO run_outputs (run_id, name) VALUES (?, ?)");
  for (const std::string& name : record.outputFiles) {
    output.bind(1, id);
    bindText(output, 2, name);
    output.run();
  }
  Statement figure =
      log.prepare("INSERT INTO figures (run_id, name, pi, slice, value, roi, key) VALUES (?, ?, ?, ?, ?, ?, ?)");
  for (const RoiFigure& f : result.figures) {
    figure.bind(1, id);
    bindText(figure, 2, f.name);
    figure.bind(3, f.pi ? 1 : 0).bind(4, f.slice);
    if (std::isfinite(f.value)) figure.bind(5, f.value);
    bindText(figure, 6, f.roi);
    bindText(figure, 7, f.key);
    figure.run();
  }
  Statement roi = log.prepare("INSERT INTO rois (run_id, name, r0, c0, r1, c1) VALUES (?, ?, ?, ?, ?, ?)");
  for (const snr::NamedRoi& named : result.rois) {
    roi.bind(1, id);
    bindText(roi, 2, named.name);
    roi.bind(3, named.roi.firstRow).bind(4, named.roi.firstColumn).bind(5, named.roi.lastRow);
    roi.bind(6, named.roi.lastColumn);
    roi.run();
  }
  // In English, as the other texts of the log are.
  Statement warning = log.prepare("INSERT INTO warnings (run_id, position, kind, text) VALUES (?, ?, ?, ?)");
  for (std::size_t k = 0; k < result.warnings.size(); ++k) {
    const measure::Warning& w = result.warnings[k];
    warning.bind(1, id).bind(2, static_cast<int>(k));
    bindText(warning, 3, w.kind);
    bindText(warning, 4, w.path.empty() ? w.reason.english : w.path + ": " + w.reason.english);
    warning.run();
  }
  return id;
}

std::int64_t appendRun(const std::string& databasePath, const RunRecord& record, bool pending,
                       std::vector<messages::Text>* repaired) {
  const std::unique_ptr<Log> opened = openForAppend(databasePath);
  Log& log = *opened;
  Transaction transaction(log.db(), Transaction::Begin::Immediate);
  bringUpToDate(log);
  settlePending(log, repaired);
  const std::int64_t id = insertRun(log, record);
  markSuperseded(log, id, record.supersedes);
  if (pending) markPending(log, {id});
  transaction.commit();
  return id;
}

// Commits (drop: takes out) pending runs of this process.
void settleOwn(const std::string& databasePath, const std::vector<std::int64_t>& ids, bool drop) {
  if (ids.empty()) return;
  Log log(databasePath, Log::Open::Write);
  Transaction transaction(log.db(), Transaction::Begin::Immediate);
  Statement settle = log.prepare(drop ? "DELETE FROM runs WHERE id = ?" : "DELETE FROM pending_runs WHERE run_id = ?");
  for (const std::int64_t id : ids) settle.bind(1, id).run();
  transaction.commit();
}

}  // namespace

std::int64_t appendToQaLog(const std::string& databasePath, const RunRecord& record,
                           std::vector<messages::Text>* repaired) {
  return appendRun(databasePath, record, false, repaired);
}

std::int64_t appendPendingRun(const std::string& databasePath, const RunRecord& record,
                              std::vector<messages::Text>* repaired) {
  return appendRun(databasePath, record, true, repaired);
}

void commitPendingRuns(const std::string& databasePath, const std::vector<std::int64_t>& ids) {
  settleOwn(databasePath, ids, false);
}

void dropPendingRuns(const std::string& databasePath, const std::vector<std::int64_t>& ids) {
  settleOwn(databasePath, ids, true);
}

std::vector<LoggedRun> readQaLog(const std::string& databasePath, const std::optional<std::string>& coil) {
  struct stat info {};
  if (::stat(databasePath.c_str(), &info) != 0) throw QaLogError(databasePath, messages::systemWords(errno));
  Log log(databasePath, Log::Open::ReadOnly);
  std::vector<LoggedRun> runs;
  // Read in one transaction, so that a run being logged meanwhile is either
  // in whole or not at all.
  Transaction reading(log.db(), Transaction::Begin::Deferred);
  if (log.schemaVersion() == 0) {
    reading.commit();
    return runs;
  }
  // A log of version 1, which a read leaves as it is, has no serial
  // numbers, ROI names or keys.
  const bool version1 = log.integer("PRAGMA user_version") == 1;
  Statement select = log.prepare(
      std::string("SELECT r.id, r.started_at, r.acquired_at, r.method, r.out_dir, "
                  "coalesce(s.coil, ''), coalesce(s.station, ''), coalesce(s.series_description, ''), "
                  "r.roi_r0, r.roi_c0, r.roi_r1, r.roi_c1, coalesce(s.manufacturer, ''), coalesce(s.model, ''), ") +
      (version1 ? "''" : "coalesce(s.serial_number, '')") +
      " FROM runs r LEFT JOIN series s ON s.run_id = r.id AND s.pi = 0 "
      "WHERE (?1 IS NULL OR s.coil = ?1)" +
      (hasTable(log, "pending_runs") ? std::string(" AND r.id NOT IN (SELECT run_id FROM pending_runs)")
                                     : std::string()) +
      (hasTable(log, "superseded_runs") ? std::string(" AND r.id NOT IN (SELECT run_id FROM superseded_runs)")
                                        : std::string()) +
      " " + "ORDER BY CASE r.acquired_at WHEN '' THEN substr(r.started_at, 1, 19) ELSE r.acquired_at END, r.id");
  if (coil) bindText(select, 1, *coil);
  const auto integer = [](const Statement& row, int column) { return static_cast<int>(row.integer(column)); };
  while (select.step()) {
    LoggedRun run;
    run.id = select.integer(0);
    run.startedAt = select.text(1);
    run.acquiredAt = select.text(2);
    run.method = select.text(3);
    run.outDir = select.text(4);
    run.coil = select.text(5);
    run.station = select.text(6);
    run.seriesDescription = select.text(7);
    run.roi = {integer(select, 8), integer(select, 9), integer(select, 10), integer(select, 11)};
    run.manufacturer = select.text(12);
    run.model = select.text(13);
    run.serialNumber = select.text(14);
    runs.push_back(std::move(run));
  }

  Statement figures =
      log.prepare(std::string("SELECT name, pi, slice, value, ") + (version1 ? "'', " KEY_OF_NAME : "roi, key") +
                  " FROM figures WHERE run_id = ? ORDER BY rowid");
  std::optional<Statement> rois;
  if (!version1) rois.emplace(log.prepare("SELECT name, r0, c0, r1, c1 FROM rois WHERE run_id = ? ORDER BY rowid"));
  for (LoggedRun& run : runs) {
    if (rois) {
      rois->bind(1, run.id);
      while (rois->step()) {
        run.rois.emplace_back(rois->text(0),
                              Roi{integer(*rois, 1), integer(*rois, 2), integer(*rois, 3), integer(*rois, 4)});
      }
      rois->reset();
    }
    figures.bind(1, run.id);
    while (figures.step()) {
      LoggedFigure figure;
      figure.name = figures.text(0);
      figure.pi = figures.integer(1) != 0;
      figure.slice = integer(figures, 2);
      figure.value = figures.isNull(3) ? std::numeric_limits<double>::quiet_NaN() : figures.real(3);
      figure.roi = figures.text(4);
      figure.key = figures.text(5);
      run.figures.push_back(std::move(figure));
    }
    figures.reset();
  }
  reading.commit();
  return runs;
}

LoggedRun loggedRunOf(const RunRecord& record) {
  LoggedRun run;
  const measure::RunResult& result = record.result;
  const input::Identity& id = result.identity;
  run.startedAt = snr::validUtf8(record.startedAt);
  run.acquiredAt = acquiredAt(id);
  run.method = std::string(result.method->name);
  run.roi = result.rois.front().roi;
  for (const snr::NamedRoi& named : result.rois) run.rois.emplace_back(snr::validUtf8(named.name), named.roi);
  run.manufacturer = snr::validUtf8(id.manufacturer);
  run.model = snr::validUtf8(id.model);
  run.serialNumber = snr::validUtf8(id.serialNumber);
  run.coil = snr::validUtf8(id.coil);
  run.station = snr::validUtf8(id.stationName);
  run.seriesDescription = snr::validUtf8(id.seriesDescription);
  run.outDir = snr::validUtf8(absolute(record.outDir));
  for (const RoiFigure& f : result.figures) {
    run.figures.push_back({snr::validUtf8(f.name), snr::validUtf8(f.key), snr::validUtf8(f.roi), f.pi, f.slice,
                           std::isfinite(f.value) ? f.value : std::numeric_limits<double>::quiet_NaN()});
  }
  return run;
}

}  // namespace qa
