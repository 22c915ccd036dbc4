// The history in SQLite.
#include "callstats/history.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <unordered_map>

#include "callstats/database.h"
#include "callstats/history_file.h"
#include "callstats/output.h"
#include "callstats/readings.h"
#include "common/board_records.h"
#include "common/host/clock.h"
#include "common/host/report.h"
#include "common/record_file.h"
#include "summary/summary_run.h"

namespace callstats {

namespace {

// How long an add waits for another one to finish.
constexpr int busyMilliseconds = 60'000;

// How the pass of the add that last read a call took it; the codes are the
// database's own (its table `readings` names them).
enum class Reading : int {
    counted = 0,
    afterPassEnd = 1,   // at or after a name below "A": usersum's pass has ended
    stopsUsersum = 2,   // a duration that stops usersum with error 6
    noDuration = 3,     // a duration of 0 or less
    fewerBlanks = 4,    // a name with fewer than two blanks
};

// A call is kept once: its caller's name field by number (a board's calls
// come from a few thousand names), the rest of its 62 bytes as logged, and
// what the views read of it, made once by the add. The calls version 1
// stored are log 1 of an upgraded history (see upgradeFromVersion1). The
// index of the counted calls holds their reading too, though it is always
// 0 there: only so does SQLite read a view's calls from the index alone,
// never from the table.
constexpr std::string_view schema = R"sql(
CREATE TABLE history (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    token BLOB NOT NULL,
    adds INTEGER NOT NULL
);
INSERT INTO history VALUES (1, randomblob(16), 0);
CREATE TABLE logs (
    id INTEGER PRIMARY KEY,
    places INTEGER NOT NULL,
    counted INTEGER NOT NULL,
    not_counted INTEGER NOT NULL
);
CREATE TABLE version_1 (
    log INTEGER PRIMARY KEY REFERENCES logs (id),
    upgraded_at TEXT NOT NULL,
    calls INTEGER NOT NULL
);
CREATE TABLE adds (
    id INTEGER PRIMARY KEY,
    added_at TEXT NOT NULL,
    source TEXT NOT NULL,
    log INTEGER REFERENCES logs (id),
    records INTEGER NOT NULL,
    calls_added INTEGER NOT NULL,
    already_stored INTEGER NOT NULL,
    now_counted INTEGER NOT NULL,
    no_longer_counted INTEGER NOT NULL,
    corrected INTEGER NOT NULL
);
CREATE TABLE callers (
    id INTEGER PRIMARY KEY,
    caller_key BLOB NOT NULL UNIQUE,
    name TEXT NOT NULL,
    counted INTEGER NOT NULL,
    first_day INTEGER
);
CREATE TABLE names (
    id INTEGER PRIMARY KEY,
    name_field BLOB NOT NULL UNIQUE,
    caller INTEGER REFERENCES callers (id)
);
CREATE TABLE readings (
    reading INTEGER PRIMARY KEY,
    meaning TEXT NOT NULL
);
INSERT INTO readings VALUES
    (0, 'counted'),
    (1, 'after a name below "A": usersum''s pass has ended'),
    (2, 'a duration that stops usersum with error 6'),
    (3, 'a duration of 0 or less'),
    (4, 'a name with fewer than two blanks');
CREATE TABLE calls (
    log INTEGER NOT NULL,
    record INTEGER NOT NULL,
    name INTEGER NOT NULL,
    logged BLOB NOT NULL,
    day INTEGER,
    hour INTEGER,
    seconds INTEGER,
    reading INTEGER NOT NULL,
    PRIMARY KEY (log, record)
) WITHOUT ROWID;
CREATE INDEX calls_by_day ON calls (day, name, hour, seconds, reading) WHERE reading = 0;
CREATE INDEX calls_not_counted ON calls (reading, day) WHERE reading <> 0;
CREATE VIEW counted_calls AS
    SELECT c.log, c.record, k.name, k.caller_key, date(c.day * 86400, 'unixepoch') AS date, c.hour, c.seconds
    FROM calls AS c JOIN names AS n ON n.id = c.name LEFT JOIN callers AS k ON k.id = n.caller
    WHERE c.reading = 0;
CREATE VIEW caller_totals AS
    SELECT k.caller_key, k.name, count(*) AS calls, sum(c.seconds) AS seconds,
           round(sum(c.seconds) / 3600.0, 1) AS hours,
           date(min(c.day) * 86400, 'unixepoch') AS first_call, date(max(c.day) * 86400, 'unixepoch') AS last_call
    FROM calls AS c JOIN names AS n ON n.id = c.name JOIN callers AS k ON k.id = n.caller
    WHERE c.reading = 0 GROUP BY k.id;
CREATE VIEW daily_totals AS
    SELECT date(c.day * 86400, 'unixepoch') AS date, count(*) AS calls, sum(c.seconds) AS seconds,
           count(DISTINCT n.caller) AS callers
    FROM calls AS c JOIN names AS n ON n.id = c.name WHERE c.reading = 0 AND c.day IS NOT NULL GROUP BY c.day;
PRAGMA user_version = 2;
PRAGMA application_id = 1296324680;
)sql";
static_assert(historyApplicationId == 1296324680);

// The log that holds the calls version 1 stored, in an upgraded history.
constexpr std::int64_t versionOneLog = 1;

// What a database holds, as far as its own header and tables tell.
enum class Found { empty, history, versionOne };

std::int64_t pragmaValue(Database& db, const char* sql) {
    Statement value(db, sql);
    value.step();
    return value.integer(0);
}

// A version 1 history is known by its version, no application id, and its
// three tables.
bool versionOneTables(Database& db) {
    // The columns the upgrade reads, each where version 1 made it.
    Statement columns(db, R"sql(
        SELECT (SELECT count(*) FROM pragma_table_info('calls')
                WHERE name IN ('id', 'call', 'date', 'hour', 'seconds', 'counted', 'note', 'caller_key')),
               (SELECT count(*) FROM pragma_table_info('adds')
                WHERE name IN ('id', 'added_at', 'source', 'records', 'calls_added', 'already_stored', 'merged')),
               (SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'users'))sql");
    columns.step();
    return columns.integer(0) == 8 && columns.integer(1) == 7 && columns.integer(2) == 1;
}

Found examine(Database& db) {
    // One statement, one look: an add that makes the history between two
    // would leave its tables seen without its ids.
    Statement ids(db, "SELECT (SELECT application_id FROM pragma_application_id), "
                      "(SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_schema)");
    ids.step();
    const std::int64_t id = ids.integer(0), version = ids.integer(1), tables = ids.integer(2);
    if (id == historyApplicationId) {
        if (version == historyVersion)
            return Found::history;
        if (version > historyVersion)
            throw DatabaseError(db.path() + ": a history of version " + std::to_string(version) +
                                ", newer than this callstats reads (" + std::to_string(historyVersion) + ")");
    } else if (id == 0) {
        if (version == 0 && tables == 0)
            return Found::empty;
        if (version == 1 && versionOneTables(db))
            return Found::versionOne;
    }
    throw DatabaseError(db.path() + ": not a history of callstats (another program's database): nothing was changed");
}

// Each caller's first day, the day of their first counted call with a
// date, kept by the adds so that the page tells the callers new in a
// period without reading the calls before it. A call counted brings the
// day forward at once; one no longer counted on the first day (a correction)
// leaves the day to be found again among the calls then counted, from that
// day on in the index by day: the caller's next call is seldom far.
class FirstDays {
public:
    void load(std::int64_t caller, const std::optional<std::int64_t>& day) {
        if (day)
            days_[caller] = *day;
    }

