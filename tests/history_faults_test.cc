// callstats add killed at any moment, failing at any write, and two adds
// at once, for real on the built program: strace kills an add (SIGKILL) as
// it makes its Nth write on one of the history's files, fails that write
// (EIO, ENOSPC), or stops it (SIGSTOP) inside its transaction while another
// add starts; and the history that cannot be opened, or read as a view
// reads it, or is of a version this callstats does not read. The history
// is then read with the sqlite3 shell: its integrity, its rows, and its
// views.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/history_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::BackgroundRun;
using testing_support::BoardCalls;
using testing_support::callsOfDays;
using testing_support::haveCommand;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::RunOptions;
using testing_support::runCallstats;
using testing_support::runProgram;
using testing_support::sameText;
using testing_support::sqliteShell;
using testing_support::storedRows;
using testing_support::TempDrives;
using testing_support::writeBytes;

const char* const noTools = "strace and the sqlite3 shell are needed: an add cannot be killed or stopped at a chosen "
                            "write, nor the history read";

// The limit of every wait here: far beyond what any of these runs takes,
// and short of the 60 seconds an add waits for another.
constexpr auto patience = std::chrono::milliseconds(45s);

bool haveTools() { return haveCommand("strace") && haveCommand("sqlite3"); }

// The board: on B the CALR-TOS of a log at the end of March, and on C that
// of the same log grown to the end of April. Each month holds two records
// that name a caller and are not counted (no duration).
struct Board {
    BoardCalls march = callsOfDays(3, 1, 31, 31);
    BoardCalls april = callsOfDays(4, 1, 30, 32);
    static constexpr long notCountedInAMonth = 2;
    std::string grown() const { return march.calls + april.calls; }
    void lay(const TempDrives& drives) const {
        writeBytes(drives.path("A/USERS"), march.users);
        writeBytes(drives.path("B/CALR-TOS"), march.calls);
        writeBytes(drives.path("C/CALR-TOS"), grown());
    }
};

// What an add says the history holds: its counted calls, and those stored
// but not counted.
std::string inAll(long stored, long notCounted) {
    return std::to_string(stored - notCounted) + " in all (" + std::to_string(notCounted) + " stored but not counted)";
}

// The path strace names a file by: the scratch folder through every link.
std::string realPath(const TempDrives& drives, const std::string& name) {
    return (fs::canonical(drives.root()) / name).string();
}

RunOptions underStrace(std::vector<std::string> strace, std::vector<std::string> arguments) {
    RunOptions options;
    strace.insert(strace.begin(), "strace");
    options.wrapper = std::move(strace);
    options.arguments = std::move(arguments);
    return options;
}

// The history's files gone, or the history laid as `bytes` (none: no file).
void layHistory(const TempDrives& drives, const std::string* bytes) {
    for (const char* name : {"CALLS.DB", "CALLS.DB-wal", "CALLS.DB-shm", "CALLS.DB-journal"})
        fs::remove(drives.path(name));
    if (bytes != nullptr)
        writeBytes(drives.path("CALLS.DB"), *bytes);
}

// What a history holds, as far as an add changes it.
struct Held {
    long calls = 0;
    long adds = 0;
    std::string version;  // 0 where there is no file
    bool operator==(const Held&) const = default;
};
Held held(const TempDrives& drives) {
    const fs::path file = drives.path("CALLS.DB");
    return {storedRows(file, "calls"), storedRows(file, "adds"),
            fs::exists(file) ? sqliteShell(file, "PRAGMA user_version;\n") : "0\n"};
}

std::string integrity(const TempDrives& drives) {
    return fs::exists(drives.path("CALLS.DB")) ? sqliteShell(drives.path("CALLS.DB"), "PRAGMA integrity_check;\n")
                                               : "ok\n";
}

std::string daysFromHistory() { return runCallstats({"--db", "CALLS.DB", "--format", "csv", "days"}).screen; }

// N from 1 to `count`: the first writes, the last ones, and some between.
std::vector<int> spreadOver(int count) {
    std::set<int> n;
    for (int k : {1, 2, 3, count / 4, count / 3, count / 2, 2 * count / 3, 3 * count / 4, count - 2, count - 1, count})
        if (k >= 1 && k <= count)
            n.insert(k);
    return {n.begin(), n.end()};
}

