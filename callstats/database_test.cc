// The face over SQLite, in this process: a connection that fails as it
// opens leaves no file open, SQL text is run one statement at a time (the
// schema's script excepted), every error names its statement, and the
// journal mode and the -wal's fate are the program's to choose.
#include "callstats/database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/child_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using callstats::Database;
using callstats::DatabaseError;
using callstats::Statement;
using testing_support::readBytes;
using testing_support::TempFolder;
using testing_support::writeBytes;

constexpr int noWait = 0;

long openDescriptors() {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The message of the DatabaseError `run` throws; "" when it throws none.
template <class Run>
std::string failureOf(Run&& run) {
    try {
        run();
    } catch (const DatabaseError& error) {
        return error.what();
    }
    return "";
}

std::string journalMode(Database& db) {
    Statement mode(db, "PRAGMA journal_mode");
    mode.step();
    return std::string(mode.text(0));
}

long schemaEntries(Database& db) {
    Statement count(db, "SELECT count(*) FROM sqlite_schema");
    count.step();
    return static_cast<long>(count.integer(0));
}

// A file SQLite opens and then cannot read fails in the constructor, after
// sqlite3_open_v2 made the connection: the connection goes with it, and so
// does its descriptor of the file, for reading and for writing alike.
TEST(Database, AConnectionThatFailsAsItOpensIsClosed) {
    TempFolder folder;
    const fs::path file = folder.path() / "TEXT.DB";
    const std::string text = std::string(4096, 'x');
    writeBytes(file, text);
    for (Database::Use use : {Database::Use::read, Database::Use::write}) {
        SCOPED_TRACE(use == Database::Use::read ? "to read" : "to write");
        const long before = openDescriptors();
        bool damaged = false;
        std::string said;
        try {
            Database db(file.string(), use, noWait);
        } catch (const DatabaseError& error) {
            damaged = error.damaged();
            said = error.what();
        }
        EXPECT_TRUE(damaged) << said;
        EXPECT_NE(said.find(file.string() + ": preparing `PRAGMA "), std::string::npos) << said;
        EXPECT_NE(said.find("file is not a database"), std::string::npos) << said;
        EXPECT_EQ(openDescriptors(), before) << "the connection was left open";
    }
    EXPECT_EQ(readBytes(file), text);
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
    // A link is refused at the opening itself.
    fs::create_symlink(file, folder.path() / "LINK.DB");
    const long before = openDescriptors();
    EXPECT_NE(failureOf([&] { Database db((folder.path() / "LINK.DB").string(), Database::Use::write, noWait); }), "");
    EXPECT_EQ(openDescriptors(), before);
}

// A Statement is one statement: text with a second after it is refused
// before anything runs, whatever comes after the first but blanks,
// comments and semicolons; text of none is refused too. The schema's
// statements run through runScript, in turn, and the one that fails is
// named, those before it done.
TEST(Database, OneStatementAtATimeAndTheSchemaAsAScript) {
    TempFolder folder;
    Database db((folder.path() / "H.DB").string(), Database::Use::write, noWait);
    struct Case {
        const char* sql;
        const char* refusal;  // nullptr: it runs
    };
    const std::vector<Case> cases = {
        {"CREATE TABLE a (x)", nullptr},
        {"CREATE TABLE b (x);", nullptr},
        {"CREATE TABLE c (x); -- and a note", nullptr},
        {"CREATE TABLE d (x) /* a note */ ;;  \n\t", nullptr},
        {"CREATE TABLE e (x); /* a note left open", nullptr},
        {"CREATE TABLE f (x); DROP TABLE a", "`CREATE TABLE f (x); DROP TABLE a`: a second statement"},
        {"CREATE TABLE g (x); -- a note\nDROP TABLE a", "a second statement after the first"},
        {"CREATE TABLE h (x); nonsense", "a second statement"},
        {"", "no statement to run"},
        {"  -- a note alone", "no statement to run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const long entries = schemaEntries(db);
        const std::string said = failureOf([&] { db.execute(c.sql); });
        if (c.refusal == nullptr) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(schemaEntries(db), entries + 1);
        } else {
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
            EXPECT_EQ(schemaEntries(db), entries) << "a statement ran";
        }
    }

    const long entries = schemaEntries(db);
    db.runScript("CREATE TABLE s1 (x);\n-- the second\nCREATE TABLE s2 (x);\n\nINSERT INTO s1 VALUES (1);");
    EXPECT_EQ(schemaEntries(db), entries + 2);
    const std::string said =
        failureOf([&] { db.runScript("CREATE TABLE s3 (x); INSERT INTO nowhere VALUES (1); CREATE TABLE s4 (x);"); });
    EXPECT_NE(said.find(": preparing `INSERT INTO nowhere VALUES (1);`: no such table: nowhere"), std::string::npos)
        << said;
    EXPECT_EQ(schemaEntries(db), entries + 3) << "s3 made, s4 not";
}

// Every failure names the database, what was being done with which
// statement (its blanks run together, cut after 60 characters), and
// SQLite's reason.
TEST(Database, ErrorsNameTheStatement) {
    EXPECT_EQ(callstats::statementText("SELECT\n    a,\tb   FROM  t  "), "SELECT a, b FROM t");
    EXPECT_EQ(callstats::statementText(std::string(70, 'x')), std::string(60, 'x') + "...");
    TempFolder folder;
    const std::string path = (folder.path() / "H.DB").string();
    Database db(path, Database::Use::write, noWait);
    db.execute("CREATE TABLE calls (log INTEGER NOT NULL, record INTEGER NOT NULL, PRIMARY KEY (log, record))");
    Statement insert(db, "INSERT INTO calls (log, record)\n    VALUES (?, ?)  -- a place of a log, once");
    insert.bind(1, std::int64_t{1}).bind(2, std::int64_t{1});
    insert.step();
    insert.reset();
    insert.bind(1, std::int64_t{1}).bind(2, std::int64_t{1});
    std::string said = failureOf([&] { insert.step(); });
    EXPECT_EQ(said, path + ": running `INSERT INTO calls (log, record) VALUES (?, ?) -- a place of ...`: "
                           "UNIQUE constraint failed: calls.log, calls.record");
    said = failureOf([&] { Statement select(db, "SELECT nobody FROM calls"); });
    EXPECT_EQ(said, path + ": preparing `SELECT nobody FROM calls`: no such column: nobody");
    said = failureOf([&] { Statement(db, "SELECT ?").bind(2, std::int64_t{1}); });
    EXPECT_EQ(said, path + ": binding a value to `SELECT ?`: column index out of range");
}

// The connection turns nothing to WAL by itself: a file opened to write
// keeps its journal mode, and one that is WAL already is not copied from
// its -wal as the connection closes, until useWriteAheadLog. Then the
// -wal and -shm stay on disk as the last connection closes, the -wal
// emptied once its pages are copied back.
TEST(Database, WalOnlyWhenAskedAndItsFilesKeptForReaders) {
    TempFolder folder;
    const std::string path = (folder.path() / "H.DB").string();
    {
        Database db(path, Database::Use::write, noWait);
        db.execute("CREATE TABLE t (x)");
        EXPECT_EQ(journalMode(db), "delete");
    }
    EXPECT_FALSE(fs::exists(path + "-wal"));
    const std::string rollback = readBytes(path);
    EXPECT_EQ(rollback[18], 1) << "the header says WAL";

    {
        Database db(path, Database::Use::write, noWait);
        db.useWriteAheadLog();
        EXPECT_EQ(journalMode(db), "wal");
        db.execute("INSERT INTO t VALUES (1)");
        EXPECT_GT(fs::file_size(path + "-wal"), 0u);
    }
    EXPECT_TRUE(fs::exists(path + "-shm"));
    ASSERT_TRUE(fs::exists(path + "-wal"));
    EXPECT_EQ(fs::file_size(path + "-wal"), 0u);

    // A -wal of committed pages that no close has copied back, made by a
    // connection of SQLite's own that is told not to.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    sqlite3_db_config(other, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const std::string database = readBytes(path), wal = readBytes(path + "-wal");
    ASSERT_GT(wal.size(), 0u);
    {
        Database db(path, Database::Use::write, noWait);
        Statement rows(db, "SELECT count(*) FROM t");
        rows.step();
        EXPECT_EQ(rows.integer(0), 2);
    }
    EXPECT_EQ(readBytes(path), database) << "closed, it copied the -wal into the database";
    EXPECT_EQ(readBytes(path + "-wal"), wal);
    {
        Database db(path, Database::Use::write, noWait);
        db.useWriteAheadLog();
    }
    EXPECT_NE(readBytes(path), database);
    EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
}

}  // namespace
