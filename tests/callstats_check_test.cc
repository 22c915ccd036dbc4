// callstats check on boards with one defect each: every finding's file,
// record (from 1), offset (from 0), field and severity, in JSON and in
// text, and the exit status: 0 when nothing would stop or change a run,
// 1 when something would, 2 when a file cannot be read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/history_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::callRecord;
using testing_support::padded;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::runCallstats;
using testing_support::runProgram;
using testing_support::sameText;
using testing_support::TempDrives;
using testing_support::userRecord;
using testing_support::writeBytes;

// A line of the callers log: the text, then the tail the next logon carries.
std::string logLine(std::string_view text) { return padded(text, 55) + " 0  12 30"; }

// Every call is at 12:00:00. The tail holds hours, minutes and seconds: the default is 750
// seconds, " 9  10  0" is 9 * 3600 + 10 * 60 = 33,000, and " 9   6  7" is 32,767.
std::string call(std::string_view name, std::string_view date = "03-01-87", std::string_view tail = " 0  12 30") {
    return callRecord(name, date, "12:00:00", tail);
}

// A clean board: six log lines, four users, six calls of 12 min 30 s, one
// of them by a caller who is not a user. CALR-TOS is newer than the log.
struct Board {
    // Log records are 64 bytes, so record n starts at offset (n - 1) * 64; the expected offsets in
    // the cases rest on this, as they do on 128 for users and 64 for calls.
    std::vector<std::string> callers{logLine("MERIDOX callers log"), logLine("JOHN DOE on at 03-01-87  10:00:00"),
                                     logLine("JOHN DOE off at 10:12:30"),  logLine("ANN LEE on at 03-02-87  11:00:00"),
                                     logLine("ANN LEE off at 11:12:30"),   logLine("MERIDOX callers log ends")};
    std::vector<std::string> users{userRecord("JOHN DOE", 10), userRecord("ANN LEE", 20), userRecord("BOB RAY", 30),
                                   userRecord("CAT KIM", 40)};
    // ZED ZULU is the caller without a user record, so one call of six already matches nobody; the
    // cases that count unmatched callers add to that one.
    std::vector<std::string> calls{call("JOHN DOE", "03-01-87"), call("ANN LEE", "03-02-87"),
                                   call("BOB RAY", "03-03-87"),  call("CAT KIM", "03-04-87"),
                                   call("ZED ZULU", "03-05-87"), call("JOHN DOE", "03-06-87")};
    // Bytes after the last record of each file.
    std::string callersEnd, usersEnd, callsEnd;
    // Turned into file times by lay(); the order of the writes does not matter.
    bool callsOlderThanLog = false;
    // Leaves CALLERS out altogether, which is not the same as an empty log.
    bool noLog = false;
};

// The end is added as it stands, without padding, so it can be a piece of a record or a whole one.
std::string joined(const std::vector<std::string>& records, const std::string& end) {
    std::string all;
    for (const std::string& r : records)
        all += r;
    return all + end;
}

// Writes the log and the users to A and the calls to B, then sets the times of the log and the
// calls by hand, since files written one right after the other would have nearly equal ones.
void lay(const TempDrives& drives, const Board& board) {
    if (!board.noLog)
        writeBytes(drives.path("A/CALLERS"), joined(board.callers, board.callersEnd));
    writeBytes(drives.path("A/USERS"), joined(board.users, board.usersEnd));
    writeBytes(drives.path("B/CALR-TOS"), joined(board.calls, board.callsEnd));
    // Both times are taken from this one instant, so the calls are exactly 5 minutes newer than
    // the log, or 1 hour 50 minutes older.
    const auto now = fs::file_time_type::clock::now();
    // Setting the time of a file that is not there would throw, so the log is skipped here as
    // well.
    if (!board.noLog)
        fs::last_write_time(drives.path("A/CALLERS"), now - std::chrono::minutes(10));
    fs::last_write_time(drives.path("B/CALR-TOS"),
                        board.callsOlderThanLog ? now - std::chrono::hours(2) : now - std::chrono::minutes(5));
}

// A finding: where, what kind, and a piece of its problem or effect; the
// record before it where usersum's pass, or its loading of the users,
// ends (0 when the run reaches it).
struct Finding {
    std::string file;
    int record;          // 0: the file as a whole (null in JSON)
    long long offset;    // -1: none (null in JSON)
    std::string field;
    std::string severity;
    std::string says;
    int hiddenBy = 0;    // null in JSON
};

using Key = std::tuple<std::string, int, long long, std::string, std::string, int>;
Key keyOf(const Finding& f) { return {f.file, f.record, f.offset, f.field, f.severity, f.hiddenBy}; }

// 1234567 as "1,234,567".
std::string grouped(long long n) {
    std::string digits = std::to_string(n), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: in 1234567 that is at i = 1 (six left) and i = 4 (three left). Meant for counts
        // and offsets of zero or more.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// A finding as read back from JSON. Its `says` stays empty; the full problem and effect are kept
// beside it for the search.
struct Parsed {
    Finding finding;
    std::string problem;
    std::string effect;
};

std::vector<Parsed> jsonFindings(const std::string& text) {
    std::vector<Parsed> found;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        EXPECT_NE(end, std::string::npos) << "a JSON line without its line end";
        if (end == std::string::npos)
            end = text.size();
        nlohmann::json object = nlohmann::json::parse(text.substr(at, end - at), nullptr, false);
        at = end + 1;
        if (object.is_discarded() || !object.is_object()) {
            ADD_FAILURE() << "not a JSON object: " << text.substr(at, end - at);
            continue;
        }
        for (const char* key : {"file", "record", "offset", "field", "problem", "effect", "severity"})
            EXPECT_TRUE(object.contains(key)) << key << " in " << object.dump();
        Parsed p;
        p.finding.file = object.value("file", "");
        p.finding.record = object["record"].is_null() ? 0 : object["record"].get<int>();
        p.finding.offset = object["offset"].is_null() ? -1 : object["offset"].get<long long>();
        p.finding.field = object.value("field", "");
        p.finding.severity = object.value("severity", "");
        EXPECT_TRUE(object.contains("hidden_by")) << object.dump();
        p.finding.hiddenBy = object.value("hidden_by", nlohmann::json()).is_null() ? 0 : object["hidden_by"].get<int>();
        p.problem = object.value("problem", "");
        p.effect = object.value("effect", "");
        found.push_back(std::move(p));
    }
    return found;
}