// ---------------------------------------------------------------------------
// An add killed as it makes its Nth pwrite64 on a file of the history,
// for several N over every write a whole add makes there: into a new
// history (the database made and turned to WAL through a rollback journal,
// then the transaction in the -wal, then its checkpoint into the database
// as the add closes it), into a history of one month, and into a history
// of version 1, which the add upgrades in the same transaction. Afterwards
// the history passes SQLite's integrity check and holds what it held
// before, of its version then, or the whole add; the same add again leaves
// what one whole add leaves.

TEST(HistoryFaults, AnAddKilledAtAnyWriteLeavesTheHistoryAsBeforeOrWhole) {
    if (!haveTools())
        GTEST_SKIP() << noTools;
    const Board board;
    enum class From { nothing, march, versionOne };
    struct Start {
        const char* what;
        From from;  // March: a history of March, then the add from C
        std::vector<std::string> files;
    };
    const std::vector<Start> starts = {
        {"into a new history", From::nothing, {"CALLS.DB-journal", "CALLS.DB-wal", "CALLS.DB"}},
        {"into a history of March", From::march, {"CALLS.DB-wal", "CALLS.DB"}},
        {"upgrading a history of version 1", From::versionOne, {"CALLS.DB-wal", "CALLS.DB"}},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        TempDrives drives;
        board.lay(drives);
        std::vector<std::string> add = {"add"};
        std::string history;
        if (start.from == From::march) {
            ASSERT_EQ(runCallstats({"add"}).status, 0);
            history = readBytes(drives.path("CALLS.DB"));
            add = {"--calls-drive", "C", "add"};
        } else if (start.from == From::versionOne) {
            testing_support::makeVersionOneHistory(drives.path("CALLS.DB"));
            history = readBytes(drives.path("CALLS.DB"));
        }
        const std::string* laid = start.from == From::nothing ? nullptr : &history;
        const Held before = held(drives);

        // The whole add, alone.
        ProgramRun whole = runCallstats(add);
        ASSERT_EQ(whole.status, 0) << whole.errors;
        const Held after = held(drives);
        const std::string days = daysFromHistory();
        ASSERT_GT(after.calls, before.calls);
        ASSERT_EQ(after.adds, before.adds + 1);
        const std::string again = runCallstats(add).screen;

        for (const std::string& file : start.files) {
            layHistory(drives, laid);
            const fs::path trace = drives.path(".trace");
            ProgramRun counted = runProgram(
                "callstats", "",
                underStrace({"-f", "-o", trace.string(), "-e", "trace=pwrite64", "-P", realPath(drives, file)}, add));
            ASSERT_EQ(counted.status, 0) << counted.errors;
            std::string lines = readBytes(trace);
            int writes = 0;
            for (std::size_t at = lines.find("pwrite64("); at != std::string::npos; at = lines.find("pwrite64(", at + 1))
                ++writes;
            ASSERT_GT(writes, 0) << file << ": no write seen";

            for (int n : spreadOver(writes)) {
                SCOPED_TRACE(file + ", write " + std::to_string(n) + " of " + std::to_string(writes));
                layHistory(drives, laid);
                ProgramRun killed = runProgram(
                    "callstats", "",
                    underStrace({"-f", "-o", "/dev/null", "-P", realPath(drives, file), "-e",
                                 "inject=pwrite64:signal=KILL:when=" + std::to_string(n)},
                                add));
                ASSERT_EQ(killed.status, 128 + 9) << killed.errors;
                EXPECT_EQ(killed.screen, "");
                EXPECT_EQ(integrity(drives), "ok\n");
                const Held left = held(drives);
                EXPECT_TRUE(left == before || left == after)
                    << "calls " << left.calls << ", adds " << left.adds << ", version " << left.version << ": neither "
                    << before.calls << ", " << before.adds << " nor " << after.calls << ", " << after.adds;

                ProgramRun next = runCallstats(add);
                EXPECT_EQ(next.status, 0) << next.errors;
                EXPECT_TRUE(sameText(next.screen, left == after ? again : whole.screen));
                EXPECT_EQ(held(drives).calls, after.calls);
                EXPECT_TRUE(sameText(daysFromHistory(), days));
                EXPECT_EQ(integrity(drives), "ok\n");
            }
        }
    }
}

