// callstats's history, end to end on the built program: what an add
// stores and says, the views over the history against those over the
// CALR-TOS it was made from, and a history that would be a file of the
// board. The stored rows are counted with the sqlite3 shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/history_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::callRecord;
using testing_support::callsOfDays;
using testing_support::durationText;
using testing_support::haveCommand;
using testing_support::join;
using testing_support::padded;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::runCallstats;
using testing_support::runProgram;
using testing_support::sameText;
using testing_support::storedCalls;
using testing_support::storedRows;
using testing_support::TempDrives;
using testing_support::userRecord;
using testing_support::writeBytes;

const char* const noShell = "the sqlite3 shell is not installed: the stored calls cannot be counted";

std::string users() { return userRecord("JOHN DOE", 10) + userRecord("ANN LEE", 20) + userRecord("BOB RAY", 5); }

// An add of a CALR-TOS, and what it must say.
struct AddStep {
    const char* what;
    std::string calls;
    std::string screen;
};

std::string call(const char* name, const char* date, const char* logon, int seconds) {
    return callRecord(name, date, logon, durationText(seconds));
}

// ---------------------------------------------------------------------------
// Each add into one history, in turn: the line it writes, and the calls
// stored after it. A call is its place in its log: the same CALR-TOS again,
// or the next night's (the log grown), stores only what is new; identical
// records are as many calls as they are records; a record mended in the log
// and scanned again replaces its reading; a rotated log, whose first
// records are others, is a log of its own, however alike its calls look.

TEST(HistoryRuns, EachAddStoresEveryCallOnceAndSaysSo) {
    if (!haveCommand("sqlite3"))
        GTEST_SKIP() << noShell;
    const std::string c1 = call("JOHN DOE", "03-01-87", "12:00:00", 750);
    const std::string c2 = call("ANN LEE", "03-02-87", "13:00:00", 60);
    const std::string c3 = call("ZED ZULU", "03-03-87", "14:00:00", 61);
    const std::string c4 = call("JOHN DOE", "03-04-87", "15:00:00", 3600);
    const std::string c5 = call("BOB RAY", "03-05-87", "16:00:00", 10);
    const std::string c6 = call("ANN LEE", "03-06-87", "17:00:00", 20);
    const std::string zero(64, '\0');
    struct Step {
        const char* what;
        std::string calls;
        std::string line;
        long stored;
    };
    const std::vector<Step> steps = {
        {"a first night", join({c1, c2, c3, c4}), "4 calls added, 0 already stored; 4 in all, 03-01-87 thru 03-04-87\n",
         4},
        {"the same CALR-TOS again", join({c1, c2, c3, c4}),
         "0 calls added, 4 already stored; 4 in all, 03-01-87 thru 03-04-87\n", 4},
        {"the next night, the log grown, with two identical records and a zero one", join({c1, c2, c3, c4, c5, c5, c6}),
         "3 calls added, 4 already stored; 7 in all, 03-01-87 thru 03-06-87\n", 7},
        {"a name, a duration, a date and a logon time mended",
         join({call("JOHN DOX", "03-01-87", "12:00:00", 750), call("ANN LEE", "03-02-87", "13:00:00", 61),
               call("ZED ZULU", "03-13-87", "14:00:00", 61), call("JOHN DOE", "03-04-87", "15:00:01", 3600), c5, c5, c6}),
         "0 calls added, 3 already stored, 4 corrected; 7 in all, 03-01-87 thru 03-13-87\n", 7},
        {"the log rotated: its calls look like the old log's first ones", join({c2, c1, zero}),
         "2 calls added, 0 already stored; 9 in all, 03-01-87 thru 03-13-87\n", 9},
        {"the new log grown, with two-digit years of either century",
         join({c2, c1, call("ANN LEE", "01-02-03", "10:00:00", 5), zero}),
         "1 call added, 2 already stored; 10 in all, 03-01-87 thru 01-02-03\n", 10},
        {"a CALR-TOS that names no caller: no log", join({padded("", 62) + "\r\n", zero}),
         "0 calls added, 0 already stored; 10 in all, 03-01-87 thru 01-02-03\n", 10},
    };
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), users());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        writeBytes(drives.path("B/CALR-TOS"), step.calls);
        ProgramRun run = runCallstats({"add"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_TRUE(sameText(run.screen, step.line));
        EXPECT_EQ(storedCalls(drives.path("CALLS.DB")), step.stored);
        EXPECT_EQ(testing_support::firstDaysAmiss(drives.path("CALLS.DB")), "");
    }
    // Only the default drive's CALLS.DB was written.
    EXPECT_FALSE(fs::exists(drives.path("B/CALLS.DB")));
    // Two logs, and each mended call stored once, as last read.
    EXPECT_EQ(storedRows(drives.path("CALLS.DB"), "logs"), 2);
    EXPECT_EQ(testing_support::sqliteShell(drives.path("CALLS.DB"),
                                           "SELECT count(*) FROM calls JOIN names ON names.id = calls.name "
                                           "WHERE substr(name_field, 1, 8) = CAST('JOHN DOX' AS BLOB);\n"),
              "1\n");
}

