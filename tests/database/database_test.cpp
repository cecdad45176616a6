// SPDX-License-Identifier: Apache-2.0
#include "database/database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/test_files.h"

namespace database {
namespace {

using test_support::TempDir;

// A fault as its user would raise it: the fault itself, to look at.
const Raise kThrowFault = [](const Fault& fault) { throw fault; };

// Runs the action and returns the Fault it throws, so a test can check the fields one by one.
// Another exception type is not caught here and fails the test. If nothing is thrown, the failure
// is recorded without stopping the test, and an empty Fault goes back to the caller.
Fault faultOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Fault& fault) {
    return fault;
  }
  ADD_FAILURE() << "nothing was raised";
  return {};
}

TEST(Database, StatementsBindStepAndReadBack) {
  const TempDir dir;
  Database db(dir.file("a.sqlite"), Database::Open::WriteOrCreate, kThrowFault, {});
  db.exec("CREATE TABLE t (name TEXT, n INTEGER, x REAL)");
  Statement insert = db.prepare("INSERT INTO t VALUES (?, ?, ?)");
  // The explicit length 3 keeps the NUL and the b; built from the literal alone, the view would
  // end after the a. 1 << 40 does not fit in 32 bits, and 0.5 is exact in binary, so it can be
  // compared with EXPECT_EQ below.
  insert.bind(1, std::string_view("a\0b", 3)).bind(2, std::int64_t{1} << 40).bind(3, 0.5).run();
  insert.bind(1, std::string_view("second")).run();  // the bindings were cleared: n and x are NULL
  EXPECT_EQ(db.lastId(), 2);
  Statement select = db.prepare("SELECT name, n, x FROM t ORDER BY rowid");
  ASSERT_TRUE(select.step());
  EXPECT_EQ(select.text(0), std::string("a\0b", 3));  // text is read by its length, not up to a NUL
  EXPECT_EQ(select.integer(1), std::int64_t{1} << 40);
  EXPECT_EQ(select.real(2), 0.5);
  ASSERT_TRUE(select.step());
  EXPECT_TRUE(select.isNull(1));
  EXPECT_FALSE(select.step());
  EXPECT_EQ(db.integer("SELECT count(*) FROM t"), 2);
}

TEST(Database, ATransactionNotCommittedLeavesNothing) {
  const TempDir dir;
  Database db(dir.file("a.sqlite"), Database::Open::WriteOrCreate, kThrowFault, {});
  db.exec("CREATE TABLE t (n INTEGER)");
  {
    // The inner scope matters: the transaction is destroyed at its closing brace without a commit,
    // so the row must be gone before the count is read.
    Transaction transaction(db, Transaction::Begin::Immediate);
    db.exec("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(db.integer("SELECT count(*) FROM t"), 0);
  {
    Transaction transaction(db, Transaction::Begin::Deferred);
    db.exec("INSERT INTO t VALUES (1)");
    transaction.commit();
  }
  EXPECT_EQ(db.integer("SELECT count(*) FROM t"), 1);
}

TEST(Database, FaultsSayWhatWasDoneAndWhatTheFileIs) {
  const TempDir dir;
  std::ofstream(dir.file("text.sqlite")) << std::string(4096, 'x');
  // SQLite does not read the file's header on opening, so this succeeds, and the fault comes from
  // the first query, as Reading rather than Opening.
  Database notOne(dir.file("text.sqlite"), Database::Open::ReadOnly, kThrowFault, {});
  Fault fault = faultOf([&] { notOne.integer("SELECT count(*) FROM sqlite_schema"); });
  EXPECT_EQ(fault.doing, Doing::Reading);
  EXPECT_EQ(fault.trouble, Trouble::NotADatabase);
  EXPECT_EQ(fault.words, "file is not a database");

  // WriteOrCreate can create the file but not the folder none, which does not exist.
  fault = faultOf([&] { Database(dir.file("none/a.sqlite"), Database::Open::WriteOrCreate, kThrowFault, {}); });
  EXPECT_EQ(fault.doing, Doing::Opening);
  EXPECT_EQ(fault.words, "unable to open database file");

  Database db(dir.file("a.sqlite"), Database::Open::WriteOrCreate, kThrowFault, {});
  fault = faultOf([&] { db.exec("INSERT INTO nowhere VALUES (1)", Doing::Writing); });
  EXPECT_EQ(fault.doing, Doing::Writing);
  EXPECT_EQ(fault.trouble, Trouble::Other);
  EXPECT_EQ(fault.words, "no such table: nowhere");
}

}  // namespace
}  // namespace database