    void counted(std::int64_t caller, const std::optional<std::int64_t>& day, int change) {
        if (!day)
            return;
        auto found = days_.find(caller);
        if (change > 0) {
            if (found == days_.end() || *day < found->second) {
                days_[caller] = *day;
                changed_.insert(caller);
            }
        } else if (found != days_.end() && *day <= found->second) {
            lost_.insert(caller);
        }
    }

    // Once the add's calls are stored.
    void write(Database& db) {
        Statement next(db, "SELECT c.day FROM calls AS c INDEXED BY calls_by_day WHERE c.reading = 0 AND c.day >= ? "
                           "AND c.name IN (SELECT id FROM names WHERE caller = ?) ORDER BY c.day LIMIT 1");
        for (std::int64_t caller : lost_) {
            next.bind(1, days_.at(caller)).bind(2, caller);
            if (next.step())
                days_[caller] = next.integer(0);
            else
                days_.erase(caller);
            next.reset();
            changed_.insert(caller);
        }
        Statement update(db, "UPDATE callers SET first_day = ? WHERE id = ?");
        for (std::int64_t caller : changed_) {
            if (auto found = days_.find(caller); found != days_.end())
                update.bind(1, found->second);
            else
                update.bindNull(1);
            update.bind(2, caller);
            update.step();
            update.reset();
        }
        lost_.clear();
        changed_.clear();
    }

private:
    std::unordered_map<std::int64_t, std::int64_t> days_;
    std::set<std::int64_t> changed_, lost_;
};

// The day of a call's date, from its bytes as logged.
std::optional<std::int64_t> dayOfCall(std::string_view call) {
    return boardDay(call.substr(suite::callDateAt, suite::callDateWidth));
}

// The names and callers stored, by number: each call names its name field,
// and each name field the caller it is to the summary (none for a name with
// fewer than two blanks). The callers' counts of counted calls, which let a
// view of a period list every caller without reading every call, and their
// first days, are kept here as an add changes them and written once.
class CallerBook {
public:
    explicit CallerBook(Database& db)
        : db_(db), newCaller_(db, "INSERT INTO callers (caller_key, name, counted) VALUES (?, ?, 0)"),
          newName_(db, "INSERT INTO names (name_field, caller) VALUES (?, ?)") {
        Statement callers(db, "SELECT id, caller_key, first_day FROM callers");
        while (callers.step()) {
            callerIds_.emplace(callers.blob(1), callers.integer(0));
            firstDays_.load(callers.integer(0), callers.isNull(2) ? std::nullopt
                                                                  : std::optional<std::int64_t>(callers.integer(2)));
        }
        Statement names(db, "SELECT id, name_field, caller FROM names");
        while (names.step()) {
            const auto id = static_cast<std::size_t>(names.integer(0));
            nameIds_.emplace(names.blob(1), names.integer(0));
            if (id >= fields_.size()) {
                fields_.resize(id + 1);
                callerOf_.resize(id + 1, 0);
            }
            fields_[id] = names.blob(1);
            callerOf_[id] = names.isNull(2) ? 0 : names.integer(2);
        }
    }

    // The number of a call's name field, made where it is new.
    std::int64_t nameOf(std::string_view field) {
        if (auto found = nameIds_.find(std::string(field)); found != nameIds_.end())
            return found->second;
        std::int64_t caller = 0;
        const summary::CallerName split = summary::splitCallerName(field);
        if (split.usable)
            caller = callerOf(summary::sortKey(split.first, split.last));
        newName_.bindBlob(1, field);
        if (caller != 0)
            newName_.bind(2, caller);
        else
            newName_.bindNull(2);
        newName_.step();
        newName_.reset();
        const std::int64_t id = db_.lastInsertId();
        nameIds_.emplace(std::string(field), id);
        fields_.resize(static_cast<std::size_t>(id) + 1);
        callerOf_.resize(static_cast<std::size_t>(id) + 1, 0);
        fields_[static_cast<std::size_t>(id)] = field;
        callerOf_[static_cast<std::size_t>(id)] = caller;
        return id;
    }

    // The call's 62 bytes as logged.
    std::string call(std::int64_t name, std::string_view logged) const {
        return fields_.at(static_cast<std::size_t>(name)) + std::string(logged);
    }

    // A counted call of the name given (+1) or taken (-1), on its day.
    void count(std::int64_t name, int change, const std::optional<std::int64_t>& day) {
        const std::int64_t caller = callerOf_.at(static_cast<std::size_t>(name));
        if (caller == 0)
            return;
        counts_[caller] += change;
        firstDays_.counted(caller, day, change);
    }

    void writeCounts() {
        firstDays_.write(db_);
        Statement update(db_, "UPDATE callers SET counted = counted + ? WHERE id = ?");
        for (const auto& [caller, change] : counts_) {
            if (change == 0)
                continue;
            update.bind(1, change).bind(2, caller);
            update.step();
            update.reset();
        }
        counts_.clear();
    }

private:
    std::int64_t callerOf(const std::string& key) {
        auto [at, added] = callerIds_.try_emplace(key, 0);
        if (added) {
            // For the sqlite3 shell: the two words as the summary shows the caller.
            const std::string name = nameText(trimmed(summary::displayName(key)), Style{});
            newCaller_.bindBlob(1, key).bind(2, name);
            newCaller_.step();
            newCaller_.reset();
            at->second = db_.lastInsertId();
        }
        return at->second;
    }