// A logon still being written when the log was scanned (its time cut short,
// zero bytes after it) is left for the next night: never stored, and read
// whole once the log is. A name below "A" ends usersum's pass: the calls
// after it are stored but not counted until an add of the mended log counts
// them, but for one that its own duration keeps from counting. Two orders
// of adds of nights that read every shared call alike give the same
// history.
TEST(HistoryRuns, AHistoryHealsAsTheLogIsReadAgain) {
    if (!haveCommand("sqlite3"))
        GTEST_SKIP() << noShell;
    const std::string c1 = call("JOHN DOE", "03-01-87", "12:00:00", 750);
    const std::string c2 = call("ANN LEE", "03-02-87", "13:00:00", 60);
    const std::string c3 = call("ZED ZULU", "03-03-87", "14:00:00", 61);
    const std::string c4 = call("BOB RAY", "03-04-87", "19:48:10", 300);
    std::string cutShort = c4;
    cutShort.replace(43 + 6, 2, std::string(2, '\0'));  // "19:48:" and two zero bytes
    const std::string damaged = call("1NN LEE", "03-02-87", "13:00:00", 60);
    const std::string noTime = callRecord("ANN LEE", "03-05-87", "10:00:00", "         ");
    const std::string left = "note: B/CALR-TOS record 4: cut short, as a logon still being written leaves it (a zero "
                             "byte in its date, logon time or duration): not stored; the next add reads it whole\n";
    const std::vector<AddStep> steps = {
        {"a night whose last logon was being written", join({c1, c2, c3, cutShort}),
         "3 calls added, 0 already stored; 3 in all, 03-01-87 thru 03-03-87\n" + left},
        {"the next night: it is whole", join({c1, c2, c3, c4}),
         "1 call added, 3 already stored; 4 in all, 03-01-87 thru 03-04-87\n"},
        {"a night with a name damaged", join({c1, damaged, c3, c4}),
         "0 calls added, 1 already stored, 2 no longer counted, 1 corrected; 1 in all (3 stored but not counted), "
         "03-01-87 thru 03-01-87\nnote: B/CALR-TOS records 2-4 follow a name below \"A\": stored, but usersum's pass "
         "ends at record 2 and does not count them\n"},
        {"the name mended", join({c1, c2, c3, c4}),
         "0 calls added, 1 already stored, 2 now counted, 1 corrected; 4 in all, 03-01-87 thru 03-04-87\n"},
        {"the name damaged again, before a new call of no duration", join({c1, damaged, c3, c4, noTime}),
         "1 call added, 1 already stored, 2 no longer counted, 1 corrected; 1 in all (4 stored but not counted), "
         "03-01-87 thru 03-01-87\nnote: B/CALR-TOS records 2-5 follow a name below \"A\": stored, but usersum's pass "
         "ends at record 2 and does not count them\n"},
        // Read again alike, the call of no duration is still not counted,
        // now for its own duration: stored already, as it was.
        {"the name mended again", join({c1, c2, c3, c4, noTime}),
         "0 calls added, 2 already stored, 2 now counted, 1 corrected; 4 in all (1 stored but not counted), 03-01-87 "
         "thru 03-04-87\n"},
    };
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), users());
    for (const AddStep& step : steps) {
        SCOPED_TRACE(step.what);
        writeBytes(drives.path("B/CALR-TOS"), step.calls);
        ProgramRun run = runCallstats({"add"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(sameText(run.screen, step.screen));
        // Each caller's first day follows the calls counted, those a
        // damaged name takes away and gives back included.
        EXPECT_EQ(testing_support::firstDaysAmiss(drives.path("CALLS.DB")), "");
        // The views count what the CALR-TOS of that night counts, but for
        // the record cut short, which the summary counts as it stands.
        if (step.screen.find("cut short") == std::string::npos) {
            EXPECT_EQ(runCallstats({"--db", "CALLS.DB", "--format", "csv", "users"}).screen,
                  runCallstats({"--format", "csv", "users"}).screen);
        }
    }
    // The call of no duration holds its last reading: its duration (3),
    // no longer the end of the pass (1).
    EXPECT_EQ(testing_support::sqliteShell(drives.path("CALLS.DB"), "SELECT reading FROM calls WHERE record = 5;\n"),
              "3\n");

    // Two nights, added in both orders: the same calls and readings, in one
    // log, and the views of the later night's CALR-TOS. An earlier night of
    // one call ends with callscan's record of zeros, where the later night
    // holds a call: it is still the log's first night.
    const std::string second = join({c1, c2, c3, c4});
    const std::string stored = "SELECT log, record, hex(name_field) || hex(logged), caller, day, hour, seconds, reading "
                               "FROM calls JOIN names ON names.id = calls.name ORDER BY log, record;\n"
                               "SELECT id, hex(caller_key), name, counted FROM callers ORDER BY id;\n";
    for (const std::string& first : {join({c1, c2}), join({c1, std::string(64, '\0')})}) {
        std::vector<std::string> histories;
        for (const auto& order : {std::vector<std::string>{first, second}, std::vector<std::string>{second, first}}) {
            TempDrives nights;
            writeBytes(nights.path("A/USERS"), users());
            for (const std::string& night : order) {
                writeBytes(nights.path("B/CALR-TOS"), night);
                ASSERT_EQ(runCallstats({"add"}).status, 0);
            }
            histories.push_back(testing_support::sqliteShell(nights.path("CALLS.DB"), stored));
            EXPECT_EQ(storedRows(nights.path("CALLS.DB"), "logs"), 1);
            writeBytes(nights.path("B/CALR-TOS"), second);
            EXPECT_EQ(runCallstats({"--db", "CALLS.DB", "--format", "csv", "users"}).screen,
                      runCallstats({"--format", "csv", "users"}).screen);
        }
        EXPECT_EQ(histories[0], histories[1]);
        EXPECT_NE(histories[0].find("\n1|4|"), std::string::npos) << histories[0];
    }
}

// Counts in thousands are grouped; --db names a history of its own, made
// anew, with CALLS.DB left as it was; -C makes another folder the board,
// whose CALLS.DB is the one written.
TEST(HistoryRuns, TheHistoryIsTheOneNamedOrTheBoardsAndLargeCountsAreGrouped) {
    if (!haveCommand("sqlite3"))
        GTEST_SKIP() << noShell;
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), users());
    std::string many;
    for (int n = 0; n < 1234; ++n)
        many += call(("CALLER" + std::to_string(n) + " X").c_str(), n < 617 ? "09-01-25" : "12-24-26", "10:00:00",
                     1 + n % 600);
    writeBytes(drives.path("B/CALR-TOS"), many);
    ProgramRun run = runCallstats({"add"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.screen, "1,234 calls added, 0 already stored; 1,234 in all, 09-01-25 thru 12-24-26\n");
    const std::string board = readBytes(drives.path("CALLS.DB"));

    writeBytes(drives.path("B/CALR-TOS"), many.substr(0, 64 * 1000) + call("ANN LEE", "12-25-26", "11:00:00", 9));
    run = runCallstats({"--db", "C/OTHER.DB", "add"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.screen, "1,001 calls added, 0 already stored; 1,001 in all, 09-01-25 thru 12-25-26\n");
    EXPECT_EQ(storedCalls(drives.path("C/OTHER.DB")), 1001);
    EXPECT_EQ(readBytes(drives.path("CALLS.DB")), board) << "--db wrote the board's CALLS.DB";
    // The same log, its record 1,001 read otherwise.
    run = runCallstats({"add"});
    EXPECT_EQ(run.screen, "0 calls added, 1,000 already stored, 1 corrected; 1,234 in all, 09-01-25 thru 12-25-26\n");

    // The board elsewhere: -C names its folder; --db is named from here.
    fs::create_directories(drives.path("board/A"));
    fs::create_directories(drives.path("board/B"));
    writeBytes(drives.path("board/A/USERS"), users());
    writeBytes(drives.path("board/B/CALR-TOS"), call("ANN LEE", "03-01-87", "10:00:00", 9));
    run = runCallstats({"-C", "board", "add"});
    EXPECT_EQ(run.screen, "1 call added, 0 already stored; 1 in all, 03-01-87 thru 03-01-87\n") << run.errors;
    EXPECT_EQ(storedCalls(drives.path("board/CALLS.DB")), 1);
    run = runCallstats({"-C", "board", "--db", "C/OTHER.DB", "add"});
    EXPECT_EQ(run.screen, "1 call added, 0 already stored; 1,002 in all, 03-01-87 thru 12-25-26\n") << run.errors;
}

// The records usersum's pass would not count are stored all the same, and
// each kind is named on a line of its own: those from a name below "A" on
// (the pass ends there), and a duration past 32767 seconds (error 6 stops
// usersum there). "in all" counts what the views count, the others apart;
// the dates are the counted calls'.
TEST(HistoryRuns, RecordsThePassWouldNotCountAreStoredWithANote) {
    if (!haveCommand("sqlite3"))
        GTEST_SKIP() << noShell;
    const std::string early = call("JOHN DOE", "03-01-87", "12:00:00", 750);
    const std::string late = call("ANN LEE", "03-09-87", "12:00:00", 75);
    const std::string longCall = callRecord("BOB RAY", "03-02-87", "12:00:00", " 9  59 59");
    const std::string ending = "note: B/CALR-TOS records 3-4 follow a name below \"A\": stored, but usersum's pass ends "
                               "at record 3 and does not count them\n";
    const std::string overflow = "note: B/CALR-TOS record 2: a duration of 35,999 seconds, past 32,767 (over 9 "
                                 "hours): stored, not counted: it stops usersum with error 6 at line 550\n";
    const std::vector<AddStep> cases = {
        {"a name that begins with a digit", join({early, call("ZED ZULU", "03-03-87", "10:00:00", 5),
                                                  call("1ST CALLER", "03-04-87", "10:00:00", 5), late}),
         "4 calls added, 0 already stored; 2 in all (2 stored but not counted), 03-01-87 thru 03-03-87\n" + ending},
        {"a zero record with calls after it", join({early, call("ZED ZULU", "03-03-87", "10:00:00", 5),
                                                    std::string(64, '\0'), late}),
         "3 calls added, 0 already stored; 2 in all (1 stored but not counted), 03-01-87 thru 03-03-87\n" + ending},
        {"a name that begins with a blank", join({early, call("ZED ZULU", "03-03-87", "10:00:00", 5),
                                                  call(" AL BLANK", "03-04-87", "10:00:00", 5), late}),
         "4 calls added, 0 already stored; 2 in all (2 stored but not counted), 03-01-87 thru 03-03-87\n" + ending},
        // The pass of an add goes on past such a call: the calls after it
        // count once it is mended.
        {"a call of 35999 seconds", join({early, longCall, late}),
         "3 calls added, 0 already stored; 2 in all (1 stored but not counted), 03-01-87 thru 03-09-87\n" + overflow},
        {"both", join({early, longCall, call("@HOME USER", "03-04-87", "10:00:00", 5), late}),
         "4 calls added, 0 already stored; 1 in all (3 stored but not counted), 03-01-87 thru 03-01-87\n" + ending +
             overflow},
        {"a lower-case name and one from byte 128 up end nothing",
         join({early, call("al lower", "03-03-87", "10:00:00", 5), call("\x8E" "DA HIGH", "03-04-87", "10:00:00", 5),
               late}),
         "4 calls added, 0 already stored; 4 in all, 03-01-87 thru 03-09-87\n"},
    };
    for (const AddStep& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), users());
        writeBytes(drives.path("B/CALR-TOS"), c.calls);
        ProgramRun run = runCallstats({"add"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(sameText(run.screen, c.screen));
        EXPECT_EQ(run.errors, "");
        // Added again: the same notes, nothing stored twice.
        run = runCallstats({"add"});
        EXPECT_EQ(run.screen.substr(run.screen.find(';')), c.screen.substr(c.screen.find(';')));
        EXPECT_EQ(storedCalls(drives.path("CALLS.DB")), static_cast<long>(c.calls.size() / 64) -
                                                            (c.calls.find(std::string(64, '\0')) != std::string::npos));
    }
}

// ---------------------------------------------------------------------------
// The views over the history are those over the CALR-TOS it was made from,
// CSV byte for byte, for every view, over the whole history and over
// periods: one add; the same CALR-TOS added twice; and two adds of
// consecutive months, whose views span both, as those over one CALR-TOS of
// the two months do.

struct View {
    std::vector<std::string> arguments;
};

const std::vector<View>& views() {
    static const std::vector<View> all = {
        {{"users"}},
        {{"nonmembers"}},
        {{"days"}},
        {{"hours"}},
        {{"weekdays"}},
        {{"lengths"}},
        {{"top"}},
        {{"top", "50", "--by", "hours", "--all"}},
        {{"top", "5", "--max-security", "15"}},
        {{"--edition", "prune", "--min-security", "15", "users"}},
        {{"--edition", "prune", "nonmembers"}},
    };
    return all;
}

const std::vector<std::vector<std::string>>& periods() {
    static const std::vector<std::vector<std::string>> all = {
        {},
        {"--since", "1987-03-10"},
        {"--until", "1987-03-20"},
        {"--since", "1987-03-05", "--until", "1987-03-06"},
        {"--since", "1987-03-31", "--until", "1987-04-02"},
        {"--since", "1986-01-01", "--until", "1986-01-31"},
    };
    return all;
}

// Every view in every period from the board's CALR-TOS and from the
// history named, compared.
void expectViewsAgree(const std::string& history, bool everyViewHasRows = true) {
    for (const View& view : views()) {
        for (const auto& period : periods()) {
            std::vector<std::string> arguments = {"--format", "csv", "--raw"};
            arguments.insert(arguments.end(), period.begin(), period.end());
            std::vector<std::string> fromHistory = arguments;
            fromHistory.insert(fromHistory.end(), {"--db", history});
            arguments.insert(arguments.end(), view.arguments.begin(), view.arguments.end());
            fromHistory.insert(fromHistory.end(), view.arguments.begin(), view.arguments.end());
            std::string what;
            for (const std::string& word : arguments)
                what += " " + word;
            SCOPED_TRACE(what);
            ProgramRun calls = runCallstats(arguments);
            ProgramRun stored = runCallstats(fromHistory);
            ASSERT_EQ(calls.status, 0) << calls.errors;
            EXPECT_EQ(stored.status, 0) << stored.errors;
            EXPECT_EQ(stored.errors, testing_support::withoutPeriodNote(calls.errors));
            EXPECT_TRUE(sameText(stored.screen, calls.screen));
            if (period.empty() && everyViewHasRows) {
                EXPECT_GT(testing_support::csvRows(calls.screen).size(), 2u) << "a view with hardly a row";
            }
        }
    }
}

TEST(HistoryRuns, TheViewsOfTheHistoryAreThoseOfItsCalrTos) {
    TempDrives drives;
    const auto board = callsOfDays(3, 1, 28, 7);
    writeBytes(drives.path("A/USERS"), board.users);
    writeBytes(drives.path("B/CALR-TOS"), board.calls);
    ProgramRun add = runCallstats({"add"});
    ASSERT_EQ(add.status, 0) << add.errors;
    ASSERT_EQ(add.screen.substr(0, add.screen.find(' ')), std::to_string(board.records));
    expectViewsAgree("CALLS.DB");
    // The same CALR-TOS again changes nothing.
    add = runCallstats({"add"});
    ASSERT_EQ(add.status, 0) << add.errors;
    expectViewsAgree("CALLS.DB");
}

// Callers as the summary meets them: two users who share a key, whose
// calls go to one or the other as the lookup's check of the position last
// found falls; a code page 437 name; a one-word caller who is no user;
// identical records, each a call. The views over the history are those over
// its CALR-TOS, and still are when the users change: a user taken out of
// USERS shows under the caller's own words, as the summary shows a caller
// who is no user.
TEST(HistoryRuns, TheViewsFollowTheSummarysLookupAndTheUsersGiven) {
    TempDrives drives;
    const std::string twinA = userRecord("AL TWIN", 10), twinB = userRecord("AL TWIN SR", 20);
    const std::string jose = userRecord("JOS\x90 PEREZ", 30);
    const std::string users = userRecord("ANN ABLE", 10) + twinA + userRecord("MAX ZED", 5) + twinB + jose;
    writeBytes(drives.path("A/USERS"), users);
    std::vector<std::string> records;
    const char* const callers[] = {"AL TWIN", "MAX ZED", "AL TWIN", "AL TWIN", "ANN ABLE", "AL TWIN",
                                   "JOS\x90 PEREZ", "ZORRO", "AL TWIN", "ZORRO", "ZORRO"};
    int n = 0;
    for (const char* name : callers) {
        char date[16], time[16];
        std::snprintf(date, sizeof date, "03-%02d-87", 1 + n % 28);
        std::snprintf(time, sizeof time, "%02d:00:00", n % 24);
        records.push_back(call(name, date, time, 100 + 37 * n));
        ++n;
    }
    records.push_back(records.back());  // identical records: two calls
    records.push_back(records.back());
    writeBytes(drives.path("B/CALR-TOS"), join(records));
    ProgramRun add = runCallstats({"add"});
    ASSERT_EQ(add.status, 0) << add.errors;
    expectViewsAgree("CALLS.DB", false);
    ProgramRun names = runCallstats({"--db", "CALLS.DB", "--format", "csv", "top", "--all"});
    EXPECT_NE(names.screen.find("JOS\xc3\x89 PEREZ,"), std::string::npos) << names.screen;
    EXPECT_NE(names.screen.find(",ZORRO,5,"), std::string::npos) << names.screen;
    for (const std::string& fewer : {userRecord("ANN ABLE", 10) + twinA + userRecord("MAX ZED", 5) + jose,
                                     twinB + jose}) {
        writeBytes(drives.path("A/USERS"), fewer);
        expectViewsAgree("CALLS.DB", false);
    }
    names = runCallstats({"--db", "CALLS.DB", "--edition", "prune", "--format", "csv", "nonmembers"});
    EXPECT_NE(names.screen.find("\r\nANN ABLE,"), std::string::npos) << names.screen;
}

TEST(HistoryRuns, TheViewsOfTwoAddsOfConsecutiveMonthsSpanBoth) {
    TempDrives drives;
    const auto march = callsOfDays(3, 1, 31, 11);
    const auto april = callsOfDays(4, 1, 30, 12);
    writeBytes(drives.path("A/USERS"), march.users);
    for (const auto* month : {&march, &april}) {
        writeBytes(drives.path("B/CALR-TOS"), month->calls);
        ProgramRun add = runCallstats({"--db", "C/YEAR.DB", "add"});
        ASSERT_EQ(add.status, 0) << add.errors;
    }
    writeBytes(drives.path("B/CALR-TOS"), march.calls + april.calls);
    expectViewsAgree("C/YEAR.DB");
    ProgramRun days = runCallstats({"--db", "C/YEAR.DB", "--format", "csv", "days"});
    EXPECT_TRUE(days.screen.starts_with("date,calls,seconds,hours,callers\r\n1987-03-01,"));
    EXPECT_TRUE(days.screen.ends_with("\r\n")) << days.screen;
    EXPECT_NE(days.screen.find("\r\n1987-04-30,"), std::string::npos);
}

// ---------------------------------------------------------------------------
// A history that is, through a symbolic or a hard link, a file of the
// board, on any drive, or whose -wal or -shm file is, is refused with 1
// before anything is opened: the board's file byte for byte as it was, for
// add and for a view alike. A -wal that is a link to where a board file
// would be is not followed, and the file is not made.

TEST(HistoryRuns, AHistoryThatIsAFileOfTheBoardIsRefused) {
    struct Case {
        const char* what;
        const char* target;    // the board's file, relative to the scratch folder
        const char* link;      // the name made a link to it
        bool hard;
        std::vector<std::string> database;  // the --db option, or none for CALLS.DB
        const char* shown;     // as the message names the board's file
    };
    const std::vector<Case> cases = {
        {"CALLS.DB a symbolic link to USERS", "A/USERS", "CALLS.DB", false, {}, "A/USERS"},
        {"--db a hard link to CALR-TOS", "B/CALR-TOS", "C/H.DB", true, {"--db", "C/H.DB"}, "B/CALR-TOS"},
        {"--db the board's CALLERS itself", "A/CALLERS", nullptr, false, {"--db", "A/CALLERS"}, "A/CALLERS"},
        {"CALLS.DB-wal a symbolic link to USER-SUM", "C/USER-SUM", "CALLS.DB-wal", false, {}, "C/USER-SUM"},
        {"the -shm a hard link to LPT1.PRN", "LPT1.PRN", "C/X.DB-shm", true, {"--db", "C/X.DB"}, "LPT1.PRN"},
        {"the -wal a hard link to USERS.WRK", "USERS.WRK", "B/X.DB-wal", true, {"--db", "B/X.DB"}, "USERS.WRK"},
        {"CALLS.DB a symbolic link to CALLERS on drive D", "D/CALLERS", "CALLS.DB", false, {}, "D/CALLERS"},
        {"a symbolic link to a lower-case user-sum", "e/user-sum", "CALLS.DB", false, {}, "e/user-sum"},
    };
    const std::string calls = call("JOHN DOE", "03-01-87", "12:00:00", 750);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        fs::create_directory(drives.path("D"));
        fs::create_directory(drives.path("e"));
        writeBytes(drives.path("A/USERS"), users());
        writeBytes(drives.path("A/CALLERS"), padded("header", 64));
        writeBytes(drives.path("B/CALR-TOS"), calls);
        const std::string held = "the board's own bytes\r\n";
        if (!fs::exists(drives.path(c.target)))
            writeBytes(drives.path(c.target), held);
        const std::string before = readBytes(drives.path(c.target));
        if (c.link != nullptr) {
            if (c.hard)
                fs::create_hard_link(drives.path(c.target), drives.path(c.link));
            else
                fs::create_symlink(fs::relative(drives.path(c.target), drives.path(c.link).parent_path()),
                                   drives.path(c.link));
        }
        for (const char* command : {"add", "users"}) {
            std::vector<std::string> arguments = c.database;
            if (std::string_view(command) == "users" && arguments.empty())
                arguments = {"--db", "CALLS.DB"};
            arguments.push_back(command);
            ProgramRun run = runCallstats(arguments);
            EXPECT_EQ(run.status, 1) << command;
            EXPECT_NE(run.errors.find(std::string("the same file as ") + c.shown + ", a file of the board"),
                      std::string::npos)
                << command << ": " << run.errors;
            EXPECT_EQ(run.screen, "") << command;
            EXPECT_EQ(readBytes(drives.path(c.target)), before) << command;
        }
        // Nothing made beside it: no history, no -wal, no -shm.
        for (const char* name : {"CALLS.DB-wal", "CALLS.DB-shm", "C/X.DB", "B/X.DB"}) {
            if (c.link == nullptr || std::string_view(c.link) != name) {
                EXPECT_FALSE(fs::exists(drives.path(name))) << name;
            }
        }
    }

    TempDrives drives;
    writeBytes(drives.path("A/USERS"), users());
    writeBytes(drives.path("B/CALR-TOS"), calls);
    fs::create_symlink("C/USER-SUM", drives.path("CALLS.DB-wal"));
    ProgramRun run = runCallstats({"add"});
    EXPECT_EQ(run.status, 1) << run.screen;
    EXPECT_NE(run.errors, "");
    EXPECT_FALSE(fs::exists(drives.path("C/USER-SUM"))) << "a link's target was made";

    // Nor is a history made under the name of a board's file, in any case.
    fs::remove(drives.path("CALLS.DB-wal"));
    for (const auto& [named, shown] : {std::pair{"C/user-sum", "would be C/USER-SUM"}, {"users", "would be USERS"}}) {
        SCOPED_TRACE(named);
        ProgramRun made = runCallstats({"--db", named, "add"});
        EXPECT_EQ(made.status, 1);
        EXPECT_NE(made.errors.find(std::string(shown) + ", a file of the board"), std::string::npos) << made.errors;
        EXPECT_FALSE(fs::exists(drives.path(named)));
    }
}