void expectFindings(const std::vector<Finding>& want, const std::string& json, const std::string& text, int status) {
    std::vector<Parsed> got = jsonFindings(json);
    std::vector<Key> gotKeys, wantKeys;
    for (const Parsed& p : got)
        gotKeys.push_back(keyOf(p.finding));
    for (const Finding& f : want)
        wantKeys.push_back(keyOf(f));
    std::sort(gotKeys.begin(), gotKeys.end());
    std::sort(wantKeys.begin(), wantKeys.end());
    EXPECT_EQ(gotKeys, wantKeys) << json;
    int stops = 0, skews = 0, behindPass = 0, behindLoad = 0;
    for (const Finding& f : want) {
        stops += f.severity == "stop";
        skews += f.severity == "skew";
        if (f.hiddenBy > 0)
            ++(f.file.ends_with("USERS") ? behindLoad : behindPass);
        auto match = std::find_if(got.begin(), got.end(), [&](const Parsed& p) {
            return keyOf(p.finding) == keyOf(f) &&
                   (p.problem + " / " + p.effect).find(f.says) != std::string::npos;
        });
        EXPECT_NE(match, got.end()) << "no finding at " << f.file << " record " << f.record << " that says \""
                                    << f.says << "\":\n" << json;
        // The same finding in the text, under its severity.
        std::string where = f.severity + ": " + f.file;
        if (f.record > 0)
            where += " record " + grouped(f.record) + " (offset " + grouped(f.offset) + ")";
        const std::size_t at = text.find(where + ", " + f.field);
        EXPECT_NE(at, std::string::npos) << where << " in\n" << text;
        // Hidden, it says behind what, before what to do.
        if (at != std::string::npos && f.hiddenBy > 0) {
            const std::string hidden = std::string("\n  hidden: usersum's ") +
                                       (f.file.ends_with("USERS") ? "loading of the users" : "pass") +
                                       " ends at record " + grouped(f.hiddenBy) + " before it\n";
            EXPECT_LT(text.find(hidden, at), text.find("  what to do: ", at)) << hidden << " in\n" << text;
        }
    }
    std::string hidden;
    if (behindPass > 0 && behindLoad > 0)
        hidden = ", " + grouped(behindPass + behindLoad) + " of them hidden behind the end of usersum's pass (" +
                 grouped(behindPass) + ") or of its loading of the users (" + grouped(behindLoad) + ")";
    else if (behindPass + behindLoad > 0)
        hidden = ", " + grouped(behindPass + behindLoad) + " of them hidden behind the end of usersum's " +
                 (behindPass > 0 ? "pass" : "loading of the users");
    const std::string last = want.empty() ? "Nothing found that would stop a run or change its figures.\n"
                                          : grouped(static_cast<long long>(want.size())) + " found: " +
                                                grouped(stops) + " would stop a run, " + grouped(skews) +
                                                " would change its figures" + hidden + ".\n";
    EXPECT_TRUE(text.ends_with(last)) << text;
    EXPECT_EQ(status, stops + skews > 0 ? 1 : 0);
}

// The callers log of 32,767 lines and a few bytes more.
std::vector<std::string> fullLog() {
    // 32,767 lines of 64 bytes are 2,097,088 bytes, which is the offset of whatever a case adds
    // after them.
    std::vector<std::string> lines(32767, logLine("read mail"));
    lines[0] = logLine("MERIDOX callers log");
    return lines;
}

// One defect: `change` is applied to a fresh clean board, and `findings` is everything check must
// then report, side effects of the change included.
struct Case {
    const char* what;
    std::function<void(Board&)> change;
    std::vector<Finding> findings;
};

// These must stay above the table: objects of one source file are initialized in order, and the
// cases copy these strings.
const std::string callers = "A/CALLERS", users = "A/USERS", tos = "B/CALR-TOS";

