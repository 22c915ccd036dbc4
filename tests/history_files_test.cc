// The history's files as callstats finds them, end to end on the built
// program: another program's database named as the history, and the -wal
// of another database beside the history, refused by add and by the views
// with every byte (the journal mode too) left as it was; the history's own
// -wal, read as the history; and a view by a user who may only read the
// history and its folder. The other databases are made with SQLite's own
// interface.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "callstats/history.h"
#include "callstats/history_file.h"
#include "tests/history_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::asUnprivileged;
using testing_support::callsOfDays;
using testing_support::haveCommand;
using testing_support::makeOtherDatabase;
using testing_support::OtherDatabase;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::RunOptions;
using testing_support::runCallstats;
using testing_support::runProgram;
using testing_support::runningAsRoot;
using testing_support::sameText;
using testing_support::TempDrives;
using testing_support::writeBytes;

// Every file of a database by its name's ending ("", "-wal", "-shm",
// "-journal"), as bytes; a file that is not there is not in it.
using Files = std::map<std::string, std::string>;
Files filesOf(const fs::path& database) {
    Files files;
    for (const char* ending : {"", "-wal", "-shm", "-journal"}) {
        const fs::path file = database.string() + ending;
        if (fs::is_regular_file(file))
            files[ending] = readBytes(file);
        else if (fs::exists(fs::symlink_status(file)))
            files[ending] = "(not a plain file)";
    }
    return files;
}

// The board's March, and the same log grown by April on C.
struct Board {
    testing_support::BoardCalls march = callsOfDays(3, 1, 31, 41);
    testing_support::BoardCalls april = callsOfDays(4, 1, 30, 42);
    void lay(const TempDrives& drives) const {
        writeBytes(drives.path("A/USERS"), march.users);
        writeBytes(drives.path("B/CALR-TOS"), march.calls);
        writeBytes(drives.path("C/CALR-TOS"), march.calls + april.calls);
    }
};

std::string daysOf(const std::string& history) {
    return runCallstats({"--db", history, "--format", "csv", "days"}).screen;
}

// Every command that opens the history --db names, each refused with the
// reason on standard error and nothing on standard output: add and the
// views with 1, check with 2, as for a file it cannot read.
void expectRefusedByEveryCommand(const std::vector<std::string>& database, const std::string& reason,
                                 const fs::path& file) {
    const Files before = filesOf(file);
    for (const auto& [command, status] : {std::pair{"add", 1}, std::pair{"users", 1}, std::pair{"html", 1},
                                          std::pair{"check", 2}}) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments = database;
        arguments.push_back(command);
        ProgramRun run = runCallstats(arguments);
        EXPECT_EQ(run.status, status) << run.errors;
        EXPECT_EQ(run.screen, "");
        EXPECT_NE(run.errors.find(reason), std::string::npos) << run.errors;
        EXPECT_TRUE(run.errors.starts_with("callstats: ") && run.errors.ends_with("; nothing was changed\n"))
            << run.errors;
        EXPECT_TRUE(filesOf(file) == before) << "the files of " << file << " were changed, or some were made";
    }
}

// ---------------------------------------------------------------------------
// Another program's SQLite database, or a file that is none, named with
// --db: refused by add, by the views and by check, byte for byte as it was,
// in its own journal mode, with no -wal or -shm made beside it, and none
// emptied where it has its own.

TEST(HistoryFiles, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        std::optional<OtherDatabase> database;  // none: a text file
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"its own application id, in a rollback journal", OtherDatabase{},
         "C/OTHER.DB: another program's database (application id 0x4F544852, version 3), not a history of callstats"},
        {"its own application id, in WAL with its last commit in its -wal",
         OtherDatabase{.wal = true, .walLeft = true}, "another program's database (application id 0x4F544852"},
        {"tables and neither id", OtherDatabase{.applicationId = 0, .version = 0},
         "another program's database (it holds tables, and neither an application id nor a version)"},
        {"a version of its own and no id", OtherDatabase{.applicationId = 0, .version = 7, .wal = true},
         "another program's database (version 7, no application id)"},
        {"a text file", std::nullopt, "C/OTHER.DB: not an SQLite database"},
    };
    const Board board;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        board.lay(drives);
        const fs::path other = drives.path("C/OTHER.DB");
        if (c.database)
            makeOtherDatabase(other, *c.database);
        else
            writeBytes(other, std::string(10000, 'x'));
        const Files before = filesOf(other);
        if (c.database) {
            // The journal mode is in the header: 1 for a rollback journal, 2 for WAL.
            ASSERT_EQ(before.at("")[18], c.database->wal ? 2 : 1);
            ASSERT_EQ(before.count("-wal"), c.database->walLeft ? 1u : 0u);
        }
        expectRefusedByEveryCommand({"--db", "C/OTHER.DB"}, c.reason, other);
        EXPECT_FALSE(fs::exists(drives.path("CALLS.DB")));
    }
}

