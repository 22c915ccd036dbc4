// Whole runs of callstats on small boards made by hand: the breakdowns by
// day, hour, weekday and length, the period, the top callers' bulletin,
// and what callstats writes and refuses to write: -o never a file of the
// board, CSV that no spreadsheet takes for a formula, names whose control
// bytes come out as their glyphs, and the command line's usage errors.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::callRecord;
using testing_support::padded;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::runCallstats;
using testing_support::sameText;
using testing_support::TempDrives;
using testing_support::userRecord;
using testing_support::writeBytes;

// The arguments one after the other, for a message.
std::string spelled(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments)
        text += a + " ";
    return text;
}

// Lines ended by CR LF, as CSV and the bulletin have them.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string tail(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d%4d%3d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// ÄDA MÜLLER in code page 437.
const std::string ada = "\x8e" "DA M\x9a" "LLER";

// A week of calls, 1987-03-14 (a Saturday) to 03-21 (the next one): no
// call on the 15th and the 19th (KIM PARK's is of no time), logon times
// that are no time of day (12.00.00, 25:00:00), the lengths on both sides
// of each band's start, and a last call whose date is not one.
void writeWeekBoard(const TempDrives& drives) {
    writeBytes(drives.path("A/USERS"), userRecord("ANN BELL", 10) + userRecord("BOB WEST", 50) +
                                           userRecord("CAT KIM", 99) + userRecord(ada, 20));
    struct Call {
        std::string name, date, item;
        int seconds;  // -1: a blank tail
    };
    const Call calls[] = {
        {"ANN BELL", "03-14-87", "09:15:00", 30},    {"ANN BELL", "03-14-87", "09:59:59", 60},
        {"BOB WEST", "03-14-87", "23:00:00", 299},   {"ZED ZULU", "03-16-87", "00:00:01", 300},
        {"BOB WEST", "03-16-87", "12:00:00", 899},   {"CAT KIM", "03-17-87", "12.00.00", 900},
        {"ANN BELL", "03-17-87", "25:00:00", 1799},  {"ZED ZULU", "03-17-87", "07:30:00", 1800},
        {"CAT KIM", "03-18-87", "07:00:00", 3599},   {"KIM PARK", "03-19-87", "10:00:00", -1},
        {ada, "03-20-87", "14:00:00", 120},          {"ANN BELL", "03-21-87", "18:00:00", 3600},
        {"BOB WEST", "03-21-87", "18:30:00", 20000}, {"ANN BELL", "3/22/87 ", "12:10:00", 100},
    };
    std::string file;
    for (const Call& c : calls)
        file += callRecord(c.name, c.date, c.item, c.seconds < 0 ? std::string(9, ' ') : tail(c.seconds));
    writeBytes(drives.path("B/CALR-TOS"), file);
    writeBytes(drives.path("A/CALLERS"), padded("MERIDOX callers log", 64));
}

struct Expected {
    std::vector<std::string> arguments;
    std::string output;
};

void expectOutputs(const std::vector<Expected>& cases) {
    for (const Expected& c : cases) {
        const std::string what = spelled(c.arguments);
        ProgramRun run = runCallstats(c.arguments);
        EXPECT_EQ(run.status, 0) << what << run.errors;
        EXPECT_EQ(run.errors, "") << what;
        EXPECT_TRUE(sameText(run.screen, c.output)) << what;
    }
}

const std::string daysHeader = "date,calls,seconds,hours,callers";
const std::string hoursHeader = "hour,calls,seconds,hours";
const std::string weekdaysHeader = "weekday,days,calls,seconds,mean_calls,mean_hours";

// The hours table: `rows` for the hours named, zeros for the others.
std::string hoursTable(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<std::string> lines{hoursHeader};
    for (int hour = 0; hour <= 24; ++hour) {
        char label[8];
        std::snprintf(label, sizeof label, "%02d", hour);
        std::string name = hour == 24 ? "unknown" : label;
        std::string figures = "0,0,0.0";
        for (const auto& [h, f] : rows)
            if (h == name)
                figures = f;
        lines.push_back(name + "," + figures);
    }
    return crlf(lines);
}

TEST(CallstatsRuns, TheBreakdownsOfAWeek) {
    TempDrives drives;
    writeWeekBoard(drives);
    expectOutputs({
        // Every date from the first call to the last, the quiet ones too;
        // the callers of a day counted once each.
        {{"--format", "csv", "days"},
         crlf({daysHeader, "1987-03-14,3,389,0.1,2", "1987-03-15,0,0,0.0,0", "1987-03-16,2,1199,0.3,2",
               "1987-03-17,3,4499,1.2,3", "1987-03-18,1,3599,1.0,1", "1987-03-19,0,0,0.0,0", "1987-03-20,1,120,0.0,1",
               "1987-03-21,2,23600,6.6,2"})},
        // The hour of the logon; 12.00.00 and 25:00:00 are no time of day.
        // The call dated 3/22/87 counts here, at 12.
        {{"--format", "csv", "hours"},
         hoursTable({{"00", "1,300,0.1"}, {"07", "2,5399,1.5"}, {"09", "2,90,0.0"}, {"12", "2,999,0.3"},
                     {"14", "1,120,0.0"}, {"18", "2,23600,6.6"}, {"23", "1,299,0.1"}, {"unknown", "2,2699,0.7"}})},
        // Each band from its start up to the next one's: 60 is in the
        // second, 3600 in the last.
        {{"--format", "csv", "lengths"},
         crlf({"band,from_seconds,to_seconds,calls,seconds,hours", "0-59,0,60,1,30,0.0", "60-299,60,300,4,579,0.2",
               "300-899,300,900,2,1199,0.3", "900-1799,900,1800,2,2699,0.7", "1800-3599,1800,3600,2,5399,1.5",
               "3600 and over,3600,,2,23600,6.6"})},
        // Eight days, two of them Saturdays: Saturday's 5 calls and 23,989
        // seconds are 2.5 calls and 3.3 hours a Saturday.
        {{"--format", "csv", "weekdays"},
         crlf({weekdaysHeader, "Monday,1,2,1199,2.00,0.3", "Tuesday,1,3,4499,3.00,1.2", "Wednesday,1,1,3599,1.00,1.0",
               "Thursday,1,0,0,0.00,0.0", "Friday,1,1,120,1.00,0.0", "Saturday,2,5,23989,2.50,3.3",
               "Sunday,1,0,0,0.00,0.0"})},
    });
}

