// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// An SQLite database file, its statements and its transactions. A failure
// is handed to the user's Raise, which raises the error the user words it
// with (the QA log and the spool name their files and say what they were
// doing in their own messages); nothing here is shown to a user as it
// stands.
namespace database {

// What was being done when SQLite refused.
enum class Doing { Opening, Reading, Writing };

// What SQLite's result code says of the file, where it says something a
// user may act on.
enum class Trouble { Other, Damaged, ReadOnly, NotADatabase };

struct Fault {
  Doing doing = Doing::Reading;
  Trouble trouble = Trouble::Other;
  std::string words;  // SQLite's own words; empty with no connection (no memory for one)
};

// Raises the error a fault is reported with; it must not return.
using Raise = std::function<void(const Fault& fault)>;

class Database;

// A prepared statement of a Database, which must outlive it. Values are
// bound by index from 1; a parameter left unbound is NULL.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);

  // Steps once: true while a row is there, false when the statement is done.
  // A failure is raised as doing.
  bool step(Doing doing = Doing::Reading);
  // Runs a statement that gives no rows, then resets it and clears its
  // bindings for the next run. A failure is raised as doing.
  void run(Doing doing = Doing::Writing);
  // Makes the statement ready to be stepped again, its bindings kept.
  void reset();

  // The columns of the row stepped to, from 0. text() of NULL is empty.
  std::string text(int column) const;
  std::int64_t integer(int column) const;
  double real(int column) const;
  bool isNull(int column) const;

 private:
  friend class Database;
  Statement(const Database& database, sqlite3_stmt* statement) : database_(&database), statement_(statement) {}
  const Database* database_;
  sqlite3_stmt* statement_;
};

class Database {
 public:
  enum class Open { ReadOnly, Write, WriteOrCreate };
  struct Settings {
    int busyTimeoutMs = 60000;  // how long to wait for another connection's lock
    bool serialized = false;    // one connection shared by threads (SQLite's serialized mode)
    bool foreignKeys = false;   // enforce the schema's foreign keys
  };

  // Opens the database file at path. A failure is raised through raiser as
  // Doing::Opening (with no connection when SQLite had no memory for one),
  // that of turning on the foreign keys as Doing::Reading.
  Database(const std::string& path, Open mode, Raise raiser, const Settings& settings);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs statements that give no rows; a failure is raised as doing.
  void exec(const std::string& sql, Doing doing = Doing::Writing);
  // A failure to prepare is raised as Doing::Reading.
  Statement prepare(const std::string& sql) const;
  // The first column of the first row of a query, raised as Doing::Reading
  // when it gives none.
  std::int64_t integer(const std::string& sql) const;

  std::int64_t lastId() const;  // the rowid of the last row inserted
  int changes() const;          // rows changed by the last statement
  // Whether SQLite opened the file read-only: it does so without a word for
  // a file it may not write.
  bool readOnly() const;

  // Raises the fault of the last failure of this connection as doing.
  [[noreturn]] void fail(Doing doing) const;

 private:
  [[noreturn]] void raise(const Fault& fault) const;

  sqlite3* db_ = nullptr;
  Raise raise_;
};

// A transaction that is rolled back unless it is committed; a failed
// statement may have ended it already, so the rollback raises nothing.
class Transaction {
 public:
  enum class Begin { Deferred, Immediate };  // Immediate: the write lock at once
  // Begins it: a failure is raised as doing.
  Transaction(Database& database, Begin begin, Doing doing = Doing::Writing);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  // A failure is raised as doing.
  void commit(Doing doing = Doing::Writing);

 private:
  Database& database_;
  bool open_ = true;
};

}  // namespace database
