// A history that version 1 of callstats left, end to end on the built
// program: the views refuse it untouched, the first add upgrades it in
// place and heals the calls version 1 merged or stored cut short, and the
// calls of a log that is gone keep version 1's reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/history_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::haveCommand;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::runCallstats;
using testing_support::sameText;
using testing_support::sqliteShell;
using testing_support::TempDrives;
using testing_support::userRecord;
using testing_support::versionOneNight;
using testing_support::versionOneOldLog;
using testing_support::writeBytes;

const char* const noShell = "the sqlite3 shell is not installed: a version 1 history cannot be made";

TEST(HistoryUpgrade, TheFirstAddUpgradesAVersion1HistoryAndHealsItsCalls) {
    if (!haveCommand("sqlite3"))
        GTEST_SKIP() << noShell;
    TempDrives drives;
    const std::string users = userRecord("JOHN DOE", 10) + userRecord("ANN LEE", 20) + userRecord("BOB RAY", 5);
    writeBytes(drives.path("A/USERS"), users);
    testing_support::makeVersionOneHistory(drives.path("CALLS.DB"));
    const std::string laid = readBytes(drives.path("CALLS.DB"));

    // The views refuse it, and change none of it.
    for (const char* view : {"users", "days", "html"}) {
        ProgramRun run = runCallstats({"--db", "CALLS.DB", view});
        EXPECT_EQ(run.status, 1) << view;
        EXPECT_NE(run.errors.find("CALLS.DB: a history of version 1: run callstats add to upgrade it\n"),
                  std::string::npos)
            << run.errors;
        EXPECT_EQ(run.screen, "");
    }
    EXPECT_EQ(readBytes(drives.path("CALLS.DB")), laid);

    // The next night of the log version 1 read last: its two identical
    // records are two calls again, the record stored cut short is read
    // whole, and the night's new call is added.
    writeBytes(drives.path("B/CALR-TOS"), versionOneNight(2));
    ProgramRun run = runCallstats({"add"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::regex said(".*CALLS\\.DB: upgraded from version 1 to version 2, its 7 calls kept as version 1 read "
                          "them; VACUUM would give back at least [0-9,]+ bytes \\(sqlite3 .*CALLS\\.DB VACUUM, "
                          "while no add runs; then callstats add, which makes the files a reader needs\\)\n"
                          "2 calls added, 3 already stored, 1 corrected; 9 in all, 02-01-87 thru 03-13-87\n");
    EXPECT_TRUE(std::regex_match(run.screen, said)) << run.screen;
    EXPECT_EQ(sqliteShell(drives.path("CALLS.DB"), "PRAGMA user_version;\nPRAGMA application_id;\n"
                                                   "SELECT log, count(*) FROM calls GROUP BY log;\n"
                                                   "PRAGMA integrity_check;\n"),
              "2\n1296324680\n1|3\n2|6\nok\n");
    EXPECT_EQ(testing_support::firstDaysAmiss(drives.path("CALLS.DB")), "");

    // Its views are those of the rotated log and the night together.
    TempDrives both;
    writeBytes(both.path("A/USERS"), users);
    writeBytes(both.path("B/CALR-TOS"), versionOneOldLog() + versionOneNight(2));
    fs::current_path(drives.root());
    for (const char* view : {"users", "nonmembers", "days", "hours", "lengths"}) {
        SCOPED_TRACE(view);
        ProgramRun fromHistory = runCallstats({"--db", "CALLS.DB", "--format", "csv", view});
        EXPECT_EQ(fromHistory.status, 0) << fromHistory.errors;
        ProgramRun fromCalrTos = runCallstats({"-C", both.root().string(), "--format", "csv", view});
        EXPECT_TRUE(sameText(fromHistory.screen, fromCalrTos.screen));
    }

    // And the same night again finds every call where it is.
    run = runCallstats({"add"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.screen, "0 calls added, 6 already stored; 9 in all, 02-01-87 thru 03-13-87\n");
}

// Every caller's count of counted calls, which a view of a period lists
// the callers by, against the calls: the callers whose count is off.
std::string countsOff(const fs::path& history) {
    return sqliteShell(history, "SELECT k.name, k.counted FROM callers AS k WHERE k.counted <> (SELECT count(*) FROM "
                                "calls AS c JOIN names AS n ON n.id = c.name WHERE n.caller = k.id AND c.reading = 0);\n");
}

// The first add after the upgrade, of a night that version 1 never read
// as it is now: a record mended since (BOB RAY's duration), and the record
// version 1 stored cut short met twice, as it was cut and whole. Each new
// place takes the call of version 1 that it is, once: the history's views
// are those of the rotated log and the night, and every caller's count
// holds.
TEST(HistoryUpgrade, EachCallOfVersion1IsTakenOnceByThePlaceThatHoldsIt) {
    if (!haveCommand("sqlite3"))
        GTEST_SKIP() << noShell;
    const std::string users = userRecord("JOHN DOE", 10) + userRecord("ANN LEE", 20) + userRecord("BOB RAY", 5);
    const std::string night1 = versionOneNight(1), night2 = versionOneNight(2);
    auto record = [](const std::string& night, int r) { return night.substr(static_cast<std::size_t>(r - 1) * 64, 64); };
    std::string mended = night2;
    mended.replace(3 * 64, 64, testing_support::callRecord("BOB RAY", "03-11-87", "14:00:00", " 1   1  1"));
    const std::string cutThenWhole = night2.substr(0, 4 * 64) + record(night1, 5) + record(night2, 5) + record(night2, 6);
    for (const auto& [what, night] : {std::pair{"a record mended since", mended},
                                      std::pair{"the record cut short, then whole", cutThenWhole}}) {
        SCOPED_TRACE(what);
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), users);
        testing_support::makeVersionOneHistory(drives.path("CALLS.DB"));
        writeBytes(drives.path("B/CALR-TOS"), night);
        ProgramRun run = runCallstats({"add"});
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(countsOff(drives.path("CALLS.DB")), "");
        EXPECT_EQ(sqliteShell(drives.path("CALLS.DB"), "SELECT count(*) FROM calls WHERE log = 1;\n"), "3\n");
        TempDrives both;
        writeBytes(both.path("A/USERS"), users);
        writeBytes(both.path("B/CALR-TOS"), versionOneOldLog() + night);
        fs::current_path(drives.root());
        for (const std::vector<std::string>& view :
             {std::vector<std::string>{"users"}, std::vector<std::string>{"nonmembers"},
              std::vector<std::string>{"--since", "1987-03-11", "nonmembers"}, std::vector<std::string>{"days"}}) {
            std::vector<std::string> fromHistory = {"--db", "CALLS.DB", "--format", "csv"};
            std::vector<std::string> fromCalrTos = {"-C", both.root().string(), "--format", "csv"};
            fromHistory.insert(fromHistory.end(), view.begin(), view.end());
            fromCalrTos.insert(fromCalrTos.end(), view.begin(), view.end());
            EXPECT_TRUE(sameText(runCallstats(fromHistory).screen, runCallstats(fromCalrTos).screen)) << view.back();
        }
    }
}

}  // namespace
