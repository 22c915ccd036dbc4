// The board's history: every call of every CALR-TOS added, in an SQLite
// database (CALLS.DB in the default drive, or the file --db names). A call
// is its place in its log: record r of a CALR-TOS is the r-th logon of the
// log it was scanned from, and stays so as the log grows, so an add of a
// later night's CALR-TOS, or of one scanned again after a fix, reads each
// call again and keeps its newest reading. The schema is versioned and
// written up in docs/formats.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "callstats/dates.h"
#include "callstats/figures.h"
#include "callstats/tallies.h"

namespace callstats {

class Database;

inline constexpr int historyVersion = 2;
// The history's mark in its database header (PRAGMA application_id), beside
// its version: "MDXH". A version 1 history has none (0).
inline constexpr std::int32_t historyApplicationId = 0x4D445848;
inline constexpr char defaultHistory[] = "CALLS.DB";

// The database's path: the one named, or CALLS.DB in the default drive.
// Refused (55) when it, or its -wal or -shm file, is through any link a
// file of the board.
std::string historyPath(const std::string& named);

// A version 1 history made version 2 by an add: the calls it kept as
// version 1 read them, and the bytes a VACUUM would give back.
struct UpgradeOutcome {
    std::int64_t calls = 0;
    std::int64_t freeBytes = 0;
};

// Whether the files at `path` may be opened as the history: the look at
// them before SQLite (history_file.h), and a -wal beside it that is of
// another history or of pages none of its adds wrote. Refused with a
// DatabaseError; true when it is a history, false when it is empty.
bool historyFilesHold(const std::string& path);

// A connection that reads the history at `path`. A reader who may not
// write the history's folder, where SQLite cannot read the history without
// making its -wal and -shm, is told what the history needs beside it.
Database readerOf(const std::string& path);

// Refuses with a DatabaseError, as add and the views refuse them, the
// database open on `db` when its own header and tables tell a history of
// a version newer than this callstats reads, or no history.
void refuseUnlessAHistory(Database& db);

// What an add did, record by record of the CALR-TOS that name a caller.
struct AddOutcome {
    std::optional<UpgradeOutcome> upgrade;
    std::int64_t records = 0;
    std::int64_t added = 0;            // a place of the log not stored before
    std::int64_t already = 0;          // stored, read alike
    std::int64_t nowCounted = 0;       // stored alike, not counted before and counted now
    std::int64_t noLongerCounted = 0;  // stored alike, counted before and not now
    std::int64_t corrected = 0;        // stored, with other bytes: the new reading replaces it
    // What the history then holds: the calls the views count, and those
    // stored but not counted; the first and last dates of the counted.
    std::int64_t inAll = 0;
    std::int64_t notCounted = 0;
    std::optional<Date> first, last;
    // The records the summary's pass would not count, and a record left
    // for the next night, each as a line of its own.
    std::vector<std::string> notes;
};

// Stores the calls of the CALR-TOS on `drives.calls`, in one transaction.
AddOutcome addToHistory(const std::string& path, const Drives& drives);
// The same for the records of a CALR-TOS made elsewhere: in memory, from
// a CALLERS log whose logon lines (`logonLines`, by record) the notes
// name. `source` names them in the notes and the adds table.
AddOutcome addRecords(const std::string& path, const std::string& source, const std::vector<std::string>& records,
                      const std::vector<int>& logonLines);

// The tallies of the stored calls in the period, each call going where the
// summary's lookup sends it among `users` (the USERS given) in the order of
// its log; a caller who is no member under the caller's own two words.
// The calls that would stop the summary are left out, each named in a note.
// Only the tallies asked for are made: the callers' (`callerTallies`), and
// the days', hours' and lengths' (`breakdowns`). The tallies' firstHeld is
// the first day of a counted call, as the callers' first days give it.
Tallies talliesOfHistory(const std::string& path, const LoadedUsers& users, const Period& period, bool callerTallies,
                         bool breakdowns);

// The calls stored but not counted, as the add's line names them: of the
// whole history, or those dated in the period when it has an end.
std::int64_t notCountedInHistory(const std::string& path, const Period& period);

}  // namespace callstats
