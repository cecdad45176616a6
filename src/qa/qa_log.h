// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/messages.h"
#include "run_record.h"

// The QA log: an SQLite database that every run given --log appends to, and
// that snrmap trend reads. Tables: runs (one row a run: time, version,
// method, R, ROI, output folder), series (the header's identifiers of the
// series without and with PI), run_inputs, run_outputs and figures (the ROI
// figures). Its schema version is PRAGMA user_version; a log of an older
// version is brought up to date by the next append.
namespace qa {

// A QA log that cannot be opened, read or written, or that is not one: the
// database file and the reason.
class QaLogError : public snr::Failure {
 public:
  QaLogError(const std::string& databasePath, const snr::messages::Text& reason) : snr::Failure(databasePath, reason) {}

  // The same failure of a run whose results are in outDir all the same.
  QaLogError notLogged(const std::string& outDir) const {
    return QaLogError(path(), snr::messages::notLogged(text(), outDir));
  }
};

inline constexpr int kQaLogSchemaVersion = 2;

// Appends the run to the log at databasePath, creating it on first use (its
// folder must exist). The run lands whole or not at all: one transaction,
// taken with the write lock at its start, so that runs logging at the same
// time wait for each other (up to a minute) instead of failing. Paths are
// logged absolute. Returns the run's id. Raises QaLogError for a file that
// is not a QA log of ours, one written by a newer snrmap, or one that cannot
// be written; the log is then as it was.
//
// Every append first settles the runs left pending (appendPendingRun) by
// processes that ended before committing them: a run whose results reached
// its output folder (its summary.csv is the run's, by its start time) is
// logged, one whose results did not is taken out again; repaired, when
// given, receives a line about each. Runs still pending in a process at
// work, or on another host, are left as they are.
std::int64_t appendToQaLog(const std::string& databasePath, const RunRecord& record,
                           std::vector<snr::messages::Text>* repaired = nullptr);

// The same, the run pending: in the log, but not read by readQaLog, until
// commitPendingRuns. For a run whose results are moved into place after it
// is logged: an interruption between the two (even SIGKILL) is settled by
// the next append, never lost silently.
std::int64_t appendPendingRun(const std::string& databasePath, const RunRecord& record,
                              std::vector<snr::messages::Text>* repaired = nullptr);

// Makes pending runs of this process logged, or takes them out again (their
// results did not reach their folder). Raises QaLogError as appendToQaLog
// does.
void commitPendingRuns(const std::string& databasePath, const std::vector<std::int64_t>& ids);
void dropPendingRuns(const std::string& databasePath, const std::vector<std::int64_t>& ids);

// Checks, before anything is measured, that a run can be appended to the
// log at databasePath, and changes nothing: either no file is there yet and
// its folder takes a new one, or it is a QA log of ours of a version this
// program knows, intact (SQLite's quick check), with all its tables, and
// writable (a change is made and rolled back, so that a read-only file or
// folder shows). Raises QaLogError as appendToQaLog does.
void checkQaLog(const std::string& databasePath);

// Appends every run of the QA log at fromPath (written by runs whose results
// were still to be moved into place) to the log at databasePath, with all
// it holds, in one transaction, as appendToQaLog appends one: the runs land
// whole or not at all. Nothing to append when fromPath does not exist.
// Returns the number of runs appended. Raises QaLogError as appendToQaLog
// does, naming the log whose fault it is.
// With pending, the runs are appended pending (appendPendingRun) and their
// ids put there.
std::size_t appendLoggedRuns(const std::string& databasePath, const std::string& fromPath,
                             std::vector<std::int64_t>* pending = nullptr,
                             std::vector<snr::messages::Text>* repaired = nullptr);

struct LoggedFigure {
  std::string name;
  std::string key;  // the machine name; that of its name for a figure a version-1 log holds
  std::string roi;  // the ROI's name; '' for the one ROI of a version-1 run
  bool pi = false;
  int slice = -1;      // the index from 0, as logged; -1: all slices together
  double value = 0.0;  // NaN when the log holds none
};

// A logged run, as the trend needs it.
struct LoggedRun {
  std::int64_t id = 0;
  std::string startedAt;
  std::string acquiredAt;                         // YYYY-MM-DDTHH:MM:SS from the header; empty when it gives no date
  std::string method;                             // "consecutive" or "diffmap"
  Roi roi;                                        // the first ROI
  std::vector<std::pair<std::string, Roi>> rois;  // by name, as logged; empty for a version-1 run
  std::string manufacturer;
  std::string model;
  std::string serialNumber;
  std::string coil;
  std::string station;
  std::string seriesDescription;
  std::string outDir;
  std::vector<LoggedFigure> figures;

  // When the run was measured: acquiredAt, or else the local time the run
  // started.
  std::string when() const { return acquiredAt.empty() ? startedAt.substr(0, 19) : acquiredAt; }
};

// The run record as readQaLog would give it back once appended, its id 0:
// for judging a run against the log before it is logged.
LoggedRun loggedRunOf(const RunRecord& record);

// The runs of the log, those of the series without PI acquired with coil
// only when coil is given, in the order they were measured (when(), then
// the order of logging). Opens the log read-only. Raises QaLogError for a
// missing file, one that is not a QA log, one of a newer schema, or one
// that lacks a table.
std::vector<LoggedRun> readQaLog(const std::string& databasePath, const std::optional<std::string>& coil = {});

}  // namespace qa