// ---------------------------------------------------------------------------
// A view of a history not made yet: none at all, a file of 0 bytes, or an
// SQLite database of nothing. Each view ends with 1 and says to add first;
// yesterday's page in -o is kept whole, and nothing is made or changed.

TEST(HistoryRuns, AViewOfAHistoryNotYetMadeSaysToAddFirst) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> lay;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no file", [](const fs::path&) {}, "no history there yet: run callstats add first"},
        {"a file of 0 bytes", [](const fs::path& file) { writeBytes(file, ""); },
         "an empty history: run callstats add first"},
        {"an SQLite database of nothing",
         [](const fs::path& file) {
             testing_support::makeOtherDatabase(file, {.applicationId = 0, .version = 0, .tables = false});
         },
         "an empty history: run callstats add first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), users());
        writeBytes(drives.path("B/CALR-TOS"), call("JOHN DOE", "03-01-87", "12:00:00", 750));
        c.lay(drives.path("C/H.DB"));
        const bool there = fs::exists(drives.path("C/H.DB"));
        const std::string laid = there ? readBytes(drives.path("C/H.DB")) : "";
        const std::string yesterdays = "<!DOCTYPE html>yesterday's page\n";
        writeBytes(drives.path("C/page.html"), yesterdays);
        const std::string history = (fs::canonical(drives.root()) / "C/H.DB").string();
        for (const std::vector<std::string>& view :
             {std::vector<std::string>{"users"}, std::vector<std::string>{"--format", "csv", "days"},
              std::vector<std::string>{"html", "-o", "C/page.html"}}) {
            std::vector<std::string> arguments = {"--db", "C/H.DB"};
            arguments.insert(arguments.end(), view.begin(), view.end());
            SCOPED_TRACE(view.front());
            ProgramRun run = runCallstats(arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.screen, "");
            EXPECT_EQ(run.errors, "callstats: " + history + ": " + c.says + "\n");
        }
        EXPECT_EQ(readBytes(drives.path("C/page.html")), yesterdays);
        EXPECT_EQ(fs::exists(drives.path("C/H.DB")), there);
        if (there) {
            EXPECT_EQ(readBytes(drives.path("C/H.DB")), laid);
        }
        for (const char* companion : {"C/H.DB-wal", "C/H.DB-shm", "C/H.DB-journal"}) {
            EXPECT_FALSE(fs::exists(drives.path(companion))) << companion;
        }
    }
}

