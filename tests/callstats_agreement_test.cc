// callstats gives the figures usersum and userprune report. On seeded
// random boards, and on the sample board, each edition is run as the
// operator runs it and USER-SUM is read line by line; callstats users,
// nonmembers and hours, with the same edition, must show the same members,
// calls and hours, the same non-members and the same totals. Where the
// summary stops instead of reporting, callstats gives no table and names
// what stopped it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "common/number_text.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::callRecord;
using testing_support::csvRecords;
using testing_support::padded;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::runCallstats;
using testing_support::runProgram;
using testing_support::TempDrives;
using testing_support::userRecord;
using testing_support::writeBytes;

// ---------------------------------------------------------------------------
// Seeded boards, made as bench/make_board makes them: users with a first
// name and a numbered second word, callers who are users or strangers, a
// duration for each call; and, as a shape asks, names of odd bytes, users
// that share their first two words, a caller whose name begins below "A"
// midway, a call too long to count, more users than the summaries hold.

struct Shape {
    const char* label;
    unsigned seed;
    int users;
    int calls;
    int strangers;
    int minSecurity;           // userprune's answer
    bool oddNames = false;
    bool belowA = false;       // "2FAST4U RACER" calls halfway
    bool longCall = false;     // a call of 9 h 10 min a third of the way
    bool sharedKeys = false;   // every tenth user has the first two words of the one before
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.label; }

const char* const firsts[] = {"ANN", "BOB", "CAROL", "DAN", "EVE", "FRANK", "GRACE", "HANK", "IDA", "JACK",
                              "KATE", "LEO", "MARY", "NED", "OLGA", "PAUL", "QUINN", "RITA", "SAM", "TED"};

// A user's name. Odd ones: code page 437 letters, quotes and commas, lower
// case, control bytes, a name longer than USER-SUM's 26 columns (cut to
// USERS' 31), three words, and a name led by "=" (whose calls would end
// the pass, so it makes none).
std::string userName(const Shape& shape, int u) {
    const std::string n = std::to_string(u);
    if (shape.oddNames && u % 5 == 0) {
        switch ((u / 5) % 7) {
        case 0: return "\x8eLLA M\x9aLLER" + n;
        case 1: return "PAT O\"NEIL,JR" + n;
        case 2: return "ann lower" + n;
        case 3: return "ZAP\x1b[1m BEL\x07" + n;
        case 4: return "ALEXANDRIA-JOSEPHINE" + n + " MONTGOMERY";
        case 5: return "MARY ANN" + n + " JONES";
        case 6: return "=CMD|CALC X" + n;
        }
    }
    if (shape.sharedKeys && u % 10 == 9)
        return std::string(firsts[(u - 1) % 20]) + " USER" + std::to_string(u - 1) + " JR";
    return std::string(firsts[u % 20]) + " USER" + n;
}

bool makesCalls(const std::string& name) { return static_cast<unsigned char>(name[0]) >= 'A'; }

std::string strangerName(const Shape& shape, int s) {
    const std::string n = std::to_string(s);
    if (shape.oddNames && s % 4 == 0) {
        switch ((s / 4) % 4) {
        case 0: return "\x8eRGER GAST" + n;
        case 1: return "o'brien guest" + n;
        case 2: return "ZED \"Q,\"" + n;
        case 3: return "AL B" + n + " CEE DEE";
        }
    }
    return std::string(firsts[s % 20]) + " GUEST" + n;
}