const Case cases[] = {
    {"a clean board", [](Board&) {}, {}},
    {"a name below \"A\" halfway, past which nothing counts",
     [](Board& b) {
         b.calls.insert(b.calls.begin() + 2, call("2FAST4U RACER"));
         b.callsEnd = std::string(64, '\0');
     },
     // 2FAST4U, BOB, CAT, ZED and JOHN: 5 calls of 750 seconds.
     {{tos, 3, 128, "CallerName", "skew", "records 3-8, 5 calls and 1.0 hours, are not counted"}}},
    {"a call of 33,000 seconds", [](Board& b) { b.calls[1] = call("ANN LEE", "03-02-87", " 9  10  0"); },
     {{tos, 2, 64 + 53, "CarriedTail", "stop", "error 6 at line 550"}}},
    {"a call of 32,767 seconds counts", [](Board& b) { b.calls[1] = call("ANN LEE", "03-02-87", " 9   6  7"); }, {}},
    {"a duration of zeros", [](Board& b) { b.calls[4] = call("ZED ZULU", "03-05-87", " 0   0  0"); },
     {{tos, 5, 4 * 64 + 53, "CarriedTail", "skew", "reads as 0 though it is not blank"}}},
    {"a duration of letters", [](Board& b) { b.calls[4] = call("ZED ZULU", "03-05-87", "AB CDE FG"); },
     {{tos, 5, 4 * 64 + 53, "CarriedTail", "skew", "reads as 0 though it is not blank"}}},
    {"a name of 33 bytes with one blank",
     [](Board& b) { b.calls[3] = call("BARTHOLOMEW-ALEXANDER MONTGOMERYX"); },
     {{tos, 4, 3 * 64, "CallerName", "skew", "fewer than two blanks"}}},
    {"dates that are not MM-DD-YY",
     [](Board& b) {
         b.calls[1] = call("ANN LEE", "3/1/87  ");
         b.calls[5] = call("JOHN DOE", "02-30-87");
     },
     {{tos, 2, 64 + 33, "CallDate", "skew", "not MM-DD-YY"}, {tos, 6, 5 * 64 + 33, "CallDate", "skew", "not MM-DD-YY"}}},
    {"a logon name of 34 bytes; one of 33 is fine",
     [](Board& b) {
         b.callers[2] = logLine(std::string(34, 'L') + " on at 03-01-87  10:20:00");
         b.callers[4] = logLine(std::string(33, 'K') + " on at 03-01-87  10:30:00");
     },
     {{callers, 3, 128, "name", "stop", "a logon name of 34 characters"}}},
    {"a log of 32,768 lines",
     [](Board& b) {
         b.callers = fullLog();
         b.callers.push_back(logLine("one line too many"));
     },
     {{callers, 0, -1, "length", "stop", "32,768 records"}}},
    {"a log of 32,767 lines and half a line: the half counts",
     [](Board& b) {
         b.callers = fullLog();
         b.callersEnd = std::string(32, ' ');
     },
     {{callers, 0, -1, "length", "stop", "32,768 records"},
      {callers, 32768, 32767LL * 64, "record", "info", "32 of 64 bytes / the programs read the rest"}}},
    {"a log of 32,767 lines and less than half a line",
     [](Board& b) {
         b.callers = fullLog();
         b.callersEnd = std::string(31, ' ');
     },
     {{callers, 32768, 32767LL * 64, "record", "info", "31 of 64 bytes / the programs do not count"}}},
    {"a CALR-TOS of 32,768 records",
     [](Board& b) { b.calls.resize(32768, call("JOHN DOE")); },
     // Its records past the board's six are all record 1's call again (of the
     // 32,767 that are read).
     {{tos, 0, -1, "length", "stop", "error 6 at line 510"},
      {tos, 7, 384, "record", "skew", "as records 1, 8, 9, 10, 11 and 32,756 more"}}},
    {"1,000 users",
     [](Board& b) {
         for (int u = 4; u < 1000; ++u)
             b.users.push_back(userRecord("USER " + std::to_string(u), 10));
     },
     {{users, 0, -1, "length", "stop", "USERS file too big"}}},
    {"two users of one sort key",
     [](Board& b) { b.users.push_back(userRecord("JOHN DOE JR", 50)); },
     {{users, 1, 0, "UserName", "skew", "the same first two words as record 5"},
      {users, 5, 512, "UserName", "skew", "the same first two words as record 1"}}},
    {"records of zero bytes and of 0xFF in USERS and the log",
     [](Board& b) {
         b.users.push_back(std::string(128, '\0'));
         b.users.push_back(std::string(128, '\xff'));
         b.users.push_back(std::string(128, '\xff'));
         b.users.push_back(userRecord("DAN FOX", 10));
         b.callers.push_back(std::string(64, '\0'));
         b.callers.push_back(logLine("the last line"));
     },
     {{users, 5, 512, "record", "info", "a record of nothing but zero bytes"},
      {users, 6, 640, "record", "info", "records 6-7 of nothing but bytes 0xFF"},
      {callers, 7, 384, "record", "info", "a record of nothing but zero bytes"}}},
    {"a call record of 0xFF", [](Board& b) { b.calls[4] = std::string(64, '\xff'); },
     {{tos, 5, 256, "record", "info", "bytes 0xFF"},
      {tos, 5, 256 + 33, "CallDate", "skew", "not MM-DD-YY"},
      {tos, 5, 256 + 53, "CarriedTail", "skew", "reads as 0"}}},
    {"the zero record after an odd number of calls is the file's own",
     [](Board& b) {
         b.calls.pop_back();
         b.callsEnd = std::string(64, '\0');
     },
     {}},
    {"a last user and a last log line cut short",
     [](Board& b) {
         b.usersEnd = userRecord("DAN FOX", 10).substr(0, 100);
         b.callersEnd = logLine("cut").substr(0, 40);
     },
     {{users, 5, 512, "record", "info", "100 of 128 bytes"}, {callers, 7, 384, "record", "info", "40 of 64 bytes"}}},
    {"a last call record cut short, its tail lost",
     [](Board& b) {
         b.calls.back().resize(48);
     },
     {{tos, 6, 320, "record", "info", "48 of 64 bytes"}, {tos, 6, 320 + 53, "CarriedTail", "skew", "reads as 0"}}},
    {"a CALR-TOS older than the log", [](Board& b) { b.callsOlderThanLog = true; },
     {{tos, 0, -1, "file", "skew", "older than A/CALLERS"}}},
    {"four calls of six by callers who are not users",
     [](Board& b) {
         b.calls[1] = call("AL ROY");
         b.calls[2] = call("BO DIX");
         b.calls[3] = call("CY FOX");
     },
     {{tos, 0, -1, "CallerName", "skew", "4 of 6 calls match no user"}}},
    {"the one call, by a caller who is not a user", [](Board& b) { b.calls = {call("ZED ZULU")}; },
     {{tos, 0, -1, "CallerName", "skew", "1 of 1 call matches no user"}}},
    {"1,000 distinct callers who are not users, past the non-member summary's 999",
     [](Board& b) {
         for (int n = 0; n < 1000; ++n)
             b.calls.push_back(call("GUEST" + std::to_string(n) + " VISITOR"));
     },
     // ZED ZULU of the clean board is the 1,001st.
     {{tos, 0, -1, "CallerName", "skew", "1,001 distinct callers who are not users"},
      {tos, 0, -1, "CallerName", "skew", "calls match no user"}}},
    {"no log in the folder: a scan would stop",
     [](Board& b) { b.callers.clear(); b.noLog = true; },
     {{callers, 0, -1, "file", "stop", "callscan stops with error 53"}}},
    {"three calls of six by callers who are not users",
     [](Board& b) {
         b.calls[1] = call("AL ROY");
         b.calls[2] = call("BO DIX");
     },
     {}},
    {"a user's name led by a blank, which ends usersum's list",
     [](Board& b) { b.users[1] = userRecord(" ANN LEE", 20); },
     // ANN, BOB and CAT are not loaded: their calls and ZED's are four of six.
     {{users, 2, 128, "UserName", "skew", "records 3-4 (2 users) are not loaded"},
      {tos, 0, -1, "CallerName", "skew", "4 of 6 calls match no user"}}},
    {"two users' names led by a blank, and names of no key after them",
     [](Board& b) {
         b.users = {userRecord("JOHN DOE", 10), userRecord(" ANN LEE", 20), userRecord("BOB RAY", 30),
                    userRecord("NEWUSER PAT", 5), userRecord(" CAT KIM", 40), userRecord("ZED", 5)};
     },
     // After the first, BOB RAY, " CAT KIM" and ZED (a word and its
     // field's blanks) are users the loading keys; after the second, ZED.
     {{users, 2, 128, "UserName", "skew", "records 3-6 (3 users) are not loaded"},
      {users, 5, 512, "UserName", "skew", "record 6 (1 user) is not loaded", 2},
      {tos, 0, -1, "CallerName", "skew", "4 of 6 calls match no user"}}},
    {"behind a name below \"A\", every record is read and what it holds is found, hidden",
     [](Board& b) {
         b.calls.insert(b.calls.begin() + 2, call("2FAST4U RACER"));
         b.calls[3] = call("BOB RAY", "03-03-87", " 9  10  0");
         b.calls[4] = call("CAT KIM", "3/4/87  ");
         b.calls[5] = call("BARTHOLOMEW-ALEXANDER MONTGOMERYX");
     },
     // The pass ends at 3; once mended, 3, 5 (of the date that is none)
     // and 7 count, and the call of 33,000 seconds at 4 stops the run.
     {{tos, 3, 128, "CallerName", "skew", "records 3-7, 3 calls and 0.6 hours, are not counted"},
      {tos, 4, 3 * 64 + 53, "CarriedTail", "stop", "error 6 at line 550", 3},
      {tos, 5, 4 * 64 + 33, "CallDate", "skew", "not MM-DD-YY", 3},
      {tos, 6, 5 * 64, "CallerName", "skew", "fewer than two blanks", 3}}},
    {"a name below \"A\" whose own duration stops a run once the name is mended",
     [](Board& b) { b.calls[2] = call("2FAST4U RACER", "03-03-87", " 9  10  0"); },
     // The pass reads the name of 3 and no more: its duration is behind it.
     {{tos, 3, 128, "CallerName", "skew", "records 3-6, 3 calls and 0.6 hours, are not counted"},
      {tos, 3, 2 * 64 + 53, "CarriedTail", "stop", "error 6 at line 550", 3}}},
    {"a second name below \"A\" behind the first, and a run of blank names that is one end",
     [](Board& b) {
         b.calls[1] = call("#1 FAN");
         b.calls[3] = call("");
         b.calls[4] = call("");
     },
     // A record without a name counts, once mended, as a call of its own.
     {{tos, 2, 64, "CallerName", "skew", "records 2-6, 5 calls and 1.0 hours"},
      {tos, 4, 3 * 64, "CallerName", "skew", "and so do the names of record 5 after it", 2}}},
    {"two records of one call, both counted",
     [](Board& b) { b.calls[3] = b.calls[1]; },
     {{tos, 4, 3 * 64, "record", "skew", "the same call, byte for byte, as record 2"}}},
    {"three records of one call: one finding, at the first copy",
     [](Board& b) { b.calls[2] = b.calls[4] = b.calls[0]; },
     {{tos, 3, 2 * 64, "record", "skew", "as records 1 and 5"}}},
    {"two records of one call that the pass does not count",
     [](Board& b) { b.calls[2] = b.calls[4] = call("BOB RAY", "03-03-87", "         "); },
     {}},
    {"two records of one call behind a name below \"A\"",
     [](Board& b) {
         b.calls[1] = call("2FAST4U RACER");
         b.calls[5] = b.calls[3];
     },
     {{tos, 2, 64, "CallerName", "skew", "records 2-6, 5 calls"},
      {tos, 6, 5 * 64, "record", "skew", "as record 4", 2}}},
    {"behind a user's name led by a blank, two users of one sort key, hidden",
     [](Board& b) {
         b.users[1] = userRecord(" ANN LEE", 20);
         b.users.push_back(userRecord("BOB RAY JR", 50));
     },
     {{users, 2, 128, "UserName", "skew", "records 3-5 (3 users) are not loaded"},
      {users, 3, 256, "UserName", "skew", "the same first two words as record 5", 2},
      {users, 5, 512, "UserName", "skew", "the same first two words as record 3", 2},
      {tos, 0, -1, "CallerName", "skew", "4 of 6 calls match no user"}}},
};