// A page over the history whose USERS stop the summary: the page over the
// board's CALR-TOS stops so too, in the same words, and the run over the
// history ends 1 as that one does, writes nothing to the screen, leaves the
// page of yesterday as it was, makes no page where there was none, and
// leaves the history as it was, no file made beside it.
TEST(HistoryRuns, APageOfTheHistoryWhoseUsersStopTheSummaryIsNotMade) {
    std::string thousand;
    for (int n = 0; n < 1000; ++n)
        thousand += userRecord("USER " + std::to_string(n), 10);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> lay;  // on USERS
        std::vector<std::string> edition;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"USERS missing", [](const fs::path& file) { fs::remove(file); }, {},
         "callstats: A/USERS: No such file or directory\n"},
        {"USERS a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         {}, "callstats: A/USERS: Is a directory\n"},
        {"1,000 users", [&](const fs::path& file) { writeBytes(file, thousand); }, {},
         "callstats: A/USERS holds more than 999 users: usersum stops with \"USERS file too big\"; no figures "
         "are given\n"},
        {"1,000 users that userprune keeps", [&](const fs::path& file) { writeBytes(file, thousand); },
         {"--edition", "prune"},
         "callstats: USERS.WRK holds more than 999 users: userprune stops with \"USERS file too big\"; no "
         "figures are given\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), users());
        writeBytes(drives.path("B/CALR-TOS"), call("JOHN DOE", "03-01-87", "12:00:00", 750));
        ProgramRun add = runCallstats({"add"});
        ASSERT_EQ(add.status, 0) << add.errors;
        c.lay(drives.path("A/USERS"));
        const std::string history = readBytes(drives.path("CALLS.DB"));
        const std::string yesterdays = "<!DOCTYPE html>yesterday's page\n";
        writeBytes(drives.path("C/page.html"), yesterdays);
        auto names = [&] {
            std::set<fs::path> found;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(drives.root()))
                found.insert(entry.path());
            return found;
        };
        const std::set<fs::path> laid = names();
        for (const char* page : {"C/page.html", "C/new.html"}) {
            SCOPED_TRACE(page);
            std::vector<std::string> fromBoard = c.edition;
            for (const char* word : {"html", "-o"})
                fromBoard.push_back(word);
            fromBoard.push_back(page);
            std::vector<std::string> fromHistory = {"--db", "CALLS.DB"};
            fromHistory.insert(fromHistory.end(), fromBoard.begin(), fromBoard.end());
            const ProgramRun board = runCallstats(fromBoard);
            const ProgramRun run = runCallstats(fromHistory);
            EXPECT_EQ(board.status, 1);
            EXPECT_EQ(board.errors, c.says);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.screen, "");
            EXPECT_EQ(run.errors, c.says);
        }
        EXPECT_EQ(readBytes(drives.path("C/page.html")), yesterdays);
        EXPECT_EQ(readBytes(drives.path("CALLS.DB")), history);
        EXPECT_TRUE(names() == laid) << "a file made or taken away";
    }
}