// ---------------------------------------------------------------------------
// The -wal of another database copied beside the history: another
// program's, one of an empty database turned to WAL (its first page says
// no history), one of pages of another size. Each holds commits that
// SQLite would read as the history's latest pages and copy into it; add,
// the views and check refuse it, the history, its -wal and its -shm byte
// for byte as they were. Moved away, the history is as the adds left it.

TEST(HistoryFiles, TheLogOfAnotherDatabaseBesideTheHistoryIsRefused) {
    struct Case {
        const char* what;
        OtherDatabase database;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"another program's -wal", OtherDatabase{.wal = true, .walLeft = true},
         "CALLS.DB-wal: the log of another database beside the history (it would make "},
        {"the -wal of an empty database turned to WAL",
         OtherDatabase{.applicationId = 0, .version = 0, .tables = false, .wal = true, .walLeft = true},
         "CALLS.DB other than this history): move it away"},
        {"the -wal of a database of pages of 1,024 bytes", OtherDatabase{.wal = true, .walLeft = true, .pageSize = 1024},
         "CALLS.DB-wal: the log of another database beside the history (its pages are of 1,024 bytes, those of "},
    };
    const Board board;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        board.lay(drives);
        ProgramRun add = runCallstats({"add"});
        ASSERT_EQ(add.status, 0) << add.errors;
        const std::string days = daysOf("CALLS.DB");
        makeOtherDatabase(drives.path("C/OTHER.DB"), c.database);
        fs::copy_file(drives.path("C/OTHER.DB-wal"), drives.path("CALLS.DB-wal"), fs::copy_options::overwrite_existing);
        const Files laid = filesOf(drives.path("CALLS.DB"));
        ASSERT_EQ(laid.count("-shm"), 1u) << "the add left no -shm";

        ProgramRun refused = runCallstats({"add"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.errors.find(c.reason), std::string::npos) << refused.errors;
        expectRefusedByEveryCommand({"--db", "CALLS.DB"}, c.reason, drives.path("CALLS.DB"));
        EXPECT_TRUE(filesOf(drives.path("CALLS.DB")) == laid);

        fs::remove(drives.path("CALLS.DB-wal"));
        add = runCallstats({"add"});
        EXPECT_EQ(add.status, 0) << add.errors;
        EXPECT_TRUE(add.screen.starts_with("0 calls added, " + std::to_string(board.march.records) + " already stored;"))
            << add.screen;
        EXPECT_TRUE(sameText(daysOf("CALLS.DB"), days));
    }
}

// ---------------------------------------------------------------------------
// What only the history can tell, beside it: the -wal of another history
// (another board's, kept by a reader that held it open as its add ended),
// whose pages the look finds a history's; the -wal of another program's
// database whose last commit left its first page as it was, which the look
// cannot tell by; the rollback journal of another
// database's open transaction, which SQLite would play back into the
// history; and a FIFO in the journal's name, which SQLite would wait on.
// add and the views refuse each, every file as it was.

