// The board's figures as the summaries make them: the users loaded and
// sorted, the first pass over CALR-TOS, and for the non-members the second,
// run by the summaries' own code on a screen nobody sees. Every call the
// first pass counted is kept, with its date, logon time and seconds, for
// the breakdowns and for a period.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callstats/dates.h"
#include "summary/program_lines.h"
#include "summary/user_table.h"

namespace callstats {

// The edition whose rules the figures follow: usersum's, or userprune's with
// the users below a minimum security left out.
struct EditionChoice {
    bool pruning = false;
    int minSecurity = 0;
};

struct Drives {
    char callers = 'A';
    char users = 'A';
    char calls = 'B';
};

// A board file on a drive, as the record files name it: "A:USERS".
inline std::string onDrive(char drive, std::string_view name) { return std::string(1, drive) + ":" + std::string(name); }

// A call the first pass counted.
struct Call {
    int record = 0;                // in CALR-TOS, from 1
    std::array<char, 8> date{};    // as the record holds it
    std::array<char, 8> item{};    // the logon's second item, as held
    std::int16_t seconds = 0;
    int member = -1;               // the member it went to (an index of `members`), or -1
    int other = -1;                // the caller who is no member (an index of `otherNames`), or -1
    std::uint32_t caller = 0;      // the same for every call of one caller's key
    std::string_view callDate() const { return {date.data(), date.size()}; }
    std::string_view callItem() const { return {item.data(), item.size()}; }
};

struct MemberFigures {
    std::string name;        // as USERS holds it, blanks at the ends trimmed
    int record = 0;          // in USERS
    int security = 0;
    int entry = 0;           // in the summary's table
    std::string key;         // the summary's sort key
};

struct NonMemberFigures {
    std::string name;        // as the summary shows it: its two words
    std::int64_t calls = 0;
    std::int64_t seconds = 0;
    float secondsAsAdded = 0;  // the summary's single-precision total
};

struct BoardFigures {
    std::vector<MemberFigures> members;  // in the summary's order
    std::vector<Call> calls;             // every call the first pass counted
    // The record whose name ended the first pass, 0 when the file did.
    int passEnd = 0;
    // The non-member summary's names and their second pass's figures,
    // with the period (`period` applied there by the caller).
    std::vector<NonMemberFigures> nonMembers;
    bool nonMembersIncomplete = false;
    // The callers who are not members, as the summary shows them (their
    // two words), by `Call::other`.
    std::vector<std::string> otherNames;
};

// Where the summary would stop instead of giving its figures: "USERS file
// too big", an error (6 for a call of 32768 seconds or more) at a record,
// or a failure of the host (a file missing, unreadable).
struct SummaryStop {
    std::string file;        // "A/USERS"
    int record = 0;          // 0 when it is not one record's
    int errorNumber = 0;     // 0 for "USERS file too big"
    summary::Line line{};    // the summary's line
    std::string hostDetail;  // "A/USERS: No such file or directory"
};

// The figures, or the summary's stop. `nonMembers` runs the second pass
// too, for the calls of the non-members in the period.
struct FigureRequest {
    Drives drives;
    EditionChoice edition;
    bool nonMembers = false;
    Period period;
};
std::optional<SummaryStop> boardFigures(const FigureRequest& request, BoardFigures& figures);

// The users as the summary loads and sorts them, for calls counted
// elsewhere (the history): the members as listed, and the table the
// summary's lookup searches, with each entry's member (-1 for a user the
// member list leaves out).
struct LoadedUsers {
    std::vector<MemberFigures> members;
    summary::UserTable table;
    std::vector<int> memberOfEntry;  // by entry, 0 included
};
std::optional<SummaryStop> loadedUsers(const FigureRequest& request, LoadedUsers& users);

// The records of CALR-TOS on `drives.calls` that name a caller and that
// the summary's pass does not count (from a name below "A" on, a duration
// of 0 or less, a name with fewer than two blanks), dated in the period:
// what an add of it would store but not count.
std::int64_t notCountedInCalrTos(const Drives& drives, const Period& period);

}  // namespace callstats