// The pwrite64 (or other) calls a whole run makes on one file, counted
// under strace.
int callsOn(const TempDrives& drives, const std::string& file, const std::string& call,
            const std::vector<std::string>& arguments) {
    const fs::path trace = drives.path(".trace");
    ProgramRun counted = runProgram(
        "callstats", "", underStrace({"-f", "-o", trace.string(), "-e", "trace=" + call, "-P", realPath(drives, file)},
                                     arguments));
    EXPECT_EQ(counted.status, 0) << counted.errors;
    const std::string lines = readBytes(trace);
    fs::remove(trace);
    int calls = 0;
    for (std::size_t at = lines.find(call + "("); at != std::string::npos; at = lines.find(call + "(", at + 1))
        ++calls;
    return calls;
}

// An add into a history of March whose Nth write on the -wal fails, for N
// over every write of its transaction up to its commit: the add ends with
// status 1 and SQLite's reason, the transaction is given up, and the
// history is as before, whole; the same add again stores what one whole
// add stores.
TEST(HistoryFaults, AnAddWhoseWriteFailsLeavesTheHistoryAsItWas) {
    if (!haveTools())
        GTEST_SKIP() << noTools;
    const Board board;
    TempDrives drives;
    board.lay(drives);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    const std::string march = readBytes(drives.path("CALLS.DB"));
    const std::vector<std::string> add = {"--calls-drive", "C", "add"};
    const Held before = held(drives);
    const std::string beforeDays = daysFromHistory();
    ProgramRun whole = runCallstats(add);
    ASSERT_EQ(whole.status, 0) << whole.errors;
    const Held after = held(drives);
    const std::string days = daysFromHistory();
    ASSERT_GT(after.calls, before.calls);

    layHistory(drives, &march);
    const int writes = callsOn(drives, "CALLS.DB-wal", "pwrite64", add);
    ASSERT_GT(writes, 2);
    const struct {
        const char* error;
        const char* says;
    } errors[] = {{"EIO", "disk I/O error"}, {"ENOSPC", "database or disk is full"}};
    for (const auto& e : errors) {
        for (int n : spreadOver(writes)) {
            SCOPED_TRACE(std::string(e.error) + " at write " + std::to_string(n) + " of " + std::to_string(writes));
            layHistory(drives, &march);
            ProgramRun failed = runProgram(
                "callstats", "",
                underStrace({"-f", "-o", "/dev/null", "-P", realPath(drives, "CALLS.DB-wal"), "-e",
                             "inject=pwrite64:error=" + std::string(e.error) + ":when=" + std::to_string(n)},
                            add));
            EXPECT_EQ(failed.status, 1);
            EXPECT_EQ(failed.screen, "");
            EXPECT_TRUE(failed.errors.starts_with("callstats: CALLS.DB: ")) << failed.errors;
            EXPECT_NE(failed.errors.find(e.says), std::string::npos) << failed.errors;
            EXPECT_EQ(integrity(drives), "ok\n");
            EXPECT_TRUE(held(drives) == before);
            EXPECT_TRUE(sameText(daysFromHistory(), beforeDays));
            ProgramRun next = runCallstats(add);
            EXPECT_EQ(next.status, 0) << next.errors;
            EXPECT_TRUE(sameText(next.screen, whole.screen));
            EXPECT_TRUE(held(drives) == after);
            EXPECT_TRUE(sameText(daysFromHistory(), days));
        }
    }
}