void expectStopsAsSaid(const std::vector<Finding>& findings) {
    // A stop hidden behind the end of the pass stops no run until that end
    // is mended.
    auto stopIn = [&](std::initializer_list<std::string> files) {
        return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
            return f.severity == "stop" && f.hiddenBy == 0 &&
                   std::find(files.begin(), files.end(), f.file) != files.end();
        });
    };
    ProgramRun summary = runProgram("usersum", "A\nB\nC\nN\nN\n");
    EXPECT_EQ(summary.status != 0, stopIn({users, tos})) << "usersum ended with " << summary.status;
    ProgramRun scan = runProgram("callscan", "A\nB\n");
    EXPECT_EQ(scan.status != 0, stopIn({callers})) << "callscan ended with " << scan.status;
}

TEST(CallstatsCheck, EachDefectIsFoundWhereItIs) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        // Drives and board are made anew for each case, so no change carries over into the next.
        Board board;
        c.change(board);
        lay(drives, board);
        // check must leave the board as it was. The two files are read before the first run and
        // compared before usersum and callscan are started.
        const std::string before = readBytes(drives.path("B/CALR-TOS")) + readBytes(drives.path("A/USERS"));
        ProgramRun json = runCallstats({"--format", "json", "check"});
        ProgramRun text = runCallstats({"check"});
        // With the two statuses equal, passing the JSON run's alone to expectFindings covers both.
        EXPECT_EQ(json.status, text.status);
        EXPECT_EQ(json.errors, "");
        EXPECT_EQ(text.errors, "");
        expectFindings(c.findings, json.screen, text.screen, json.status);
        EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")) + readBytes(drives.path("A/USERS")), before);
        // A stop is one: the summary, or the scan, stops on the board where
        // check says it would, and runs to its end where it says nothing.
        expectStopsAsSaid(c.findings);
    }
}

// Of two users sharing a sort key, the one check says gets the calls is the
// one the summary's member list gives them to: two calls of the key, and one.
TEST(CallstatsCheck, TheUserWhoGetsTheCallsOfASharedKey) {
    for (const int sharedCalls : {2, 1}) {
        SCOPED_TRACE(sharedCalls);
        TempDrives drives;
        Board board;
        board.users = {userRecord("JOHN DOE", 10), userRecord("ANN LEE", 20), userRecord("JOHN DOE JR", 30),
                       userRecord("JOHN DOE", 40)};
        board.calls = {call("JOHN DOE"), call("ANN LEE"), call(sharedCalls == 2 ? "JOHN DOE SR" : "ANN LEE"),
                       call("ANN LEE")};
        lay(drives, board);
        ASSERT_EQ(runProgram("usersum", "A\nB\nC\nY\nN\n").status, 0);
        // The member list: the record number in 7-9, the calls in 44-46.
        std::map<int, int> callsOfRecord;
        const std::string printed = readBytes(drives.path("LPT1.PRN"));
        for (std::size_t at = 0; at < printed.size();) {
            std::size_t end = printed.find("\r\n", at);
            std::string line = printed.substr(at, end - at);
            at = end == std::string::npos ? printed.size() : end + 2;
            if (line.size() >= 79 && line.ends_with("***************") && line.find("Totals") == std::string::npos)
                callsOfRecord[std::stoi(line.substr(6, 3))] = std::stoi(line.substr(43, 3));
        }
        ASSERT_EQ(callsOfRecord.size(), 4u) << printed;
        ProgramRun json = runCallstats({"--format", "json", "check"});
        EXPECT_EQ(json.status, 1);
        int told = 0;
        for (const Parsed& p : jsonFindings(json.screen)) {
            if (p.finding.field != "UserName")
                continue;
            ++told;
            const int calls = callsOfRecord.at(p.finding.record);
            const std::string gets = std::to_string(calls) + (calls == 1 ? " call" : " calls");
            EXPECT_EQ(p.effect, calls > 0 ? "this record gets " + gets + " of that name; the others get none"
                                          : std::string("none of the calls of that name go to this record"))
                << "record " << p.finding.record;
        }
        EXPECT_EQ(told, 3);
        EXPECT_EQ(callsOfRecord[1] + callsOfRecord[3] + callsOfRecord[4], sharedCalls);
    }
}

// Drive folders in lower case: every finding of a file names it as found.
TEST(CallstatsCheck, FindingsNameTheFileAsFound) {
    TempDrives drives;
    Board board;
    // This one call gives both findings: its date is malformed, and AL ROY is one of the four
    // callers who are not users.
    board.calls[1] = call("AL ROY", "3/1/87  ");
    board.calls[2] = call("BO DIX");
    board.calls[3] = call("CY FOX");
    lay(drives, board);
    // Renamed after lay(), which writes to the upper-case paths.
    fs::rename(drives.path("A"), drives.path("a"));
    fs::rename(drives.path("B"), drives.path("b"));
    ProgramRun json = runCallstats({"--format", "json", "check"});
    ProgramRun text = runCallstats({"check"});
    expectFindings({{"b/CALR-TOS", 2, 64 + 33, "CallDate", "skew", "not MM-DD-YY"},
                    {"b/CALR-TOS", 0, -1, "CallerName", "skew", "4 of 6 calls match no user"}},
                   json.screen, text.screen, json.status);
}