    Database& db_;
    Statement newCaller_, newName_;
    std::unordered_map<std::string, std::int64_t> callerIds_, nameIds_;
    std::vector<std::string> fields_;       // by name number
    std::vector<std::int64_t> callerOf_;    // by name number; 0: none
    std::unordered_map<std::int64_t, std::int64_t> counts_;
    FirstDays firstDays_;
};

std::string nowText() {
    host::LocalTime t = host::localTimeNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string_view nameField(std::string_view call) { return call.substr(0, suite::callerNameWidth); }
std::string_view loggedFields(std::string_view call) {
    return call.substr(suite::callerNameWidth, suite::tosCallBytes - suite::callerNameWidth);
}

// The day, hour and reading of a call are bound as the add read it.
void bindReading(Statement& s, int at, const std::optional<std::int64_t>& day, const std::optional<std::int64_t>& hour,
                 const std::optional<std::int64_t>& seconds, Reading reading) {
    for (const auto& value : {day, hour, seconds}) {
        if (value)
            s.bind(at, *value);
        else
            s.bindNull(at);
        ++at;
    }
    s.bind(at, std::int64_t{static_cast<int>(reading)});
}

void countLog(Database& db, std::int64_t log) {
    Statement counts(db, "UPDATE logs SET places = coalesce((SELECT max(record) FROM calls WHERE log = ?1), 0), "
                         "counted = (SELECT count(*) FROM calls WHERE log = ?1 AND reading = 0), "
                         "not_counted = (SELECT count(*) FROM calls WHERE log = ?1 AND reading <> 0) WHERE id = ?1");
    counts.bind(1, log);
    counts.step();
}

// How version 1 read a call, from the note it kept of a call not counted.
Reading versionOneReading(bool counted, std::string_view note) {
    if (counted)
        return Reading::counted;
    if (note == "after the end of the pass")
        return Reading::afterPassEnd;
    if (note == "duration 0 or less")
        return Reading::noDuration;
    if (note == "fewer than two blanks")
        return Reading::fewerBlanks;
    return Reading::stopsUsersum;  // "duration past 32767 seconds", "duration not a number"
}

// A version 1 history made version 2 in place, inside the add's
// transaction: each call version 1 stored is kept as version 1 read it, in
// log 1, numbered in the order version 1 stored them; a call that version 1
// stored cut short, as a logon still being written leaves it, has its
// number negative, so that an add finds such calls without reading the
// others. The add of a CALR-TOS or log that holds a call of log 1 takes it
// into its place of its own log (see VersionOneCalls). The users version 1
// kept go: the views take the USERS given.
void upgradeFromVersion1(Database& db, AddOutcome& outcome) {
    db.runScript(R"sql(
        DROP VIEW IF EXISTS counted_calls;
        DROP VIEW IF EXISTS caller_totals;
        DROP VIEW IF EXISTS daily_totals;
        DROP VIEW IF EXISTS member_totals;
        DROP INDEX IF EXISTS calls_by_date;
        DROP TABLE users;
        ALTER TABLE calls RENAME TO version_1_calls;
        ALTER TABLE adds RENAME TO version_1_adds;
    )sql");
    db.runScript(schema);
    const std::string now = nowText();
    db.execute("INSERT INTO logs (id, places, counted, not_counted) VALUES (1, 0, 0, 0)");
    Statement mark(db, "INSERT INTO version_1 (log, upgraded_at, calls) VALUES (1, ?, 0)");
    mark.bind(1, now);
    mark.step();
    db.execute("INSERT INTO adds (added_at, source, log, records, calls_added, already_stored, now_counted, "
               "no_longer_counted, corrected) SELECT added_at, source, 1, records, calls_added, already_stored, 0, 0, 0 "
               "FROM version_1_adds ORDER BY id");
    CallerBook book(db);
    Statement store(db, "INSERT INTO calls (log, record, name, logged, day, hour, seconds, reading) "
                        "VALUES (1, ?, ?, ?, ?, ?, ?, ?)");
    Statement old(db, "SELECT call, date, hour, seconds, counted, coalesce(note, '') FROM version_1_calls ORDER BY id");
    std::int64_t n = 0;
    while (old.step()) {
        const std::string_view call = old.blob(0);
        if (call.size() != static_cast<std::size_t>(suite::tosCallBytes))
            throw DatabaseError(db.path() + ": a call of version 1 of " + std::to_string(call.size()) +
                                " bytes, not " + std::to_string(suite::tosCallBytes) + ": not upgraded");
        ++n;
        const std::int64_t name = book.nameOf(nameField(call));
        std::optional<std::int64_t> day;
        if (!old.isNull(1))
            if (const std::optional<Date> date = isoDate(old.text(1)))
                day = dayNumber(*date);
        auto optionalAt = [&old](int column) {
            return old.isNull(column) ? std::nullopt : std::optional<std::int64_t>(old.integer(column));
        };
        const Reading reading = versionOneReading(old.integer(4) == 1, old.text(5));
        store.bind(1, cutShort(call) ? -n : n).bind(2, name).bindBlob(3, loggedFields(call));
        bindReading(store, 4, day, optionalAt(2), optionalAt(3), reading);
        store.step();
        store.reset();
        if (reading == Reading::counted)
            book.count(name, +1, day);
    }
    book.writeCounts();
    countLog(db, versionOneLog);
    db.runScript(R"sql(
        DROP TABLE version_1_calls;
        DROP TABLE version_1_adds;
        CREATE INDEX version_1_calls ON calls (name, logged) WHERE log = 1;
        UPDATE version_1 SET calls = (SELECT count(*) FROM calls WHERE log = 1);
    )sql");
    outcome.upgrade = UpgradeOutcome{n, pragmaValue(db, "PRAGMA freelist_count") * pragmaValue(db, "PRAGMA page_size")};
}

// A -wal beside the history whose committed pages are another history's,
// or none of this one's adds': every add writes the history's one row,
// which holds a token of its own made with the history, so the -wal of
// any add holds that row's page with that token. The page checks of the
// look before SQLite cannot tell one history's pages from another's.
//
// A -wal that the -shm beside it indexes is the one this history's
// connections write (or that one killed left), and is not looked into:
// another add may be copying it into the database as this one looks, and
// the database file is read alone only where no connection uses it.
void refuseAnotherHistorysLog(const std::string& path, const HistoryLook& look) {
    if (look.loggedPages.empty() || look.state != HistoryState::history || look.logIndexed)
        return;
    const std::string walPath = path + "-wal";
    std::string token;
    std::int64_t page = 0;
    {
        Database file(path, Database::Use::fileAlone, busyMilliseconds);
        Statement row(file, "SELECT (SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = 'history')");
        row.step();
        // A database whose file holds no history yet: its first add's
        // pages are all in the -wal, its first page with them, which the
        // look has found a history's.
        if (row.isNull(0))
            return;
        page = row.integer(0);
        Statement held(file, "SELECT token FROM history");
        if (held.step())
            token = held.blob(0);
    }
    // The page as the -wal has it, read as bytes, so that nothing is made
    // or written beside a history refused: the token is 16 random bytes,
    // in no page but this history's own row.
    const std::optional<std::string> logged = loggedPage(path, static_cast<std::uint32_t>(page));
    if (logged && !token.empty() && logged->find(token) != std::string::npos)
        return;
    // Another history's -wal holds its own row there, with its own token;
    // another program's may hold a page of its own under that number.
    if (logged && holdsAHistorysRow(*logged))
        throw DatabaseError(walPath + ": the log of another history beside this one (it would make " + path +
                            " that history): move it away; nothing was changed");
    throw DatabaseError(walPath + ": a log beside the history that no add of it wrote (its pages are another "
                                  "database's): move it away; nothing was changed");
}

}  // namespace

bool historyFilesHold(const std::string& path) {
    // SQLite opens the history only by a path of no symbolic link, so that
    // a link put in its place cannot lead an add to another file: such a
    // path is refused here with its reason, not SQLite's "unable to open".
    // The board's own CALLS.DB is named from the board's folder, which -C
    // may make another than the operator's: the path to resolve is given
    // whole, so that it leads there from anywhere.
    std::filesystem::path reached;
    for (const std::filesystem::path& part : std::filesystem::path(path)) {
        reached /= part;
        std::error_code ignored;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(reached, ignored)))
            throw DatabaseError(path + ": a path through the symbolic link " + reached.string() +
                                ": name the history by its own path (realpath " +
                                std::filesystem::absolute(path, ignored).string() + ")");
    }
    const HistoryLook look = lookAtHistory(path);
    refuseAnotherHistorysLog(path, look);
    return look.state != HistoryState::empty;
}