// A history SQLite cannot open (the look at its bytes opens it first, then
// SQLite), one whose every read in turn fails as a view reads it, and one
// of a version newer than this callstats: the add or the view ends with
// status 1 and the reason, yesterday's report in -o is kept whole, and the
// history is byte for byte as it was.
TEST(HistoryFaults, AHistoryThatCannotBeOpenedOrReadOrIsNewerIsLeftAsItWas) {
    if (!haveTools())
        GTEST_SKIP() << noTools;
    const Board board;
    TempDrives drives;
    board.lay(drives);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    const std::string history = readBytes(drives.path("CALLS.DB"));
    const std::string yesterdays = "yesterday's report\r\n";
    const std::vector<std::string> view = {"--db", "CALLS.DB", "--format", "csv", "users", "-o", "C/report.csv"};
    struct Case {
        std::string what;
        std::vector<std::string> arguments;
        std::string injected;  // for strace, on CALLS.DB
        std::string says;
    };
    std::vector<Case> cases = {
        {"an add whose opening of the history is refused", {"add"}, "inject=openat:error=EACCES:when=1",
         "attempt to write a readonly database"},
        {"a view whose opening of the history is refused", view, "inject=openat:error=EACCES:when=2",
         "unable to open database file"},
    };
    writeBytes(drives.path("C/report.csv"), yesterdays);
    const int reads = callsOn(drives, "CALLS.DB", "pread64", view);
    ASSERT_GT(reads, 1);
    for (int n = 1; n <= reads; ++n)
        cases.push_back({"a view whose read " + std::to_string(n) + " of " + std::to_string(reads) + " fails", view,
                         "inject=pread64:error=EIO:when=" + std::to_string(n), ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layHistory(drives, &history);
        writeBytes(drives.path("C/report.csv"), yesterdays);
        ProgramRun run = runProgram("callstats", "",
                                    underStrace({"-f", "-o", "/dev/null", "-P", realPath(drives, "CALLS.DB"), "-e",
                                                 c.injected},
                                                c.arguments));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.screen, "");
        EXPECT_NE(run.errors.find("CALLS.DB"), std::string::npos) << run.errors;
        if (!c.says.empty())
            EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
        else  // the look's own read, or SQLite's, which takes a page it
              // cannot read (EIO) for a damaged file
            EXPECT_TRUE(run.errors.find("Input/output error") != std::string::npos ||
                        run.errors.find("disk I/O error") != std::string::npos ||
                        run.errors.find("database disk image is malformed") != std::string::npos)
                << run.errors;
        EXPECT_EQ(readBytes(drives.path("C/report.csv")), yesterdays);
        EXPECT_EQ(readBytes(drives.path("CALLS.DB")), history);
        EXPECT_EQ(integrity(drives), "ok\n");
    }

    // A history of version 3: refused by the add and the views, every byte
    // of it, and its journal mode, as it was.
    layHistory(drives, &history);
    sqliteShell(drives.path("CALLS.DB"), "PRAGMA user_version = 3;\n");
    const std::string newer = readBytes(drives.path("CALLS.DB"));
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"add"}, view}) {
        writeBytes(drives.path("C/report.csv"), yesterdays);
        ProgramRun run = runCallstats(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.errors.starts_with("callstats: ")) << run.errors;
        EXPECT_TRUE(run.errors.ends_with("CALLS.DB: a history of version 3, newer than this callstats reads (2)\n"))
            << run.errors;
        EXPECT_EQ(readBytes(drives.path("CALLS.DB")), newer);
        EXPECT_EQ(readBytes(drives.path("C/report.csv")), yesterdays);
    }
}

// ---------------------------------------------------------------------------
// Two adds at once, of two nights of one log, into one history: the
// first stopped inside its transaction, at its first write on the -wal
// (its commit) or while it turns a new history to WAL, and the second
// started meanwhile, seen waiting (its sleeps between tries of the lock);
// and the two started together, again and again, into a new history and
// into one of May. Both succeed, and every call is stored once.

// The calls of both CALR-TOS, as the views over one CALR-TOS of them give
// them, and the count.
struct Union {
    long calls = 0;
    std::string days;
};
Union unionOf(const Board& board) {
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), board.march.users);
    writeBytes(drives.path("B/CALR-TOS"), board.march.calls + board.april.calls);
    return {board.march.records + board.april.records,
            runCallstats({"--format", "csv", "--since", "1987-03-01", "--until", "1987-04-30", "days"}).screen};
}

// The first count of a line of add: "4,321 calls added, ...".
long addedBy(const std::string& line) {
    std::string digits;
    for (char c : line.substr(0, line.find(' ')))
        if (c != ',')
            digits += c;
    return digits.empty() ? -1 : std::stol(digits);
}

