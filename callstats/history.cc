// The history in SQLite.
#include "callstats/history.h"

#include <algorithm>
#include <unordered_set>
#include <string_view>
#include <unordered_map>

#include "callstats/database.h"
#include "callstats/output.h"
#include "common/board_records.h"
#include "common/conversions.h"
#include "common/error_numbers.h"
#include "common/host/clock.h"
#include "common/host/report.h"
#include "common/record_file.h"
#include "summary/summary_run.h"

namespace callstats {

namespace {

// How long an add waits for another one to finish.
constexpr int busyMilliseconds = 60'000;

constexpr std::string_view schema = R"sql(
CREATE TABLE IF NOT EXISTS adds (
    id INTEGER PRIMARY KEY,
    added_at TEXT NOT NULL,
    source TEXT NOT NULL,
    records INTEGER NOT NULL,
    calls_added INTEGER NOT NULL,
    already_stored INTEGER NOT NULL,
    merged INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS calls (
    id INTEGER PRIMARY KEY,
    raw_name BLOB NOT NULL,
    raw_date BLOB NOT NULL,
    logon BLOB NOT NULL,
    tail BLOB NOT NULL,
    name TEXT NOT NULL,
    caller_key BLOB,
    date TEXT,
    hour INTEGER,
    seconds INTEGER,
    counted INTEGER NOT NULL,
    note TEXT,
    add_id INTEGER NOT NULL REFERENCES adds (id),
    call BLOB NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS calls_by_date ON calls (date, caller_key, hour, seconds) WHERE counted = 1;
CREATE TABLE IF NOT EXISTS users (
    caller_key BLOB PRIMARY KEY,
    raw_name BLOB NOT NULL,
    name TEXT NOT NULL,
    security INTEGER NOT NULL,
    record INTEGER NOT NULL,
    add_id INTEGER NOT NULL REFERENCES adds (id)
);
CREATE VIEW IF NOT EXISTS counted_calls AS
    SELECT id, name, caller_key, date, hour, seconds FROM calls WHERE counted = 1;
CREATE VIEW IF NOT EXISTS caller_totals AS
    SELECT caller_key, min(name) AS name, count(*) AS calls, sum(seconds) AS seconds,
           round(sum(seconds) / 3600.0, 1) AS hours, min(date) AS first_call, max(date) AS last_call
    FROM calls WHERE counted = 1 GROUP BY caller_key;
CREATE VIEW IF NOT EXISTS daily_totals AS
    SELECT date, count(*) AS calls, sum(seconds) AS seconds, count(DISTINCT caller_key) AS callers
    FROM calls WHERE counted = 1 AND date IS NOT NULL GROUP BY date;
CREATE VIEW IF NOT EXISTS member_totals AS
    SELECT u.name, u.record, u.security, count(c.id) AS calls, coalesce(sum(c.seconds), 0) AS seconds,
           round(coalesce(sum(c.seconds), 0) / 3600.0, 1) AS hours, min(c.date) AS first_call, max(c.date) AS last_call
    FROM users AS u LEFT JOIN calls AS c ON c.caller_key = u.caller_key AND c.counted = 1
    GROUP BY u.caller_key;
PRAGMA user_version = 1;
)sql";

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return std::string(text);
}

// The name, stored as UTF-8 so that the sqlite3 shell shows it.
std::string storedName(std::string_view cp437) { return nameText(trimmed(cp437), Style{}); }

void prepare(Database& db) {
    Statement version(db, "PRAGMA user_version");
    version.step();
    const std::int64_t found = version.integer(0);
    if (found > historyVersion)
        throw DatabaseError(db.path() + ": a history of version " + std::to_string(found) +
                            ", newer than this callstats reads (" + std::to_string(historyVersion) + ")");
    if (found < historyVersion)
        db.execute(schema);
}

// What a record of CALR-TOS is, to the summaries' pass.
struct RecordRead {
    std::optional<std::string> key;
    std::optional<std::int64_t> seconds;
    bool counted = false;
    const char* note = nullptr;
};

// The record's exact duration, past the 16 bits a run counts in too.
std::optional<std::int64_t> exactSeconds(std::string_view tail) {
    try {
        return summary::callSeconds(tail.substr(0, 2), tail.substr(2, 4), tail.substr(6, 3));
    } catch (const suite::SuiteError&) {
        try {
            double seconds = 3600 * suite::numericValue(tail.substr(0, 2)) + 60 * suite::numericValue(tail.substr(2, 4)) +
                             suite::numericValue(tail.substr(6, 3));
            if (seconds > 0 && seconds < 9.0e15)
                return static_cast<std::int64_t>(seconds + 0.5);
        } catch (const suite::SuiteError&) {
        }
        return std::nullopt;
    }
}

RecordRead readAsThePass(std::string_view record, bool reached) {
    RecordRead read;
    std::string_view name = record.substr(0, suite::callerNameWidth);
    summary::CallerName caller = summary::splitCallerName(name);
    if (caller.usable)
        read.key = summary::sortKey(caller.first, caller.last);
    read.seconds = exactSeconds(record.substr(53, 9));
    if (!reached)
        read.note = "after the end of the pass";
    else if (!read.seconds || *read.seconds > 32767)
        read.note = read.seconds ? "duration past 32767 seconds" : "duration not a number";
    else if (*read.seconds <= 0)
        read.note = "duration 0 or less";
    else if (!caller.usable)
        read.note = "fewer than two blanks";
    else
        read.counted = true;
    return read;
}

// A record that names a caller: one that is not all blanks and zero bytes.
bool namesACaller(std::string_view record) {
    std::string_view name = record.substr(0, suite::callerNameWidth);
    return std::any_of(name.begin(), name.end(), [](char c) { return c != ' ' && c != '\0'; });
}

std::string nowText() {
    host::LocalTime t = host::localTimeNow();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

void storeUsers(Database& db, const Drives& drives, std::int64_t addId) {
    suite::RecordFile users(std::string(1, drives.users) + ":USERS", suite::userRecordLength, suite::Access::readOnly);
    Statement store(db, R"sql(
        INSERT INTO users (caller_key, raw_name, name, security, record, add_id) VALUES (?, ?, ?, ?, ?, ?)
        ON CONFLICT (caller_key) DO UPDATE SET raw_name = excluded.raw_name, name = excluded.name,
            security = excluded.security, record = excluded.record, add_id = excluded.add_id)sql");
    const int count = users.recordCount();
    for (int r = 1; r <= count; ++r) {
        users.readRecord(r);
        std::string_view name = users.record().substr(0, suite::userNameWidth);
        std::string key = summary::userNameKey(name);
        if (key.empty() || name[0] == ' ' || name[0] == '\0')
            continue;
        const std::string shown = storedName(name);
        store.bindBlob(1, key).bindBlob(2, name).bind(3, shown)
            .bind(4, suite::twoByteInt(users.record().substr(suite::userNameWidth + suite::userPasswordWidth, 2)))
            .bind(5, std::int64_t{r}).bind(6, addId);
        store.step();
        store.reset();
    }
}

}  // namespace

std::string historyPath(const std::string& named) {
    std::string path = named.empty() ? host::pathOnDrive(0, defaultHistory) : named;
    for (const std::string& part : {path, path + "-wal", path + "-shm"}) {
        host::FileIdentity identity;
        if (!host::identityOfPath(part, identity))
            continue;
        std::string board = host::boardFileAs(identity, {"CALLERS", "USERS", "CALR-TOS", "USER-SUM", "USERS.WRK", "LPT1.PRN"});
        if (!board.empty())
            suite::failOnHost(suite::fileAlreadyOpen, part, "the same file as " + board + ", a file of the board");
    }
    return path;
}

AddOutcome addToHistory(const std::string& path, const Drives& drives) {
    suite::RecordFile tos(std::string(1, drives.calls) + ":CALR-TOS", suite::tosRecordLength, suite::Access::readOnly);
    const int count = tos.recordCount();
    Database db(path, Database::Use::write, busyMilliseconds);
    Transaction transaction(db);
    prepare(db);
    Statement newAdd(db, "INSERT INTO adds (added_at, source, records, calls_added, already_stored, merged) "
                         "VALUES (?, ?, 0, 0, 0, 0)");
    const std::string now = nowText();
    newAdd.bind(1, now).bind(2, tos.path());
    newAdd.step();
    const std::int64_t addId = db.lastInsertId();
    storeUsers(db, drives, addId);

    Statement store(db, R"sql(
        INSERT OR IGNORE INTO calls (raw_name, raw_date, logon, tail, name, caller_key, date, hour, seconds, counted,
                                     note, add_id, call)
        VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))sql");
    AddOutcome outcome;
    std::unordered_set<std::string> seen;
    seen.reserve(static_cast<std::size_t>(count));
    bool reached = true;
    int end = 0;
    // Whether a call follows the end of the pass: the zero record that
    // closes a CALR-TOS of an odd count ends it with none after it.
    bool callsPastEnd = false;
    std::vector<int> overflows;
    for (int r = 1; r <= count; ++r) {
        tos.readRecord(r);
        std::string_view record = tos.record();
        if (reached && static_cast<unsigned char>(record[0]) < 'A') {
            reached = false;
            end = r;
        }
        if (!namesACaller(record))
            continue;
        callsPastEnd = callsPastEnd || !reached;
        ++outcome.records;
        // The same name, date, logon time and duration text: one call.
        if (!seen.insert(std::string(record.substr(0, 62))).second) {
            ++outcome.merged;
            continue;
        }
        RecordRead read = readAsThePass(record, reached);
        if (read.note != nullptr && std::string_view(read.note).starts_with("duration past"))
            overflows.push_back(r);
        std::string_view date = record.substr(33, 8);
        std::optional<Date> day = boardDate(date);
        std::optional<int> hour = logonHour(record.substr(43, 8));
        const std::string shown = storedName(record.substr(0, 33));
        const std::optional<std::string> iso = day ? std::optional<std::string>(isoText(*day)) : std::nullopt;
        store.bindBlob(1, record.substr(0, 33)).bindBlob(2, date).bindBlob(3, record.substr(43, 8))
            .bindBlob(4, record.substr(53, 9)).bind(5, shown);
        if (read.key)
            store.bindBlob(6, *read.key);
        store.bindOptional(7, iso);
        if (hour)
            store.bind(8, std::int64_t{*hour});
        if (read.seconds)
            store.bind(9, *read.seconds);
        store.bind(10, std::int64_t{read.counted ? 1 : 0});
        if (read.note != nullptr)
            store.bind(11, std::string_view(read.note));
        store.bind(12, addId);
        // One call: the same name, date, logon time and duration text, the
        // record's first 62 bytes.
        store.bindBlob(13, record.substr(0, 62));
        store.step();
        outcome.added += db.changes();
        store.reset();
    }
    outcome.already = outcome.records - outcome.merged - outcome.added;
    Statement finish(db, "UPDATE adds SET records = ?, calls_added = ?, already_stored = ?, merged = ? WHERE id = ?");
    finish.bind(1, outcome.records).bind(2, outcome.added).bind(3, outcome.already).bind(4, outcome.merged).bind(5, addId);
    finish.step();
    // The count from the adds, and the dates from the counted calls' index:
    // neither reads through every call stored.
    Statement all(db, "SELECT (SELECT sum(calls_added) FROM adds), min(date), max(date) FROM calls "
                      "WHERE counted = 1 AND date IS NOT NULL");
    all.step();
    outcome.inAll = all.integer(0);
    if (!all.isNull(1))
        outcome.first = isoDate(all.text(1));
    if (!all.isNull(2))
        outcome.last = isoDate(all.text(2));
    transaction.commit();