std::string tailOf(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d%4d%3d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

struct MadeBoard {
    std::string users;
    std::string calls;
    // The record of the call too long to count, 0 for none.
    int longCallRecord = 0;
    // How many users userprune keeps.
    int kept = 0;
};

MadeBoard makeBoard(const Shape& shape) {
    std::mt19937 random(shape.seed);
    MadeBoard board;
    std::vector<std::string> names;
    for (int u = 0; u < shape.users; ++u) {
        // As USERS holds it, and as its caller logs on with it.
        names.push_back(userName(shape, u).substr(0, 31));
        // A level of 256 and up now and then: pruning reads the low byte.
        int security = static_cast<int>(random() % 121);
        if (random() % 15 == 0)
            security += 256;
        board.users += userRecord(names.back(), security);
        board.kept += (security & 0xFF) >= shape.minSecurity;
    }
    std::vector<int> callers;  // users who may call
    for (int u = 0; u < shape.users; ++u)
        if (makesCalls(names[static_cast<std::size_t>(u)]))
            callers.push_back(u);
    std::vector<std::string> records;
    for (int c = 0; c < shape.calls; ++c) {
        const bool stranger = shape.strangers > 0 && (callers.empty() || c % 2 == 1);
        std::string name;
        if (stranger) {
            // Every stranger calls at least once when there are calls enough.
            int who = c / 2 < shape.strangers ? c / 2 : static_cast<int>(random() % static_cast<unsigned>(shape.strangers));
            name = strangerName(shape, who);
        } else if (!callers.empty()) {
            name = names[static_cast<std::size_t>(callers[random() % callers.size()])];
        } else {
            name = strangerName(shape, 0);
        }
        char date[16];
        std::snprintf(date, sizeof date, "%02d-%02d-%02d", static_cast<int>(random() % 12 + 1),
                      static_cast<int>(random() % 28 + 1), random() % 4 == 0 ? 88 : 87);
        // Mostly anything up to an hour and a half; a fifth about a tenth
        // of an hour, where the report starts listing; a few of no time.
        const unsigned kind = random() % 100;
        std::string tail = kind < 5    ? std::string(9, ' ')
                           : kind < 25 ? tailOf(300 + static_cast<int>(random() % 120))
                                       : tailOf(1 + static_cast<int>(random() % 5400));
        if (shape.longCall && c == shape.calls / 3) {
            tail = tailOf(33000);
            board.longCallRecord = c + 1;
        }
        if (shape.belowA && c == shape.calls / 2)
            records.push_back(callRecord("2FAST4U RACER", date, "12:34:56", tailOf(600)));
        records.push_back(callRecord(name, date, "12:34:56", tail));
    }
    for (const std::string& r : records)
        board.calls += r;
    // As callscan leaves it: after an odd number of records, one of zeros.
    if (records.size() % 2 == 1)
        board.calls += std::string(64, '\0');
    return board;
}

// ---------------------------------------------------------------------------
// USER-SUM read as the operator reads it: up to the byte 26, in lines
// ended by CR LF, the heading, the member lines, the totals, and the
// non-member part.

struct ReportLine {
    std::string name;  // code page 437, the blanks after it taken off
    std::string calls;
    std::string hours;
};

struct Report {
    std::vector<ReportLine> members;
    ReportLine memberTotals;
    ReportLine nonMemberTotals;
    bool incomplete = false;
    std::vector<ReportLine> nonMembers;
    ReportLine nameTotals;
    std::string uniqueNames;
};

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A line of 26 columns of name and then two numbers; a number too wide for
// its field takes more columns, with "%" before it.
ReportLine reportLine(const std::string& line) {
    ReportLine parsed;
    if (line.size() < 27) {
        ADD_FAILURE() << "a short USER-SUM line: \"" << line << "\"";
        return parsed;
    }
    parsed.name = withoutTrailingBlanks(line.substr(0, 26));
    std::vector<std::string> words;
    std::string word;
    for (char c : line.substr(26) + " ") {
        if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.size() != 2) {
        ADD_FAILURE() << "a USER-SUM line without calls and hours: \"" << line << "\"";
        return parsed;
    }
    parsed.calls = words[0];
    parsed.hours = words[1];
    return parsed;
}

Report readReport(const fs::path& file) {
    Report report;
    const std::string bytes = readBytes(file);
    const std::size_t end = bytes.find('\x1a');
    if (end == std::string::npos) {
        ADD_FAILURE() << file << " has no byte 26";
        return report;
    }
    EXPECT_EQ(bytes.size() % 128, 0u) << file;
    // The bytes after the 26 are old text: a line of them must never be read.
    const std::string text = bytes.substr(0, end);
    EXPECT_TRUE(text.ends_with("\r\n")) << file;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t lineEnd = text.find("\r\n", at);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        lines.push_back(text.substr(at, lineEnd - at));
        at = lineEnd + 2;
    }
    std::size_t i = 0;
    auto next = [&]() -> const std::string& {
        static const std::string none;
        if (i >= lines.size()) {
            ADD_FAILURE() << file << " ends early, after " << lines.size() << " lines";
            return none;
        }
        return lines[i++];
    };
    EXPECT_TRUE(next().ends_with(" Time Summary for MERIDOX USERS File"));
    EXPECT_TRUE(next().starts_with("For the period "));
    EXPECT_EQ(next(), " ");
    EXPECT_EQ(next(), "NAME" + std::string(22, ' ') + "CALLS   HOURS");
    while (i < lines.size() && lines[i] != " ")
        report.members.push_back(reportLine(next()));
    EXPECT_EQ(next(), " ");
    const std::string& memberTotals = next();
    EXPECT_TRUE(memberTotals.starts_with("Member Totals ")) << memberTotals;
    report.memberTotals = reportLine(memberTotals);
    const std::string& nonMemberTotals = next();
    EXPECT_TRUE(nonMemberTotals.starts_with("Non-member Totals ")) << nonMemberTotals;
    report.nonMemberTotals = reportLine(nonMemberTotals);
    for (int blank = 0; blank < 3; ++blank)
        EXPECT_EQ(next(), " ");
    EXPECT_TRUE(next().starts_with("MERIDOX Non-member Summary for "));
    if (i < lines.size() && lines[i].starts_with("(Incomplete list")) {
        EXPECT_EQ(next(), "(Incomplete list - reached 999  name limit)");
        report.incomplete = true;
    }
    EXPECT_EQ(next(), " ");
    EXPECT_EQ(next(), "     NAME                  CALLS   HOURS");
    EXPECT_EQ(next(), " ");
    // The names, then the totals line and the count of names.
    while (i + 2 < lines.size())
        report.nonMembers.push_back(reportLine(next()));
    const std::string& nameTotals = next();
    EXPECT_TRUE(nameTotals.starts_with("Non-member Totals ")) << nameTotals;
    report.nameTotals = reportLine(nameTotals);
    const std::string& unique = next();
    EXPECT_TRUE(unique.ends_with(" Unique Names")) << unique;
    const std::string count = unique.substr(0, unique.size() - std::string_view(" Unique Names").size());
    report.uniqueNames = count.substr(std::min(count.size(), count.find_first_not_of(' ')));
    return report;
}