TEST(CallstatsRuns, APeriodOfDays) {
    TempDrives drives;
    writeWeekBoard(drives);
    const std::vector<std::string> period = {"--since", "1987-03-16", "--until", "1987-03-18"};
    auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), period.begin(), period.end());
        return arguments;
    };
    expectOutputs({
        {with({"--format", "csv", "days"}),
         crlf({daysHeader, "1987-03-16,2,1199,0.3,2", "1987-03-17,3,4499,1.2,3", "1987-03-18,1,3599,1.0,1"})},
        // A call without a date is in no period.
        {with({"--format", "csv", "hours"}),
         hoursTable({{"00", "1,300,0.1"}, {"07", "2,5399,1.5"}, {"12", "1,899,0.2"}, {"unknown", "2,2699,0.7"}})},
        // A weekday the period does not hold has no mean.
        {with({"--format", "json", "weekdays"}),
         "{\"weekday\":\"Monday\",\"days\":1,\"calls\":2,\"seconds\":1199,\"mean_calls\":2.0,\"mean_hours\":0.3}\n"
         "{\"weekday\":\"Tuesday\",\"days\":1,\"calls\":3,\"seconds\":4499,\"mean_calls\":3.0,\"mean_hours\":1.2}\n"
         "{\"weekday\":\"Wednesday\",\"days\":1,\"calls\":1,\"seconds\":3599,\"mean_calls\":1.0,\"mean_hours\":1.0}\n"
         "{\"weekday\":\"Thursday\",\"days\":0,\"calls\":0,\"seconds\":0,\"mean_calls\":null,\"mean_hours\":null}\n"
         "{\"weekday\":\"Friday\",\"days\":0,\"calls\":0,\"seconds\":0,\"mean_calls\":null,\"mean_hours\":null}\n"
         "{\"weekday\":\"Saturday\",\"days\":0,\"calls\":0,\"seconds\":0,\"mean_calls\":null,\"mean_hours\":null}\n"
         "{\"weekday\":\"Sunday\",\"days\":0,\"calls\":0,\"seconds\":0,\"mean_calls\":null,\"mean_hours\":null}\n"},
        {with({"--format", "csv", "users"}),
         crlf({"name,record,security,calls,seconds,hours,first_call,last_call",
               "ANN BELL,1,10,1,1799,0.5,1987-03-17,1987-03-17", "CAT KIM,3,99,2,4499,1.2,1987-03-17,1987-03-18",
               "\xc3\x84" "DA M\xc3\x9c" "LLER,4,20,0,0,0.0,,", "BOB WEST,2,50,1,899,0.2,1987-03-16,1987-03-16"})},
    });
}

// The dates listed run from the first counted call of the period to its
// last, the quiet days between included, not from the period's own ends:
// the 15th and the 19th hold no counted call, so neither is listed, nor
// counted as a Sunday or a Thursday.
TEST(CallstatsRuns, TheDatesListedAreThoseOfThePeriodsCalls) {
    TempDrives drives;
    writeWeekBoard(drives);
    const std::vector<std::string> period = {"--since", "1987-03-15", "--until", "1987-03-19", "--format", "csv"};
    auto with = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), period.begin(), period.end());
        return arguments;
    };
    expectOutputs({
        {with({"days"}), crlf({daysHeader, "1987-03-16,2,1199,0.3,2", "1987-03-17,3,4499,1.2,3",
                               "1987-03-18,1,3599,1.0,1"})},
        {with({"weekdays"}),
         crlf({weekdaysHeader, "Monday,1,2,1199,2.00,0.3", "Tuesday,1,3,4499,3.00,1.2", "Wednesday,1,1,3599,1.00,1.0",
               "Thursday,0,0,0,,", "Friday,0,0,0,,", "Saturday,0,0,0,,", "Sunday,0,0,0,,"})},
        // A day without a call between two with calls is listed.
        {{"--since", "1987-03-15", "--until", "1987-03-20", "--format", "csv", "days"},
         crlf({daysHeader, "1987-03-16,2,1199,0.3,2", "1987-03-17,3,4499,1.2,3", "1987-03-18,1,3599,1.0,1",
               "1987-03-19,0,0,0.0,0", "1987-03-20,1,120,0.0,1"})},
    });
    ProgramRun top = runCallstats({"--since", "1987-03-15", "--until", "1987-03-19", "top"});
    EXPECT_EQ(top.status, 0) << top.errors;
    EXPECT_NE(top.screen.find("1987-03-16 thru 1987-03-18\r\n"), std::string::npos) << top.screen;
    ProgramRun html = runCallstats({"--since", "1987-03-15", "--until", "1987-03-19", "html"});
    EXPECT_EQ(html.status, 0) << html.errors;
    EXPECT_NE(html.screen.find("from 1987-03-16 thru 1987-03-18 (3 days)."), std::string::npos);
    EXPECT_EQ(html.screen.find("1987-03-15"), std::string::npos);
    EXPECT_EQ(html.screen.find("1987-03-19"), std::string::npos);
}