// Whether USERS holds too many users is the edition's to say: 1,100 users,
// 600 of security 50 and 500 of 10. usersum stops, and so does userprune
// keeping those of 5 and over; keeping those of 20 and over it runs to its
// end. check, given the edition, says a stop exactly then.
TEST(CallstatsCheck, TooManyUsersIsTheEditionsToSay) {
    TempDrives drives;
    Board board;
    board.users.clear();
    for (int u = 0; u < 1100; ++u)
        board.users.push_back(userRecord("ANN U" + std::to_string(u), u < 600 ? 50 : 10));
    lay(drives, board);
    struct Edition {
        std::vector<std::string> arguments;
        std::string answers;  // the summary's, after the users' drive
        std::string says;     // the stop's problem; "" for none
    };
    const Edition editions[] = {
        {{}, "B\nC\nN\nN\n", "1,100 records, more than the 999 users"},
        {{"--edition", "prune", "--min-security", "5"}, "5\nB\nC\nN\nN\n",
         "1,100 users of security 5 and over, more than the 999 users"},
        {{"--edition", "prune", "--min-security", "20"}, "20\nB\nC\nN\nN\n", ""},
    };
    for (const Edition& e : editions) {
        SCOPED_TRACE(e.answers);
        std::vector<std::string> arguments = e.arguments;
        arguments.insert(arguments.end(), {"--format", "json", "check"});
        ProgramRun json = runCallstats(arguments);
        std::vector<std::string> stops;
        for (const Parsed& p : jsonFindings(json.screen))
            if (p.finding.severity == "stop")
                stops.push_back(p.problem);
        ProgramRun summary = runProgram(e.arguments.empty() ? "usersum" : "userprune", "A\n" + e.answers);
        if (e.says.empty()) {
            EXPECT_EQ(stops, std::vector<std::string>{}) << json.screen;
            EXPECT_EQ(summary.status, 0);
        } else {
            ASSERT_EQ(stops.size(), 1u) << json.screen;
            EXPECT_NE(stops[0].find(e.says), std::string::npos) << stops[0];
            EXPECT_NE(summary.status, 0);
            EXPECT_NE(summary.screen.find("USERS file too big"), std::string::npos);
        }
    }
}

// A file the summaries need that is not there stops them; one that cannot
// be read at all is a failure of the host, status 2, and no findings.
TEST(CallstatsCheck, MissingAndUnreadableFiles) {
    // With either file gone the missing file must be the only finding: without USERS, for example,
    // check must not go on to report that no call matches a user.
    for (const char* missing : {"A/USERS", "B/CALR-TOS"}) {
        SCOPED_TRACE(missing);
        TempDrives drives;
        lay(drives, Board{});
        // A missing file is a finding like others, so the status is 1 and not 2.
        fs::remove(drives.path(missing));
        ProgramRun json = runCallstats({"--format", "json", "check"});
        ProgramRun text = runCallstats({"check"});
        expectFindings({{missing, 0, -1, "file", "stop", "error 53"}}, json.screen, text.screen, json.status);
        expectStopsAsSaid({{missing, 0, -1, "file", "stop", "error 53"}});
    }
    TempDrives drives;
    lay(drives, Board{});
    fs::remove(drives.path("A/USERS"));
    // The target is relative to the link's own folder, so the link points to itself. The name
    // exists but opening it fails, and unlike taking away read permission this also works when the
    // tests run as root.
    fs::create_symlink("USERS", drives.path("A/USERS"));
    ProgramRun run = runCallstats({"--format", "json", "check"});
    EXPECT_EQ(run.status, 2);
    // No partial output: the error goes to the error stream alone and names the file.
    EXPECT_EQ(run.screen, "");
    EXPECT_NE(run.errors.find("A/USERS"), std::string::npos) << run.errors;
}

// ---------------------------------------------------------------------------
// With --db, check checks the board as before and the history too, through
// SQLite's integrity check: a copy of the history with a page damaged (the
// b-tree header of the calls' first page, which the check finds, or of the
// index's or of page 1's schema, which SQLite cannot read on from) is a
// finding, in text, CSV and JSON; the history itself is none. A history that is another program's
// database, none yet, or of a version newer than this callstats reads, ends
// the check with 2, as a file that cannot be read does (and as the views
// refuse it), with the reason, no findings, and its bytes as they were.

TEST(CallstatsCheck, TheHistoryIsCheckedWithTheBoard) {
    TempDrives drives;
    lay(drives, Board{});
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    for (const char* history : {"CALLS.DB", "C/../CALLS.DB"}) {
        ProgramRun json = runCallstats({"--db", history, "--format", "json", "check"});
        ProgramRun text = runCallstats({"--db", history, "check"});
        expectFindings({}, json.screen, text.screen, json.status);
    }
    const std::string copy = (fs::current_path() / "C/COPY.DB").string();
    struct Damage {
        const char* what;
        long offset;
        const char* says;
    };
    const long calls = testing_support::rootPageOf("CALLS.DB", "calls");
    const long index = testing_support::rootPageOf("CALLS.DB", "calls_by_day");
    const std::string stops = "damaged: SQLite stops reading it: database disk image is malformed";
    const std::string page = "damaged: SQLite's integrity check says \"Page " + std::to_string(calls) + ": ";
    const std::vector<Damage> damages = {
        {"where the calls' first page says its free space starts", (calls - 1) * 4096 + 1, page.c_str()},
        {"the kind of page of the index of counted calls", (index - 1) * 4096, stops.c_str()},
        {"the kind of page 1's schema", 100, stops.c_str()},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        fs::copy_file("CALLS.DB", copy, fs::copy_options::overwrite_existing);
        testing_support::flipBytes(copy, damage.offset, 2);
        ProgramRun json = runCallstats({"--db", "C/COPY.DB", "--format", "json", "check"});
        ProgramRun text = runCallstats({"--db", "C/COPY.DB", "check"});
        expectFindings({{copy, 0, -1, "pages", "skew", damage.says}}, json.screen, text.screen, json.status);
        EXPECT_EQ(json.errors + text.errors, "");
        const auto csv = testing_support::csvRecords(runCallstats({"--db", "C/COPY.DB", "--format", "csv", "check"}).screen);
        ASSERT_EQ(csv.size(), 2u);
        EXPECT_EQ(csv[1].front(), copy);
        const auto kind = std::find(csv[0].begin(), csv[0].end(), "kind");
        ASSERT_NE(kind, csv[0].end());
        EXPECT_EQ(csv[1][static_cast<std::size_t>(kind - csv[0].begin())], "damaged-history");
        // The board's findings are found as before.
        fs::remove(drives.path("A/USERS"));
        json = runCallstats({"--db", "C/COPY.DB", "--format", "json", "check"});
        text = runCallstats({"--db", "C/COPY.DB", "check"});
        expectFindings({{copy, 0, -1, "pages", "skew", "damaged"}, {users, 0, -1, "file", "stop", "error 53"}},
                       json.screen, text.screen, json.status);
        lay(drives, Board{});
    }

    testing_support::makeOtherDatabase(drives.path("C/OTHER.DB"), {});
    writeBytes(drives.path("C/EMPTY.DB"), "");
    fs::copy_file("CALLS.DB", drives.path("C/NEWER.DB"));
    testing_support::markVersion(drives.path("C/NEWER.DB"), 3);
    for (const auto& [history, reason] :
         {std::pair{"C/OTHER.DB", "C/OTHER.DB: another program's database (application id 0x4F544852, version 3)"},
          std::pair{"C/EMPTY.DB", "C/EMPTY.DB: no history there yet: run callstats add first"},
          std::pair{"C/NONE.DB", "C/NONE.DB: no history there yet"},
          std::pair{"C/NEWER.DB", "C/NEWER.DB: a history of version 3, newer than this callstats reads (2)\n"}}) {
        SCOPED_TRACE(history);
        const std::string before = fs::exists(drives.path(history)) ? readBytes(drives.path(history)) : "";
        for (const char* format : {"text", "json"}) {
            ProgramRun run = runCallstats({"--db", history, "--format", format, "check"});
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.screen, "");
            EXPECT_NE(run.errors.find(reason), std::string::npos) << run.errors;
        }
        if (!before.empty()) {
            EXPECT_EQ(readBytes(drives.path(history)), before);
        }
    }
    EXPECT_FALSE(fs::exists(drives.path("C/NONE.DB")));
}