namespace {

// One record of the CALR-TOS as its add reads it.
struct RecordReading {
    int record = 0;
    std::string_view call;  // the first tosCallBytes
    Reading reading = Reading::counted;
    summary::CallVerdict verdict;
};

// The records that name a caller, read as the summary's pass reads them,
// except that a call that stops usersum is marked and the pass goes on
// past it, so that the calls after it are stored as they will count once
// it is fixed. `passEnd` is the record whose name ended the pass (0: none);
// `cut` the last record that names a caller when it was cut short as it
// was written, which is not read at all.
struct CalrTosReading {
    std::vector<RecordReading> records;
    int passEnd = 0;
    int cut = 0;
    bool callsFromPassEnd = false;
    std::vector<int> stops;
};

CalrTosReading readingOf(const std::vector<std::string>& records) {
    CalrTosReading read;
    const int count = static_cast<int>(records.size());
    int last = 0;
    for (int r = count; r >= 1 && last == 0; --r)
        if (namesACaller(records[static_cast<std::size_t>(r - 1)]))
            last = r;
    if (last > 0 && cutShort(records[static_cast<std::size_t>(last - 1)]))
        read.cut = last;
    for (int r = 1; r <= count; ++r) {
        const std::string_view record = records[static_cast<std::size_t>(r - 1)];
        RecordReading reading;
        reading.record = r;
        reading.call = record.substr(0, suite::tosCallBytes);
        reading.verdict = summary::judgeCallRecord(record);
        if (read.passEnd == 0 && reading.verdict.fate == summary::CallFate::endsPass)
            read.passEnd = r;
        if (!namesACaller(record) || r == read.cut)
            continue;
        if (read.passEnd != 0) {
            reading.reading = Reading::afterPassEnd;
            read.callsFromPassEnd = true;
        } else if (reading.verdict.fate == summary::CallFate::stopsRun) {
            reading.reading = Reading::stopsUsersum;
            read.stops.push_back(r);
        } else if (reading.verdict.fate == summary::CallFate::skipped) {
            reading.reading =
                reading.verdict.skip == summary::Skip::noDuration ? Reading::noDuration : Reading::fewerBlanks;
        }
        read.records.push_back(std::move(reading));
    }
    return read;
}

// Whether two readings of one place can be one call: at most one of its
// fields (name, date, logon time, duration) told otherwise, as a record
// mended in the log is. Two calls of two logs differ in more.
bool oneCall(std::string_view a, std::string_view b) {
    int differing = 0;
    for (auto [at, width] : {std::pair{suite::callerNameAt, suite::callerNameWidth},
                             std::pair{suite::callDateAt, suite::callDateWidth},
                             std::pair{suite::callItemAt, suite::callItemWidth},
                             std::pair{suite::carriedTailAt, suite::carriedTailWidth}}) {
        const auto from = static_cast<std::size_t>(at), count = static_cast<std::size_t>(width);
        differing += a.substr(from, count) != b.substr(from, count);
    }
    return differing <= 1;
}

// The stored log that a CALR-TOS goes on with: the one whose first places
// hold mostly the same calls. A log rotated starts again with other calls,
// and is another log; one grown, or scanned again after records were
// mended, holds the same calls at the same places, the mended ones with a
// field told otherwise. Version 1's calls have no places: their log is
// never gone on with.
// The places compared run to the last that the shorter of the two holds a
// call at: an earlier night's CALR-TOS, added after a later one, ends
// where its log then ended (a record of zeros after an odd count, none of
// its own), and the later places that only the stored log holds are no
// calls it tells otherwise.
std::optional<std::int64_t> continuedLog(Database& db, const CallerBook& book, const CalrTosReading& read) {
    constexpr int placesCompared = 100;
    int held = 0;
    for (const RecordReading& r : read.records)
        held = std::max(held, r.record);
    std::vector<std::string_view> first(static_cast<std::size_t>(std::min(held, placesCompared)) + 1);
    for (const RecordReading& r : read.records)
        if (r.record < static_cast<int>(first.size()))
            first[static_cast<std::size_t>(r.record)] = r.call;
    Statement logs(db, "SELECT id, places FROM logs WHERE id NOT IN (SELECT log FROM version_1) ORDER BY id");
    Statement stored(db, "SELECT record, name, logged FROM calls WHERE log = ? AND record <= ?");
    std::optional<std::int64_t> best;
    std::int64_t bestAgreeing = 0;
    while (logs.step()) {
        const std::int64_t log = logs.integer(0);
        const auto limit = static_cast<int>(std::min<std::int64_t>(logs.integer(1), static_cast<int>(first.size()) - 1));
        std::vector<std::string> theirs(static_cast<std::size_t>(limit) + 1);
        stored.bind(1, log).bind(2, std::int64_t{limit});
        while (stored.step())
            theirs[static_cast<std::size_t>(stored.integer(0))] = book.call(stored.integer(1), stored.blob(2));
        stored.reset();
        std::int64_t compared = 0, agreeing = 0;
        for (int p = 1; p <= limit; ++p) {
            const std::string_view ours = first[static_cast<std::size_t>(p)];
            const std::string& their = theirs[static_cast<std::size_t>(p)];
            if (ours.empty() && their.empty())
                continue;
            ++compared;
            agreeing += !ours.empty() && !their.empty() && oneCall(ours, their);
        }
        if (agreeing > 0 && agreeing * 2 > compared && agreeing >= bestAgreeing) {
            best = log;
            bestAgreeing = agreeing;
        }
    }
    return best;
}

// A call as stored: its bytes, name and reading.
struct StoredCall {
    bool there = false;
    std::string call;
    std::int64_t name = 0;
    Reading reading = Reading::counted;
};

std::vector<StoredCall> storedLog(Database& db, const CallerBook& book, std::int64_t log, int places) {
    Statement rows(db, "SELECT record, name, logged, reading FROM calls WHERE log = ?");
    rows.bind(1, log);
    std::vector<StoredCall> stored(static_cast<std::size_t>(places) + 1);
    while (rows.step()) {
        const auto record = static_cast<std::size_t>(rows.integer(0));
        if (record >= stored.size())
            stored.resize(record + 1);
        stored[record] = {true, book.call(rows.integer(1), rows.blob(2)), rows.integer(1),
                          static_cast<Reading>(rows.integer(3))};
    }
    return stored;
}

// The calls version 1 stored that no add has yet found in its log. An add
// takes each of its new places' calls from them where one is the same
// call: the same bytes; else a call version 1 stored cut short whose every
// byte written is the same; else one of the same name field that differs
// in one field at most, as a record mended since version 1 read it does.
class VersionOneCalls {
public:
    explicit VersionOneCalls(Database& db)
        : find_(db, "SELECT record, reading FROM calls INDEXED BY version_1_calls WHERE log = 1 AND name = ? AND "
                    "logged = ? LIMIT 1"),
          ofName_(db, "SELECT record, logged, reading FROM calls INDEXED BY version_1_calls WHERE log = 1 AND "
                      "name = ?"),
          remove_(db, "DELETE FROM calls WHERE log = 1 AND record = ?") {
        Statement cut(db, "SELECT record, name, logged, reading FROM calls WHERE log = 1 AND record < 0");
        while (cut.step())
            cutShort_.push_back({cut.integer(0), cut.integer(1), std::string(cut.blob(2)),
                                 static_cast<Reading>(cut.integer(3))});
    }