// A view over CALR-TOS whose period reaches before its first dated call or
// past its last says so on standard error, and names the history when the
// board's folder holds one; its figures and its status are the same. A view
// over the history, which holds every day it was given, says nothing.
TEST(CallstatsRuns, APeriodPastTheDaysOfCalrTosIsSaidSo) {
    TempDrives drives;
    writeWeekBoard(drives);
    struct Case {
        std::vector<std::string> period;
        std::string note;  // without "callstats: " and the history's hint
        std::string hint;  // the kind of days the history may hold
    } cases[] = {
        {{"--since", "1987-03-10", "--until", "1987-03-11"},
         "the period reaches before 03-14-87, the first call of B/CALR-TOS", "its earlier days"},
        {{"--since", "1987-03-13"}, "the period reaches before 03-14-87, the first call of B/CALR-TOS",
         "its earlier days"},
        // The call dated 3/22/87 has no date: the last is the 21st's.
        {{"--until", "1987-03-22"}, "the period reaches past 03-21-87, the last call of B/CALR-TOS", "its later days"},
        {{"--since", "1987-03-25"}, "the period reaches past 03-21-87, the last call of B/CALR-TOS", "its later days"},
        {{"--since", "1987-03-01", "--until", "1987-04-30"},
         "the period reaches before 03-14-87, the first call of B/CALR-TOS, and past 03-21-87, its last",
         "its other days"},
        {{"--since", "1987-03-14", "--until", "1987-03-21"}, "", ""},
        {{"--since", "1987-03-15"}, "", ""},
        {{}, "", ""},
    };
    auto run = [](const std::vector<std::string>& period, std::vector<std::string> view) {
        view.insert(view.begin(), period.begin(), period.end());
        return runCallstats(view);
    };
    for (const bool withHistory : {false, true}) {
        if (withHistory) {
            ASSERT_EQ(runCallstats({"add"}).status, 0);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(spelled(c.period) + (withHistory ? "with a history" : ""));
            for (const std::vector<std::string>& view : {std::vector<std::string>{"--format", "csv", "days"},
                                                         std::vector<std::string>{"nonmembers"}}) {
                ProgramRun shown = run(c.period, view);
                EXPECT_EQ(shown.status, 0);
                std::string want;
                if (!c.note.empty())
                    want = "callstats: " + c.note +
                           (withHistory ? ": " + c.hint + " may be in the history: callstats --db CALLS.DB " +
                                              view.back() + " ..."
                                        : "") +
                           "\n";
                EXPECT_EQ(shown.errors, want);
            }
            if (withHistory) {
                std::vector<std::string> stored = c.period;
                stored.insert(stored.begin(), {"--db", "CALLS.DB"});
                ProgramRun fromHistory = run(stored, {"--format", "csv", "days"});
                EXPECT_EQ(fromHistory.status, 0);
                EXPECT_EQ(fromHistory.errors, "");
                EXPECT_EQ(fromHistory.screen, run(c.period, {"--format", "csv", "days"}).screen);
            }
        }
    }
    // With no call in it, the period lists no day.
    EXPECT_EQ(run({"--since", "1987-03-10", "--until", "1987-03-11"}, {"--format", "csv", "days"}).screen,
              crlf({daysHeader}));
    // Run from elsewhere, the hint names the board's folder and the history
    // as seen from there.
    fs::create_directory(drives.path("elsewhere"));
    ASSERT_EQ(chdir(drives.path("elsewhere").c_str()), 0);
    const std::string root = drives.root().string();
    ProgramRun away = runCallstats({"-C", root, "--until", "1987-03-22", "html", "-o", "page.html"});
    EXPECT_EQ(away.status, 0);
    EXPECT_EQ(away.errors, "callstats: the period reaches past 03-21-87, the last call of B/CALR-TOS: its later days "
                           "may be in the history: callstats -C " + root + " --db " + root + "/CALLS.DB html ...\n");
    ASSERT_EQ(chdir(drives.root().c_str()), 0);
    // A CALR-TOS whose counted calls have no date holds none of the days.
    writeBytes(drives.path("B/CALR-TOS"), callRecord("ANN BELL", "3/22/87 ", "12:10:00", tail(100)));
    fs::remove(drives.path("CALLS.DB"));
    EXPECT_EQ(run({"--since", "1987-03-14"}, {"users"}).errors,
              "callstats: the period reaches outside B/CALR-TOS, which holds no counted call with a date\n");
    // A CALLS.DB that cannot be looked at (a link to itself) is no history
    // to name: the note and the figures are as without one.
    const ProgramRun none = run({"--since", "1987-03-14"}, {"users"});
    fs::create_symlink("CALLS.DB", drives.path("CALLS.DB"));
    const ProgramRun looped = run({"--since", "1987-03-14"}, {"users"});
    EXPECT_EQ(looped.status, 0);
    EXPECT_EQ(looped.errors, none.errors);
    EXPECT_EQ(looped.screen, none.screen);
}

// Today's date, or one `daysBack` days before, as the local calendar has it.
std::string isoToday(int daysBack) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_mday -= daysBack;
    local.tm_hour = 12;
    std::mktime(&local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Two-digit years: 80 to 99 are 19xx, 00 to 79 are 20xx.
TEST(CallstatsRuns, TheCenturyOfATwoDigitYear) {
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), userRecord("OLD TIMER", 10));
    writeBytes(drives.path("B/CALR-TOS"), callRecord("OLD TIMER", "12-31-99", "12:00:00", tail(300)) +
                                              callRecord("OLD TIMER", "01-01-00", "12:00:00", tail(600)) +
                                              callRecord("OLD TIMER", "06-15-79", "12:00:00", tail(60)) +
                                              callRecord("OLD TIMER", "01-01-80", "12:00:00", tail(120)));
    const std::string header = "name,record,security,calls,seconds,hours,first_call,last_call";
    expectOutputs({
        {{"--format", "csv", "users"}, crlf({header, "OLD TIMER,1,10,4,1080,0.3,1980-01-01,2079-06-15"})},
        {{"--until", "1999-12-31", "--format", "csv", "users"},
         crlf({header, "OLD TIMER,1,10,2,420,0.1,1980-01-01,1999-12-31"})},
        {{"--since", "2000-01-01", "--format", "csv", "users"},
         crlf({header, "OLD TIMER,1,10,2,660,0.2,2000-01-01,2079-06-15"})},
        {{"--since", "1999-12-30", "--until", "2000-01-02", "--format", "csv", "days"},
         crlf({daysHeader, "1999-12-31,1,300,0.1,1", "2000-01-01,1,600,0.2,1"})},
    });
    // The first and last days two digits can give are a period's ends.
    ProgramRun widest = runCallstats({"--since", "1980-01-01", "--until", "2079-12-31", "--format", "csv", "users"});
    EXPECT_EQ(widest.status, 0) << widest.errors;
    EXPECT_EQ(widest.screen, crlf({header, "OLD TIMER,1,10,4,1080,0.3,1980-01-01,2079-06-15"}));
    EXPECT_EQ(widest.errors, "callstats: the period reaches past 06-15-79, the last call of B/CALR-TOS\n");
}