TEST(HistoryFiles, WhatIsBesideTheHistoryMustBeItsOwn) {
    const Board board;
    TempDrives drives;
    board.lay(drives);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    const std::string days = daysOf("CALLS.DB");

    // Another history, its last add's pages still in its -wal.
    ASSERT_EQ(runCallstats({"--db", "C/OTHER.DB", "add"}).status, 0);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(drives.path("C/OTHER.DB").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM calls", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(runCallstats({"--db", "C/OTHER.DB", "--calls-drive", "C", "add"}).status, 0);
    fs::copy_file(drives.path("C/OTHER.DB-wal"), drives.path("C/history.wal"));
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    // Another database's transaction, its rollback journal as it stood.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(drives.path("C/ROLLBACK.DB").c_str(), &other), SQLITE_OK);
    // A cache of one page spills the transaction into the database, so the
    // journal is written whole, as one SQLite would play back.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode = DELETE; CREATE TABLE t (x); "
                                  "INSERT INTO t VALUES (randomblob(5000)); PRAGMA cache_size = 1; BEGIN; "
                                  "DELETE FROM t; INSERT INTO t VALUES (randomblob(90000));",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    fs::copy_file(drives.path("C/ROLLBACK.DB-journal"), drives.path("C/rollback.journal"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Another program's database whose last commit changed one row and
    // left its first page as it was, on the page where the history keeps
    // its own row and on another: its -wal holds no first page for the
    // look to tell by.
    ASSERT_EQ(testing_support::rootPageOf("CALLS.DB", "history"), 2);
    for (int page : {2, 5}) {
        const fs::path other = drives.path("C/ROW" + std::to_string(page) + ".DB");
        makeOtherDatabase(other, {.wal = true, .walLeft = true, .rowChangedOnPage = page});
        host::File wal;
        ASSERT_TRUE(host::openPathToRead(other.string() + "-wal", wal));
        ASSERT_EQ(callstats::committedLog(wal).pages, std::vector<std::uint32_t>{static_cast<std::uint32_t>(page)});
    }
    const char* otherPages = "CALLS.DB-wal: a log beside the history that no add of it wrote (its pages are another "
                             "database's): move it away; nothing was changed";
    struct Case {
        const char* what;
        const char* beside;
        std::function<void(const fs::path&)> lay;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"another program's -wal of a row on the page of the history's own", "CALLS.DB-wal",
         [&](const fs::path& to) { fs::copy_file(drives.path("C/ROW2.DB-wal"), to, fs::copy_options::overwrite_existing); },
         otherPages},
        {"another program's -wal of a row on another page", "CALLS.DB-wal",
         [&](const fs::path& to) { fs::copy_file(drives.path("C/ROW5.DB-wal"), to, fs::copy_options::overwrite_existing); },
         otherPages},
        {"the -wal of another history", "CALLS.DB-wal",
         [&](const fs::path& to) { fs::copy_file(drives.path("C/history.wal"), to, fs::copy_options::overwrite_existing); },
         "CALLS.DB-wal: the log of another history beside this one"},
        {"another database's rollback journal", "CALLS.DB-journal",
         [&](const fs::path& to) { fs::copy_file(drives.path("C/rollback.journal"), to); },
         "CALLS.DB-journal: a rollback journal beside "},
        {"a FIFO in the journal's name", "CALLS.DB-journal",
         [](const fs::path& to) { ASSERT_EQ(mkfifo(to.c_str(), 0644), 0); }, "CALLS.DB-journal: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path beside = drives.path(c.beside);
        const std::string kept = fs::exists(beside) ? readBytes(beside) : "";
        c.lay(beside);
        const Files laid = filesOf(drives.path("CALLS.DB"));
        ProgramRun refused = runCallstats({"add"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.errors.find(c.reason), std::string::npos) << refused.errors;
        expectRefusedByEveryCommand({"--db", "CALLS.DB"}, c.reason, drives.path("CALLS.DB"));
        EXPECT_TRUE(filesOf(drives.path("CALLS.DB")) == laid);
        fs::remove(beside);
        if (std::string_view(c.beside) == "CALLS.DB-wal")
            writeBytes(beside, kept);
        EXPECT_TRUE(sameText(daysOf("CALLS.DB"), days));
    }
}

// ---------------------------------------------------------------------------
// The history's own -wal is the history: an add that stores new calls
// writes its first page in the -wal, and a reader that holds the history
// open as the add ends keeps the add's pages there, not copied back. The
// database and that -wal, copied as they are then (without the -shm), are
// read as the history, with the add's calls, and take the next add: after
// an add into a history of March, and after the first add into an empty
// database, whose file then holds no history at all, every page of it in
// the -wal.

TEST(HistoryFiles, TheHistorysOwnLogIsReadAsTheHistory) {
    const Board board;
    struct Case {
        const char* what;
        bool fromEmpty;
        std::vector<std::string> add;
        int records;  // what the add stored, and the history then holds
    };
    const std::vector<Case> cases = {
        {"an add into a history of March", false, {"--calls-drive", "C", "add"},
         board.march.records + board.april.records},
        {"the first add into an empty database", true, {"add"}, board.march.records},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        board.lay(drives);
        if (c.fromEmpty)
            makeOtherDatabase(drives.path("CALLS.DB"), {.applicationId = 0, .version = 0, .tables = false, .wal = true});
        else
            ASSERT_EQ(runCallstats({"add"}).status, 0);
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(drives.path("CALLS.DB").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ProgramRun add = runCallstats(c.add);
        EXPECT_EQ(add.status, 0) << add.errors;
        fs::copy_file(drives.path("CALLS.DB"), drives.path("C/COPY.DB"));
        fs::copy_file(drives.path("CALLS.DB-wal"), drives.path("C/COPY.DB-wal"));
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);

        host::File wal;
        ASSERT_TRUE(host::openPathToRead(drives.path("C/COPY.DB-wal").string(), wal));
        const callstats::CommittedLog log = callstats::committedLog(wal);
        EXPECT_GT(log.frames, 0);
        ASSERT_TRUE(log.firstPage.has_value()) << "the add's commit left the first page in the database";
        EXPECT_EQ(callstats::lookAtHistory(drives.path("C/COPY.DB").string()).state, callstats::HistoryState::history);
        if (c.fromEmpty) {
            EXPECT_THROW(testing_support::rootPageOf(drives.path("C/COPY.DB"), "history"), std::runtime_error)
                << "the database file holds the history already";
        }

        EXPECT_TRUE(sameText(daysOf("C/COPY.DB"), daysOf("CALLS.DB")));
        std::vector<std::string> again = {"--db", "C/COPY.DB"};
        again.insert(again.end(), c.add.begin(), c.add.end());
        add = runCallstats(again);
        EXPECT_EQ(add.status, 0) << add.errors;
        EXPECT_TRUE(add.screen.starts_with("0 calls added, " + std::to_string(c.records) + " already stored;"))
            << add.screen;
    }
}

// ---------------------------------------------------------------------------
// A view by a user who may only read the history and its folder (nobody,
// where the tests run as root): the history of mode 0644 in the board's
// folder, of mode 0755, both root's. The add keeps the -wal and the -shm
// beside the history, each with the history's mode and owner (those of a
// history that is another user's too, as root adds to it), so that the
// view reads the history without making or writing a file: after a whole
// add, and after one killed before it copied its -wal back, whose pages
// the view reads from the -wal. It gives root's own output.

struct Owner {
    unsigned user = 0, group = 0, mode = 0;
    bool operator==(const Owner&) const = default;
};
Owner ownerOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return {};
    return {info.st_uid, info.st_gid, info.st_mode & 07777u};
}

TEST(HistoryFiles, AViewByAUserWhoMayOnlyReadTheHistory) {
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root: the view is run as the user nobody";
    const Board board;
    struct Case {
        const char* what;
        bool killed;       // the last add killed before it copied its -wal back
        bool nobodysOwn;   // the history is nobody's, added to by root
    };
    for (const Case& c : {Case{"after an add", false, false}, Case{"after an add killed before its copy", true, false},
                          Case{"of a history of another owner", false, true}}) {
        SCOPED_TRACE(c.what);
        if (c.killed && !haveCommand("strace")) {
            std::cout << "[ SKIPPED  ] " << c.what << ": strace is needed to kill the add at its copy\n";
            continue;
        }
        TempDrives drives;
        board.lay(drives);
        ASSERT_EQ(runCallstats({"add"}).status, 0);
        // The next add makes the -wal and the -shm anew, as SQLite does for
        // a history that has none.
        fs::remove(drives.path("CALLS.DB-wal"));
        fs::remove(drives.path("CALLS.DB-shm"));
        fs::permissions(drives.path("CALLS.DB"), fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::others_read);
        if (c.nobodysOwn) {
            ASSERT_EQ(::chown(drives.path("CALLS.DB").c_str(), 65534, 65534), 0);
        }
        RunOptions grown;
        grown.arguments = {"--calls-drive", "C", "add"};
        if (c.killed)
            grown.wrapper = {"strace", "-f", "-o", "/dev/null", "-P", fs::canonical(drives.path("CALLS.DB")).string(),
                             "-e", "inject=pwrite64:signal=KILL:when=1"};
        ProgramRun add = runProgram("callstats", "", grown);
        ASSERT_EQ(add.status, c.killed ? 128 + 9 : 0) << add.errors;
        if (c.killed) {
            ASSERT_GT(fs::file_size(drives.path("CALLS.DB-wal")), 0u);
        }
        const Owner history = ownerOf(drives.path("CALLS.DB"));
        EXPECT_EQ(history.mode, 0644u);
        for (const char* file : {"CALLS.DB-wal", "CALLS.DB-shm"}) {
            EXPECT_TRUE(ownerOf(drives.path(file)) == history) << file << " is not the history's mode and owner";
        }
        const ProgramRun own = runCallstats({"--db", "CALLS.DB", "--format", "csv", "days"});
        ASSERT_EQ(own.status, 0) << own.errors;
        const Files before = filesOf(drives.path("CALLS.DB"));
        RunOptions asNobody;
        asNobody.wrapper = asUnprivileged(drives);
        ASSERT_EQ(ownerOf(drives.root()).mode, 0755u);
        for (const std::vector<std::string>& view :
             {std::vector<std::string>{"--db", "CALLS.DB", "--format", "csv", "days"},
              std::vector<std::string>{"--db", "CALLS.DB", "check"}}) {
            asNobody.arguments = view;
            const ProgramRun theirs = runProgram("callstats", "", asNobody);
            EXPECT_EQ(theirs.errors, "");
            if (view.back() == "days") {
                EXPECT_EQ(theirs.status, 0);
                EXPECT_TRUE(sameText(theirs.screen, own.screen));
            } else {
                EXPECT_EQ(theirs.screen.find("pages: damaged"), std::string::npos) << theirs.screen;
            }
        }
        // Files nobody may not write stay as they were; its own it may.
        if (!c.nobodysOwn) {
            EXPECT_TRUE(filesOf(drives.path("CALLS.DB")) == before) << "the view as nobody changed the history's files";
        }
    }
}

// The same reader where the history's -wal and -shm are gone (the sqlite3
// shell takes them away as it closes the history): SQLite cannot read a
// WAL database without making them, which that reader may not. A view
// ends with 1 and check with 2, each saying what the history needs and who
// is to give it, nothing made or changed; an add by the history's owner
// gives it back the two files, and the view then reads it.

TEST(HistoryFiles, AReaderWhoMayNotWriteIsToldWhatTheHistoryNeeds) {
    if (!runningAsRoot())
        GTEST_SKIP() << "needs root: the view is run as the user nobody";
    const Board board;
    TempDrives drives;
    board.lay(drives);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    fs::permissions(drives.path("CALLS.DB"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read);
    RunOptions asNobody;
    asNobody.wrapper = asUnprivileged(drives);
    ASSERT_EQ(ownerOf(drives.root()).mode, 0755u);
    const std::string days = daysOf("CALLS.DB");
    fs::remove(drives.path("CALLS.DB-wal"));
    fs::remove(drives.path("CALLS.DB-shm"));
    const Files before = filesOf(drives.path("CALLS.DB"));
    ASSERT_EQ(before.size(), 1u);

    const std::string history = fs::canonical(drives.path("CALLS.DB")).string();
    const std::string needs = "attempt to write a readonly database (a reader who may not write the history's folder "
                              "needs " + history + "-wal and " + history + "-shm beside it, which every add leaves and "
                              "the sqlite3 shell removes as it closes: run callstats add as the history's owner)\n";
    for (const auto& [command, status] : {std::pair{"days", 1}, std::pair{"check", 2}}) {
        SCOPED_TRACE(command);
        asNobody.arguments = {"--db", "CALLS.DB", "--format", "csv", command};
        const ProgramRun refused = runProgram("callstats", "", asNobody);
        EXPECT_EQ(refused.status, status) << refused.errors;
        EXPECT_EQ(refused.screen, "");
        EXPECT_TRUE(refused.errors.starts_with("callstats: " + history + ": ")) << refused.errors;
        EXPECT_TRUE(refused.errors.ends_with(needs)) << refused.errors;
        EXPECT_TRUE(filesOf(drives.path("CALLS.DB")) == before) << "the refused reader changed or made files";
    }

    // The owner's add of the same night stores nothing and makes the two.
    const ProgramRun add = runCallstats({"add"});
    EXPECT_EQ(add.status, 0) << add.errors;
    EXPECT_TRUE(add.screen.starts_with("0 calls added, ")) << add.screen;
    asNobody.arguments = {"--db", "CALLS.DB", "--format", "csv", "days"};
    const ProgramRun theirs = runProgram("callstats", "", asNobody);
    EXPECT_EQ(theirs.status, 0) << theirs.errors;
    EXPECT_TRUE(sameText(theirs.screen, days));
}

}  // namespace