    // The call of log 1 that `call` is, by its bytes (`mended`: by one
    // field told otherwise), taken out of log 1. An add asks for every new
    // place by the bytes first, so that a mended call takes none that
    // another place holds as it is.
    std::optional<StoredCall> take(const CallerBook& book, std::int64_t name, std::string_view call, bool mended) {
        const std::string_view logged = loggedFields(call);
        std::optional<StoredCall> found;
        std::int64_t record = 0;
        if (mended)
            return taken(takeMended(book, name, call));
        find_.bind(1, name).bindBlob(2, logged);
        if (find_.step()) {
            record = find_.integer(0);
            found = StoredCall{true, std::string(call), name, static_cast<Reading>(find_.integer(1))};
        }
        find_.reset();
        if (!found) {
            auto same = std::find_if(cutShort_.begin(), cutShort_.end(), [&](const CutShort& c) {
                if (c.name != name)
                    return false;
                for (std::size_t i = 0; i < logged.size(); ++i)
                    if (c.logged[i] != '\0' && c.logged[i] != logged[i])
                        return false;
                return true;
            });
            if (same != cutShort_.end()) {
                record = same->record;
                found = StoredCall{true, book.call(name, same->logged), name, same->reading};
            }
        }
        return taken(found ? std::optional<Found>(Found{record, *found}) : std::nullopt);
    }

private:
    struct Found {
        std::int64_t record;
        StoredCall call;
    };

    std::optional<Found> takeMended(const CallerBook& book, std::int64_t name, std::string_view call) {
        std::optional<Found> found;
        ofName_.bind(1, name);
        while (!found && ofName_.step()) {
            const std::string stored = book.call(name, ofName_.blob(1));
            if (oneCall(stored, call))
                found = Found{ofName_.integer(0), {true, stored, name, static_cast<Reading>(ofName_.integer(2))}};
        }
        ofName_.reset();
        return found;
    }

    // Each call of log 1 is taken once, however it was found.
    std::optional<StoredCall> taken(const std::optional<Found>& found) {
        if (!found)
            return std::nullopt;
        const std::int64_t record = found->record;
        std::erase_if(cutShort_, [record](const CutShort& c) { return c.record == record; });
        remove_.bind(1, record);
        remove_.step();
        remove_.reset();
        return found->call;
    }