// The dates an operator types, from today's: a call on each of the last
// four days, the day before them and today at the ends.
TEST(CallstatsRuns, TheDatesAnOperatorTypes) {
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), userRecord("NEW COMER", 10));
    std::string calls;
    for (int back = 3; back >= 0; --back) {
        const std::string iso = isoToday(back);
        calls += callRecord("NEW COMER", iso.substr(5, 2) + "-" + iso.substr(8, 2) + "-" + iso.substr(2, 2),
                            "12:00:00", tail(60 * (back + 1)));
    }
    writeBytes(drives.path("B/CALR-TOS"), calls);
    expectOutputs({
        {{"--since", "-2days", "--until", "yesterday", "--format", "csv", "days"},
         crlf({daysHeader, isoToday(2) + ",1,180,0.1,1", isoToday(1) + ",1,120,0.0,1"})},
        {{"--since", "today", "--until", "today", "--format", "csv", "days"},
         crlf({daysHeader, isoToday(0) + ",1,60,0.0,1"})},
    });
}

// The bulletin: 80 columns, a centred title and period, a line a caller.
std::string bulletin(const std::string& title, const std::vector<std::string>& rows) {
    auto centred = [](const std::string& text) { return std::string((80 - text.size()) / 2, ' ') + text; };
    std::vector<std::string> lines{centred(title), centred("1987-03-14 thru 1987-03-21"), "",
                                   "    Rank  Name" + std::string(36, ' ') + "      Calls        Hours"};
    lines.insert(lines.end(), rows.begin(), rows.end());
    return crlf(lines);
}

std::string bulletinRow(int rank, const std::string& name, int calls, const std::string& hours) {
    char text[96];
    std::snprintf(text, sizeof text, "%8d  %s %10d %12s", rank, padded(name, 40).c_str(), calls, hours.c_str());
    return text;
}

// Code page 437 as UTF-8, for the letters of these names.
std::string inUtf8(std::string text) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"\x8e", "\xc3\x84"}, {"\x9a", "\xc3\x9c"}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

TEST(CallstatsRuns, TheTopCallersBulletin) {
    TempDrives drives;
    writeWeekBoard(drives);
    const std::string byCalls = bulletin("MERIDOX Top 4 Callers by Calls",
                                         {bulletinRow(1, "ANN BELL", 5, "1.6"), bulletinRow(2, "BOB WEST", 3, "5.9"),
                                          bulletinRow(3, "CAT KIM", 2, "1.2"), bulletinRow(4, ada, 1, "0.0")});
    expectOutputs({
        // Members only, by calls; the names in code page 437, lines ended
        // by CR LF.
        {{"top"}, byCalls},
        {{"top", "--utf8"}, inUtf8(byCalls)},
        {{"top", "1"}, bulletin("MERIDOX Top 1 Caller by Calls", {bulletinRow(1, "ANN BELL", 5, "1.6")})},
        {{"top", "2", "--by", "hours"},
         bulletin("MERIDOX Top 2 Callers by Hours",
                  {bulletinRow(1, "BOB WEST", 3, "5.9"), bulletinRow(2, "ANN BELL", 5, "1.6")})},
        // ZED ZULU is no user; of two callers with as many calls, the name
        // first in order goes first.
        {{"--format", "csv", "top", "--all"},
         crlf({"rank,name,calls,seconds,hours", "1,ANN BELL,5,5589,1.6", "2,BOB WEST,3,21198,5.9", "3,CAT KIM,2,4499,1.2",
               "4,ZED ZULU,2,2100,0.6", "5,\xc3\x84" "DA M\xc3\x9c" "LLER,1,120,0.0"})},
        {{"--format", "csv", "top", "3", "--all", "--by", "hours"},
         crlf({"rank,name,calls,seconds,hours", "1,BOB WEST,3,21198,5.9", "2,ANN BELL,5,5589,1.6",
               "3,CAT KIM,2,4499,1.2"})},
        // CAT KIM's security level is 99.
        {{"top", "--max-security", "50"},
         bulletin("MERIDOX Top 3 Callers by Calls", {bulletinRow(1, "ANN BELL", 5, "1.6"),
                                                     bulletinRow(2, "BOB WEST", 3, "5.9"), bulletinRow(3, ada, 1, "0.0")})},
    });
}

// ---------------------------------------------------------------------------
// What callstats writes.