// ---------------------------------------------------------------------------
// A board made the way the board makes it: a night's log scanned by
// callscan itself. Every finding in CALR-TOS is found in one run, whatever
// lies before it, and where the log makes its record it is named in the
// log too, by its record and the byte of the field's own bytes: the mend
// the README shows (dd at that byte) makes the finding go, and the next.

// A night's log of `calls` callers: line 1 its head, then for call k (from
// 1) its logon at line 2k and its logoff at line 2k + 1, whose tail is the
// call's duration, carried by the logon after it into CALR-TOS.
struct Night {
    static constexpr std::string_view names[] = {"JOHN DOE", "ANN LEE", "BOB RAY", "CAT KIM"};
    std::vector<std::string> lines;

    explicit Night(int calls) {
        lines.push_back(logLine("MERIDOX callers log"));
        for (int k = 1; k <= calls; ++k)
            addCall(k, std::string(names[static_cast<std::size_t>(k - 1) % 4]));
    }
    void addCall(int k, const std::string& name) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", 8 + k / 3600, k / 60 % 60, k % 60);
        lines.push_back(padded(name + " on at 03-01-87  " + time, 64));
        lines.push_back(logLine(name + " off at " + time));
    }
    // The logon line of call k, and the line whose tail it carries, from 1.
    static int logonOf(int k) { return 2 * k; }
    static long long lineAt(int line) { return (line - 1) * 64LL; }
    std::string bytes() const { return joined(lines, ""); }
};

// The board's files from a night: its log, the four users, CALR-TOS as
// callscan makes it.
void scanNight(const TempDrives& drives, const Night& night) {
    writeBytes(drives.path("A/CALLERS"), night.bytes());
    ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> objects;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        objects.push_back(nlohmann::json::parse(text.substr(at, end - at), nullptr, false));
        EXPECT_TRUE(objects.back().is_object()) << text.substr(at, end - at);
        at = end + 1;
    }
    return objects;
}

