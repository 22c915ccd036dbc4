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
                          "them; VACUUM would give back [0-9,]+ bytes \\(sqlite3 .*CALLS\\.DB VACUUM, while no add "
                          "runs\\)\n"
                          "2 calls added, 3 already stored, 1 corrected; 9 in all, 02-01-87 thru 03-13-87\n");
    EXPECT_TRUE(std::regex_match(run.screen, said)) << run.screen;
    EXPECT_EQ(sqliteShell(drives.path("CALLS.DB"), "PRAGMA user_version;\nPRAGMA application_id;\n"
                                                   "SELECT log, count(*) FROM calls GROUP BY log;\n"
                                                   "PRAGMA integrity_check;\n"),
              "2\n1296324680\n1|3\n2|6\nok\n");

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

}  // namespace