// ---------------------------------------------------------------------------
// A history named through a symbolic link, to it or to a folder on its way,
// is refused by add and by a view before SQLite opens anything: the history
// where the link leads byte for byte as it was, no file made beside the
// link or there, and the path to resolve given whole, the board's CALLS.DB
// under -C from another folder too. That path resolved, as realpath does,
// is the history's own, which --db then reads.

// The names in a folder.
std::set<fs::path> entriesOf(const fs::path& folder) {
    std::set<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

TEST(HistoryRuns, AHistoryNamedThroughASymbolicLinkIsRefused) {
    struct Case {
        const char* what;
        const char* link;    // made in the board's folder
        const char* target;  // what it leads to
        const char* named;   // by --db; none: the board's CALLS.DB
        bool fromElsewhere;  // the board named by -C
    };
    const std::vector<Case> cases = {
        {"--db through a link to a folder", "LINKED", "KEPT", "LINKED/H.DB", false},
        {"--db a link to the history", "C/H.DB", "../KEPT/H.DB", "C/H.DB", false},
        {"the board's CALLS.DB a link", "CALLS.DB", "KEPT/H.DB", nullptr, false},
        {"the board's CALLS.DB a link, the board named by -C", "CALLS.DB", "KEPT/H.DB", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        const fs::path root = fs::canonical(drives.root());
        fs::create_directory(drives.path("KEPT"));
        fs::create_directory(drives.path("elsewhere"));
        writeBytes(drives.path("A/USERS"), users());
        writeBytes(drives.path("B/CALR-TOS"), call("JOHN DOE", "03-01-87", "12:00:00", 750));
        ASSERT_EQ(runCallstats({"--db", "KEPT/H.DB", "add"}).status, 0);
        const std::string kept = readBytes(drives.path("KEPT/H.DB"));
        const std::string days = runCallstats({"--db", "KEPT/H.DB", "--format", "csv", "days"}).screen;
        fs::create_symlink(c.target, drives.path(c.link));
        const std::set<fs::path> before = entriesOf(drives.path("KEPT"));

        std::vector<std::string> board;
        if (c.fromElsewhere)
            board = {"-C", root.string()};
        const std::string named = c.named != nullptr ? c.named : "CALLS.DB";
        if (c.fromElsewhere)
            fs::current_path(drives.path("elsewhere"));
        // add, of the history named or of the board's; and a view, by --db.
        const std::string database = c.fromElsewhere ? (root / named).string() : named;
        std::vector<std::string> add = board, view = board;
        if (c.named != nullptr)
            add.insert(add.end(), {"--db", database});
        add.push_back("add");
        view.insert(view.end(), {"--db", database, "days"});
        for (const std::vector<std::string>& arguments : {add, view}) {
            SCOPED_TRACE(arguments.back());
            const bool byDb = std::find(arguments.begin(), arguments.end(), "--db") != arguments.end();
            // --db is named from where callstats is started; CALLS.DB from the board.
            const std::string shown = byDb ? (root / named).string() : named;
            const std::string linkShown = byDb ? (root / c.link).string() : c.link;
            ProgramRun run = runCallstats(arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.screen, "");
            EXPECT_EQ(run.errors, "callstats: " + shown + ": a path through the symbolic link " + linkShown +
                                      ": name the history by its own path (realpath " + (root / named).string() + ")\n");
        }
        fs::current_path(drives.root());
        EXPECT_EQ(readBytes(drives.path("KEPT/H.DB")), kept);
        EXPECT_EQ(entriesOf(drives.path("KEPT")), before);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(drives.path(c.link))));
        EXPECT_FALSE(fs::exists(drives.path(std::string(c.link) + "-wal")));
        // The path the message gives, resolved, is the history's own.
        ProgramRun resolved = runCallstats({"--db", fs::canonical(root / named).string(), "--format", "csv", "days"});
        EXPECT_EQ(resolved.status, 0) << resolved.errors;
        EXPECT_EQ(resolved.screen, days);
    }
}

