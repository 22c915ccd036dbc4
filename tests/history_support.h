// For the tests of callstats's history and its page: call records with
// their durations, a board's calls over a span of days, callstats run with
// its arguments, the sqlite3 shell, and CSV as callstats writes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_support.h"

namespace testing_support {

// A call record's duration as CALR-TOS holds it: hours (2), minutes (4),
// seconds (3), " 0  12 30" for 750 seconds.
std::string durationText(int seconds);

// The calls of a board over `days` days from `firstDay` of `month` 1987,
// with its USERS: twelve users (two that never call, one whose name holds
// code page 437 letters) and nine callers who are not users, calling at
// every hour and for every length, never twice with one record. A few
// records are there that no pass counts (no duration), a one-word name,
// and calls that no breakdown places (no date, no logon time). Every name
// begins at "A" or later, so a pass reaches the end. `seed` picks the
// calls.
struct BoardCalls {
    std::string users;
    std::string calls;
    int records = 0;
};
BoardCalls callsOfDays(int month, int firstDay, int days, unsigned seed);

// What the sqlite3 shell prints for `sql` over the database `file`, its
// errors included; at most 30 seconds.
std::string sqliteShell(const std::filesystem::path& file, std::string_view sql);
// The rows of a table of the history (calls, adds, users): 0 where the
// file holds no history yet.
long storedRows(const std::filesystem::path& file, std::string_view table);
inline long storedCalls(const std::filesystem::path& file) { return storedRows(file, "calls"); }
// The callers of the history whose first day is not the day of their first
// counted call with a date, as the shell finds it from the calls ("" when
// every one's is).
std::string firstDaysAmiss(const std::filesystem::path& file);

// A history as version 1 of callstats left it, made at `file` from
// tests/history_version_1.sql: the calls of a rotated log and of the first
// night of the next one, whose CALR-TOS versionOneNight(1) gives;
// versionOneNight(2) is that log's next night.
void makeVersionOneHistory(const std::filesystem::path& file);
std::string versionOneNight(int night);
// The rotated log's CALR-TOS.
std::string versionOneOldLog();

// An SQLite database of another program at `file`, made with SQLite's own
// interface: a table of a few rows (none when not `tables`) and its own
// ids and page size, in WAL mode when `wal`; `walLeft` leaves its last
// commit, which writes its first page, in the -wal, not copied back.
struct OtherDatabase {
    std::int32_t applicationId = 0x4F544852;  // "OTHR"
    std::int32_t version = 3;
    bool tables = true;
    bool wal = false;
    bool walLeft = false;
    int pageSize = 4096;
    // With walLeft: the last commit changes one row of the table and no
    // more, held on this page (2 or more: empty tables take those before
    // it), and leaves the first page as it was. 0: it changes the version.
    int rowChangedOnPage = 0;
};
void makeOtherDatabase(const std::filesystem::path& file, const OtherDatabase& how);
// The database at `file` given `version` as its user_version, with SQLite's
// own interface: a history of another version.
void markVersion(const std::filesystem::path& file, int version);
// The first page of the table or index `name` of a database, read without
// a -wal or -shm made beside it.
long rootPageOf(const std::filesystem::path& file, std::string_view name);
// `count` bytes of the file from `offset` on, each turned to its complement.
void flipBytes(const std::filesystem::path& file, long offset, int count);

// The rows of a CSV text (RFC 4180, CR LF), its header the first.
using Rows = std::vector<std::vector<std::string>>;
Rows csvRows(std::string_view text);

// A view's standard error without the line that says its period reaches
// past the dates of the CALR-TOS it read: a view over the history, which
// holds every date, never writes it.
std::string withoutPeriodNote(std::string_view errors);

}  // namespace testing_support