    if (callsPastEnd) {
        outcome.notes.push_back(tos.path() + " " + recordsText(end, count) +
                                (end == count ? " follows" : " follow") +
                                " a name below \"A\": stored, but usersum's pass ends at record " + grouped(end) +
                                " and does not count " + (end == count ? "it" : "them"));
    }
    for (int r : overflows)
        outcome.notes.push_back(tos.path() + " record " + grouped(r) +
                                ": a duration past 32,767 seconds: stored, but it stops usersum with error 6 at line "
                                "550");
    return outcome;
}

Tallies talliesOfHistory(const std::string& path, std::vector<MemberFigures> members, const std::optional<Date>& since,
                         const std::optional<Date>& until) {
    Database db(path, Database::Use::read, busyMilliseconds);
    {
        Statement version(db, "PRAGMA user_version");
        version.step();
        if (version.integer(0) != historyVersion)
            throw DatabaseError(path + ": not a history of version " + std::to_string(historyVersion));
    }
    Tallies t;
    t.summaryTotals = false;
    t.members = std::move(members);
    t.memberCalls.resize(t.members.size());
    std::unordered_map<std::string, std::string> storedNames;
    {
        Statement names(db, "SELECT caller_key, name FROM users");
        while (names.step())
            storedNames.emplace(names.blob(0), names.text(1));
    }
    // Bound as they are, so kept for as long as the statement is.
    const std::optional<std::string> sinceText = since ? std::optional<std::string>(isoText(*since)) : std::nullopt;
    const std::optional<std::string> untilText = until ? std::optional<std::string>(isoText(*until)) : std::nullopt;
    // One pass over the counted calls makes every tally: a long history is
    // read once, whatever the view, in the order of the calls' dates, from
    // the index of the counted calls, which holds all that is read, so that
    // a day's calls come together. Every call is met, in the period or
    // not: every caller stored is listed, with none of their calls where
    // none fall in it, as the summary's second pass lists every name it
    // meets.
    Statement calls(db, "SELECT caller_key, date, hour, seconds FROM calls INDEXED BY calls_by_date"
                        " WHERE counted = 1 ORDER BY date");
    const bool period = since || until;
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    // Each caller's place: a member's index, or one past the members for
    // the callers who are no member, in the order they come.
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> placeOf;
    for (std::size_t i = 0; i < t.members.size(); ++i)
        placeOf.try_emplace(t.members[i].key, i);
    std::vector<std::string> otherKeys;
    std::string lastDate;
    std::optional<Date> date;
    DayTally* day = nullptr;
    // The callers of the day under way, counted once each when it ends.
    std::vector<std::size_t> dayCallers;
    auto endDay = [&] {
        if (day == nullptr)
            return;
        std::sort(dayCallers.begin(), dayCallers.end());
        day->callers = std::unique(dayCallers.begin(), dayCallers.end()) - dayCallers.begin();
        dayCallers.clear();
    };
    while (calls.step()) {
        std::string_view key = calls.blob(0);
        auto place = placeOf.find(key);
        if (place == placeOf.end()) {
            place = placeOf.emplace(std::string(key), t.members.size() + otherKeys.size()).first;
            otherKeys.emplace_back(key);
            t.otherCalls.emplace_back();
        }
        const std::int64_t seconds = calls.integer(3);
        // A call with no date falls in no period; the ISO dates compare as
        // texts.
        if (period && (calls.isNull(1) || (sinceText && calls.text(1) < *sinceText) ||
                       (untilText && calls.text(1) > *untilText)))
            continue;
        // The calls of a day come together: the day is worked out once.
        if (calls.isNull(1)) {
            endDay();
            day = nullptr;
            date.reset();
            lastDate.clear();
        } else if (std::string_view text = calls.text(1); text != lastDate) {
            endDay();
            lastDate = text;
            date = isoDate(text);
            day = date ? &t.days[dayNumber(*date)] : nullptr;
        }
        CallerTally& tally = place->second < t.members.size()
                                 ? t.memberCalls[place->second]
                                 : t.otherCalls[place->second - t.members.size()];
        tally.add(seconds, date);
        if (day != nullptr) {
            ++day->calls;
            day->seconds += seconds;
            dayCallers.push_back(place->second);
        }
        Tally& hour = t.hours[calls.isNull(2) ? 24 : static_cast<std::size_t>(std::clamp<std::int64_t>(calls.integer(2), 0, 24))];
        ++hour.calls;
        hour.seconds += seconds;
        Tally& band = t.bands[lengthBand(seconds)];
        ++band.calls;
        band.seconds += seconds;
    }
    endDay();
    // The callers who are no member, under the names an add stored for
    // them or their own two words, in the summary's order: that of keys.
    std::vector<std::size_t> order(otherKeys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return summary::compareKeys(otherKeys[a], otherKeys[b]) < 0; });
    std::vector<CallerTally> others;
    for (std::size_t i : order) {
        auto stored = storedNames.find(otherKeys[i]);
        t.otherNames.push_back(stored != storedNames.end() ? stored->second : summary::displayName(otherKeys[i]));
        others.push_back(t.otherCalls[i]);
        NonMemberFigures name;
        name.name = t.otherNames.back();
        name.calls = static_cast<int>(std::min<std::int64_t>(others.back().calls, INT32_MAX));
        name.seconds = others.back().seconds;
        name.secondsAsAdded = static_cast<float>(name.seconds);
        t.nonMembers.push_back(std::move(name));
    }
    t.otherCalls = std::move(others);
    return t;
}

}  // namespace callstats