// ---------------------------------------------------------------------------
// add --callers: a callers log scanned as callscan scans it, its calls
// stored as an add of the CALR-TOS callscan makes of it stores them. The
// calls logged between the last night's add and the board's rotation of
// its log are in the old log alone: added from it, before or after the new
// log's first night, no call is lost or counted twice.

struct LoggedCall {
    std::string name;
    const char* date;
    const char* logon;
    int seconds;
};

// A callers log of a header line and, for each call, a line whose tail is
// the call's duration, then its logon line: callscan carries that tail into
// the call's record. `last` is put after them as it is (a line cut short).
std::string callersLog(const std::vector<LoggedCall>& calls, const std::string& last = "") {
    std::string log = padded("MERIDOX callers log", 64);
    for (const LoggedCall& c : calls) {
        log += padded("  read mail, downloaded 2 files", 55) + durationText(c.seconds);
        log += padded(c.name + " on at " + c.date + "  " + c.logon, 64);
    }
    return log + last;
}

// Each member's calls and seconds in the members' table, by name.
std::map<std::string, std::pair<std::string, std::string>> memberFigures(const std::string& csv) {
    std::map<std::string, std::pair<std::string, std::string>> figures;
    const testing_support::Rows rows = testing_support::csvRows(csv);
    for (std::size_t r = 1; r < rows.size(); ++r)
        figures[rows[r][0]] = {rows[r][3], rows[r][4]};
    return figures;
}

