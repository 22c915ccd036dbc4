// The history in SQLite.
#include "callstats/history.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "callstats/database.h"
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

constexpr std::string_view schema = R"sql(
CREATE TABLE logs (
    id INTEGER PRIMARY KEY,
    places INTEGER NOT NULL,
    counted INTEGER NOT NULL,
    not_counted INTEGER NOT NULL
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
    name TEXT NOT NULL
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
    call BLOB NOT NULL,
    caller INTEGER,
    day INTEGER,
    hour INTEGER,
    seconds INTEGER,
    reading INTEGER NOT NULL,
    PRIMARY KEY (log, record)
) WITHOUT ROWID;
CREATE INDEX calls_by_day ON calls (day, caller, hour, seconds) WHERE reading = 0;
CREATE INDEX calls_not_counted ON calls (reading) WHERE reading <> 0;
CREATE VIEW counted_calls AS
    SELECT c.log, c.record, k.name, k.caller_key, date(c.day * 86400, 'unixepoch') AS date, c.hour, c.seconds
    FROM calls AS c LEFT JOIN callers AS k ON k.id = c.caller WHERE c.reading = 0;
CREATE VIEW caller_totals AS
    SELECT k.caller_key, k.name, count(*) AS calls, sum(c.seconds) AS seconds,
           round(sum(c.seconds) / 3600.0, 1) AS hours,
           date(min(c.day) * 86400, 'unixepoch') AS first_call, date(max(c.day) * 86400, 'unixepoch') AS last_call
    FROM calls AS c JOIN callers AS k ON k.id = c.caller WHERE c.reading = 0 GROUP BY c.caller;
CREATE VIEW daily_totals AS
    SELECT date(day * 86400, 'unixepoch') AS date, count(*) AS calls, sum(seconds) AS seconds,
           count(DISTINCT caller) AS callers
    FROM calls WHERE reading = 0 AND day IS NOT NULL GROUP BY day;
PRAGMA user_version = 2;
)sql";

std::int64_t versionOf(Database& db) {
    Statement version(db, "PRAGMA user_version");
    version.step();
    return version.integer(0);
}

// The history's version checked: this build's, or a database with nothing
// in it yet when `making` (the schema is made then).
void prepare(Database& db, bool making) {
    const std::int64_t found = versionOf(db);
    if (found == historyVersion)
        return;
    if (found > historyVersion)
        throw DatabaseError(db.path() + ": a history of version " + std::to_string(found) +
                            ", newer than this callstats reads (" + std::to_string(historyVersion) + ")");
    if (found > 0)
        throw DatabaseError(db.path() + ": a history of version " + std::to_string(found) +
                            ", which this callstats does not read");
    Statement tables(db, "SELECT count(*) FROM sqlite_schema");
    tables.step();
    if (tables.integer(0) != 0)
        throw DatabaseError(db.path() + ": not a history of callstats (it holds tables of its own)");
    if (!making)
        throw DatabaseError(db.path() + ": an empty history: run callstats add first");
    db.execute(schema);
}