// ---------------------------------------------------------------------------
// callstats' CSV read back: UTF-8 names as code page 437 again (the glyph of
// each byte is the byte), and the quote a spreadsheet's formula sign gets.

std::string cp437Of(std::string_view utf8) {
    static const std::map<std::string, char> byteOf = [] {
        std::map<std::string, char> map;
        // Upwards, so that the blank is byte 32 and not byte 0, which shows as one.
        for (int b = 0; b < 256; ++b) {
            std::string_view glyph = suite::cp437Glyph(static_cast<unsigned char>(b));
            map[glyph.empty() ? std::string(1, static_cast<char>(b)) : std::string(glyph)] = static_cast<char>(b);
        }
        return map;
    }();
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        auto found = byteOf.find(std::string(utf8.substr(at, length)));
        if (found == byteOf.end()) {
            ADD_FAILURE() << "no code page 437 byte shows as \"" << utf8.substr(at, length) << "\"";
            return bytes;
        }
        bytes += found->second;
        at += length;
    }
    return bytes;
}

std::string nameCell(const std::string& cell) {
    std::string name = cell;
    if (name.size() > 1 && name[0] == '\'' && std::string_view("=+-@").find(name[1]) != std::string_view::npos)
        name.erase(0, 1);
    return cp437Of(name);
}

// A table's rows by its header's column names.
struct CsvTable {
    std::vector<std::map<std::string, std::string>> rows;
};

CsvTable csvTable(const std::string& text, const std::vector<std::string>& header) {
    CsvTable table;
    std::vector<std::vector<std::string>> records = csvRecords(text);
    if (records.empty()) {
        ADD_FAILURE() << "a CSV table without its header";
        return table;
    }
    EXPECT_EQ(records[0], header);
    for (std::size_t r = 1; r < records.size(); ++r) {
        EXPECT_EQ(records[r].size(), header.size()) << "CSV record " << r;
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size() && k < records[r].size(); ++k)
            row[header[k]] = records[r][k];
        table.rows.push_back(std::move(row));
    }
    return table;
}

