// SPDX-License-Identifier: Apache-2.0
#include "database.h"

#include <sqlite3.h>

#include <utility>

namespace database {

namespace {

// Wraps an SQLite connection, its prepared statements and its transactions, and turns refused
// calls into Faults. Statements and transactions report through their Database, whose fail builds
// the Fault here and passes it to the user's Raise. The code and words are the connection's
// latest, so this must run before another SQLite call on that connection replaces them.
Fault faultOf(sqlite3* db, Doing doing) {
  // The low byte is the primary code: with extended codes on, 1032 (SQLITE_READONLY_DBMOVED)
  // becomes 8, SQLITE_READONLY.
  const int code = sqlite3_errcode(db) & 0xff;
  const Trouble trouble = code == SQLITE_CORRUPT    ? Trouble::Damaged
                          : code == SQLITE_READONLY ? Trouble::ReadOnly
                          : code == SQLITE_NOTADB   ? Trouble::NotADatabase
                                                    : Trouble::Other;
  return {doing, trouble, sqlite3_errmsg(db)};
}

}  // namespace

// The source is left with null, which sqlite3_finalize ignores, so the statement is finalized
// once.
Statement::Statement(Statement&& other) noexcept
    : database_(other.database_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
  sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(statement_, index, value);
  return *this;
}

bool Statement::step(Doing doing) {
  const int status = sqlite3_step(statement_);
  if (status == SQLITE_ROW) return true;
  if (status != SQLITE_DONE) database_->fail(doing);
  return false;
}

void Statement::run(Doing doing) {
  if (sqlite3_step(statement_) != SQLITE_DONE) database_->fail(doing);
  // A reset alone keeps the bindings; clearing them stops a value of this run from reaching the
  // next.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

void Statement::reset() { sqlite3_reset(statement_); }

std::string Statement::text(int column) const {
  // Fetched before the byte count, because this call may convert the value to UTF-8 and so change
  // its length.
  const auto* data = sqlite3_column_text(statement_, column);
  return data == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(data),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

Database::Database(const std::string& path, Open mode, Raise raiser, const Settings& settings)
    : raise_(std::move(raiser)) {
  int flags = mode == Open::ReadOnly ? SQLITE_OPEN_READONLY
              : mode == Open::Write  ? SQLITE_OPEN_READWRITE
                                     : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (settings.serialized) flags |= SQLITE_OPEN_FULLMUTEX;
  const int status = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (status != SQLITE_OK) {
    if (db_ == nullptr) raise({Doing::Opening, Trouble::Other, {}});
    // Taken before the close, since the message belongs to the connection.
    const Fault fault = faultOf(db_, Doing::Opening);
    sqlite3_close_v2(std::exchange(db_, nullptr));
    raise(fault);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, settings.busyTimeoutMs);
  if (settings.foreignKeys) {
    try {
      exec("PRAGMA foreign_keys = ON", Doing::Reading);
    } catch (...) {
      // The destructor does not run for a constructor that throws, so the connection is closed
      // here.
      sqlite3_close_v2(std::exchange(db_, nullptr));
      throw;
    }
  }
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::fail(Doing doing) const { raise(faultOf(db_, doing)); }

void Database::raise(const Fault& fault) const {
  raise_(fault);
  // A Raise that returned: the fault itself is raised.
  throw fault;
}

void Database::exec(const std::string& sql, Doing doing) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(doing);
}

Statement Database::prepare(const std::string& sql) const {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail(Doing::Reading);
  return Statement(*this, statement);
}

std::int64_t Database::integer(const std::string& sql) const {
  Statement statement = prepare(sql);
  // A query without rows ends in SQLITE_DONE, which faultOf maps to Trouble::Other.
  if (!statement.step(Doing::Reading)) fail(Doing::Reading);
  return statement.integer(0);
}

std::int64_t Database::lastId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

bool Database::readOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }

Transaction::Transaction(Database& database, Begin begin, Doing doing) : database_(database) {
  // If BEGIN fails, the constructor throws and no destructor runs, so no ROLLBACK is sent.
  database_.exec(begin == Begin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN", doing);
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    database_.exec("ROLLBACK");
  } catch (...) {
    // A failed statement may have ended the transaction already.
  }
}

void Transaction::commit(Doing doing) {
  database_.exec("COMMIT", doing);
  // Reached only after COMMIT succeeded; if it was refused, say by a lock, open_ stays true and
  // the destructor rolls back.
  open_ = false;
}

}  // namespace database