// -o never names a file of the board, through no link; the file is left as
// it was and nothing is written anywhere.
TEST(CallstatsRuns, TheReportIsNeverAFileOfTheBoard) {
    struct Case {
        const char* what;
        const char* target;  // the board's file
        const char* output;  // what -o names
        enum { itself, symbolic, hard } link;
    };
    const Case cases[] = {
        {"USERS itself", "A/USERS", "A/USERS", Case::itself},
        {"USERS through a symbolic link", "A/USERS", "report.csv", Case::symbolic},
        {"USERS through a hard link", "A/USERS", "report.csv", Case::hard},
        {"USERS through a link in another folder", "A/USERS", "C/users.csv", Case::symbolic},
        {"CALR-TOS through a hard link", "B/CALR-TOS", "calls.txt", Case::hard},
        {"CALLERS through a symbolic link", "A/CALLERS", "log.txt", Case::symbolic},
        {"USER-SUM", "C/USER-SUM", "C/USER-SUM", Case::itself},
        {"USERS.WRK through a symbolic link", "USERS.WRK", "work.csv", Case::symbolic},
        {"LPT1.PRN", "LPT1.PRN", "LPT1.PRN", Case::itself},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        writeWeekBoard(drives);
        if (!fs::exists(drives.path(c.target)))
            writeBytes(drives.path(c.target), "what the board's file holds\r\n");
        const std::string before = readBytes(drives.path(c.target));
        if (c.link == Case::symbolic)
            fs::create_symlink(fs::absolute(drives.path(c.target)), drives.path(c.output));
        else if (c.link == Case::hard)
            fs::create_hard_link(drives.path(c.target), drives.path(c.output));
        ProgramRun run = runCallstats({"-o", c.output, "--format", "csv", "users"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.screen, "");
        EXPECT_NE(run.errors.find("a file of the board"), std::string::npos) << run.errors;
        EXPECT_EQ(readBytes(drives.path(c.target)), before);
    }
}

// Nor does -o make one: a link to nothing would make its file where it
// points, and a new file of a board's name in a board's folder would be the
// board's. Nothing is made.
TEST(CallstatsRuns, ANewReportIsNeverMadeAsAFileOfTheBoard) {
    struct Case {
        const char* what;
        const char* output;   // what -o names
        const char* pointsTo; // a symbolic link's target, or none
        const char* error;
        const char* neverMade;
    };
    const Case cases[] = {
        {"a link to a USER-SUM not yet made", "report.csv", "C/USER-SUM", "report.csv: a symbolic link to nothing",
         "C/USER-SUM"},
        {"a new USER-SUM in lower case", "C/user-sum", nullptr, "C/user-sum: would be C/USER-SUM, a file of the board",
         "C/user-sum"},
        {"a new USERS.WRK in the default drive", "users.wrk", nullptr,
         "users.wrk: would be USERS.WRK, a file of the board", "users.wrk"},
        {"a new LPT1.PRN reached another way", "C/../B/lpt1.prn", nullptr,
         "C/../B/lpt1.prn: would be B/LPT1.PRN, a file of the board", "B/lpt1.prn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        writeWeekBoard(drives);
        if (c.pointsTo != nullptr)
            fs::create_symlink(c.pointsTo, drives.path(c.output));
        ProgramRun run = runCallstats({"-o", c.output, "--format", "csv", "users"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.screen, "");
        EXPECT_EQ(run.errors, std::string("callstats: ") + c.error + "\n");
        EXPECT_FALSE(fs::exists(drives.path(c.neverMade)));
    }
}

TEST(CallstatsRuns, TheReportGoesToANewFileOrReplacesAnother) {
    TempDrives drives;
    writeWeekBoard(drives);
    ProgramRun shown = runCallstats({"--format", "csv", "days"});
    ASSERT_EQ(shown.status, 0);
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "an existing file, longer than the report" : "a new file");
        std::error_code ignored;
        fs::remove(drives.path("C/days.csv"), ignored);
        if (existing)
            writeBytes(drives.path("C/days.csv"), std::string(5000, 'x'));
        ProgramRun run = runCallstats({"-o", "C/days.csv", "--format", "csv", "days"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.screen, "");
        EXPECT_EQ(readBytes(drives.path("C/days.csv")), shown.screen);
    }
    // -o is named from where callstats starts; -C names the board.
    fs::create_directory(drives.path("elsewhere"));
    ASSERT_EQ(chdir(drives.path("elsewhere").c_str()), 0);
    ProgramRun run = runCallstats({"-C", drives.root().string(), "-o", "days.csv", "--format", "csv", "days"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(readBytes(drives.path("elsewhere/days.csv")), shown.screen);
    ASSERT_EQ(chdir(drives.root().c_str()), 0);
}

// A name a spreadsheet would take for a formula gets a quote before it in
// CSV, unless --raw; JSON and numbers are left as they are.
TEST(CallstatsRuns, CsvNamesAreNeverFormulas) {
    TempDrives drives;
    writeBytes(drives.path("A/USERS"), userRecord("=SUM(A1,B1) X", 10) + userRecord("+PLUS Y", 10) +
                                           userRecord("-MINUS Z", -1) + userRecord("@AT W", 10) +
                                           userRecord("SAY \"HI\" Q", 10) + userRecord("ANN BELL", 10));
    writeBytes(drives.path("B/CALR-TOS"), callRecord("ANN BELL", "03-14-87", "12:00:00", tail(600)) +
                                              callRecord("SAY \"HI\" Q", "03-14-87", "12:00:00", tail(600)));
    const std::string header = "name,record,security,calls,seconds,hours,first_call,last_call";
    // In key order, by second words: "HI", BELL, W, X, Y, Z.
    expectOutputs({
        {{"--format", "csv", "users"},
         crlf({header, "\"SAY \"\"HI\"\" Q\",5,10,1,600,0.2,1987-03-14,1987-03-14",
               "ANN BELL,6,10,1,600,0.2,1987-03-14,1987-03-14", "'@AT W,4,10,0,0,0.0,,",
               "\"'=SUM(A1,B1) X\",1,10,0,0,0.0,,", "'+PLUS Y,2,10,0,0,0.0,,", "'-MINUS Z,3,-1,0,0,0.0,,"})},
        {{"--raw", "--format", "csv", "users"},
         crlf({header, "\"SAY \"\"HI\"\" Q\",5,10,1,600,0.2,1987-03-14,1987-03-14",
               "ANN BELL,6,10,1,600,0.2,1987-03-14,1987-03-14", "@AT W,4,10,0,0,0.0,,",
               "\"=SUM(A1,B1) X\",1,10,0,0,0.0,,", "+PLUS Y,2,10,0,0,0.0,,", "-MINUS Z,3,-1,0,0,0.0,,"})},
    });
    ProgramRun json = runCallstats({"--format", "json", "users"});
    EXPECT_NE(json.screen.find("{\"name\":\"=SUM(A1,B1) X\",\"record\":1,"), std::string::npos) << json.screen;
    // With --bom, the same CSV after a UTF-8 byte order mark, in a file as
    // on standard output, whatever the table.
    for (const char* view : {"users", "top", "check"}) {
        SCOPED_TRACE(view);
        const ProgramRun plain = runCallstats({"--format", "csv", view});
        const ProgramRun marked = runCallstats({"--format", "csv", "--bom", view});
        EXPECT_EQ(marked.status, plain.status);
        EXPECT_EQ(marked.screen, "\xEF\xBB\xBF" + plain.screen);
        ASSERT_EQ(runCallstats({"--format", "csv", "--bom", "-o", "C/table.csv", view}).status, plain.status);
        EXPECT_EQ(readBytes(drives.path("C/table.csv")), marked.screen);
    }
    EXPECT_NE(json.screen.find("{\"name\":\"-MINUS Z\",\"record\":3,\"security\":-1,"), std::string::npos);
}

// A caller's name that holds ESC and BEL: in every table and format, and in
// the bulletin, no control byte of it reaches the output. The tables and the
// UTF-8 bulletin show the glyphs of code page 437 (ESC a left arrow, BEL a
// bullet).
TEST(CallstatsRuns, ControlBytesOfNamesNeverReachTheOutput) {
    TempDrives drives;
    const std::string member = "ZAP\x1b[2J BELL\x07";
    const std::string stranger = "ESC\x1b]0;X\x07 GUEST";
    // 33 bytes with one blank: check shows it as it is seen.
    const std::string oneBlank = "X\x1b[31mRED\x07-NAME-OF-ONE-BLANK-AB Y";
    ASSERT_EQ(oneBlank.size(), 33u);
    writeBytes(drives.path("A/USERS"), userRecord(member, 10) + userRecord("ANN BELL", 10));
    writeBytes(drives.path("B/CALR-TOS"), callRecord(member, "03-14-87", "12:00:00", tail(900)) +
                                              callRecord(stranger, "03-14-87", "13:00:00", tail(900)) +
                                              callRecord(oneBlank, "03-14-87", "14:00:00", tail(900)) +
                                              callRecord("ANN BELL", "03-14-87", "15:00:00", tail(900)));
    const std::string leftArrow = "\xe2\x86\x90", bullet = "\xe2\x80\xa2";
    const std::string memberShown = "ZAP" + leftArrow + "[2J BELL" + bullet;
    const std::string strangerShown = "ESC" + leftArrow + "]0;X" + bullet + " GUEST";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> shows;
    };
    std::vector<Case> cases;
    for (const char* format : {"text", "csv", "json"}) {
        cases.push_back({{"--format", format, "users"}, {memberShown}});
        cases.push_back({{"--format", format, "nonmembers"}, {strangerShown}});
        cases.push_back({{"--format", format, "check"}, {"X" + leftArrow + "[31mRED" + bullet + "-NAME"}});
    }
    for (const char* format : {"csv", "json"})
        cases.push_back({{"--format", format, "top", "--all"}, {memberShown, strangerShown}});
    cases.push_back({{"top", "--all", "--utf8"}, {memberShown, strangerShown}});
    // The bulletin in code page 437 has no glyph for a control byte: "?".
    cases.push_back({{"top", "--all"}, {"ZAP?[2J BELL?", "ESC?]0;X? GUEST"}});
    for (const Case& c : cases) {
        const std::string what = spelled(c.arguments);
        ProgramRun run = runCallstats(c.arguments);
        EXPECT_LE(run.status, 1) << what << run.errors;
        for (char byte : run.screen) {
            const auto b = static_cast<unsigned char>(byte);
            EXPECT_FALSE((b < 32 && b != '\r' && b != '\n') || b == 127)
                << what << ": byte " << static_cast<int>(b) << " in\n" << run.screen;
        }
        for (const std::string& shown : c.shows)
            EXPECT_NE(run.screen.find(shown), std::string::npos) << what << ": no " << shown << " in\n" << run.screen;
    }
}

// Whether `text` is UTF-8 whose only control characters are its line ends
// (C1's, U+0080 to U+009F, included).
bool isShownText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if ((b < 32 && b != '\n') || b == 127)
                return false;
            ++i;
            continue;
        }
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size() || (b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0))
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// show: a file as the screen shows it, so that a log of the programs'
// screens can be mailed or read anywhere. A code page 437 file (the
// screens) shows every byte outside printable ASCII as its glyph; a UTF-8
// file (callstats's own) keeps its characters and shows every byte that
// is no character, or a control, so. What comes out is UTF-8 with no byte
// below 32 but its line ends, whatever went in.
TEST(CallstatsRuns, ShowGivesAFileAsTheScreenShowsIt) {
    TempDrives drives;
    const std::string leftArrow = "\xe2\x86\x90", femaleSign = "\xe2\x99\x80", note = "\xe2\x99\xaa";
    struct Case {
        std::string what, file;
        std::vector<std::string> options;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"accented letters of a name", ada + " on at\n", {}, "\xc3\x84" "DA M\xc3\x9c" "LLER on at\n"},
        {"an escape sequence and a form feed", "\x0c" "A\x1b[2J\n", {}, femaleSign + "A" + leftArrow + "[2J\n"},
        {"CR LF ends a line, a CR alone is shown", "A\rB\r\nC\n", {}, "A" + note + "B\nC\n"},
        {"the blank glyph of byte 0, a last line without its end", std::string("A\0B", 3), {}, "A B\n"},
        {"the last lines", "1\n2\n3\n4\n", {"--tail", "2"}, "3\n4\n"},
        {"fewer lines than asked", "1\n2", {"--tail", "9"}, "1\n2\n"},
        {"no lines asked", "1\n2\n", {"--tail", "0"}, ""},
        {"UTF-8 characters kept", "\xc3\x89" "LO\xc3\x8f" "SE \xe2\x94\x80\n", {"--utf8"}, "\xc3\x89" "LO\xc3\x8f" "SE \xe2\x94\x80\n"},
        {"UTF-8 with a byte of code page 437", "\x82t\xc3\xa9\n", {"--utf8"}, "\xc3\xa9t\xc3\xa9\n"},
        // U+009B is a CSI to some terminals: its two bytes are shown as glyphs.
        {"UTF-8 C1 control, escape", "\xc2\x9b" "2J\x1b\n", {"--utf8"}, "\xe2\x94\xac\xc2\xa2" "2J" + leftArrow + "\n"},
        {"UTF-8 overlong, surrogate, cut short", "\xc0\xaf\xed\xa0\x80\xe2\x82", {"--utf8"},
         "\xe2\x94\x94\xc2\xbb\xcf\x86\xc3\xa1\xc3\x87\xce\x93\xc3\xa9\n"},
    };
    for (const Case& c : cases) {
        writeBytes(drives.path("screen.log"), c.file);
        std::vector<std::string> arguments{"show"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("screen.log");
        ProgramRun run = runCallstats(arguments);
        EXPECT_EQ(run.status, 0) << c.what << run.errors;
        EXPECT_TRUE(sameText(run.screen, c.shown)) << c.what;
        EXPECT_EQ(run.errors, "") << c.what;
    }

    // Every byte, in either reading: nothing but UTF-8 and line ends.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    writeBytes(drives.path("screen.log"), everyByte + everyByte);
    for (const bool utf8 : {false, true}) {
        ProgramRun run = runCallstats(utf8 ? std::vector<std::string>{"show", "--utf8", "screen.log"}
                                           : std::vector<std::string>{"show", "screen.log"});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(isShownText(run.screen)) << "utf8 " << utf8;
    }

    // A file that is not there is named, and nothing is shown; -C does not
    // move where the file is found.
    fs::create_directory(drives.path("board"));
    writeBytes(drives.path("here.log"), "here\n");
    ProgramRun moved = runCallstats({"-C", "board", "show", "here.log"});
    EXPECT_EQ(moved.status, 0) << moved.errors;
    EXPECT_EQ(moved.screen, "here\n");
    ProgramRun missing = runCallstats({"show", "nowhere.log"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.screen, "");
    EXPECT_EQ(missing.errors, "callstats: nowhere.log: No such file or directory\n");
}

// Started outside the board's folder, callstats finds no drive folder: it
// says which, and how to name the board's folder or the drives.
TEST(CallstatsRuns, AFolderWithoutTheDrivesSaysHowToNameThem) {
    const std::string how = "; run callstats in the board's folder, or name it with -C DIR, or the drives with "
                            "--callers-drive, --users-drive, --calls-drive\n";
    const std::string noA = "callstats: ./A: No such file or directory: no drive folder A here" + how;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string errors;
    } cases[] = {
        {{"check"}, 2, noA},
        {{"users"}, 1, noA},
        {{"--format", "csv", "days"}, 1, noA},
        {{"html", "-o", "page.html"}, 1, noA},
        {{"add"}, 1, "callstats: ./B: No such file or directory: no drive folder B here" + how},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(spelled(c.arguments));
        TempDrives drives;
        for (const char* drive : {"A", "B", "C"})
            fs::remove_all(drives.path(drive));
        ProgramRun run = runCallstats(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.screen, "");
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_FALSE(fs::exists(drives.path("CALLS.DB")));
    }
    TempDrives drives;
    writeWeekBoard(drives);
    // A drive named that the board's folder does not hold.
    ProgramRun other = runCallstats({"--calls-drive", "Q", "days"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.errors, "callstats: ./Q: No such file or directory: no drive folder Q here" + how);
    // A folder named with -C that is not the board's.
    fs::create_directory(drives.path("elsewhere"));
    ProgramRun elsewhere = runCallstats({"-C", "elsewhere", "users"});
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_EQ(elsewhere.errors, "callstats: ./A: No such file or directory: no drive folder A in elsewhere" + how);
    // A file where the drive folder should be.
    fs::remove_all(drives.path("B"));
    writeBytes(drives.path("B"), "not a folder");
    ProgramRun file = runCallstats({"users"});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.errors, "callstats: ./B: Not a directory: no drive folder B here" + how);
}

// The page is refused on a terminal, before anything is read (here, not
// even a board's folder); a table goes there as text.
TEST(CallstatsRuns, ThePageIsNeverPouredOntoATerminal) {
    TempDrives drives;
    fs::remove_all(drives.path("A"));
    testing_support::PtyProgram page("callstats", "html");
    const int status = page.waitForEnd();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 64);
    EXPECT_NE(page.screen().find("callstats: html writes a page, not text for a terminal: use -o FILE (or a pipe)"),
              std::string::npos)
        << page.screen();
    EXPECT_EQ(page.screen().find("<"), std::string::npos) << page.screen();
    EXPECT_EQ(page.screen().find("drive folder"), std::string::npos) << page.screen();

    fs::create_directory(drives.path("A"));
    writeWeekBoard(drives);
    testing_support::PtyProgram table("callstats", "days");
    const int shown = table.waitForEnd();
    ASSERT_TRUE(WIFEXITED(shown));
    EXPECT_EQ(WEXITSTATUS(shown), 0);
    EXPECT_NE(table.screen().find("1987-03-21"), std::string::npos) << table.screen();

    // The byte order mark is for a spreadsheet program opening a file: a
    // terminal, in either locale, would show it, or act on its bytes.
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        testing_support::PtyProgram csv(
            "callstats", {.argument = "--format", .more = {"csv", "--bom", "days"}, .environment = {{"LC_ALL", locale}}});
        const int ended = csv.waitForEnd();
        ASSERT_TRUE(WIFEXITED(ended));
        EXPECT_EQ(WEXITSTATUS(ended), 0);
        EXPECT_TRUE(csv.screen().starts_with("date,calls,seconds,hours,callers\r")) << csv.screen();
    }
    ProgramRun marked = runCallstats({"--format", "csv", "--bom", "days"});
    EXPECT_TRUE(marked.screen.starts_with("\xEF\xBB\xBF" "date,")) << marked.screen;
}