// The hours of a total as the report lays it out, from whole seconds.
std::string totalHours(long long seconds) {
    std::string text = suite::numberFieldText(static_cast<double>(seconds) / 3600, 5, 1);
    return text.substr(text.find_first_not_of(' '));
}

// ---------------------------------------------------------------------------

enum class Edition { plain, prune };

struct Stop {
    std::string screen;  // what the summary's screen shows
    std::string error;   // what callstats' standard error must hold
};

// One edition on the board in the scratch folder: the summary's run, then
// callstats' figures beside USER-SUM.
void expectAgreement(const TempDrives& drives, Edition edition, int minSecurity, const std::optional<Stop>& stop,
                     const std::string& what) {
    SCOPED_TRACE(what + (edition == Edition::plain ? ", usersum" : ", userprune"));
    std::error_code ignored;
    fs::remove(drives.path("C/USER-SUM"), ignored);
    const std::string min = std::to_string(minSecurity);
    ProgramRun summary = edition == Edition::plain
                             ? runProgram("usersum", "A\nB\nC\nN\nY\nN\n")
                             : runProgram("userprune", "A\n" + min + "\nB\nC\nN\nY\nN\n");
    std::vector<std::string> editionArguments;
    if (edition == Edition::prune)
        editionArguments = {"--edition", "prune", "--min-security", min};
    auto command = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), editionArguments.begin(), editionArguments.end());
        return runCallstats(std::move(arguments));
    };
    ProgramRun users = command({"--format", "csv", "users"});
    ProgramRun nonMembers = command({"--format", "csv", "nonmembers"});

    if (stop) {
        EXPECT_NE(summary.status, 0);
        EXPECT_NE(summary.screen.find(stop->screen), std::string::npos) << "the summary did not stop with "
                                                                        << stop->screen;
        EXPECT_FALSE(fs::exists(drives.path("C/USER-SUM")));
        for (const ProgramRun* run : {&users, &nonMembers}) {
            EXPECT_EQ(run->status, 1);
            EXPECT_EQ(run->screen, "") << "a table where the summary gives none";
            EXPECT_NE(run->errors.find(stop->error), std::string::npos) << run->errors;
        }
        return;
    }
    ASSERT_EQ(summary.status, 0) << summary.screen.substr(summary.screen.size() > 400 ? summary.screen.size() - 400 : 0);
    ASSERT_EQ(users.status, 0) << users.errors;
    ASSERT_EQ(nonMembers.status, 0) << nonMembers.errors;
    ProgramRun hours = command({"--format", "csv", "hours"});
    ASSERT_EQ(hours.status, 0) << hours.errors;
    const Report report = readReport(drives.path("C/USER-SUM"));

    // The members: those with a tenth of an hour, as the summary keeps their
    // seconds (in single precision), are USER-SUM's lines, in its order.
    CsvTable memberTable =
        csvTable(users.screen, {"name", "record", "security", "calls", "seconds", "hours", "first_call", "last_call"});
    std::vector<ReportLine> listed;
    long long memberCalls = 0, memberSeconds = 0;
    for (const auto& row : memberTable.rows) {
        const long long seconds = std::stoll(row.at("seconds"));
        memberCalls += std::stoll(row.at("calls"));
        memberSeconds += seconds;
        if (static_cast<float>(seconds) / 3600.0f >= 0.1f)
            listed.push_back({withoutTrailingBlanks(nameCell(row.at("name")).substr(0, 26)), row.at("calls"),
                              row.at("hours")});
    }
    ASSERT_EQ(listed.size(), report.members.size()) << "members listed";
    for (std::size_t k = 0; k < listed.size(); ++k) {
        EXPECT_EQ(listed[k].name, report.members[k].name) << "member line " << k + 1;
        EXPECT_EQ(listed[k].calls, report.members[k].calls) << report.members[k].name;
        EXPECT_EQ(listed[k].hours, report.members[k].hours) << report.members[k].name;
    }
    // The totals: every loaded member, and every other counted call (the
    // hours table holds every call the pass counted).
    EXPECT_EQ(report.memberTotals.calls, std::to_string(memberCalls));
    EXPECT_EQ(report.memberTotals.hours, totalHours(memberSeconds));
    long long allCalls = 0, allSeconds = 0;
    for (const auto& row : csvTable(hours.screen, {"hour", "calls", "seconds", "hours"}).rows) {
        allCalls += std::stoll(row.at("calls"));
        allSeconds += std::stoll(row.at("seconds"));
    }
    EXPECT_EQ(report.nonMemberTotals.calls, std::to_string(allCalls - memberCalls));
    EXPECT_EQ(report.nonMemberTotals.hours, totalHours(allSeconds - memberSeconds));

    // The non-members: the same lines, in the same order.
    CsvTable nameTable = csvTable(nonMembers.screen, {"name", "calls", "seconds", "hours"});
    ASSERT_EQ(nameTable.rows.size(), report.nonMembers.size()) << "non-members listed";
    long long nameCalls = 0, nameSeconds = 0;
    for (std::size_t k = 0; k < nameTable.rows.size(); ++k) {
        const auto& row = nameTable.rows[k];
        EXPECT_EQ(withoutTrailingBlanks(nameCell(row.at("name")).substr(0, 26)), report.nonMembers[k].name)
            << "non-member line " << k + 1;
        EXPECT_EQ(row.at("calls"), report.nonMembers[k].calls) << report.nonMembers[k].name;
        EXPECT_EQ(row.at("hours"), report.nonMembers[k].hours) << report.nonMembers[k].name;
        nameCalls += std::stoll(row.at("calls"));
        nameSeconds += std::stoll(row.at("seconds"));
    }
    if (edition == Edition::prune) {
        // userprune lists every name it remembered: its totals are theirs.
        EXPECT_EQ(report.nameTotals.calls, std::to_string(nameCalls));
        EXPECT_EQ(report.nameTotals.hours, totalHours(nameSeconds));
        EXPECT_EQ(report.uniqueNames, std::to_string(nameTable.rows.size()));
    }
    EXPECT_EQ(report.incomplete, nonMembers.errors.find("more than 999 distinct callers") != std::string::npos)
        << nonMembers.errors;
}

