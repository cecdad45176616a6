// SPDX-License-Identifier: Apache-2.0
#include "qa/qa_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "record_fixture.h"
#include "support/python.h"
#include "support/test_files.h"

namespace qa {
namespace {

using test_support::TempDir;

// Drives the QA log through its public calls on SQLite files in a temporary directory per test:
// runs are appended, directly or as pending ones that are later committed or dropped, and read
// back with readQaLog. recordOf varies the coil, the date and the first figure of one synthetic
// record, so a run can be recognised by that figure after the log has sorted it. Where the reader
// alone would not show what is on disk, Python's sqlite3 module queries, builds or spoils the
// file. Two tests fork, so that the log is also written by processes other than the one that
// checks it.
RunRecord recordOf(const std::string& coil, const std::string& date, double nema) {
  RunRecord record = syntheticRecord();
  record.result.identity.coil = coil;
  record.result.identity.acquisitionDate = date;
  record.result.figures[0].value = nema;
  return record;
}

TEST(QaLogTest, RunsLandWithTheirIdentifiersFiguresAndPathsAndReadBackInTheOrderMeasured) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  // Logged out of order: the log sorts by the acquisition in the header.
  appendToQaLog(log, recordOf("Head 32", "20261208", 40));
  appendToQaLog(log, recordOf("Body 18", "20261204", 30));
  // Appended last, so it gets run id 3, although it is the earliest by acquisition and is read
  // back first. Its relative paths are expected back joined to the working directory.
  RunRecord relative = recordOf("Head 32", "20261201", 42);
  relative.result.request.inputs = {"in/a.dcm", "in/b.dcm"};
  relative.outDir = "out/run";
  appendToQaLog(log, relative);

  const std::vector<LoggedRun> all = readQaLog(log);
  ASSERT_EQ(all.size(), 3u);
  // Appended as 8, 4 and 1 December, read back as 1, 4 and 8. The time of day is the fixture's,
  // which recordOf leaves alone.
  EXPECT_EQ(all[0].acquiredAt, "2026-12-01T12:00:00");
  EXPECT_EQ(all[1].coil, "Body 18");
  EXPECT_EQ(all[2].acquiredAt, "2026-12-08T12:00:00");
  EXPECT_EQ(all[0].method, "diffmap");
  EXPECT_EQ(all[0].station, "MR1");
  EXPECT_EQ(all[0].outDir, (std::filesystem::current_path() / "out/run").string());
  ASSERT_EQ(all[0].figures.size(), 4u);
  EXPECT_EQ(all[0].figures[0].name, "SNR (NEMA two-image)");
  EXPECT_EQ(all[0].figures[0].value, 42);
  EXPECT_TRUE(all[0].figures[2].pi);

  // The filter keeps the order of acquisition: 42 of 1 December comes before 40 of 8 December. A
  // coil that no run has gives an empty list, not an error.
  const std::vector<LoggedRun> head = readQaLog(log, "Head 32");
  ASSERT_EQ(head.size(), 2u);
  EXPECT_EQ(head[0].figures[0].value, 42);
  EXPECT_EQ(head[1].figures[0].value, 40);
  EXPECT_TRUE(readQaLog(log, "Knee 8").empty());