    struct CutShort {
        std::int64_t record;
        std::int64_t name;
        std::string logged;
        Reading reading;
    };
    Statement find_, ofName_, remove_;
    std::vector<CutShort> cutShort_;
};

bool holdsVersionOneCalls(Database& db) {
    return pragmaValue(db, "SELECT count(*) FROM version_1 AS v JOIN logs AS l ON l.id = v.log "
                           "WHERE l.counted + l.not_counted > 0") > 0;
}

void storeCall(Statement& store, std::int64_t log, const RecordReading& r, std::int64_t name) {
    store.bind(1, log).bind(2, std::int64_t{r.record}).bind(3, name).bindBlob(4, loggedFields(r.call));
    const std::string_view record = r.call;
    std::optional<std::int64_t> hour;
    if (const auto h = logonHour(record.substr(suite::callItemAt, suite::callItemWidth)))
        hour = *h;
    bindReading(store, 5, boardDay(record.substr(suite::callDateAt, suite::callDateWidth)), hour, r.verdict.seconds,
                r.reading);
    store.step();
    store.reset();
}


// The add's own row, the log's counts made anew, and what the history then
// holds, none of it read through every call stored.
void finishAdd(Database& db, const std::string& source, const std::optional<std::int64_t>& log, AddOutcome& outcome) {
    if (log)
        countLog(db, *log);
    Statement add(db, "INSERT INTO adds (added_at, source, log, records, calls_added, already_stored, now_counted, "
                      "no_longer_counted, corrected) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string now = nowText();
    add.bind(1, now).bind(2, source);
    if (log)
        add.bind(3, *log);
    else
        add.bindNull(3);
    add.bind(4, outcome.records).bind(5, outcome.added)
        .bind(6, outcome.already).bind(7, outcome.nowCounted).bind(8, outcome.noLongerCounted)
        .bind(9, outcome.corrected);
    add.step();
    // The row every add writes, so that its -wal always holds that page.
    db.execute("UPDATE history SET adds = adds + 1");
    Statement all(db, "SELECT coalesce(sum(counted), 0), coalesce(sum(not_counted), 0), "
                      "(SELECT min(day) FROM calls WHERE reading = 0 AND day IS NOT NULL), "
                      "(SELECT max(day) FROM calls WHERE reading = 0) FROM logs");
    all.step();
    outcome.inAll = all.integer(0);
    outcome.notCounted = all.integer(1);
    if (!all.isNull(2))
        outcome.first = dateOfDay(all.integer(2));
    if (!all.isNull(3))
        outcome.last = dateOfDay(all.integer(3));
}

// Where a record of the add lies, as the operator finds it: in a CALR-TOS
// its record; in a log its logon's record, and the call it makes there,
// which is the record it makes in CALR-TOS.
std::string placeText(const std::string& source, const std::vector<int>& logonLines, int first, int last) {
    if (logonLines.empty())
        return source + " " + recordsText(first, last);
    auto line = [&logonLines](int r) { return logonLines[static_cast<std::size_t>(r - 1)]; };
    return source + " " + recordsText(line(first), line(last)) + (first == last ? ", call " : ", calls ") +
           (first == last ? grouped(first) : grouped(first) + "-" + grouped(last));
}

void noteWhatIsNotCounted(const CalrTosReading& read, const std::string& source, const std::vector<int>& logonLines,
                          int count, AddOutcome& outcome) {
    if (read.callsFromPassEnd) {
        const int end = read.passEnd;
        outcome.notes.push_back(placeText(source, logonLines, end, count) + (end == count ? " follows" : " follow") +
                                " a name below \"A\": stored, but usersum's pass ends at " +
                                (logonLines.empty() ? "record " : "call ") + grouped(end) +
                                " and does not count " + (end == count ? "it" : "them"));
    }
    for (int r : read.stops) {
        const RecordReading& stop = *std::find_if(read.records.begin(), read.records.end(),
                                                  [r](const RecordReading& x) { return x.record == r; });
        outcome.notes.push_back(placeText(source, logonLines, r, r) + ": " + durationStop(stop.verdict) +
                                ": stored, not counted: it stops usersum with error 6 at line " +
                                summary::lineText(summary::Line::passDuration));
    }
    if (read.cut != 0)
        outcome.notes.push_back(placeText(source, logonLines, read.cut, read.cut) +
                                ": cut short, as a logon still being written leaves it (a zero byte in its date, "
                                "logon time or duration): not stored; the next add reads it whole");
}

}  // namespace

std::string historyPath(const std::string& named) {
    std::string path = named.empty() ? host::pathOnDrive(0, defaultHistory) : named;
    // SQLite makes the database and its two companions where their names
    // lead, through links: none of them may be, or become, a file of the board.
    for (const std::string& part : {path, path + "-wal", path + "-shm"})
        host::refuseBoardFile(part);
    return path;
}

AddOutcome addToHistory(const std::string& path, const Drives& drives) {
    suite::RecordFile tos(onDrive(drives.calls, "CALR-TOS"), suite::tosRecordLength, suite::Access::readOnly);
    const int count = tos.recordCount();
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int r = 1; r <= count; ++r) {
        tos.readRecord(r);
        records.emplace_back(tos.record());
    }
    return addRecords(path, tos.path(), records, {});
}

AddOutcome addRecords(const std::string& path, const std::string& source, const std::vector<std::string>& records,
                      const std::vector<int>& logonLines) {
    const int count = static_cast<int>(records.size());
    const CalrTosReading read = readingOf(records);

    historyFilesHold(path);
    Database db(path, Database::Use::write, busyMilliseconds);
    // Looked at before anything is written, so that a database refused is
    // left as it was, its journal mode included.
    examine(db);
    db.useWriteAheadLog();
    Transaction transaction(db);
    AddOutcome outcome;
    // Again inside the transaction: another add may have made the history
    // meanwhile.
    const Found found = examine(db);
    if (found == Found::empty)
        db.runScript(schema);
    else if (found == Found::versionOne)
        upgradeFromVersion1(db, outcome);
    CallerBook book(db);
    // A CALR-TOS that names no caller goes on with no log and starts none.
    std::optional<std::int64_t> log = continuedLog(db, book, read);
    if (!log && !read.records.empty()) {
        db.execute("INSERT INTO logs (places, counted, not_counted) VALUES (0, 0, 0)");
        log = db.lastInsertId();
    }
    std::vector<StoredCall> stored = log ? storedLog(db, book, *log, count) : std::vector<StoredCall>{};
    std::optional<VersionOneCalls> versionOne;
    if (holdsVersionOneCalls(db))
        versionOne.emplace(db);
    // The calls of version 1's that the new places hold: by their bytes
    // first, then mended.
    std::vector<std::optional<StoredCall>> fromVersionOne(read.records.size());
    bool tookFromVersionOne = false;
    if (versionOne) {
        for (bool mended : {false, true}) {
            for (std::size_t i = 0; i < read.records.size(); ++i) {
                const RecordReading& r = read.records[i];
                if (stored[static_cast<std::size_t>(r.record)].there || fromVersionOne[i])
                    continue;
                fromVersionOne[i] = versionOne->take(book, book.nameOf(nameField(r.call)), r.call, mended);
                tookFromVersionOne = tookFromVersionOne || fromVersionOne[i];
            }
        }
    }
    Statement store(db, R"sql(
        INSERT INTO calls (log, record, name, logged, day, hour, seconds, reading) VALUES (?, ?, ?, ?, ?, ?, ?, ?)
        ON CONFLICT (log, record) DO UPDATE SET name = excluded.name, logged = excluded.logged, day = excluded.day,
            hour = excluded.hour, seconds = excluded.seconds, reading = excluded.reading)sql");
    for (std::size_t i = 0; i < read.records.size(); ++i) {
        const RecordReading& r = read.records[i];
        ++outcome.records;
        const std::int64_t name = book.nameOf(nameField(r.call));
        const std::optional<StoredCall>& taken = fromVersionOne[i];
        const StoredCall* before = taken ? &*taken : &stored[static_cast<std::size_t>(r.record)];
        if (before->there && before->call == r.call && before->reading == r.reading) {
            ++outcome.already;
            // A call of version 1's found here moves to its place.
            if (!taken)
                continue;
        } else if (!before->there) {
            ++outcome.added;
        } else if (before->call != r.call) {
            ++outcome.corrected;
        } else if (r.reading == Reading::counted) {
            ++outcome.nowCounted;
        } else if (before->reading == Reading::counted) {
            ++outcome.noLongerCounted;
        } else {
            ++outcome.already;  // not counted still, for another reason now
        }
        if (before->there && before->reading == Reading::counted)
            book.count(before->name, -1, dayOfCall(before->call));
        if (r.reading == Reading::counted)
            book.count(name, +1, dayOfCall(r.call));
        storeCall(store, *log, r, name);
    }
    book.writeCounts();
    if (tookFromVersionOne)
        countLog(db, versionOneLog);
    finishAdd(db, source, log, outcome);
    transaction.commit();
    noteWhatIsNotCounted(read, source, logonLines, count, outcome);
    return outcome;
}