class Agreement : public ::testing::TestWithParam<Shape> {};

TEST_P(Agreement, CallstatsShowsWhatUserSumShows) {
    const Shape& shape = GetParam();
    TempDrives drives;
    const MadeBoard board = makeBoard(shape);
    writeBytes(drives.path("A/USERS"), board.users);
    writeBytes(drives.path("B/CALR-TOS"), board.calls);
    std::optional<Stop> stop;
    if (board.longCallRecord > 0)
        stop = Stop{"Error 6 at line 550", "B/CALR-TOS record " + std::to_string(board.longCallRecord) + " "};
    std::optional<Stop> plainStop = stop;
    if (shape.users > 999)
        plainStop = Stop{"USERS file too big", "A/USERS holds more than 999 users"};
    std::optional<Stop> pruneStop = stop;
    if (board.kept > 999)
        pruneStop = Stop{"USERS file too big", "USERS.WRK holds more than 999 users"};
    expectAgreement(drives, Edition::plain, 0, plainStop, shape.label);
    expectAgreement(drives, Edition::prune, shape.minSecurity, pruneStop, shape.label);
}

// The same board's calls added to a history night by night, as its log
// grew (a third, two thirds, all of it): every view over the history shows,
// on standard output, what the same view over the last night's CALR-TOS
// shows, for both editions. Where a call stops the summary, the views over
// CALR-TOS stop and those over the history leave the call out and name it;
// past 999 distinct non-members the history lists them all, where the
// summary's table holds 999.
TEST_P(Agreement, AHistoryOfNightsOfTheLogShowsWhatItsLastCalrTosShows) {
    const Shape& shape = GetParam();
    TempDrives drives;
    const MadeBoard board = makeBoard(shape);
    writeBytes(drives.path("A/USERS"), board.users);
    const std::size_t records = board.calls.size() / 64;
    for (std::size_t night = 1; night <= 3; ++night) {
        writeBytes(drives.path("B/CALR-TOS"), board.calls.substr(0, records * night / 3 * 64));
        ProgramRun add = runCallstats({"add"});
        ASSERT_EQ(add.status, 0) << add.errors;
    }
    const std::vector<std::vector<std::string>> views = {
        {"users"}, {"nonmembers"}, {"days"}, {"hours"}, {"weekdays"}, {"lengths"}, {"top", "30", "--all"},
        {"--edition", "prune", "--min-security", std::to_string(shape.minSecurity), "users"},
        {"--edition", "prune", "--min-security", std::to_string(shape.minSecurity), "nonmembers"},
    };
    for (const auto& view : views) {
        for (const std::vector<std::string>& period :
             {std::vector<std::string>{}, std::vector<std::string>{"--since", "1987-06-01"}}) {
            std::vector<std::string> arguments = {"--format", "csv", "--raw"};
            arguments.insert(arguments.end(), period.begin(), period.end());
            arguments.insert(arguments.end(), view.begin(), view.end());
            std::vector<std::string> fromHistory = {"--db", "CALLS.DB"};
            fromHistory.insert(fromHistory.end(), arguments.begin(), arguments.end());
            std::string what;
            for (const std::string& word : arguments)
                what += " " + word;
            SCOPED_TRACE(std::string(shape.label) + ":" + what);
            ProgramRun calls = runCallstats(arguments);
            ProgramRun stored = runCallstats(fromHistory);
            if (calls.status == 1 && calls.errors.find("USERS file too big") != std::string::npos) {
                EXPECT_EQ(stored.status, 1);
                EXPECT_EQ(stored.errors, calls.errors);
                continue;
            }
            ASSERT_EQ(stored.status, 0) << stored.errors;
            if (board.longCallRecord > 0) {
                EXPECT_EQ(calls.status, 1);
                EXPECT_NE(stored.errors.find("left out: the call of"), std::string::npos) << stored.errors;
                continue;
            }
            ASSERT_EQ(calls.status, 0) << calls.errors;
            const bool wholeTable = view.back() == "nonmembers" && calls.errors.find("more than 999") != std::string::npos;
            if (wholeTable) {
                EXPECT_GT(testing_support::csvRecords(stored.screen).size(),
                          testing_support::csvRecords(calls.screen).size());
                continue;
            }
            EXPECT_EQ(stored.errors, "");
            EXPECT_EQ(stored.screen, calls.screen);
        }
    }
}

