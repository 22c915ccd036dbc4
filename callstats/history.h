// The board's history: every call of every CALR-TOS added, each once, in
// an SQLite database (CALLS.DB in the default drive, or the file --db
// names), with the users as the USERS of each add knew them. The schema is
// versioned and written up in docs/formats.md.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "callstats/dates.h"
#include "callstats/figures.h"
#include "callstats/tallies.h"

namespace callstats {

inline constexpr int historyVersion = 1;
inline constexpr char defaultHistory[] = "CALLS.DB";

// The database's path: the one named, or CALLS.DB in the default drive.
// Refused (55) when it, or its -wal or -shm file, is through any link a
// file of the board.
std::string historyPath(const std::string& named);

// What an add did.
struct AddOutcome {
    std::int64_t records = 0;    // records of CALR-TOS that name a caller
    std::int64_t added = 0;
    std::int64_t already = 0;    // stored by an earlier add
    std::int64_t merged = 0;     // the same as an earlier record of this CALR-TOS
    std::int64_t inAll = 0;
    std::optional<Date> first, last;  // of every stored call
    std::vector<std::string> notes;   // the records usersum's pass would not count, as check says it
};

// Stores the calls of the CALR-TOS on `drives.calls` and the users of the
// USERS on `drives.users`, in one transaction.
AddOutcome addToHistory(const std::string& path, const Drives& drives);

// The tallies of the stored calls between `since` and `until`, matched to
// `members` (the USERS given) by the summary's key; the calls of a caller
// who is no member go under the name an add stored for that key, or the
// caller's own two words.
Tallies talliesOfHistory(const std::string& path, std::vector<MemberFigures> members, const std::optional<Date>& since,
                         const std::optional<Date>& until);

}  // namespace callstats