  // Read independently: the schema version, the inputs made absolute, the
  // series with PI and the output names.
  const std::string python = test_support::pythonWith("sqlite3");
  // Skipping only at this point lets the checks through readQaLog count even where Python is
  // absent.
  if (python.empty()) GTEST_SKIP() << "no Python with sqlite3";
  std::string output;
  ASSERT_EQ(test_support::runPython(
                python,
                "import sqlite3\n"
                "db = sqlite3.connect('" +
                    log +
                    "')\n"
                    "print(db.execute('PRAGMA user_version').fetchone()[0])\n"
                    "print(db.execute('SELECT path FROM run_inputs WHERE run_id = 3 AND pi = 0 "
                    "ORDER BY position').fetchall()[1][0])\n"
                    "print(db.execute('SELECT series_description FROM series WHERE run_id = 1 "
                    "AND pi = 1').fetchone()[0])\n"
                    "print(db.execute('SELECT count(*) FROM run_outputs WHERE run_id = 2').fetchone()[0])\n",
                &output),
            0);
  // In order: the schema version, the second input of run 3, the description of run 1's series
  // with PI and the number of run 2's outputs. The ids follow the order of appending, not that of
  // acquisition.
  EXPECT_EQ(output, "2\n" + (std::filesystem::current_path() / "in/b.dcm").string() + "\nQA weekly PI\n4\n");
}

// A log of version 1, as the first releases wrote it, with a few runs.
const char* kVersion1Log = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
PRAGMA application_id = 1397641809;
PRAGMA user_version = 1;
CREATE TABLE runs (id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, acquired_at TEXT NOT NULL, version TEXT NOT NULL,
  method TEXT NOT NULL CHECK (method IN ('consecutive', 'diffmap')), r REAL, roi_r0 INTEGER NOT NULL,
  roi_c0 INTEGER NOT NULL, roi_r1 INTEGER NOT NULL, roi_c1 INTEGER NOT NULL, out_dir TEXT NOT NULL);
CREATE TABLE series (run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE, pi INTEGER NOT NULL,
  manufacturer TEXT NOT NULL, model TEXT NOT NULL, station TEXT NOT NULL, institution TEXT NOT NULL,
  field_strength TEXT NOT NULL, coil TEXT NOT NULL, sequence TEXT NOT NULL, protocol TEXT NOT NULL,
  series_description TEXT NOT NULL, series_number TEXT NOT NULL, series_uid TEXT NOT NULL,
  acquisition_date TEXT NOT NULL, acquisition_time TEXT NOT NULL, PRIMARY KEY (run_id, pi));
CREATE TABLE run_inputs (run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE, pi INTEGER NOT NULL,
  position INTEGER NOT NULL, path TEXT NOT NULL, PRIMARY KEY (run_id, pi, position));
CREATE TABLE run_outputs (run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE, name TEXT NOT NULL,
  PRIMARY KEY (run_id, name));
CREATE TABLE figures (run_id INTEGER NOT NULL REFERENCES runs (id) ON DELETE CASCADE, name TEXT NOT NULL,
  pi INTEGER NOT NULL, slice INTEGER NOT NULL, value REAL, PRIMARY KEY (run_id, name, pi, slice));
CREATE INDEX series_coil ON series (coil, pi);
INSERT INTO runs VALUES (1, '2026-11-01T09:00:00+09:00', '2026-11-01T08:00:00', '1.2.0', 'diffmap', NULL,
  118, 118, 138, 138, '/qa/w44');
INSERT INTO runs VALUES (2, '2026-11-08T09:00:00+09:00', '2026-11-08T08:00:00', '1.2.0', 'consecutive', 2,
  150, 100, 189, 139, '/qa/w45');
INSERT INTO series VALUES (1, 0, 'ACME', 'Vega', 'MR1', 'Clinic', '3', 'Head 32', 'se', 'QA', 'QA weekly', '3',
  '1.2.3', '20261101', '080000');
INSERT INTO series VALUES (2, 0, 'ACME', 'Vega', 'MR1', 'Clinic', '3', 'Head 32', 'se', 'QA', 'QA weekly', '4',
  '1.2.4', '20261108', '080000');
INSERT INTO run_inputs VALUES (1, 0, 0, '/in/a.dcm');
INSERT INTO run_outputs VALUES (1, 'snrMap.nii');
INSERT INTO figures VALUES (1, 'SNR (NEMA two-image)', 0, -1, 40.5);
INSERT INTO figures VALUES (1, 'median of the SNR map', 0, -1, 39.0);
INSERT INTO figures VALUES (2, 'mean of the SNR map', 1, 0, 20.25);
INSERT INTO figures VALUES (2, 'median of the SNR map', 1, 0, NULL);
""")
db.commit()
)py";

// Takes a version 1 file through both stages: it is first read and checked as it stands, then one
// append brings it to version 2. The old rows must give the same answers at both stages.
TEST(QaLogTest, AVersion1LogIsReadAsItIsAndMigratedByTheNextAppendKeepingEveryRowWithItsKeys) {
  const std::string python = test_support::pythonWith("sqlite3");
  if (python.empty()) GTEST_SKIP() << "no Python with sqlite3";
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  // The script takes the path from sys.argv[1], so argv is set in front of it; the empty first
  // entry fills the place of the program name.
  ASSERT_EQ(test_support::runPython(python, "import sys\nsys.argv = ['', '" + log + "']\n" + kVersion1Log), 0);

  // Called before and after the migration, hence the lower bound on the size: the second call sees
  // three runs. A failed ASSERT leaves only this lambda, not the test, and needs its return type
  // to be void.
  const auto checkOldRuns = [](const std::vector<LoggedRun>& runs) {
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].outDir, "/qa/w44");
    EXPECT_EQ(runs[0].roi, (Roi{118, 118, 138, 138}));
    EXPECT_EQ(runs[0].manufacturer, "ACME");
    // Version 1 has no column for the serial number; it reads as empty text, before the migration
    // and after it.
    EXPECT_EQ(runs[0].serialNumber, "");
    ASSERT_EQ(runs[0].figures.size(), 2u);
    ASSERT_EQ(runs[1].figures.size(), 2u);
    // The version 1 table has no keys either. They follow from the names: "SNR (NEMA two-image)"
    // gives nema_snr, "median of the SNR map" gives snr_median.
    EXPECT_EQ(runs[0].figures[0].key, "nema_snr");
    EXPECT_EQ(runs[0].figures[0].value, 40.5);
    EXPECT_EQ(runs[0].figures[1].key, "snr_median");
    EXPECT_EQ(runs[1].figures[0].key, "snr_mean");
    EXPECT_EQ(runs[1].figures[0].slice, 0);
    EXPECT_TRUE(runs[1].figures[0].pi);
    // A NULL value comes back as NaN, which compares unequal even to itself, so it is tested with
    // isnan and not with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(runs[1].figures[1].value));
    for (const LoggedRun& run : runs) {
      // The run appended after the migration has id 3 and figures that do name a ROI, so only the
      // old ids 1 and 2 are held to having none.
      if (run.id > 2) continue;
      EXPECT_TRUE(run.rois.empty());
      for (const LoggedFigure& figure : run.figures) EXPECT_EQ(figure.roi, "");
    }
  };
  // Read as it is: the trend of an old log needs no write access.
  checkOldRuns(readQaLog(log));
  // The check accepts the older schema too; an exception here would fail the test.
  checkQaLog(log);

  RunRecord record = syntheticRecord();
  record.result.identity.serialNumber = "41234";
  // The repetition time, the rows and the direction are set so that the new columns hold something
  // to query. The echo time stays unset and is expected as None.
  record.result.identity.acquisition.repetitionTimeMs = 500;
  record.result.identity.acquisition.acquisitionRows = 192;
  record.result.identity.acquisition.phaseEncodingDirection = "ROW";
  appendToQaLog(log, record);
  const std::vector<LoggedRun> runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 3u);
  checkOldRuns(runs);
  EXPECT_EQ(runs[2].serialNumber, "41234");
  EXPECT_EQ(runs[2].figures[0].key, "nema_snr");
  EXPECT_EQ(runs[2].figures[0].roi, "roi");

  std::string output;
  ASSERT_EQ(test_support::runPython(
                python,
                "import sqlite3\n"
                "db = sqlite3.connect('" +
                    log +
                    "')\n"
                    "print(db.execute('PRAGMA user_version').fetchone()[0])\n"
                    "print(db.execute('SELECT count(*) FROM run_inputs').fetchone()[0],"
                    " db.execute('SELECT count(*) FROM run_outputs').fetchone()[0])\n"
                    "print(db.execute(\"SELECT roi, key FROM figures WHERE run_id = 2 AND pi = 1 AND slice = 0 "
                    "ORDER BY name\").fetchall())\n"
                    "print(db.execute('SELECT serial_number, repetition_time_ms, echo_time_ms, acquisition_rows, "
                    "phase_encoding_direction FROM series WHERE pi = 0 ORDER BY run_id').fetchall())\n"
                    "print(sorted(r[0] for r in db.execute(\"SELECT name FROM sqlite_schema WHERE type = 'table'\")))\n"
                    "print(db.execute('PRAGMA foreign_key_check').fetchall(), "
                    "db.execute('PRAGMA integrity_check').fetchone()[0])\n",
                &output),
            0);
  // One old input and four new ones make 5, and the outputs add up likewise. Migrated figures have
  // an empty ROI and a filled-in key; migrated series have empty text, or NULL where the column is
  // a number. An empty foreign_key_check means that no row has lost the run it refers to.
  EXPECT_EQ(output,
            "2\n"
            "5 5\n"
            "[('', 'snr_mean'), ('', 'snr_median')]\n"
            "[('', None, None, None, ''), ('', None, None, None, ''), ('41234', 500.0, None, 192, 'ROW')]\n"
            "['figures', 'rois', 'run_inputs', 'run_outputs', 'runs', 'series', 'warnings']\n"
            "[] ok\n");
}

TEST(QaLogTest, TwoProcessesLoggingAtOnceBothLand) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  constexpr int kRunsEach = 25;
  // Both start on a log that does not exist yet: creating it is part of the
  // race.
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // No exception may leave the child, or it would unwind into the child's copy of the test
      // runner. It becomes exit status 1 instead, and _exit ends the process without running exit
      // handlers or flushing buffers inherited from the parent.
      int status = 0;
      try {
        // Child 0 logs the values 0 to 24 and child 1 logs 100 to 124. The 50 runs thus have 50
        // distinct values, and the size of the set below shows whether one was lost or logged
        // twice.
        for (int k = 0; k < kRunsEach; ++k) appendToQaLog(log, recordOf("Head 32", "20261201", child * 100 + k));
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  // Both children must have ended before the log is read, or the count could fall short. WIFEXITED
  // also makes a child killed by a signal count as a failure.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<LoggedRun> runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 2u * kRunsEach);
  std::set<double> values;
  for (const LoggedRun& run : runs) values.insert(run.figures.at(0).value);
  EXPECT_EQ(values.size(), 2u * kRunsEach);
}

TEST(QaLogTest, WhatIsNotAnIntactWritableQaLogOfOursIsRefusedByNameBeforeAndAtTheAppendAndLeftAsItWas) {
  TempDir dir;
  test_support::writeBytes(dir.file("notes.sqlite"), {'h', 'e', 'l', 'l', 'o', '\n'});
  const std::string python = test_support::pythonWith("sqlite3");
  ASSERT_FALSE(python.empty());
  // Logs of ours, spoilt afterwards: a table dropped, a page of the runs
  // overwritten, the file made read-only.
  for (const char* name : {"dropped.sqlite", "damaged.sqlite", "readonly.sqlite"}) {
    // The append creates each file, so these three start out as whole logs.
    appendToQaLog(dir.file(name), syntheticRecord());
  }
  // other.sqlite is a proper database without the log's application id; newer.sqlite has the id
  // but schema version 7. In damaged.sqlite the root page of runs is hit: SQLite counts pages from
  // 1, so with pages of 4096 bytes page 3, for example, starts at byte 8192. The 64 bytes
  // overwrite that page's header, while the schema on page 1 stays readable.
  ASSERT_EQ(test_support::runPython(python,
                                    "import sqlite3, os\n"
                                    "db = sqlite3.connect('" +
                                        dir.file("other.sqlite") +
                                        "')\n"
                                        "db.execute('CREATE TABLE things (x)')\n"
                                        "db.commit()\n"
                                        "db = sqlite3.connect('" +
                                        dir.file("newer.sqlite") +
                                        "')\n"
                                        "db.execute('PRAGMA application_id = 1397641809')\n"
                                        "db.execute('PRAGMA user_version = 7')\n"
                                        "db.execute('CREATE TABLE runs (id)')\n"
                                        "db.commit()\n"
                                        "db = sqlite3.connect('" +
                                        dir.file("dropped.sqlite") +
                                        "')\n"
                                        "db.execute('DROP TABLE figures')\n"
                                        "db.commit()\n"
                                        "db.close()\n"
                                        "page = sqlite3.connect('" +
                                        dir.file("damaged.sqlite") +
                                        "').execute(\"SELECT rootpage FROM sqlite_schema WHERE name = 'runs'\")"
                                        ".fetchone()[0]\n"
                                        "with open('" +
                                        dir.file("damaged.sqlite") +
                                        "', 'r+b') as f:\n"
                                        "    f.seek((page - 1) * 4096)\n"
                                        "    f.write(b'\\xff' * 64)\n"),
            0);
  ASSERT_EQ(::chmod(dir.file("readonly.sqlite").c_str(), 0444), 0);
  const bool root = ::geteuid() == 0;  // root writes read-only files all the same

  // The reason is only a part of the English message, which is searched for it.
  const struct {
    std::string path;
    const char* reason;
    bool skipAsRoot = false;
  } cases[] = {
      {dir.file("notes.sqlite"), "cannot read the QA log: file is not a database"},
      {dir.file("other.sqlite"), "not a QA log of snrmap"},
      {dir.file("newer.sqlite"), "written by a newer snrmap (schema version 7"},
      {dir.file("dropped.sqlite"), "the QA log lacks its table figures"},
      {dir.file("damaged.sqlite"), "the QA log is damaged"},
      {dir.file("readonly.sqlite"), "the QA log cannot be written", true},
      {dir.file("missing/QA.sqlite"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.skipAsRoot && root) continue;
    // The log in the missing folder has no bytes to compare, so it is left out of the comparison
    // afterwards.
    const bool existed = std::filesystem::exists(c.path);
    const std::vector<std::uint8_t> before = existed ? test_support::readBytes(c.path) : std::vector<std::uint8_t>();
    // The check alone must already refuse the file, and the append must refuse it for the same
    // reason.
    for (const bool append : {false, true}) {
      try {
        // The cast gives both arms of the conditional the type void, without which it would not
        // compile.
        append ? static_cast<void>(appendToQaLog(c.path, syntheticRecord())) : checkQaLog(c.path);
        ADD_FAILURE() << (append ? "appended" : "passed the check");
      } catch (const QaLogError& error) {
        // The error must name the very path that was passed in. An exception of another type is
        // not caught here and fails the test.
        EXPECT_EQ(error.path(), c.path);
        EXPECT_NE(error.english().find(c.reason), std::string::npos) << error.english();
      }
    }
    if (existed) {
      // Compared byte for byte after both attempts, so a refused append that wrote something first
      // would show.
      EXPECT_EQ(test_support::readBytes(c.path), before);
      EXPECT_THROW(readQaLog(c.path), QaLogError);
    }
  }
  // The append must not have created the parent folder on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  // A log that is absent is an error to read but not to check, because the first append creates
  // it.
  try {
    readQaLog(dir.file("absent.sqlite"));
    ADD_FAILURE() << "read";
  } catch (const QaLogError& error) {
    EXPECT_EQ(error.path(), dir.file("absent.sqlite"));
  }
  // The check of a log not there yet makes none.
  checkQaLog(dir.file("absent.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent.sqlite")));
}

TEST(QaLogTest, RunsLoggedAsideJoinALogWithAllTheyHold) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  const std::string pending = dir.file("pending.sqlite");
  // A pending file that does not exist counts as holding no runs, and the target log is not
  // created for it.
  EXPECT_EQ(appendLoggedRuns(log, pending), 0u);  // nothing logged aside
  EXPECT_FALSE(std::filesystem::exists(log));
  appendToQaLog(log, recordOf("Head 32", "20261201", 40));
  appendToQaLog(pending, recordOf("Head 32", "20261202", 41));
  appendToQaLog(pending, recordOf("Body 18", "20261203", 42));

  // The result is the number of runs taken over: the two in the pending file, not the three the
  // log then holds.
  EXPECT_EQ(appendLoggedRuns(log, pending), 2u);
  const std::vector<LoggedRun> runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 3u);
  // The pending file still holds its runs after the join: they are copied, not moved.
  const std::vector<LoggedRun> aside = readQaLog(pending);
  // runs[0] was logged directly, so the runs that joined start at index 1: runs[1] pairs with
  // aside[0], runs[2] with aside[1].
  for (std::size_t k = 1; k < 3; ++k) {
    EXPECT_EQ(runs[k].coil, aside[k - 1].coil);
    EXPECT_EQ(runs[k].acquiredAt, aside[k - 1].acquiredAt);
    ASSERT_EQ(runs[k].figures.size(), aside[k - 1].figures.size());
    for (std::size_t f = 0; f < runs[k].figures.size(); ++f) {
      EXPECT_EQ(runs[k].figures[f].name, aside[k - 1].figures[f].name);
      EXPECT_EQ(runs[k].figures[f].value, aside[k - 1].figures[f].value);
    }
  }
  // Comparing the two logs with each other would also pass if both held the same wrong value; this
  // ties the last run to the 42 that was logged.
  EXPECT_EQ(runs[2].figures.at(0).value, 42);
}

TEST(QaLogTest, ARunThatCannotBeLoggedWholeLeavesNothingBehind) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  appendToQaLog(log, syntheticRecord());
  RunRecord twice = syntheticRecord();
  twice.result.figures.push_back(twice.result.figures.front());  // the same figure of the same series and slice again
  // The repeated figure makes the append fail as a whole: the run itself must not stay behind
  // without its figures, so the count below remains 1.
  EXPECT_THROW(appendToQaLog(log, twice), QaLogError);
  EXPECT_EQ(readQaLog(log).size(), 1u);
  // The failure leaves the log usable. This record equals the first one logged, which shows that a
  // repeated run is accepted where a repeated figure within one run is not.
  appendToQaLog(log, syntheticRecord());
  EXPECT_EQ(readQaLog(log).size(), 2u);
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the next call looks for it. An existing file is overwritten.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A run appended pending by a process that ends before it commits (killed
// between the log and the move of its results): the next append settles it
// by whether its results reached their folder.
std::int64_t pendingInProcessThatEnds(const std::string& log, const RunRecord& record) {
  // After the fork the child works on its own copy of the memory, so the run's id has to come back
  // through a pipe.
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    std::int64_t id = -1;
    try {
      // The child neither commits nor drops the run, which therefore is still pending when the
      // process exits.
      id = appendPendingRun(log, record);
    } catch (...) {
    }
    (void)!::write(channel[1], &id, sizeof id);
    ::_exit(0);
  }
  ::close(channel[1]);
  // Stays -1 if nothing arrives, and the child sends -1 if its append threw; callers require an id
  // above 0.
  std::int64_t id = -1;
  (void)!::read(channel[0], &id, sizeof id);
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for, so it has surely ended before the caller makes the next append.
  return id;
}

TEST(QaLogTest, PendingRunsAreReadOnceCommittedAndThoseOfEndedProcessesAreSettledByTheNextAppend) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  appendToQaLog(log, recordOf("Head 32", "20261201", 40));

  // This process's: unseen until committed; one dropped is gone.
  const std::int64_t own = appendPendingRun(log, recordOf("Head 32", "20261202", 41));
  // The value 99 is missing from the set expected at the end, so a dropped run that stayed would
  // show there.
  const std::int64_t dropped = appendPendingRun(log, recordOf("Head 32", "20261203", 99));
  EXPECT_EQ(readQaLog(log).size(), 1u);
  // Another append leaves the pending runs of a process at work alone.
  std::vector<snr::messages::Text> repaired;
  // repaired receives a message for each pending run that the append settles; empty means that it
  // touched neither of the two above.
  appendToQaLog(log, recordOf("Head 32", "20261204", 43), &repaired);
  EXPECT_TRUE(repaired.empty());
  commitPendingRuns(log, {own});
  dropPendingRuns(log, {dropped});
  std::vector<LoggedRun> runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 3u);
  // The committed run takes its place by acquisition: 41 of 2 December stands between 40 and 43,
  // although 43 was readable first.
  EXPECT_EQ(runs[1].figures[0].value, 41);

  // Of processes that ended: one whose results are in its folder (its
  // summary.csv carries its start time), one whose are not.
  RunRecord placed = recordOf("Head 32", "20261205", 44);
  placed.outDir = dir.file("placed");
  placed.startedAt = "2026-12-05T10:00:00+09:00";
  RunRecord lost = recordOf("Head 32", "20261206", 45);
  lost.outDir = dir.file("lost");
  lost.startedAt = "2026-12-06T10:00:00+09:00";
  ASSERT_GT(pendingInProcessThatEnds(log, placed), 0);
  // The results are put in place only after the child has ended, which leaves the state of a
  // process that moved its results but did not get to the commit.
  std::filesystem::create_directories(placed.outDir);
  writeFile(placed.outDir + "/summary.csv", "map,slice,mean,time\nsnrMap,1,50," + placed.startedAt + "\n");
  // Reading settles nothing: the run stays out of sight even though its results are already in
  // their folder.
  EXPECT_EQ(readQaLog(log).size(), 3u);
  // The next append settles it: logged.
  appendToQaLog(log, recordOf("Head 32", "20261207", 48), &repaired);
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_NE(repaired[0].english.find("is logged now"), std::string::npos) << repaired[0].english;
  EXPECT_NE(repaired[0].english.find(placed.outDir), std::string::npos);
  // The three from before, the settled 44 and the 48 just appended.
  EXPECT_EQ(readQaLog(log).size(), 5u);
  // Emptied so that the single message expected below can only come from the next append.
  repaired.clear();
  ASSERT_GT(pendingInProcessThatEnds(log, lost), 0);
  std::filesystem::create_directories(lost.outDir);  // holding another run's results
  // The summary's time, 2026-12-07T00:00:00, differs from the lost run's start,
  // 2026-12-06T10:00:00+09:00. A summary.csv in the folder is therefore not enough; it has to
  // carry the run's own time.
  writeFile(lost.outDir + "/summary.csv", "map,slice,mean,time\nsnrMap,1,50,2026-12-07T00:00:00\n");

  appendToQaLog(log, recordOf("Head 32", "20261208", 46), &repaired);
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_NE(repaired[0].english.find("taken out of the log"), std::string::npos) << repaired[0].english;
  EXPECT_NE(repaired[0].english.find(lost.outDir), std::string::npos);
  runs = readQaLog(log);
  ASSERT_EQ(runs.size(), 6u);
  std::set<double> values;
  for (const LoggedRun& run : runs) values.insert(run.figures[0].value);
  // Missing are 99, which was dropped, and 45, whose results did not reach their folder.
  EXPECT_EQ(values, (std::set<double>{40, 41, 43, 44, 46, 48}));
  // Settled once: the next append finds nothing left.
  repaired.clear();
  appendToQaLog(log, recordOf("Head 32", "20261209", 47), &repaired);
  EXPECT_TRUE(repaired.empty());
}

TEST(QaLogTest, ARunMeasuredAnewSupersedesTheEarlierRunOfItsSeries) {
  TempDir dir;
  const std::string log = dir.file("QA.sqlite");
  RunRecord first = recordOf("Head 32", "20261201", 40);
  first.outDir = dir.file("series-10");
  appendToQaLog(log, first);
  appendToQaLog(log, recordOf("Head 32", "20261202", 50));
  // The same series again, into a folder of its own, after instances came
  // late: the earlier run is kept, but the trend sees the new one alone.
  RunRecord again = recordOf("Head 32", "20261201", 41);
  again.outDir = dir.file("series-10-2");
  // The earlier run is named by its output folder, so this must be the same path that run was
  // logged with.
  again.supersedes = first.outDir;
  appendToQaLog(log, again);
  const std::vector<LoggedRun> runs = readQaLog(log);
  // Three runs were appended and two are read. The new one, with the same acquisition date, stands
  // where the 40 stood, and the 50 of the other day is unaffected.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].figures[0].value, 41);
  EXPECT_EQ(runs[0].outDir, again.outDir);
  EXPECT_EQ(runs[1].figures[0].value, 50);
}

}  // namespace
}  // namespace qa