// Sizes from a handful of users to the summaries' limits and past them.
const Shape shapes[] = {
    {"a few users", 1, 5, 20, 3, 10},
    {"odd names", 2, 40, 300, 25, 0, true},
    {"a name below A halfway", 3, 200, 2000, 150, 60, false, true},
    {"999 users", 4, 999, 6000, 400, 50},
    {"1,500 strangers", 5, 300, 5000, 1500, 40},
    {"no users", 6, 0, 100, 50, 10},
    {"no calls", 7, 100, 0, 0, 20},
    {"odd names, 1,200 strangers, a name below A", 8, 60, 6000, 1200, 70, true, true},
    {"odd names, 1,100 strangers", 9, 500, 3000, 1100, 90, true},
    {"users sharing their first two words", 10, 150, 1000, 80, 25, false, false, false, true},
    {"1,100 users, fewer kept", 11, 1100, 3000, 100, 60},
    {"a call of 33,000 seconds", 12, 50, 400, 30, 20, false, false, true},
    {"odd names, a call of 33,000 seconds", 13, 80, 600, 40, 0, true, false, true},
};

INSTANTIATE_TEST_SUITE_P(SeededBoards, Agreement, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return "Seed" + std::to_string(info.param.seed);
                         });

// The sample board, its CALR-TOS made by callscan from its log.
TEST(Agreement, TheSampleBoard) {
    TempDrives drives;
    for (const char* file : {"CALLERS", "USERS"})
        fs::copy_file(fs::path(SUITE_SAMPLE_DIR) / "A" / file, drives.path("A") / file);
    ASSERT_EQ(runProgram("callscan", "A\nB\n").status, 0);
    expectAgreement(drives, Edition::plain, 0, std::nullopt, "the sample board");
    expectAgreement(drives, Edition::prune, 20, std::nullopt, "the sample board");
    // The run left what it found: the board's own report has lines to compare.
    EXPECT_GT(readReport(drives.path("C/USER-SUM")).members.size(), 10u);
}

}  // namespace