// Given too little memory for the pass (an address-space limit just below
// what a table needs), callstats stops as the summary would, with error
// 7, and says it is memory, not a file of the board; the old report stays.
TEST(CallstatsRuns, TooLittleMemoryForThePassIsSaidSo) {
#ifdef SUITE_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any limit here leaves";
#endif
    if (!testing_support::haveCommand("prlimit"))
        GTEST_SKIP() << "prlimit is needed to limit a run's memory";
    TempDrives drives;
    writeWeekBoard(drives);
    writeBytes(drives.path("C/report.csv"), "yesterday's\r\n");
    auto limited = [&](long kilobytes) {
        RunOptions options;
        options.wrapper = {"prlimit", "--as=" + std::to_string(kilobytes * 1024)};
        options.arguments = {"--format", "csv", "users", "-o", "C/report.csv"};
        return runProgram("callstats", "", options);
    };
    // The least memory a table is made in, found by halves between a limit
    // the program does not even start in and one it does not notice.
    long enough = 256 * 1024, tooLittle = 1024;
    ASSERT_EQ(limited(enough).status, 0);
    writeBytes(drives.path("C/report.csv"), "yesterday's\r\n");
    while (enough - tooLittle > 16) {
        const long middle = (enough + tooLittle) / 2;
        (limited(middle).status == 0 ? enough : tooLittle) = middle;
        writeBytes(drives.path("C/report.csv"), "yesterday's\r\n");
    }
    ProgramRun short_ = limited(tooLittle);
    EXPECT_EQ(short_.status, 1) << short_.errors;
    EXPECT_EQ(short_.errors, "callstats: out of memory while counting the calls, where usersum would stop with error 7 "
                             "(Out of memory) at line 570; no figures are given\n");
    EXPECT_EQ(readBytes(drives.path("C/report.csv")), "yesterday's\r\n");
}