// One record of the CALR-TOS as its add reads it.
struct RecordReading {
    int record = 0;
    std::string_view call;  // the first tosCallBytes
    Reading reading = Reading::counted;
    summary::CallVerdict verdict;
    std::optional<std::string> key;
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
        const summary::CallerName caller = summary::splitCallerName(record.substr(0, suite::callerNameWidth));
        if (caller.usable)
            reading.key = summary::sortKey(caller.first, caller.last);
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

std::string nowText() {
    host::LocalTime t = host::localTimeNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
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
// field told otherwise.
std::optional<std::int64_t> continuedLog(Database& db, const CalrTosReading& read, int count) {
    constexpr int placesCompared = 100;
    std::vector<std::string_view> first(static_cast<std::size_t>(std::min(count, placesCompared)) + 1);
    for (const RecordReading& r : read.records)
        if (r.record < static_cast<int>(first.size()))
            first[static_cast<std::size_t>(r.record)] = r.call;
    Statement logs(db, "SELECT id, places FROM logs ORDER BY id");
    Statement stored(db, "SELECT record, call FROM calls WHERE log = ? AND record <= ?");
    std::optional<std::int64_t> best;
    std::int64_t bestAgreeing = 0;
    while (logs.step()) {
        const std::int64_t log = logs.integer(0);
        const auto limit = static_cast<int>(std::min<std::int64_t>(logs.integer(1), static_cast<int>(first.size()) - 1));
        std::vector<std::string> theirs(static_cast<std::size_t>(limit) + 1);
        stored.bind(1, log).bind(2, std::int64_t{limit});
        while (stored.step())
            theirs[static_cast<std::size_t>(stored.integer(0))] = stored.blob(1);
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

// The callers stored, by key: each call names its caller by number.
class CallerNumbers {
public:
    explicit CallerNumbers(Database& db) : db_(db), insert_(db, "INSERT INTO callers (caller_key, name) VALUES (?, ?)") {
        Statement all(db, "SELECT id, caller_key FROM callers");
        while (all.step())
            ids_.emplace(all.blob(1), all.integer(0));
    }
    std::int64_t of(const std::string& key) {
        auto [at, added] = ids_.try_emplace(key, 0);
        if (added) {
            // For the sqlite3 shell: the two words as the summary shows the caller.
            const std::string name = nameText(trimmed(summary::displayName(key)), Style{});
            insert_.bindBlob(1, key).bind(2, name);
            insert_.step();
            insert_.reset();
            at->second = db_.lastInsertId();
        }
        return at->second;
    }

private:
    Database& db_;
    Statement insert_;
    std::unordered_map<std::string, std::int64_t> ids_;
};

// What a log holds stored, place by place: the call's bytes and reading.
struct StoredCall {
    bool there = false;
    std::string call;
    Reading reading = Reading::counted;
};

std::vector<StoredCall> storedLog(Database& db, std::int64_t log, int places) {
    Statement rows(db, "SELECT record, call, reading FROM calls WHERE log = ?");
    rows.bind(1, log);
    std::vector<StoredCall> stored(static_cast<std::size_t>(places) + 1);
    while (rows.step()) {
        const auto record = static_cast<std::size_t>(rows.integer(0));
        if (record >= stored.size())
            stored.resize(record + 1);
        stored[record] = {true, std::string(rows.blob(1)), static_cast<Reading>(rows.integer(2))};
    }
    return stored;
}

void storeCall(Statement& store, std::int64_t log, const RecordReading& r, std::optional<std::int64_t> caller) {
    store.bind(1, log).bind(2, std::int64_t{r.record}).bindBlob(3, r.call);
    if (caller)
        store.bind(4, *caller);
    else
        store.bindNull(4);
    const std::string_view record = r.call;
    if (const auto day = boardDay(record.substr(suite::callDateAt, suite::callDateWidth)))
        store.bind(5, *day);
    else
        store.bindNull(5);
    if (const auto hour = logonHour(record.substr(suite::callItemAt, suite::callItemWidth)))
        store.bind(6, std::int64_t{*hour});
    else
        store.bindNull(6);
    if (r.verdict.seconds)
        store.bind(7, *r.verdict.seconds);
    else
        store.bindNull(7);
    store.bind(8, std::int64_t{static_cast<int>(r.reading)});
    store.step();
    store.reset();
}

// The add's own row, the log's counts made anew, and what the history then
// holds, none of it read through every call stored.
void finishAdd(Database& db, const std::string& source, const std::optional<std::int64_t>& log, AddOutcome& outcome) {
    if (log) {
        Statement counts(db, "UPDATE logs SET places = coalesce((SELECT max(record) FROM calls WHERE log = ?1), 0), "
                             "counted = (SELECT count(*) FROM calls WHERE log = ?1 AND reading = 0), "
                             "not_counted = (SELECT count(*) FROM calls WHERE log = ?1 AND reading <> 0) WHERE id = ?1");
        counts.bind(1, *log);
        counts.step();
    }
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

void noteWhatIsNotCounted(const CalrTosReading& read, const std::string& source, int count, AddOutcome& outcome) {
    if (read.callsFromPassEnd) {
        const int end = read.passEnd;
        outcome.notes.push_back(source + " " + recordsText(end, count) + (end == count ? " follows" : " follow") +
                                " a name below \"A\": stored, but usersum's pass ends at record " + grouped(end) +
                                " and does not count " + (end == count ? "it" : "them"));
    }
    for (int r : read.stops) {
        const RecordReading& stop = *std::find_if(read.records.begin(), read.records.end(),
                                                  [r](const RecordReading& x) { return x.record == r; });
        outcome.notes.push_back(source + " record " + grouped(r) + ": " + durationStop(stop.verdict) +
                                ": stored, not counted: it stops usersum with error 6 at line " +
                                summary::lineText(summary::Line::passDuration));
    }
    if (read.cut != 0)
        outcome.notes.push_back(source + " record " + grouped(read.cut) +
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
    return addRecords(path, tos.path(), records);
}

AddOutcome addRecords(const std::string& path, const std::string& source, const std::vector<std::string>& records) {
    const int count = static_cast<int>(records.size());
    const CalrTosReading read = readingOf(records);

    Database db(path, Database::Use::write, busyMilliseconds);
    Transaction transaction(db);
    prepare(db, true);
    // A CALR-TOS that names no caller goes on with no log and starts none.
    std::optional<std::int64_t> log = continuedLog(db, read, count);
    if (!log && !read.records.empty()) {
        db.execute("INSERT INTO logs (places, counted, not_counted) VALUES (0, 0, 0)");
        log = db.lastInsertId();
    }
    std::vector<StoredCall> stored = log ? storedLog(db, *log, count) : std::vector<StoredCall>{};
    CallerNumbers callers(db);
    Statement store(db, R"sql(
        INSERT INTO calls (log, record, call, caller, day, hour, seconds, reading) VALUES (?, ?, ?, ?, ?, ?, ?, ?)
        ON CONFLICT (log, record) DO UPDATE SET call = excluded.call, caller = excluded.caller, day = excluded.day,
            hour = excluded.hour, seconds = excluded.seconds, reading = excluded.reading)sql");
    AddOutcome outcome;
    for (const RecordReading& r : read.records) {
        ++outcome.records;
        const StoredCall& before = stored[static_cast<std::size_t>(r.record)];
        if (before.there && before.call == r.call && before.reading == r.reading) {
            ++outcome.already;
            continue;
        }
        if (!before.there)
            ++outcome.added;
        else if (before.call != r.call)
            ++outcome.corrected;
        else if (r.reading == Reading::counted)
            ++outcome.nowCounted;
        else if (before.reading == Reading::counted)
            ++outcome.noLongerCounted;
        else
            ++outcome.already;  // not counted still, for another reason now
        storeCall(store, *log, r, r.key ? std::optional<std::int64_t>(callers.of(*r.key)) : std::nullopt);
    }
    finishAdd(db, source, log, outcome);
    transaction.commit();
    noteWhatIsNotCounted(read, source, count, outcome);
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
    int other = -1;  // an index of the tallies' others, once met
};

struct StoredCallers {
    std::vector<std::string> keys;  // by number
    std::vector<Destination> destinations;
    bool anyShared = false;
};

StoredCallers storedCallers(Database& db, const LoadedUsers& users) {
    std::unordered_map<std::string_view, std::vector<int>> entriesOf;
    for (int e = 1; e <= users.table.userCount; ++e)
        entriesOf[users.table.userKey[static_cast<std::size_t>(e)]].push_back(e);
    StoredCallers callers;
    Statement all(db, "SELECT id, caller_key FROM callers");
    while (all.step()) {
        const auto id = static_cast<std::size_t>(all.integer(0));
        if (id >= callers.keys.size()) {
            callers.keys.resize(id + 1);
            callers.destinations.resize(id + 1);
        }
        callers.keys[id] = all.blob(1);
        Destination& to = callers.destinations[id];
        auto found = entriesOf.find(callers.keys[id]);
        if (found == entriesOf.end())
            continue;
        if (found->second.size() > 1) {
            to.shared = true;
            callers.anyShared = true;
        } else {
            to.member = users.memberOfEntry[static_cast<std::size_t>(found->second.front())];
            to.leftOutOfList = to.member < 0;
        }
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
    Statement calls(db, "SELECT log, record, caller FROM calls WHERE reading = 0 ORDER BY log, record");
    std::int64_t log = -1;
    std::int16_t probeIndex = 0;
    while (calls.step()) {
        if (calls.integer(0) != log) {
            log = calls.integer(0);
            probeIndex = 0;  // each log's pass starts as a run does
        }
        const auto caller = static_cast<std::size_t>(calls.integer(2));
        const int entry = summary::findKey(users.table, users.table.userCount, callers.keys[caller], probeIndex);
        if (callers.destinations[caller].shared)
            memberOf[placeKey(log, calls.integer(1))] = users.memberOfEntry[static_cast<std::size_t>(entry)];
    }
    return memberOf;
}

// The callers who are no member in the summary's order, that of their
// keys, each under the two words the summary shows; the non-members' table
// is made of them.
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
    Statement stops(db, "SELECT c.record, c.call, c.day, (SELECT source FROM adds WHERE log = c.log ORDER BY id DESC "
                        "LIMIT 1) FROM calls AS c INDEXED BY calls_not_counted WHERE c.reading <> 0 AND c.reading = " +
                            std::to_string(static_cast<int>(Reading::stopsUsersum)));
    while (stops.step()) {
        if (!period.holds(stops.isNull(2) ? std::nullopt : std::optional<std::int64_t>(stops.integer(2))))
            continue;
        const std::string_view call = stops.blob(1);
        t.notes.push_back(db.path() + ": left out: the call of \"" +
                          nameText(trimmed(call.substr(0, suite::callerNameWidth)), Style{}) + "\" on " +
                          nameText(call.substr(suite::callDateAt, suite::callDateWidth), Style{}) + " (record " +
                          grouped(stops.integer(0)) + " of the log last added from " + std::string(stops.text(3)) +
                          "), " + durationStop(summary::judgeCallRecord(call)) +
                          ", which stops usersum with error 6; the calls after it are counted");
    }
}

}  // namespace

Tallies talliesOfHistory(const std::string& path, const LoadedUsers& users, const Period& period) {
    Database db(path, Database::Use::read, busyMilliseconds);
    prepare(db, false);
    Tallies t;
    t.summaryTotals = false;
    t.members = users.members;
    t.memberCalls.resize(t.members.size());
    StoredCallers callers = storedCallers(db, users);
    const std::unordered_map<std::uint64_t, int> shared =
        callers.anyShared ? sharedKeyCalls(db, users, callers) : std::unordered_map<std::uint64_t, int>{};
    // One pass over the counted calls makes every tally, from the index of
    // the counted calls, which holds all that is read. Every call is met,
    // in the period or not, so that every caller stored is listed, with
    // none of their calls where none fall in it, as the summary's second
    // pass lists every name it meets.
    Statement calls(db, "SELECT log, record, caller, day, hour, seconds FROM calls INDEXED BY calls_by_day"
                        " WHERE reading = 0");
    TallyBuilder build(t, period, true);
    std::vector<std::string> otherKeys;
    while (calls.step()) {
        const auto caller = static_cast<std::size_t>(calls.integer(2));
        Destination& to = callers.destinations[caller];
        int member = to.member;
        if (to.shared) {
            member = shared.at(placeKey(calls.integer(0), calls.integer(1)));
        } else if (member < 0 && !to.leftOutOfList && to.other < 0) {
            to.other = static_cast<int>(otherKeys.size());
            otherKeys.push_back(callers.keys[caller]);
            t.otherCalls.emplace_back();
        }
        build.add(member, to.other, static_cast<std::uint32_t>(caller),
                  calls.isNull(3) ? std::nullopt : std::optional<std::int64_t>(calls.integer(3)),
                  calls.isNull(4) ? std::nullopt : std::optional<int>(static_cast<int>(calls.integer(4))),
                  calls.integer(5));
    }
    build.finish();
    orderOthers(t, otherKeys);
    noteLeftOut(db, period, t);
    return t;
}

}  // namespace callstats