// What a shell prints for `command` in the working directory, and its status.
struct ShellRun {
    int status = -1;
    std::string output;
};
ShellRun shell(const std::string& command) {
    ShellRun run;
    FILE* pipe = popen(("{ " + command + "; } 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The README's mend of `bytes` at `offset` of the log: a copy first, the
// bytes there now, the new ones written in place, and the copy compared:
// only the bytes meant differ.
void mendLog(long long offset, std::string_view was, std::string_view now) {
    SCOPED_TRACE("the mend at byte " + std::to_string(offset));
    ASSERT_EQ(shell("cp A/CALLERS A/CALLERS.BAK").status, 0);
    const std::string at = std::to_string(offset), count = std::to_string(was.size());
    EXPECT_EQ(shell("dd if=A/CALLERS bs=1 skip=" + at + " count=" + count + " 2>/dev/null").output, was);
    ASSERT_EQ(shell("printf '%s' '" + std::string(now) + "' | dd of=A/CALLERS bs=1 seek=" + at +
                    " conv=notrunc 2>/dev/null")
                  .status,
              0);
    const ShellRun compared = shell("cmp -l A/CALLERS.BAK A/CALLERS");
    EXPECT_EQ(compared.status, 1);
    // One line a byte that differs: its place from 1, the bytes in octal.
    std::size_t lines = 0;
    for (std::size_t from = 0; from < compared.output.size(); ++lines) {
        const std::size_t end = compared.output.find('\n', from);
        const long long place = std::stoll(compared.output.substr(from, end - from));
        EXPECT_GT(place, offset);
        EXPECT_LE(place, offset + static_cast<long long>(now.size()));
        from = end == std::string::npos ? compared.output.size() : end + 1;
    }
    EXPECT_GE(lines, 1u);
    EXPECT_EQ(fs::file_size("A/CALLERS"), fs::file_size("A/CALLERS.BAK"));
}

TEST(CallstatsCheckLog, EveryFindingInOneRoundEachNamedInTheLog) {
    TempDrives drives;
    lay(drives, Board{});
    Night night(80);
    // Call 51's name begins with a digit, call 60 carries ten hours (the
    // tail of the logoff before its logon), call 70's date is none.
    night.lines[Night::logonOf(51) - 1][0] = '1';
    night.lines[Night::logonOf(60) - 2].replace(55, 9, "10   0  0");
    night.lines[Night::logonOf(70) - 1].replace(std::string("ANN LEE on at ").size(), 8, "13-45-87");
    scanNight(drives, night);
    ASSERT_EQ(runCallstats({"add"}).status, 0);
    // usersum's pass ends at 51: it runs to its end, the ten hours unseen.
    EXPECT_EQ(runProgram("usersum", "A\nB\nC\nN\nN\n").status, 0);

    const long long nameAt = Night::lineAt(Night::logonOf(51));
    const long long tailAt = Night::lineAt(Night::logonOf(60) - 1) + 55;
    const long long dateAt = Night::lineAt(Night::logonOf(70)) + 14;
    ProgramRun text = runCallstats({"check"});
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(sameText(text.screen,
        "skew: B/CALR-TOS record 51 (offset 3,200), CallerName \"1OB RAY                          \": a name that "
        "begins below \"A\" (a digit, a blank, a sign)\n"
        "  ends usersum's pass: records 51-80, 29 calls and 6.0 hours, are not counted\n"
        "  in A/CALLERS: record 102, byte 6,464 (the logon line)\n"
        "  what to do: correct the name in CALLERS (its logon line) and run callscan again\n"
        "stop: B/CALR-TOS record 60 (offset 3,829), CarriedTail \"10   0  0\": a duration of 36,000 seconds, past "
        "32,767 (over 9 hours)\n"
        "  stops usersum and userprune with error 6 at line 550: no report\n"
        "  hidden: usersum's pass ends at record 51 before it\n"
        "  in A/CALLERS: record 119, byte 7,607 (the line before the logon)\n"
        "  what to do: correct the duration in CALLERS (the line before the logon) and run callscan again\n"
        "skew: B/CALR-TOS record 70 (offset 4,449), CallDate \"13-45-87\": a date that is not MM-DD-YY\n"
        "  the report's period takes it as it stands, and callstats puts the call on no day\n"
        "  hidden: usersum's pass ends at record 51 before it\n"
        "  in A/CALLERS: record 140, byte 8,910 (the logon line)\n"
        "  what to do: correct the date in CALLERS and run callscan again\n"
        "3 found: 1 would stop a run, 2 would change its figures, 2 of them hidden behind the end of usersum's "
        "pass.\n"));
    const std::vector<nlohmann::json> json = jsonLines(runCallstats({"--format", "json", "check"}).screen);
    ASSERT_EQ(json.size(), 3u);
    using Row = std::tuple<int, std::string, nlohmann::json, long long, long long>;
    std::vector<Row> rows;
    for (const nlohmann::json& f : json)
        rows.emplace_back(f["record"], f["kind"], f["hidden_by"], f["callers_record"], f["callers_offset"]);
    EXPECT_EQ(rows, (std::vector<Row>{{51, "pass-ends", nullptr, 102, nameAt},
                                      {60, "duration-stops", 51, 119, tailAt},
                                      {70, "bad-date", 51, 140, dateAt}}));

    // Mended one at a time at the bytes named, each finding goes and the
    // others stay where they were.
    mendLog(nameAt, "1", "B");
    ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
    std::vector<nlohmann::json> after = jsonLines(runCallstats({"--format", "json", "check"}).screen);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["kind"], "duration-stops");
    EXPECT_TRUE(after[0]["hidden_by"].is_null());
    EXPECT_EQ(after[0]["callers_offset"], tailAt);
    EXPECT_EQ(after[1]["callers_offset"], dateAt);
    EXPECT_NE(runProgram("usersum", "A\nB\nC\nN\nN\n").status, 0);

    mendLog(tailAt, "10   0  0", " 0  12 30");
    ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
    after = jsonLines(runCallstats({"--format", "json", "check"}).screen);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["kind"], "bad-date");

    mendLog(dateAt, "13-45-87", "03-01-87");
    ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
    text = runCallstats({"check"});
    EXPECT_EQ(text.screen, "Nothing found that would stop a run or change its figures.\n");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(runProgram("usersum", "A\nB\nC\nN\nN\n").status, 0);
    // The history takes each call mended at its place.
    const ProgramRun add = runCallstats({"add"});
    EXPECT_EQ(add.status, 0);
    EXPECT_NE(add.screen.find("3 corrected"), std::string::npos) << add.screen;
}

// A block of the log written twice: the logon and logoff of call 4 again
// after them. Its copy is the same record byte for byte (every call of the
// night carries 12 min 30 s), counted twice; check names the copy's logon
// line, and blanking the duration it carries, the 9 bytes before that
// line, leaves it uncounted. A log grown since the scan is named all the
// same; one rotated since is not.
TEST(CallstatsCheckLog, ACallWrittenTwiceAndItsMend) {
    TempDrives drives;
    lay(drives, Board{});
    Night night(8);
    night.lines.insert(night.lines.begin() + Night::logonOf(5) - 1, night.lines.begin() + Night::logonOf(4) - 1,
                       night.lines.begin() + Night::logonOf(5) - 1);
    scanNight(drives, night);
    auto callsOfCat = [] {
        for (const auto& row : testing_support::csvRows(runCallstats({"--format", "csv", "users"}).screen))
            if (row.front() == "CAT KIM")
                return row[3];
        return std::string();
    };
    EXPECT_EQ(callsOfCat(), "3");  // calls 4 and 8, and 4's copy

    const long long copyAt = Night::lineAt(Night::logonOf(5));
    auto expectCopyFound = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const ProgramRun json = runCallstats({"--format", "json", "check"});
        EXPECT_EQ(json.status, 1);
        const std::vector<nlohmann::json> found = jsonLines(json.screen);
        ASSERT_EQ(found.size(), 1u) << json.screen;
        EXPECT_EQ(found[0]["kind"], "identical-records");
        EXPECT_EQ(found[0]["record"], 5);
        EXPECT_EQ(found[0]["problem"], "the same call, byte for byte, as record 4");
        EXPECT_EQ(found[0]["callers_record"], Night::logonOf(5));
        EXPECT_EQ(found[0]["callers_offset"], copyAt);
    };
    expectCopyFound("as scanned");
    // The board logs three more calls; CALR-TOS is last night's still.
    Night grown = night;
    for (int k = 9; k <= 11; ++k)
        grown.addCall(k, "BOB RAY");
    writeBytes(drives.path("A/CALLERS"), grown.bytes());
    fs::last_write_time(drives.path("B/CALR-TOS"), fs::file_time_type::clock::now() + std::chrono::minutes(1));
    expectCopyFound("the log grown since");
    // Rotated, the log makes other records at those places.
    Night newLog(0);
    for (int k = 1; k <= 8; ++k)
        newLog.addCall(100 + k, "CAT KIM");
    writeBytes(drives.path("A/CALLERS"), newLog.bytes());
    fs::last_write_time(drives.path("B/CALR-TOS"), fs::file_time_type::clock::now() + std::chrono::minutes(1));
    const std::vector<nlohmann::json> rotated = jsonLines(runCallstats({"--format", "json", "check"}).screen);
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_TRUE(rotated[0]["callers_record"].is_null());
    EXPECT_TRUE(rotated[0]["callers_offset"].is_null());

    writeBytes(drives.path("A/CALLERS"), grown.bytes());
    mendLog(copyAt - 9, " 0  12 30", "         ");
    ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
    const ProgramRun text = runCallstats({"check"});
    EXPECT_EQ(text.screen, "Nothing found that would stop a run or change its figures.\n");
    EXPECT_EQ(callsOfCat(), "2");
}

// ---------------------------------------------------------------------------
// check --accept: the findings the operator accepts, JSON lines as check
// writes them (kept, or edited), are left out and make no exit 1; they are
// told by file, kind, field and the bytes seen, blanks trimmed, never by
// record, so they stay accepted as the files grow. A line that accepts
// nothing now is said, and fails nothing.

// The lines of check's JSON of one kind, as check wrote them.
std::string linesOfKind(const std::string& json, std::string_view kind) {
    std::string lines;
    for (std::size_t at = 0; at < json.size();) {
        const std::size_t end = std::min(json.find('\n', at), json.size());
        const std::string line = json.substr(at, end - at);
        if (nlohmann::json::parse(line, nullptr, false).value("kind", "") == kind)
            lines += line + "\n";
        at = end + 1;
    }
    return lines;
}

