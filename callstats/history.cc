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
    suite::RecordFile users(onDrive(drives.users, "USERS"), suite::userRecordLength, suite::Access::readOnly);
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

// Stores one record of CALR-TOS as the pass read it; 1 when it was stored
// now, 0 when it was already.
std::int64_t storeCall(Database& db, Statement& store, std::string_view record, const RecordRead& read,
                       std::int64_t addId) {
    std::string_view date = record.substr(33, 8);
    std::optional<Date> day = boardDate(date);
    std::optional<int> hour = logonHour(record.substr(43, 8));
    // Bound as they are: kept until the statement is reset.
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
    const std::int64_t stored = db.changes();
    store.reset();
    return stored;
}

// The add's own row finished, and what the history then holds: the count
// from the adds, and the dates from the counted calls' index, neither read
// through every call stored.
void finishAdd(Database& db, std::int64_t addId, AddOutcome& outcome) {
    Statement finish(db, "UPDATE adds SET records = ?, calls_added = ?, already_stored = ?, merged = ? WHERE id = ?");
    finish.bind(1, outcome.records).bind(2, outcome.added).bind(3, outcome.already).bind(4, outcome.merged).bind(5, addId);
    finish.step();
    Statement all(db, "SELECT (SELECT sum(calls_added) FROM adds), min(date), max(date) FROM calls "
                      "WHERE counted = 1 AND date IS NOT NULL");
    all.step();
    outcome.inAll = all.integer(0);
    if (!all.isNull(1))
        outcome.first = isoDate(all.text(1));
    if (!all.isNull(2))
        outcome.last = isoDate(all.text(2));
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
        const RecordRead read = readAsThePass(record, reached);
        if (read.note != nullptr && std::string_view(read.note).starts_with("duration past"))
            overflows.push_back(r);
        outcome.added += storeCall(db, store, record, read, addId);
    }
    outcome.already = outcome.records - outcome.merged - outcome.added;
    finishAdd(db, addId, outcome);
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

namespace {

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// The tallies made from the counted calls, met in the order of their
// dates: a day's calls come together, so the day is worked out once and
// its callers counted as it ends.
class HistoryPass {
public:
    HistoryPass(Tallies& t, const std::optional<Date>& since, const std::optional<Date>& until) : t_(t) {
        if (since)
            since_ = isoText(*since);
        if (until)
            until_ = isoText(*until);
        for (std::size_t i = 0; i < t.members.size(); ++i)
            placeOf_.try_emplace(t.members[i].key, i);
    }

    // Every call is met, in the period or not, so that every caller stored
    // is listed, with none of their calls where none fall in it, as the
    // summary's second pass lists every name it meets.
    void meet(std::string_view key, std::optional<std::string_view> dateText, std::optional<std::int64_t> hour,
              std::int64_t seconds) {
        const std::size_t place = placeOfKey(key);
        if (!inPeriod(dateText))
            return;
        if (!dateText) {
            endDay();
            day_ = nullptr;
            date_.reset();
            lastDate_.clear();
        } else if (*dateText != lastDate_) {
            endDay();
            lastDate_ = *dateText;
            date_ = isoDate(*dateText);
            day_ = date_ ? &t_.days[dayNumber(*date_)] : nullptr;
        }
        (place < t_.members.size() ? t_.memberCalls[place] : t_.otherCalls[place - t_.members.size()])
            .add(seconds, date_);
        if (day_ != nullptr) {
            ++day_->calls;
            day_->seconds += seconds;
            dayCallers_.push_back(place);
        }
        Tally& byHour = t_.hours[hour ? static_cast<std::size_t>(std::clamp<std::int64_t>(*hour, 0, 24)) : 24];
        ++byHour.calls;
        byHour.seconds += seconds;
        Tally& band = t_.bands[lengthBand(seconds)];
        ++band.calls;
        band.seconds += seconds;
    }

    void endDay() {
        if (day_ == nullptr)
            return;
        std::sort(dayCallers_.begin(), dayCallers_.end());
        day_->callers = std::unique(dayCallers_.begin(), dayCallers_.end()) - dayCallers_.begin();
        dayCallers_.clear();
    }

    // The keys of the callers who are no member, in the order met.
    const std::vector<std::string>& otherKeys() const { return otherKeys_; }

private:
    // A member's index, or one past the members for a caller who is no
    // member, in the order they come.
    std::size_t placeOfKey(std::string_view key) {
        auto place = placeOf_.find(key);
        if (place == placeOf_.end()) {
            place = placeOf_.emplace(std::string(key), t_.members.size() + otherKeys_.size()).first;
            otherKeys_.emplace_back(key);
            t_.otherCalls.emplace_back();
        }
        return place->second;
    }

    // A call with no date falls in no period; ISO dates compare as texts.
    bool inPeriod(const std::optional<std::string_view>& date) const {
        if (since_.empty() && until_.empty())
            return true;
        return date && (since_.empty() || *date >= since_) && (until_.empty() || *date <= until_);
    }

    Tallies& t_;
    std::string since_, until_;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> placeOf_;
    std::vector<std::string> otherKeys_;
    std::string lastDate_;
    std::optional<Date> date_;
    DayTally* day_ = nullptr;
    std::vector<std::size_t> dayCallers_;
};

// The callers who are no member, under the names an add stored for them or
// their own two words, in the summary's order: that of their keys.
void listOthers(Database& db, Tallies& t, const std::vector<std::string>& keys) {
    std::unordered_map<std::string, std::string> storedNames;
    Statement names(db, "SELECT caller_key, name FROM users");
    while (names.step())
        storedNames.emplace(names.blob(0), names.text(1));
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return summary::compareKeys(keys[a], keys[b]) < 0; });
    std::vector<CallerTally> calls;
    for (std::size_t i : order) {
        auto stored = storedNames.find(keys[i]);
        t.otherNames.push_back(stored != storedNames.end() ? stored->second : summary::displayName(keys[i]));
        calls.push_back(t.otherCalls[i]);
        NonMemberFigures name;
        name.name = t.otherNames.back();
        name.calls = static_cast<int>(std::min<std::int64_t>(calls.back().calls, INT32_MAX));
        name.seconds = calls.back().seconds;
        name.secondsAsAdded = static_cast<float>(name.seconds);
        t.nonMembers.push_back(std::move(name));
    }
    t.otherCalls = std::move(calls);
}

}  // namespace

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
    // One pass over the counted calls makes every tally: a long history is
    // read once, whatever the view, from the index of the counted calls,
    // which holds all that is read, in the order of the calls' dates.
    Statement calls(db, "SELECT caller_key, date, hour, seconds FROM calls INDEXED BY calls_by_date"
                        " WHERE counted = 1 ORDER BY date");
    HistoryPass pass(t, since, until);
    while (calls.step())
        pass.meet(calls.blob(0), calls.isNull(1) ? std::nullopt : std::optional<std::string_view>(calls.text(1)),
                  calls.isNull(2) ? std::nullopt : std::optional<std::int64_t>(calls.integer(2)), calls.integer(3));
    pass.endDay();
    listOthers(db, t, pass.otherKeys());
    return t;
}

}  // namespace callstats