TEST(HistoryFaults, TwoAddsAtOnceBothSucceedAndStoreEveryCallOnce) {
    if (!haveTools())
        GTEST_SKIP() << noTools;
    const Board board;
    const Union both = unionOf(board);
    const std::vector<std::string> first = {"add"}, second = {"--calls-drive", "C", "add"};
    const auto period = std::vector<std::string>{"--since", "1987-03-01", "--until", "1987-04-30"};
    auto daysOfHistory = [&period] {
        std::vector<std::string> arguments = {"--db", "CALLS.DB", "--format", "csv"};
        arguments.insert(arguments.end(), period.begin(), period.end());
        arguments.push_back("days");
        return runCallstats(arguments).screen;
    };

    struct Stall {
        const char* what;
        const char* file;
        // Stopped inside its transaction, the first stores first; stopped
        // before it, either may.
        bool inside;
    };
    for (const Stall& stall : {Stall{"the first stopped at its commit", "CALLS.DB-wal", true},
                               Stall{"the first stopped as it turns the new history to WAL", "CALLS.DB-journal", false}}) {
        SCOPED_TRACE(stall.what);
        TempDrives drives;
        board.lay(drives);
        const fs::path firstTrace = drives.path(".trace-first"), secondTrace = drives.path(".trace-second");
        BackgroundRun one("callstats", "",
                          underStrace({"-f", "-o", firstTrace.string(), "-P", realPath(drives, stall.file), "-e",
                                       "inject=pwrite64:signal=STOP:when=1"},
                                      first),
                          "first");
        auto holds = [](const fs::path& file, const char* text) {
            std::error_code ignored;
            return fs::exists(file, ignored) && readBytes(file).find(text) != std::string::npos;
        };
        ASSERT_TRUE(one.waitFor([&] { return holds(firstTrace, "--- stopped by SIGSTOP ---"); }, patience));
        BackgroundRun two("callstats", "",
                          underStrace({"-f", "-o", secondTrace.string(), "-e", "trace=nanosleep,clock_nanosleep"},
                                      second),
                          "second");
        EXPECT_TRUE(two.waitFor([&] { return holds(secondTrace, "nanosleep("); }, patience))
            << "the second add did not wait";
        one.resume();
        ProgramRun firstEnd = one.finish(patience);
        ProgramRun secondEnd = two.finish(patience);
        EXPECT_EQ(firstEnd.status, 0) << firstEnd.errors;
        EXPECT_EQ(secondEnd.status, 0) << secondEnd.errors;
        EXPECT_EQ(firstEnd.errors + secondEnd.errors, "");
        if (stall.inside) {
            const long march = board.march.records;
            EXPECT_EQ(firstEnd.screen, std::to_string(march) + " calls added, 0 already stored; " +
                                           inAll(march, Board::notCountedInAMonth) + ", 03-01-87 thru 03-31-87\n");
            EXPECT_EQ(secondEnd.screen, std::to_string(board.april.records) + " calls added, " + std::to_string(march) +
                                            " already stored; " + inAll(both.calls, 2 * Board::notCountedInAMonth) +
                                            ", 03-01-87 thru 04-30-87\n");
        } else {
            EXPECT_EQ(addedBy(firstEnd.screen) + addedBy(secondEnd.screen), both.calls);
        }
        EXPECT_EQ(storedRows(drives.path("CALLS.DB"), "calls"), both.calls);
        EXPECT_TRUE(sameText(daysOfHistory(), both.days));
        EXPECT_EQ(integrity(drives), "ok\n");
    }

    // Started together: whichever stores first, the other finds the calls
    // both nights hold stored.
    const BoardCalls may = callsOfDays(5, 1, 3, 33);
    for (bool fromMay : {false, true}) {
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE(std::string(fromMay ? "into a history of May" : "into a new history") + ", round " +
                         std::to_string(round));
            TempDrives drives;
            board.lay(drives);
            long before = 0;
            if (fromMay) {
                fs::create_directory(drives.path("D"));
                writeBytes(drives.path("D/CALR-TOS"), may.calls);
                ASSERT_EQ(runCallstats({"--calls-drive", "D", "add"}).status, 0);
                before = may.records;
            }
            RunOptions one, two;
            one.arguments = first;
            two.arguments = second;
            BackgroundRun a("callstats", "", one, "a"), b("callstats", "", two, "b");
            ProgramRun aEnd = a.finish(patience), bEnd = b.finish(patience);
            ASSERT_EQ(aEnd.status, 0) << aEnd.errors;
            ASSERT_EQ(bEnd.status, 0) << bEnd.errors;
            EXPECT_EQ(addedBy(aEnd.screen) + addedBy(bEnd.screen), both.calls);
            EXPECT_EQ(storedRows(drives.path("CALLS.DB"), "calls"), before + both.calls);
            EXPECT_EQ(storedRows(drives.path("CALLS.DB"), "adds"), fromMay ? 3 : 2);
            if (!fromMay) {
                EXPECT_TRUE(sameText(daysOfHistory(), both.days));
            }
        }
    }
}

}  // namespace