TEST(CallstatsRuns, UsageErrorsHelpAndVersion) {
    TempDrives drives;
    writeWeekBoard(drives);
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"frobnicate"},
        {"users", "days"},
        {"--min-security", "10", "users"},
        {"--edition", "plain", "--min-security", "10", "users"},
        {"--edition", "full", "users"},
        {"--since", "1987-02-30", "days"},
        {"--until", "03-14-87", "days"},
        {"--since", "-xdays", "days"},
        {"--since", "19x7-03-14", "days"},
        {"--since", "", "days"},
        // No call record's date lies outside the century rule's span.
        {"--since", "1979-12-31", "days"},
        {"--until", "2080-01-01", "html"},
        {"--until", "9999-12-31", "days"},
        {"--since", "-999999days", "days"},
        // A period that ends before it begins.
        {"--since", "1987-03-21", "--until", "1987-03-14", "days"},
        {"--since", "today", "--until", "yesterday", "users"},
        {"--users-drive", "1", "users"},
        {"--calls-drive", "AB", "users"},
        {"--callers-drive", "", "check"},
        {"--db", "", "users"},
        {"--db", "", "add"},
        {"add", "--callers", ""},
        {"--format", "xml", "users"},
        {"top", "0"},
        {"top", "--by", "minutes"},
        {"-o", "report.txt", "frobnicate"},
        // A byte order mark is for CSV's readers alone.
        {"--bom", "users"},
        {"--bom", "--format", "json", "days"},
        {"--bom", "--format", "csv", "html"},
        {"--bom", "--format", "csv", "add"},
        {"--bom", "--format", "csv", "show", "A/CALLERS"},
        {"show", "A/CALLERS", "--tail", "-1"},
    };
    for (const auto& arguments : usage) {
        std::string what;
        for (const std::string& a : arguments)
            what += "[" + a + "] ";
        ProgramRun run = runCallstats(arguments);
        EXPECT_EQ(run.status, 64) << what;
        EXPECT_EQ(run.screen, "") << what;
        EXPECT_TRUE(run.errors.starts_with("callstats: ")) << what << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << what << run.errors;
    }
    // A range is given as the numbers a user can type.
    EXPECT_NE(runCallstats({"show", "A/CALLERS", "--tail", "-1"}).errors.find("0 to 2147483647"), std::string::npos);
    EXPECT_FALSE(fs::exists(drives.path("report.txt"))) << "a usage error made its -o file";

    ProgramRun help = runCallstats({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.screen.find("callstats"), std::string::npos);
    for (const char* command : {"check", "users", "nonmembers", "days", "hours", "weekdays", "lengths", "top", "show"})
        EXPECT_NE(help.screen.find(command), std::string::npos) << command;
    EXPECT_EQ(help.errors, "");
    ProgramRun version = runCallstats({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.screen, "callstats (MERIDOX call summary suite) " SUITE_VERSION "\n");
    // A drive letter in lower case is the same drive.
    ProgramRun lower = runCallstats({"--users-drive", "a", "--calls-drive", "b", "--format", "csv", "days"});
    EXPECT_EQ(lower.status, 0) << lower.errors;
    EXPECT_EQ(lower.screen, runCallstats({"--format", "csv", "days"}).screen);
}

}  // namespace
