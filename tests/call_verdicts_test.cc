// One verdict on a call record, seen from outside: usersum, callstats add
// and callstats check, run on the same board, tell the same fate for each
// kind of record: it counts, it is skipped, it stops usersum (error 6), or
// its name ends usersum's pass. The record under test lies between calls
// that count, so that what happens to the calls after it shows too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board.h"
#include "tests/test_support.h"

namespace {

using testing_support::callRecord;
using testing_support::join;
using testing_support::padded;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::runCallstats;
using testing_support::runProgram;
using testing_support::TempDrives;
using testing_support::userRecord;
using testing_support::writeBytes;

enum class Fate { counts, skipped, stops, endsPass };

const char* fateName(Fate fate) {
    switch (fate) {
    case Fate::counts: return "counts";
    case Fate::skipped: return "skipped";
    case Fate::stops: return "stops usersum";
    case Fate::endsPass: return "ends the pass";
    }
    return "";
}

struct Case {
    const char* what;
    std::string record;
    Fate fate;
    const char* checkKind;  // check's finding on the record, "" for none
};

std::string withTail(std::string_view tail) { return callRecord("BOB RAY", "03-02-87", "12:00:00", tail); }

// The calls usersum counted, from USER-SUM's two totals lines; -1 when it
// stopped with error 6 at line 550.
long usersumCalls(const TempDrives& drives) {
    ProgramRun run = runProgram("usersum", "A\nB\nC\nN\nN\n");
    if (run.status != 0)
        return run.screen.find("Error 6 at line 550") != std::string::npos ? -1 : -2;
    const std::string report = readBytes(drives.path("C/USER-SUM"));
    long calls = 0;
    for (const char* label : {"\r\nMember Totals", "\r\nNon-member Totals"}) {
        const std::size_t at = report.find(label);
        if (at == std::string::npos)
            return -3;
        calls += std::stol(report.substr(at + 2 + 26, 6));  // the calls, from column 26
    }
    return calls;
}

// What check says of record `record`: the kinds of its findings.
std::string checkKinds(int record) {
    ProgramRun run = runCallstats({"--format", "json", "check"});
    std::string kinds;
    const std::string mark = "\"record\":" + std::to_string(record) + ",";
    for (std::size_t at = 0; (at = run.screen.find(mark, at)) != std::string::npos; ++at) {
        const std::size_t from = run.screen.find("\"kind\":\"", at) + 8;
        if (!kinds.empty())
            kinds += ' ';
        kinds.append(run.screen, from, run.screen.find('"', from) - from);
    }
    return kinds;
}

TEST(CallVerdicts, UsersumAddAndCheckTellEachRecordTheSameFate) {
    const std::string before = callRecord("JOHN DOE", "03-01-87", "11:00:00", " 0  10  0");
    const std::string after = callRecord("ANN LEE", "03-03-87", "13:00:00", " 0   1  0");
    const std::string last = callRecord("ANN LEE", "03-04-87", "14:00:00", " 0   0 30");
    const std::vector<Case> cases = {
        {"a blank tail", withTail("         "), Fate::skipped, ""},
        {"a tail that is no number", withTail("  x  y  z"), Fate::skipped, "no-duration"},
        {"0 seconds", withTail(" 0   0  0"), Fate::skipped, "no-duration"},
        {"-1 second", withTail(" 0   0 -1"), Fate::skipped, "no-duration"},
        {"-92,439 seconds", withTail("-9-999-99"), Fate::stops, "duration-stops"},
        {"32,767 seconds", withTail(" 9   6  7"), Fate::counts, ""},
        {"32,768 seconds", withTail(" 9   6  8"), Fate::stops, "duration-stops"},
        {"a name below \"A\"", callRecord("1OB RAY", "03-02-87", "12:00:00", " 0   5  0"), Fate::endsPass,
         "pass-ends"},
        {"a name with fewer than two blanks", callRecord(padded("B", 33, 'O'), "03-02-87", "12:00:00", " 0   5  0"),
         Fate::skipped, "few-blanks"},
        {"a zero byte in the name", callRecord(std::string("BOB\0RAY X", 9), "03-02-87", "12:00:00", " 0   5  0"),
         Fate::counts, ""},
        {"a zero byte in the date", callRecord("BOB RAY", std::string("03-0\0-87", 8), "12:00:00", " 0   5  0"),
         Fate::counts, "bad-date"},
        {"a zero byte in the tail", withTail(std::string(" 0  10\0 0", 9)), Fate::counts, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.record.size(), 64u);
        TempDrives drives;
        writeBytes(drives.path("A/USERS"),
                   userRecord("JOHN DOE", 10) + userRecord("ANN LEE", 20) + userRecord("BOB RAY", 5));
        writeBytes(drives.path("B/CALR-TOS"), join({before, c.record, after, last}));
        // What each program makes of the four records.
        const long counted = c.fate == Fate::counts ? 4 : c.fate == Fate::skipped ? 3 : c.fate == Fate::stops ? 3 : 1;
        EXPECT_EQ(usersumCalls(drives), c.fate == Fate::stops ? -1 : counted) << fateName(c.fate);

        ProgramRun add = runCallstats({"add"});
        ASSERT_EQ(add.status, 0) << add.errors;
        std::string inAll = "; " + std::to_string(counted) + " in all";
        if (counted < 4)
            inAll += " (" + std::to_string(4 - counted) + " stored but not counted)";
        EXPECT_NE(add.screen.find(inAll), std::string::npos) << add.screen;
        EXPECT_EQ(add.screen.find("stops usersum with error 6") != std::string::npos, c.fate == Fate::stops)
            << add.screen;
        EXPECT_EQ(add.screen.find("pass ends at record 2") != std::string::npos, c.fate == Fate::endsPass)
            << add.screen;

        EXPECT_EQ(checkKinds(2), c.checkKind);
    }
}

// The last record that names a caller, cut short as a logon still being
// written leaves it (a zero byte in its date, logon time or duration): the
// summary counts it as it stands; add leaves it for the next night. A
// zero byte in its name is no sign of that: it is stored.
TEST(CallVerdicts, ACutShortLastRecordIsLeftForTheNextNight) {
    const std::string before = callRecord("JOHN DOE", "03-01-87", "11:00:00", " 0  10  0");
    struct Last {
        const char* what;
        std::string record;
        bool leftOut;
    };
    const std::vector<Last> lasts = {
        {"a zero byte in the date", callRecord("BOB RAY", std::string("03-0\0\0\0\0\0", 8), "12:00:00", " 0   5  0"),
         true},
        {"a logon time cut short", callRecord("BOB RAY", "03-02-87", std::string("19:48:\0\0", 8), " 0   5  0"), true},
        {"a zero byte in the tail", withTail(std::string(" 0  10\0 0", 9)), true},
        {"a zero byte in the name", callRecord(std::string("BOB\0RAY X", 9), "03-02-87", "12:00:00", " 0   5  0"),
         false},
        {"a whole record", withTail(" 0   5  0"), false},
    };
    for (const Last& l : lasts) {
        SCOPED_TRACE(l.what);
        TempDrives drives;
        writeBytes(drives.path("A/USERS"), userRecord("JOHN DOE", 10) + userRecord("BOB RAY", 5));
        // As callscan leaves an odd count: a record of zeros after the last.
        writeBytes(drives.path("B/CALR-TOS"), join({before, l.record, std::string(64, '\0')}));
        EXPECT_EQ(usersumCalls(drives), 2);
        ProgramRun add = runCallstats({"add"});
        ASSERT_EQ(add.status, 0) << add.errors;
        EXPECT_EQ(add.screen.starts_with(l.leftOut ? "1 call added" : "2 calls added"), true) << add.screen;
        EXPECT_EQ(add.screen.find("record 2: cut short") != std::string::npos, l.leftOut) << add.screen;
    }
}

}  // namespace