TEST(CallstatsCheckAccept, AcceptedFindingsStayAcceptedAsTheFilesGrow) {
    TempDrives drives;
    Board board;
    // A user registered twice on purpose, and a scan not run since the log
    // grew: two findings of the users' file, one of CALR-TOS's.
    board.users.push_back(userRecord("JOHN DOE", 40));
    board.callsOlderThanLog = true;
    lay(drives, board);
    const ProgramRun before = runCallstats({"--format", "json", "check"});
    EXPECT_EQ(before.status, 1);
    // Line 1 as check wrote it, line 2 as the operator typed it, line 3 a
    // user the board no longer has, line 4 the scan's.
    const std::string shared = linesOfKind(before.screen, "shared-key");
    const std::string typed =
        R"({"file": "A/USERS", "kind": "shared-key", "field": "UserName", "seen": " JOHN DOE "})"
        "\n"
        R"({"file":"A/USERS","kind":"shared-key","field":"UserName","seen":"ANN LEE"})"
        "\n";
    writeBytes("CHECK.ACCEPT",
               shared.substr(0, shared.find('\n') + 1) + typed + linesOfKind(before.screen, "older-than-log"));
    ASSERT_EQ(jsonLines(readBytes("CHECK.ACCEPT")).size(), 4u);
    const std::string gone =
        "accepted, and no longer found: A/USERS, UserName \"ANN LEE\" (shared-key; CHECK.ACCEPT line 3)\n";
    ProgramRun run = runCallstats({"check", "--accept", "CHECK.ACCEPT"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, gone + "Nothing found that would stop a run or change its figures; 3 findings accepted "
                                 "(CHECK.ACCEPT).\n");

    // A user added before them, calls added, and a date that is none: the
    // users' records move, the accepted stay accepted, the new one is not.
    board.users.insert(board.users.begin(), userRecord("AL ROY", 10));
    board.calls.push_back(call("ANN LEE", "3/7/87  "));
    board.calls.push_back(call("JOHN DOE", "03-08-87"));
    lay(drives, board);
    run = runCallstats({"check", "--accept", "CHECK.ACCEPT"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.screen.starts_with("skew: B/CALR-TOS record 7 (offset 417), CallDate \"3/7/87  \"")) << run.screen;
    EXPECT_TRUE(run.screen.ends_with(gone + "1 found: 0 would stop a run, 1 would change its figures; 3 findings "
                                            "accepted (CHECK.ACCEPT).\n"))
        << run.screen;
    const ProgramRun json = runCallstats({"--format", "json", "check", "--accept", "CHECK.ACCEPT"});
    EXPECT_EQ(json.status, 1);
    ASSERT_EQ(jsonLines(json.screen).size(), 1u);
    EXPECT_EQ(jsonLines(json.screen)[0]["kind"], "bad-date");
    EXPECT_EQ(json.errors, "callstats: " + gone);

    // The scan run again, its accepted finding is gone: said, and no exit 1.
    board.calls.pop_back();
    board.calls.back() = call("ANN LEE", "03-07-87");
    board.callsOlderThanLog = false;
    lay(drives, board);
    run = runCallstats({"check", "--accept", "CHECK.ACCEPT"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, gone +
                              "accepted, and no longer found: B/CALR-TOS, file (older-than-log; CHECK.ACCEPT line 4)\n"
                              "Nothing found that would stop a run or change its figures; 2 findings accepted "
                              "(CHECK.ACCEPT).\n");
    // Without --accept, all is found as ever.
    EXPECT_EQ(runCallstats({"check"}).status, 1);
}

// An accept file that cannot be read, or holds a line that is no finding,
// ends the check with 2, its reason on standard error and no findings;
// blank lines and CR LF line ends are read as an editor leaves them.
TEST(CallstatsCheckAccept, AcceptFilesThatAreNone) {
    TempDrives drives;
    lay(drives, Board{});
    const std::string shared = R"({"file":"A/USERS","kind":"shared-key","field":"UserName","seen":"JOHN DOE"})";
    struct Case {
        const char* what;
        std::optional<std::string> bytes;  // none: no file; "/": a folder
        int status;
        std::string says;  // on standard error with 2, else the output's end
    };
    const std::vector<Case> accepts = {
        {"no file", std::nullopt, 2, "callstats: CHECK.ACCEPT: No such file or directory\n"},
        {"a folder", "/", 2, "callstats: CHECK.ACCEPT"},
        {"a line that is not JSON", shared + "\nJOHN DOE\n", 2,
         "callstats: CHECK.ACCEPT line 2: not a JSON object (a line of callstats check --format json)\n"},
        {"an array", "[\"A/USERS\", \"shared-key\"]\n", 2, "callstats: CHECK.ACCEPT line 1: not a JSON object"},
        {"an object without a kind", R"({"file":"A/USERS","field":"UserName"})", 2,
         "callstats: CHECK.ACCEPT line 1: no \"kind\" text (a line of callstats check --format json)\n"},
        {"bytes seen that are no text", R"({"file":"A/USERS","kind":"shared-key","field":"UserName","seen":5})", 2,
         "callstats: CHECK.ACCEPT line 1: \"seen\" is neither a text nor null\n"},
        {"an empty file", "", 0,
         "Nothing found that would stop a run or change its figures; 0 findings accepted (CHECK.ACCEPT).\n"},
        {"blank lines and CR LF", "\r\n   \n" + shared + "\r\n\n", 0,
         "accepted, and no longer found: A/USERS, UserName \"JOHN DOE\" (shared-key; CHECK.ACCEPT line 3)\n"
         "Nothing found that would stop a run or change its figures; 0 findings accepted (CHECK.ACCEPT).\n"},
    };
    for (const Case& c : accepts) {
        SCOPED_TRACE(c.what);
        fs::remove_all("CHECK.ACCEPT");
        if (c.bytes == "/")
            fs::create_directory("CHECK.ACCEPT");
        else if (c.bytes)
            writeBytes("CHECK.ACCEPT", *c.bytes);
        const ProgramRun run = runCallstats({"check", "--accept", "CHECK.ACCEPT"});
        EXPECT_EQ(run.status, c.status);
        if (c.status == 2) {
            EXPECT_EQ(run.screen, "");
            EXPECT_TRUE(run.errors.starts_with(c.says)) << run.errors;
        } else {
            EXPECT_EQ(run.errors, "");
            EXPECT_TRUE(run.screen.ends_with(c.says)) << run.screen;
        }
    }
    EXPECT_EQ(runCallstats({"check", "--accept", ""}).status, 64);
    // The file check reads is never its report.
    writeBytes("CHECK.ACCEPT", shared + "\n");
    const ProgramRun over = runCallstats({"-o", "CHECK.ACCEPT", "check", "--accept", "CHECK.ACCEPT"});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.errors.find("which this run reads"), std::string::npos) << over.errors;
    EXPECT_EQ(readBytes("CHECK.ACCEPT"), shared + "\n");
}

}  // namespace