TEST(HistoryRuns, TheOldLogOfARotationIsAddedFromItsCallersWithNoCallLostOrDoubled) {
    if (!haveCommand("sqlite3"))
        GTEST_SKIP() << noShell;
    const std::vector<LoggedCall> lastAdded = {{"JOHN DOE", "03-01-87", "10:00:00", 100},
                                               {"ANN LEE", "03-01-87", "11:00:00", 200},
                                               {"ZED ZULU", "03-02-87", "12:00:00", 300},
                                               {"JOHN DOE", "03-02-87", "13:00:00", 400}};
    const std::vector<LoggedCall> beforeRotation = {{"BOB RAY", "03-03-87", "09:00:00", 1000},
                                                    {"JOHN DOE", "03-03-87", "10:00:00", 2000},
                                                    {"BOB RAY", "03-04-87", "08:00:00", 3000}};
    const std::vector<LoggedCall> newLog = {{"ANN LEE", "03-04-87", "23:00:00", 5},
                                            {"JOHN DOE", "03-05-87", "09:30:00", 7},
                                            {"ANN LEE", "03-05-87", "10:30:00", 11}};
    std::vector<LoggedCall> oldLog = lastAdded;
    oldLog.insert(oldLog.end(), beforeRotation.begin(), beforeRotation.end());
    // Every call of both logs, each once.
    const std::map<std::string, std::pair<std::string, std::string>> want = {
        {"ANN LEE", {"3", "216"}}, {"BOB RAY", {"2", "4000"}}, {"JOHN DOE", {"4", "2507"}}};

    const std::string oldAdd = "3 calls added, 4 already stored; 7 in all, 03-01-87 thru 03-04-87\n";
    const std::string newAfterOld = "3 calls added, 0 already stored; 10 in all, 03-01-87 thru 03-05-87\n";
    const std::string newFirst = "3 calls added, 0 already stored; 7 in all, 03-01-87 thru 03-05-87\n";
    const std::string oldAfterNew = "3 calls added, 4 already stored; 10 in all, 03-01-87 thru 03-05-87\n";
    for (bool oldLogFirst : {true, false}) {
        SCOPED_TRACE(oldLogFirst ? "the old log added before the new log's CALR-TOS"
                                 : "the old log added after the new log's CALR-TOS");
        TempDrives drives;
        fs::create_directory(drives.path("OLD"));
        writeBytes(drives.path("A/USERS"), users());
        // The last night before the rotation.
        writeBytes(drives.path("A/CALLERS"), callersLog(lastAdded));
        ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
        ProgramRun run = runCallstats({"add"});
        ASSERT_EQ(run.screen, "4 calls added, 0 already stored; 4 in all, 03-01-87 thru 03-02-87\n") << run.errors;
        // The board rotates its log, the old one kept, with the calls
        // logged since; the next night's scan sees only the new log.
        writeBytes(drives.path("OLD/CALLERS"), callersLog(oldLog));
        writeBytes(drives.path("A/CALLERS"), callersLog(newLog));
        ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
        const std::vector<std::string> addOld = {"add", "--callers", "OLD/CALLERS"}, addNew = {"add"};
        for (const auto& [arguments, screen] :
             oldLogFirst ? std::vector{std::pair{addOld, oldAdd}, std::pair{addNew, newAfterOld}}
                         : std::vector{std::pair{addNew, newFirst}, std::pair{addOld, oldAfterNew}}) {
            run = runCallstats(arguments);
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(run.errors, "");
            EXPECT_TRUE(sameText(run.screen, screen)) << arguments.size();
        }
        EXPECT_EQ(memberFigures(runCallstats({"--db", "CALLS.DB", "--format", "csv", "users"}).screen), want);
        EXPECT_EQ(testing_support::sqliteShell(drives.path("CALLS.DB"),
                                               "SELECT count(*) FROM logs;\nSELECT source FROM adds ORDER BY id;\n"),
                  oldLogFirst ? "2\nB/CALR-TOS\nOLD/CALLERS\nB/CALR-TOS\n" : "2\nB/CALR-TOS\nB/CALR-TOS\nOLD/CALLERS\n");
        EXPECT_EQ(readBytes(drives.path("OLD/CALLERS")), callersLog(oldLog)) << "the log was written";
    }
}