namespace {

// Where the calls of one stored caller go among the users given: to one
// member, to no member (a caller who is no user, or a user the member list
// leaves out), or, for a key that two users share, where the summary's
// lookup sends each call in the order of its log.
struct Destination {
    int member = -1;
    bool leftOutOfList = false;
    bool shared = false;
    int other = -1;  // an index of the tallies' others
};

struct StoredCallers {
    std::vector<std::string> keys;  // by number
    std::vector<Destination> destinations;
    std::vector<std::optional<std::int64_t>> firstDays;  // by number
    std::vector<std::uint32_t> callerOfName;  // by name number; 0: none
    std::vector<std::string> otherKeys;       // by index of the tallies' others
    bool anyShared = false;
};

// Every caller stored with a counted call, in the period or not, is listed,
// with none of their calls where none fall in it, as the summary's second
// pass lists every name it meets; the callers' own counts tell which, so a
// view of a period reads only the period's calls.
StoredCallers storedCallers(Database& db, const LoadedUsers& users) {
    std::unordered_map<std::string_view, std::vector<int>> entriesOf;
    for (int e = 1; e <= users.table.userCount; ++e)
        entriesOf[users.table.userKey[static_cast<std::size_t>(e)]].push_back(e);
    StoredCallers callers;
    Statement all(db, "SELECT id, caller_key, counted, first_day FROM callers ORDER BY id");
    while (all.step()) {
        const auto id = static_cast<std::size_t>(all.integer(0));
        if (id >= callers.keys.size()) {
            callers.keys.resize(id + 1);
            callers.destinations.resize(id + 1);
            callers.firstDays.resize(id + 1);
        }
        callers.keys[id] = all.blob(1);
        if (!all.isNull(3))
            callers.firstDays[id] = all.integer(3);
        Destination& to = callers.destinations[id];
        auto found = entriesOf.find(callers.keys[id]);
        if (found == entriesOf.end()) {
            if (all.integer(2) > 0) {
                to.other = static_cast<int>(callers.otherKeys.size());
                callers.otherKeys.push_back(callers.keys[id]);
            }
        } else if (found->second.size() > 1) {
            to.shared = true;
            callers.anyShared = true;
        } else {
            to.member = users.memberOfEntry[static_cast<std::size_t>(found->second.front())];
            to.leftOutOfList = to.member < 0;
        }
    }
    Statement names(db, "SELECT id, caller FROM names");
    while (names.step()) {
        const auto id = static_cast<std::size_t>(names.integer(0));
        if (id >= callers.callerOfName.size())
            callers.callerOfName.resize(id + 1, 0);
        callers.callerOfName[id] = names.isNull(1) ? 0 : static_cast<std::uint32_t>(names.integer(1));
    }
    return callers;
}

std::uint64_t placeKey(std::int64_t log, std::int64_t record) {
    return static_cast<std::uint64_t>(log) << 32 | static_cast<std::uint32_t>(record);
}

// For the keys that users share: the member each counted call of theirs
// goes to, found as the summary finds it, every counted call of a log
// looked up in turn from the log's first record, so that the check of the
// position last found meets the same twin the summary's does.
std::unordered_map<std::uint64_t, int> sharedKeyCalls(Database& db, const LoadedUsers& users,
                                                      const StoredCallers& callers) {
    std::unordered_map<std::uint64_t, int> memberOf;
    Statement calls(db, "SELECT log, record, name FROM calls WHERE reading = 0 ORDER BY log, record");
    std::int64_t log = -1;
    std::int16_t probeIndex = 0;
    while (calls.step()) {
        if (calls.integer(0) != log) {
            log = calls.integer(0);
            probeIndex = 0;  // each log's pass starts as a run does
        }
        const std::uint32_t caller = callers.callerOfName[static_cast<std::size_t>(calls.integer(2))];
        const int entry = summary::findKey(users.table, users.table.userCount, callers.keys[caller], probeIndex);
        if (callers.destinations[caller].shared)
            memberOf[placeKey(log, calls.integer(1))] = users.memberOfEntry[static_cast<std::size_t>(entry)];
    }
    return memberOf;
}

void orderOthers(Tallies& t, const std::vector<std::string>& keys) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return summary::compareKeys(keys[a], keys[b]) < 0; });
    std::vector<CallerTally> calls;
    for (std::size_t i : order) {
        t.otherNames.push_back(trimmed(summary::displayName(keys[i])));
        calls.push_back(t.otherCalls[i]);
        NonMemberFigures name;
        name.name = t.otherNames.back();
        name.calls = calls.back().calls;
        name.seconds = calls.back().seconds;
        name.secondsAsAdded = static_cast<float>(name.seconds);
        t.nonMembers.push_back(std::move(name));
    }
    t.otherCalls = std::move(calls);
}