// A log added from its lines, and the CALR-TOS callscan makes of it, are
// the same calls at the same places: whichever comes second finds every
// call stored. The notes name the file the calls were read from. --callers
// is a path from where callstats was started, as --db is.
TEST(HistoryRuns, ALogAndItsCalrTosAreTheSameCalls) {
    if (!haveCommand("sqlite3"))
        GTEST_SKIP() << noShell;
    // SYSOP's own logon gives no call; the last logon is still being
    // written (its logon time cut short, zero bytes after it).
    const std::string log = callersLog({{"JOHN DOE", "03-01-87", "10:00:00", 100},
                                        {"SYSOP", "03-01-87", "10:30:00", 150},
                                        {"ANN LEE", "03-01-87", "11:00:00", 200},
                                        {"ZED ZULU", "03-02-87", "12:00:00", 300},
                                        {"BOB RAY", "03-02-87", "13:00:00", 400}},
                                       padded("", 55) + durationText(50) + "BOBBY RAYMOND SMITH on at 03-02-87  13:4");
    // A note names the log's own record (the logon's line) and the call it
    // makes, the record of CALR-TOS.
    auto note = [](const std::string& source) {
        const bool log = source.ends_with("CALLERS");
        return "note: " + source + (log ? " record 13, call 5" : " record 5") +
               ": cut short, as a logon still being written leaves it (a zero byte in its date, logon time or "
               "duration): not stored; the next add reads it whole\n";
    };
    const std::string first = "4 calls added, 0 already stored; 4 in all, 03-01-87 thru 03-02-87\n";
    const std::string second = "0 calls added, 4 already stored; 4 in all, 03-01-87 thru 03-02-87\n";
    const std::vector<std::string> fromLog = {"add", "--callers", "A/CALLERS"}, fromCalls = {"add"};
    struct Order {
        const char* what;
        std::vector<std::string> first, second;
        const char *firstSource, *secondSource;
    };
    for (const Order& order : {Order{"the log first", fromLog, fromCalls, "A/CALLERS", "B/CALR-TOS"},
                               Order{"its CALR-TOS first", fromCalls, fromLog, "B/CALR-TOS", "A/CALLERS"}}) {
        SCOPED_TRACE(order.what);
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), users());
        writeBytes(drives.path("A/CALLERS"), log);
        ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
        ProgramRun run = runCallstats(order.first);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(sameText(run.screen, first + note(order.firstSource)));
        run = runCallstats(order.second);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(sameText(run.screen, second + note(order.secondSource)));
        EXPECT_EQ(storedRows(drives.path("CALLS.DB"), "logs"), 1);
    }

    // The board in another folder: the log is named from here, the history
    // is the board's.
    TempDrives drives;
    for (const char* folder : {"board/A", "board/B", "old"})
        fs::create_directories(drives.path(folder));
    writeBytes(drives.path("board/A/USERS"), users());
    writeBytes(drives.path("board/A/CALLERS"), log);
    writeBytes(drives.path("old/CALLERS"), log);
    ProgramRun run = runCallstats({"-C", "board", "add", "--callers", "old/CALLERS"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(sameText(run.screen, first + note("old/CALLERS")));
    EXPECT_EQ(storedCalls(drives.path("board/CALLS.DB")), 4);
    EXPECT_FALSE(fs::exists(drives.path("CALLS.DB")));
}

// A log callscan would stop on stores nothing: the record it stops at and
// why, on one line, status 1, and the history as it was, or none made. So
// for a log that cannot be read, and for the history itself named as the
// log, through a link or not.
TEST(HistoryRuns, ALogCallscanStopsOnStoresNothing) {
    const std::string fine = callersLog({{"JOHN DOE", "03-01-87", "10:00:00", 100}});
    const std::string tooLong = callersLog({{"ANN LEE", "03-01-87", "11:00:00", 200},
                                            {std::string(34, 'N'), "03-01-87", "12:00:00", 300},
                                            {"BOB RAY", "03-02-87", "13:00:00", 400}});
    // A line past 32,767, half of it there, counts as a record.
    const std::string pastTheLimit = std::string(32767 * 64 + 32, ' ');
    struct Case {
        const char* what;
        std::string log;  // OLD/CALLERS; none when empty
        const char* named;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {"a name of 34 characters", tooLong, "OLD/CALLERS",
         "callstats: OLD/CALLERS record 5: a logon name of 34 characters, at most 33: callscan stops with error 5 "
         "(Illegal function call); nothing stored\n"},
        {"a log past the record limit", pastTheLimit, "OLD/CALLERS",
         "callstats: OLD/CALLERS record 32,768: a log past the record limit: 32,768 records, at most 32,767: callscan "
         "stops with error 6 (Overflow); nothing stored\n"},
        {"no log", "", "OLD/CALLERS", "callstats: OLD/CALLERS: No such file or directory\n"},
        {"a folder", "", "OLD", "callstats: OLD: Is a directory\n"},
        {"the history", "", "CALLS.DB", "callstats: CALLS.DB: the same file as CALLS.DB, the history\n"},
        {"a link to the history", "", "OLD/LINK", "callstats: OLD/LINK: the same file as CALLS.DB, the history\n"},
    };
    for (const Case& c : cases) {
        for (bool hadHistory : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (hadHistory ? ", over a history" : ", with no history"));
            TempDrives drives;
            fs::create_directory(drives.path("OLD"));
            fs::create_symlink("../CALLS.DB", drives.path("OLD/LINK"));
            writeBytes(drives.path("A/USERS"), users());
            if (!c.log.empty())
                writeBytes(drives.path("OLD/CALLERS"), c.log);
            std::string history;
            if (hadHistory) {
                writeBytes(drives.path("B/CALR-TOS"), call("JOHN DOE", "03-01-87", "10:00:00", 100));
                ASSERT_EQ(runCallstats({"add"}).status, 0);
                history = readBytes(drives.path("CALLS.DB"));
            } else if (std::string_view(c.named) != "OLD/CALLERS" && std::string_view(c.named) != "OLD") {
                continue;  // no history to take for a log
            }
            ProgramRun run = runCallstats({"add", "--callers", c.named});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.errors, c.errors);
            EXPECT_EQ(run.screen, "");
            if (hadHistory) {
                EXPECT_EQ(readBytes(drives.path("CALLS.DB")), history) << "the history changed";
            } else {
                EXPECT_FALSE(fs::exists(drives.path("CALLS.DB"))) << "a history was made";
            }
            // The history's emptied -wal, which the add before kept, is left
            // as it was; none is made where there was no history.
            EXPECT_EQ(fs::exists(drives.path("CALLS.DB-wal")), hadHistory);
            if (hadHistory) {
                EXPECT_EQ(fs::file_size(drives.path("CALLS.DB-wal")), 0u);
            }
            if (!c.log.empty()) {
                EXPECT_EQ(readBytes(drives.path("OLD/CALLERS")), c.log);
            }
        }
    }
    // The same log, mended, is added.
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), users());
    writeBytes(drives.path("A/CALLERS"), fine);
    ProgramRun run = runCallstats({"add", "--callers", "A/CALLERS"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.screen, "1 call added, 0 already stored; 1 in all, 03-01-87 thru 03-01-87\n");
}

}  // namespace