// The stored calls that stop usersum, in the period: each left out, and
// named.
void noteLeftOut(Database& db, const Period& period, Tallies& t) {
    // The index of the calls not counted serves only a query that states
    // its condition word for word.
    Statement stops(db, "SELECT c.record, n.name_field, c.logged, c.day, (SELECT source FROM adds WHERE log = c.log "
                        "ORDER BY id DESC LIMIT 1), c.log IN (SELECT log FROM version_1) FROM calls AS c INDEXED BY "
                        "calls_not_counted JOIN names AS n ON n.id = c.name WHERE c.reading <> 0 AND c.reading = " +
                            std::to_string(static_cast<int>(Reading::stopsUsersum)));
    while (stops.step()) {
        if (!period.holds(stops.isNull(3) ? std::nullopt : std::optional<std::int64_t>(stops.integer(3))))
            continue;
        const std::string call = std::string(stops.blob(1)) + std::string(stops.blob(2));
        t.notes.push_back(db.path() + ": left out: the call of \"" +
                          nameText(trimmed(nameField(call)), Style{}) + "\" on " +
                          nameText(std::string_view(call).substr(suite::callDateAt, suite::callDateWidth), Style{}) +
                          // Version 1 kept no places: its order is no record of any log.
                          (stops.integer(5) != 0 ? std::string(" (a call version 1 stored)")
                                                 : " (record " + grouped(stops.integer(0)) +
                                                       " of the log last added from " + std::string(stops.text(4)) +
                                                       ")") +
                          ", " + durationStop(summary::judgeCallRecord(call)) +
                          ", which stops usersum with error 6; the calls after it are counted");
    }
}

}  // namespace

// A connection to read, and what a user who may only read the history
// is to do when SQLite cannot read it without writing.
Database readerOf(const std::string& path) {
    try {
        return Database(path, Database::Use::read, busyMilliseconds);
    } catch (const DatabaseError& error) {
        constexpr int readOnly = 8;  // SQLITE_READONLY, whatever its extended code
        if ((error.result & 0xFF) != readOnly)
            throw;
        throw DatabaseError(std::string(error.what()) + " (a reader who may not write the history's folder needs " +
                                path + "-wal and " + path + "-shm beside it, which every add leaves and the sqlite3 "
                                "shell removes as it closes: run callstats add as the history's owner)",
                            error.result);
    }
}

void refuseUnlessAHistory(Database& db) { examine(db); }

Tallies talliesOfHistory(const std::string& path, const LoadedUsers& users, const Period& period, bool callerTallies,
                         bool breakdowns) {
    // A history not made yet is said so, as check says it, not as SQLite's
    // "unable to open"; an empty file SQLite opens, and finds empty.
    std::error_code ignored;
    if (!historyFilesHold(path) && !std::filesystem::exists(path, ignored))
        throw DatabaseError(path + ": no history there yet: run callstats add first");
    Database db = readerOf(path);
    switch (examine(db)) {
    case Found::empty:
        throw DatabaseError(db.path() + ": an empty history: run callstats add first");
    case Found::versionOne:
        throw DatabaseError(db.path() + ": a history of version 1: run callstats add to upgrade it");
    case Found::history:
        break;
    }
    Tallies t;
    t.summaryTotals = false;
    t.members = users.members;
    t.memberCalls.resize(t.members.size());
    StoredCallers callers = storedCallers(db, users);
    if (!callerTallies)
        callers.otherKeys.clear();
    t.otherCalls.resize(callers.otherKeys.size());
    // Where each call of a shared key goes is known only from every counted
    // call in its log's order: made only for the callers' tallies.
    const bool places = callerTallies && callers.anyShared;
    const std::unordered_map<std::uint64_t, int> shared =
        places ? sharedKeyCalls(db, users, callers) : std::unordered_map<std::uint64_t, int>{};
    // One pass over the period's counted calls makes every tally, from the
    // index of the counted calls in date order, which holds all that is
    // read; each call's columns read as few as the tallies asked for need.
    std::string sql = "SELECT name, day, hour, seconds";
    if (places)
        sql += ", log, record";
    sql += " FROM calls INDEXED BY calls_by_day WHERE reading = 0";
    if (period.since())
        sql += " AND day >= " + std::to_string(dayNumber(*period.since()));
    if (period.until())
        sql += " AND day <= " + std::to_string(dayNumber(*period.until()));
    Statement calls(db, sql);
    TallyBuilder build(t, period, breakdowns, true);
    for (std::size_t caller = 0; caller < callers.firstDays.size(); ++caller) {
        if (const std::optional<std::int64_t>& first = callers.firstDays[caller]) {
            if (breakdowns)
                build.firstCall(static_cast<std::uint32_t>(caller), *first);
            t.firstHeld = std::min(t.firstHeld.value_or(*first), *first);
        }
    }
    while (calls.step()) {
        const std::uint32_t caller = callers.callerOfName[static_cast<std::size_t>(calls.integer(0))];
        int member = -1, other = -1;
        if (callerTallies) {
            const Destination& to = callers.destinations[caller];
            member = to.shared ? shared.at(placeKey(calls.integer(4), calls.integer(5))) : to.member;
            other = to.other;
        }
        build.add(member, other, caller,
                  calls.isNull(1) ? std::nullopt : std::optional<std::int64_t>(calls.integer(1)),
                  calls.isNull(2) ? std::nullopt : std::optional<int>(static_cast<int>(calls.integer(2))),
                  calls.integer(3));
    }
    build.finish();
    orderOthers(t, callers.otherKeys);
    noteLeftOut(db, period, t);
    return t;
}

std::int64_t notCountedInHistory(const std::string& path, const Period& period) {
    historyFilesHold(path);
    Database db = readerOf(path);
    if (examine(db) != Found::history)
        return 0;
    // The whole history's, as the add's line gives it, from the logs'
    // counts; a period's from the index of the calls not counted, which
    // serves only a query that states its condition word for word.
    if (period.open())
        return pragmaValue(db, "SELECT coalesce(sum(not_counted), 0) FROM logs");
    std::string sql = "SELECT count(*) FROM calls INDEXED BY calls_not_counted WHERE reading <> 0";
    if (period.since())
        sql += " AND day >= " + std::to_string(dayNumber(*period.since()));
    if (period.until())
        sql += " AND day <= " + std::to_string(dayNumber(*period.until()));
    return pragmaValue(db, sql.c_str());
}

}  // namespace callstats
