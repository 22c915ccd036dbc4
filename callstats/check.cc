// callstats check: every record of CALLERS, USERS and CALR-TOS that would
// stop a run of the suite or change its figures, with where it is, what it
// holds, what it does and what to do.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "callscan/places.h"
#include "callscan/scan_log.h"
#include "callstats/accepted.h"
#include "callstats/commands.h"
#include "callstats/database.h"
#include "callstats/history.h"
#include "callstats/history_file.h"
#include "callstats/readings.h"
#include "common/board_records.h"
#include "common/error_numbers.h"
#include "common/record_file.h"
#include "summary/summary_run.h"

namespace callstats {

namespace {

// Reads the three files the programs work from and gathers what it finds in one list, which is
// then written as text or as a table. The log comes first, then the users, then the calls, because
// the check of the calls compares its file's time with the log's. A later step runs the summaries'
// own matching of calls to users and rewrites the effect of findings already in the list, so the
// list is written last. A finding graded stop or skew makes the command return 1; with info alone
// it returns 0.
enum class Severity { stop, skew, info };

std::string_view severityName(Severity s) {
    return s == Severity::stop ? "stop" : s == Severity::skew ? "skew" : "info";
}

// What a finding is about, told apart by this and not by its wording;
// its name is the JSON's "kind".
enum class Kind {
    missingFile,
    logTooLong,
    longLogonName,
    emptyRecords,
    cutShortRecord,
    tooManyUsers,
    blankUserName,
    sharedKey,
    tooManyRecords,
    passEnds,
    badDate,
    durationStops,
    noDuration,
    fewBlanks,
    olderThanLog,
    tooManyNonMembers,
    mostlyNonMembers,
    damagedHistory,
    identicalRecords,
};

std::string_view kindName(Kind kind) {
    switch (kind) {
    case Kind::missingFile: return "missing-file";
    case Kind::logTooLong: return "log-too-long";
    case Kind::longLogonName: return "long-logon-name";
    case Kind::emptyRecords: return "empty-records";
    case Kind::cutShortRecord: return "cut-short-record";
    case Kind::tooManyUsers: return "too-many-users";
    case Kind::blankUserName: return "blank-user-name";
    case Kind::sharedKey: return "shared-key";
    case Kind::tooManyRecords: return "too-many-records";
    case Kind::passEnds: return "pass-ends";
    case Kind::badDate: return "bad-date";
    case Kind::durationStops: return "duration-stops";
    case Kind::noDuration: return "no-duration";
    case Kind::fewBlanks: return "few-blanks";
    case Kind::olderThanLog: return "older-than-log";
    case Kind::tooManyNonMembers: return "too-many-non-members";
    case Kind::mostlyNonMembers: return "mostly-non-members";
    case Kind::damagedHistory: return "damaged-history";
    case Kind::identicalRecords: return "identical-records";
    }
    return "";
}

// What ends a run's reading before a record: a name below "A" in
// CALR-TOS ends usersum's pass, one led by a blank in USERS its loading.
enum class Hider { passEnd, loadEnd };

struct Finding {
    Kind kind = Kind::missingFile;
    std::string file;
    int record = 0;  // 0: the file as a whole
    std::int64_t offset = -1;
    std::string field;
    std::string seen;  // code page 437, as the record holds it
    std::string problem;
    std::string effect;
    std::string action;
    Severity severity = Severity::info;
    // The record before it where usersum's pass, or its loading of the
    // users, ends (0 when the run reaches it): the finding is as real, and
    // comes to light the day that record is mended.
    int hiddenBy = 0;
    Hider hider = Hider::passEnd;
    // The log's record whose bytes made the field, and where they are in
    // the log (a file without line ends): 0 when the log does not make this
    // call record at its place.
    int callersRecord = 0;
    std::int64_t callersOffset = -1;
    std::string callersFile = {};
    std::string callersLine = {};  // "the logon line", "the line before the logon"
};

// A file's records, read through the suite's own record files.
struct Records {
    // While this is false, records is empty and size and modified are 0, so a check that compares
    // times has to ask this first.
    bool there = false;
    std::string path;  // where it was looked for, there or not
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::vector<std::string> records;  // as the programs read them: zero bytes past the end
};

// False when the file is not there. A log too long for the record count
// is read to its limit and said so in `overLimit`.
bool readRecords(char drive, std::string_view name, int length, Records& out, bool& overLimit) {
    host::FileFacts facts;
    out.there = host::fileFacts(drive, name, facts);
    out.path = facts.path;
    if (!out.there)
        return false;
    out.size = facts.size;
    out.modified = facts.modified;
    suite::RecordFile file(onDrive(drive, name), length, suite::Access::readOnly);
    // The programs count records rounding half away from zero.
    const std::int64_t count = (facts.size * 2 + length) / (2 * length);
    // Compared in 64 bits, before the count is cut down to an int. With records of 64 bytes, 96
    // bytes give (192 + 64) / 128 = 2 records and 95 bytes give 254 / 128 = 1, so a piece of half
    // a record or more counts as a record.
    overLimit = count > suite::maxLogRecords;
    const int readable = static_cast<int>(std::min<std::int64_t>(count, suite::maxLogRecords));
    out.records.reserve(static_cast<std::size_t>(readable));
    for (int r = 1; r <= readable; ++r) {
        file.readRecord(r);
        out.records.emplace_back(file.record());
    }
    return true;
}

// Record 1 starts at byte 0, and with records of 64 bytes record 3 starts at 128. The cast comes
// before the multiplication so that the product is 64 bits wide.
std::int64_t offsetOf(int record, int length) { return static_cast<std::int64_t>(record - 1) * length; }

bool allBytes(std::string_view record, char byte) {
    return std::all_of(record.begin(), record.end(), [byte](char c) { return c == byte; });
}

// Records of nothing but zero bytes or 0xFF, in runs, and a cut-short last
// record: what a damaged or padded file shows.
void checkFilling(const Records& file, int length, std::vector<Finding>& found, bool lastPadIsNormal) {
    const int count = static_cast<int>(file.records.size());
    for (char byte : {'\0', '\xFF'}) {
        for (int r = 1; r <= count;) {
            if (!allBytes(file.records[static_cast<std::size_t>(r - 1)], byte)) {
                ++r;
                continue;
            }
            int last = r;
            while (last < count && allBytes(file.records[static_cast<std::size_t>(last)], byte))
                ++last;
            // The record of zeros that fills the last block of a file of an
            // odd number of records is the file's own.
            bool pad = byte == '\0' && lastPadIsNormal && r == count && count % 2 == 0 && file.size % suite::blockSize == 0;
            if (!pad) {
                Finding f{Kind::emptyRecords, file.path, r, offsetOf(r, length), "record", {}, {}, {}, {}, Severity::info};
                f.problem = (r == last ? "a record" : "records " + grouped(r) + "-" + grouped(last)) + " of nothing but " +
                            (byte == '\0' ? "zero bytes" : "bytes 0xFF");
                f.effect = "holds no call or user";
                f.action = "the file may be damaged here: compare it with a backup";
                found.push_back(std::move(f));
            }
            r = last + 1;
        }
    }
    if (file.size % length != 0) {
        int r = static_cast<int>(file.size / length) + 1;
        Finding f{Kind::cutShortRecord, file.path, r, offsetOf(r, length), "record", {}, {}, {}, {}, Severity::info};
        f.problem = "the last record is cut short: " + std::to_string(file.size % length) + " of " +
                    std::to_string(length) + " bytes";
        // Less than half a record is not counted as one at all.
        f.effect = (file.size % length) * 2 >= length ? "the programs read the rest of it as zero bytes"
                                                      : "the programs do not count a piece of less than half a "
                                                        "record: they never read it";
        f.action = "the file was cut short, perhaps while it was written: compare it with a backup";
        found.push_back(std::move(f));
    }
}

void checkCallers(const Options& options, std::vector<Finding>& found, Records& log) {
    bool overLimit = false;
    if (!readRecords(options.drives.callers, "CALLERS", suite::callerLineLength, log, overLimit)) {
        // The summaries need no log, but a scan here stops.
        Finding f{Kind::missingFile, log.path, 0, -1, "file", {}, {}, {}, {}, Severity::stop};
        f.problem = "not there";
        f.effect = "callscan stops with error 53 (File not found)" + callscan::where(callscan::Place::openCallers);
        f.action = "check the callers drive (--callers-drive), or the link of the board's folder";
        found.push_back(std::move(f));
        return;
    }
    if (overLimit) {
        Finding f{Kind::logTooLong, log.path, 0, -1, "length", {}, {}, {}, {}, Severity::stop};
        f.problem = "a log past the record limit: " + grouped((log.size * 2 + suite::callerLineLength) / (2 * suite::callerLineLength)) + " records, at most 32,767";
        f.effect = "stops callscan with error 6 (Overflow" + callscan::where(callscan::Place::countCallers) +
                   "); CALR-TOS stays as it was";
        f.action = "rotate the log (the board's log rotation), then scan each part";
        found.push_back(std::move(f));
    }
    for (std::size_t i = 1; i < log.records.size(); ++i) {
        const std::string& line = log.records[i];
        int marker = callscan::markerPosition(line);
        if (marker <= suite::callerNameWidth + 1 || !callscan::isRecordedLogon(line, marker))
            continue;
        const int r = static_cast<int>(i) + 1;
        Finding f{Kind::longLogonName, log.path, r, offsetOf(r, suite::callerLineLength), "name",
                  line.substr(0, static_cast<std::size_t>(marker - 1)), {}, {}, {}, Severity::stop};
        f.problem = "a logon name of " + std::to_string(marker - 1) + " characters, at most " + std::to_string(suite::callerNameWidth);
        f.effect = "stops callscan with error 5 (Illegal function call" + callscan::where(callscan::Place::formRecord) +
                   "); CALR-TOS stays as it was";
        f.action = "shorten the name in the log at this record (the line at byte " + grouped(f.offset) +
                   ": the log has no line ends), or rotate the log past it";
        found.push_back(std::move(f));
    }
    checkFilling(log, suite::callerLineLength, found, false);
}

// Users whose first two words are the same share one sort key: each of
// them is named, with the others.
void reportSharedKeys(const Records& users, const std::map<std::string, std::vector<int>>& byKey,
                      std::vector<Finding>& found) {
    for (const auto& [key, records] : byKey) {
        if (records.size() < 2)
            continue;
        for (int r : records) {
            std::string others;
            for (int s : records)
                if (s != r)
                    others += (others.empty() ? "" : ", ") + grouped(s);
            Finding f{Kind::sharedKey, users.path, r, offsetOf(r, suite::userRecordLength), "UserName",
                      users.records[static_cast<std::size_t>(r - 1)].substr(0, suite::userNameWidth), {}, {}, {},
                      Severity::skew};
            f.problem = "the same first two words as record" + std::string(records.size() > 2 ? "s " : " ") + others +
                        ": one sort key for two users";
            f.effect = "the summaries give all the calls of that name to one of them (see the record that gets them)";
            f.action = "give each user a name of their own on the board";
            found.push_back(std::move(f));
        }
    }
}

// usersum's list of users ends at a name that begins with a blank: the
// users after it are not loaded.
// `later` is how many records after it hold a name the loading keys.
void reportBlankName(const Records& users, int r, int later, std::vector<Finding>& found) {
    const int count = static_cast<int>(users.records.size());
    if (later == 0)
        return;
    std::string_view name = std::string_view(users.records[static_cast<std::size_t>(r - 1)]).substr(0, suite::userNameWidth);
    Finding f{Kind::blankUserName, users.path, r, offsetOf(r, suite::userRecordLength), "UserName", std::string(name), {}, {}, {}, Severity::skew};
    f.problem = "a name that begins with a blank";
    f.effect = "ends usersum's loading of the users: " + recordsText(r + 1, count) + " (" +
               counted(later, "user", "users") + ") " + (later == 1 ? "is" : "are") +
               " not loaded, and their calls count as non-members' (userprune leaves the record out and goes on)";
    f.action = "remove the blank, or the record, on the board";
    found.push_back(std::move(f));
}

// The findings of `file` from `from` on whose record lies behind `end`,
// where a run stops reading: hidden from that run, they keep their
// severity for the day `end` is mended. The pass reads no more of the
// record whose name ends it than the name: what else that record holds
// lies behind the end too.
void markHidden(std::vector<Finding>& found, std::size_t from, const std::string& file, int end, Hider hider) {
    for (std::size_t i = from; i < found.size(); ++i) {
        Finding& f = found[i];
        const bool behind =
            f.record > end || (hider == Hider::passEnd && f.record == end && f.kind != Kind::passEnds);
        if (f.file == file && behind && f.hiddenBy == 0) {
            f.hiddenBy = end;
            f.hider = hider;
        }
    }
}

// The users of the edition's summary: USERS, or for userprune the copy it
// makes of those of the minimum security. False when they are more than
// the summaries hold (or USERS is not there).
bool checkUsers(const Options& options, std::vector<Finding>& found, Records& users) {
    const std::size_t first = found.size();
    bool overLimit = false;
    if (!readRecords(options.drives.users, "USERS", suite::userRecordLength, users, overLimit)) {
        Finding f{Kind::missingFile, users.path, 0, -1, "file", {}, {}, {}, {}, Severity::stop};
        f.problem = "not there";
        f.effect = "stops usersum with error 53 (File not found) at line " + summary::lineText(summary::Line::loadOpen) +
                   ", and userprune at line " + summary::lineText(summary::Line::pruneOpenUsers);
        f.action = "check the users drive (--users-drive), or put the board's USERS there";
        found.push_back(std::move(f));
        return false;
    }
    const int count = static_cast<int>(users.records.size());
    const EditionChoice& edition = options.edition;
    const int kept = static_cast<int>(std::count_if(users.records.begin(), users.records.end(), [&](const std::string& r) {
        return summary::keptByPruning(r, edition.minSecurity);
    }));
    const bool fits = edition.pruning ? !overLimit && kept <= summary::nameLimit : count <= summary::nameLimit;
    if (edition.pruning && overLimit) {
        // userprune counts USERS before it copies a user.
        Finding f{Kind::tooManyUsers, users.path, 0, -1, "length", {}, {}, {}, {}, Severity::stop};
        f.problem = "more than 32,767 records";
        f.effect = "stops userprune with error 6 at line " + summary::lineText(summary::Line::pruneCount);
        f.action = "remove old users on the board";
        found.push_back(std::move(f));
    } else if (edition.pruning && !fits) {
        Finding f{Kind::tooManyUsers, users.path, 0, -1, "length", {}, {}, {}, {}, Severity::stop};
        f.problem = grouped(kept) + " users of security " + std::to_string(edition.minSecurity) +
                    " and over, more than the 999 users the summaries hold";
        f.effect = "stops userprune with \"USERS file too big\" (its copy USERS.WRK holds them all)";
        f.action = "prune with a higher minimum security, or remove old users on the board";
        found.push_back(std::move(f));
    } else if (!fits) {
        Finding f{Kind::tooManyUsers, users.path, 0, -1, "length", {}, {}, {}, {}, Severity::stop};
        f.problem = grouped(count) + " records, more than the 999 users the summaries hold";
        f.effect = "stops usersum and userprune with \"USERS file too big\"";
        f.action = "prune the users with userprune (whose copy must hold 999 at most), or remove old users on the board";
        found.push_back(std::move(f));
    }
    // Each record's key, and how many keyed records follow it, in one pass
    // from the end: a USERS of thousands of blank-led names is read once.
    std::vector<std::string> keys(static_cast<std::size_t>(count));
    std::vector<int> keyedAfter(static_cast<std::size_t>(count) + 1, 0);
    for (int r = count; r >= 1; --r) {
        const auto at = static_cast<std::size_t>(r - 1);
        keys[at] = summary::userNameKey(std::string_view(users.records[at]).substr(0, suite::userNameWidth));
        keyedAfter[at] = keyedAfter[at + 1] + (keys[at].empty() ? 0 : 1);
    }
    std::map<std::string, std::vector<int>> byKey;
    for (int r = 1; r <= count; ++r) {
        const std::string& record = users.records[static_cast<std::size_t>(r - 1)];
        std::string_view name = std::string_view(record).substr(0, suite::userNameWidth);
        const std::string& key = keys[static_cast<std::size_t>(r - 1)];
        if (key.empty())
            continue;
        if (name[0] == ' ') {
            reportBlankName(users, r, keyedAfter[static_cast<std::size_t>(r)], found);
            continue;
        }
        if (name[0] != '\0')
            byKey[key].push_back(r);
    }
    reportSharedKeys(users, byKey, found);
    checkFilling(users, suite::userRecordLength, found, false);
    const auto loadEnd = std::find_if(found.begin() + static_cast<std::ptrdiff_t>(first), found.end(),
                                      [](const Finding& f) { return f.kind == Kind::blankUserName; });
    if (loadEnd != found.end())
        markHidden(found, first, users.path, loadEnd->record, Hider::loadEnd);
    return fits;
}

// The calls, and their seconds, that the records from one on add once
// mended.
struct Missed {
    int calls = 0;
    double seconds = 0;
};

bool isBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// What the pass makes of one record it reads, by the summary's own verdict:
// its date, its duration and its caller's name.
void checkCallRecord(const Records& tos, int r, const summary::CallVerdict& verdict, std::vector<Finding>& found) {
    std::string_view record = tos.records[static_cast<std::size_t>(r - 1)];
    std::string_view name = record.substr(suite::callerNameAt, suite::callerNameWidth);
    const std::int64_t offset = offsetOf(r, suite::tosRecordLength);
    std::string_view date = record.substr(suite::callDateAt, suite::callDateWidth);
    if (!boardDate(date)) {
        Finding f{Kind::badDate, tos.path, r, offset + suite::callDateAt, "CallDate", std::string(date), {}, {}, {},
                  Severity::skew};
        f.problem = "a date that is not MM-DD-YY";
        f.effect = "the report's period takes it as it stands, and callstats puts the call on no day";
        f.action = "correct the date in CALLERS and run callscan again";
        found.push_back(std::move(f));
    }
    std::string_view tail = record.substr(suite::carriedTailAt, suite::carriedTailWidth);
    const std::int64_t tailOffset = offset + suite::carriedTailAt;
    switch (verdict.fate) {
    case summary::CallFate::stopsRun: {
        Finding f{Kind::durationStops, tos.path, r, tailOffset, "CarriedTail", std::string(tail), {}, {}, {},
                  Severity::stop};
        f.problem = durationStop(verdict);
        f.effect = "stops usersum and userprune with error " + std::to_string(verdict.errorNumber) + " at line " +
                   summary::lineText(summary::Line::passDuration) + ": no report";
        f.action = "correct the duration in CALLERS (the line before the logon) and run callscan again";
        found.push_back(std::move(f));
        return;
    }
    case summary::CallFate::skipped:
        if (verdict.skip == summary::Skip::noDuration) {
            if (!isBlank(tail)) {
                Finding f{Kind::noDuration, tos.path, r, tailOffset, "CarriedTail", std::string(tail), {}, {}, {},
                          Severity::skew};
                f.problem = *verdict.seconds == 0 ? "a duration that reads as 0 though it is not blank"
                                                  : "a negative duration";
                f.effect = "the call is not counted";
                f.action = "check the line before the logon in CALLERS";
                found.push_back(std::move(f));
            }
        } else {
            Finding f{Kind::fewBlanks, tos.path, r, offset, "CallerName", std::string(name), {}, {}, {}, Severity::skew};
            f.problem = "a name with fewer than two blanks";
            f.effect = "the call is not counted: the summaries find a caller by a first and a second word";
            f.action = "correct the name in CALLERS and run callscan again";
            found.push_back(std::move(f));
        }
        return;
    case summary::CallFate::endsPass:
    case summary::CallFate::counts: return;
    }
}

// The first record of each call among those the pass counts: open
// addressing over the records' own bytes, a slot holding a record's number
// (0 for none), so that nothing of the records is copied.
class FirstOfCall {
public:
    FirstOfCall(const Records& tos, std::size_t calls) : tos_(tos) {
        std::size_t size = 16;
        while (size < 2 * calls)
            size *= 2;
        slots_.assign(size, 0);
    }
    // The record that held the call of record `r` first: `r` itself when
    // none before it did.
    int add(int r) {
        const std::string_view call = callOf(r);
        std::uint64_t h = 0x9E3779B97F4A7C15u;
        for (std::size_t i = 0; i + 8 <= call.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, call.data() + i, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDu;
        }
        std::uint64_t last;
        std::memcpy(&last, call.data() + call.size() - 8, 8);
        h = (h ^ last) * 0xC4CEB9FE1A85EC53u;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = (h ^ h >> 29) & mask;; at = (at + 1) & mask) {
            if (slots_[at] == 0) {
                slots_[at] = r;
                return r;
            }
            if (callOf(slots_[at]) == call)
                return slots_[at];
        }
    }

private:
    std::string_view callOf(int r) const {
        return std::string_view(tos_.records[static_cast<std::size_t>(r - 1)]).substr(0, suite::tosCallBytes);
    }
    const Records& tos_;
    std::vector<int> slots_;
};

// Records of the same bytes, naming a caller, that the pass counts (once
// the names below "A" before them are mended): each counts, in the
// summaries and in the history alike, where the board may have taken one
// call. A block of the log written twice shows so. One finding for each
// repeated call, at its first copy. `seconds` holds each counted record's
// duration, -1 for the others.
void checkIdentical(const Records& tos, const std::vector<std::int32_t>& seconds, std::vector<Finding>& found) {
    const auto calls =
        static_cast<std::size_t>(std::count_if(seconds.begin(), seconds.end(), [](std::int32_t s) { return s >= 0; }));
    FirstOfCall firstOf(tos, calls);
    std::map<int, std::vector<int>> copiesOf;
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        // A record without a name is no call the log could hold twice.
        if (seconds[i] < 0 || !namesACaller(tos.records[i]))
            continue;
        const int r = static_cast<int>(i) + 1;
        if (const int first = firstOf.add(r); first != r)
            copiesOf[first].push_back(r);
    }
    for (const auto& [original, copies] : copiesOf) {
        const int r = copies.front();
        // The original and the other copies, the first few of them by name.
        std::vector<int> others{original};
        others.insert(others.end(), copies.begin() + 1, copies.end());
        constexpr std::size_t named = 5;
        std::string list = grouped(others.front());
        for (std::size_t c = 1; c < std::min(others.size(), named); ++c)
            list += (c + 1 == others.size() ? " and " : ", ") + grouped(others[c]);
        if (others.size() > named)
            list += " and " + grouped(static_cast<std::int64_t>(others.size() - named)) + " more";
        const std::string_view record = tos.records[static_cast<std::size_t>(r - 1)];
        Finding f{Kind::identicalRecords, tos.path, r, offsetOf(r, suite::tosRecordLength), "record",
                  std::string(record.substr(0, suite::tosCallBytes)), {}, {}, {}, Severity::skew};
        f.problem = "the same call, byte for byte, as record" + std::string(others.size() > 1 ? "s " : " ") + list;
        const std::size_t n = copies.size() + 1;
        f.effect = "each is counted, by the summaries and the history alike: " +
                   counted(static_cast<std::int64_t>(n), "call", "calls") + " and " +
                   hoursFigure(static_cast<double>(n) * seconds[static_cast<std::size_t>(r - 1)]) +
                   " hours where the board may have taken one (a block of the log written twice?)";
        f.action = "if the board took it once, blank the duration this copy carries in CALLERS (the 9 bytes before its "
                   "logon line) and run callscan again; if twice, accept the finding (check --accept)";
        found.push_back(std::move(f));
    }
}

void checkCalls(const Options& options, std::vector<Finding>& found, const Records& log, Records& tos) {
    bool overLimit = false;
    if (!readRecords(options.drives.calls, "CALR-TOS", suite::tosRecordLength, tos, overLimit)) {
        Finding f{Kind::missingFile, tos.path, 0, -1, "file", {}, {}, {}, {}, Severity::stop};
        f.problem = "not there";
        f.effect = "stops usersum and userprune with error 53 (File not found) at line " + summary::lineText(summary::Line::passOpen);
        f.action = "run callscan, which makes it, or check the calls drive (--calls-drive)";
        found.push_back(std::move(f));
        return;
    }
    if (overLimit) {
        Finding f{Kind::tooManyRecords, tos.path, 0, -1, "length", {}, {}, {}, {}, Severity::stop};
        f.problem = "more than 32,767 records";
        f.effect = "stops usersum and userprune with error 6 at line " + summary::lineText(summary::Line::passCount);
        f.action = "run callscan again on a log of at most 32,767 records";
        found.push_back(std::move(f));
    }
    // Every record is read, whatever comes before it: what lies behind the
    // pass's end is found now, not the night after that end is mended.
    const std::size_t first = found.size();
    const int count = static_cast<int>(tos.records.size());
    // What each record adds to the pass once every name below "A" before
    // it, and its own, is mended: its seconds when it counts, else -1.
    std::vector<std::int32_t> seconds(static_cast<std::size_t>(count), -1);
    // Where the pass ends, and each run of names below "A" (a run of blank
    // or zeroed records is one) with its last record and the finding that
    // tells what it hides, once the records behind it are all read.
    int passEnd = 0;
    struct End {
        int first = 0;
        int last = 0;
        std::size_t finding = 0;
    };
    std::vector<End> ends;
    for (int r = 1; r <= count; ++r) {
        std::string_view record = tos.records[static_cast<std::size_t>(r - 1)];
        summary::CallVerdict verdict = summary::judgeCallRecord(record);
        if (verdict.fate == summary::CallFate::endsPass) {
            if (passEnd == 0)
                passEnd = r;
            if (!ends.empty() && ends.back().last == r - 1) {
                ends.back().last = r;
            } else {
                Finding f{Kind::passEnds, tos.path, r, offsetOf(r, suite::tosRecordLength), "CallerName",
                          std::string(record.substr(suite::callerNameAt, suite::callerNameWidth)), {}, {}, {},
                          Severity::skew};
                ends.push_back({r, r, found.size()});
                found.push_back(std::move(f));
            }
            std::string mended(record);
            mended[0] = 'A';
            verdict = summary::judgeCallRecord(mended);
            // The rest of a record that names a caller, as the pass will
            // read it once its name is mended.
            if (namesACaller(record))
                checkCallRecord(tos, r, verdict, found);
        } else {
            checkCallRecord(tos, r, verdict, found);
        }
        if (verdict.fate == summary::CallFate::counts)
            seconds[static_cast<std::size_t>(r - 1)] = static_cast<std::int32_t>(*verdict.seconds);
    }
    // A name below "A" is a finding where calls lie behind it: what the
    // records from it on add once mended, summed from the last one back.
    Missed missed;
    int next = count;
    std::vector<std::size_t> hidingNothing;  // from the last one back
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        for (; next >= end->first; --next)
            if (const std::int32_t s = seconds[static_cast<std::size_t>(next - 1)]; s >= 0) {
                ++missed.calls;
                missed.seconds += s;
            }
        Finding& f = found[end->finding];
        if (missed.calls == 0) {
            hidingNothing.push_back(end->finding);
            continue;
        }
        f.problem = "a name that begins below \"A\" (a digit, a blank, a sign)";
        if (end->last > end->first)
            f.problem += ", and so do the names of " + recordsText(end->first + 1, end->last) + " after it";
        f.effect = "ends usersum's pass: " + recordsText(end->first, count) + ", " +
                   counted(missed.calls, "call", "calls") + " and " + hoursFigure(missed.seconds) +
                   " hours, are not counted";
        f.action = "correct the name in CALLERS (its logon line) and run callscan again";
    }
    for (std::size_t at : hidingNothing)
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(at));
    checkIdentical(tos, seconds, found);
    checkFilling(tos, suite::tosRecordLength, found, true);
    if (passEnd > 0)
        markHidden(found, first, tos.path, passEnd, Hider::passEnd);
    if (log.there && tos.modified < log.modified) {
        Finding f{Kind::olderThanLog, tos.path, 0, -1, "file", {}, {}, {}, {}, Severity::skew};
        f.problem = "older than " + log.path;
        f.effect = "callscan has not run since the log grew: the calls since are in no summary";
        f.action = "run callscan";
        found.push_back(std::move(f));
    }
}

// Where the bytes of a call record's field lie in the log, for the record
// made of the logon at line `logon`: the duration is the tail of the line
// before it, its last 9 bytes; the date is 7 bytes after the logon line's
// marker; the name, and the record as a whole, begin the logon line.
void placeInLog(Finding& f, int logon, std::string_view logonLine) {
    if (f.field == "CarriedTail") {
        f.callersRecord = logon - 1;
        f.callersOffset = offsetOf(logon - 1, suite::callerLineLength) + (suite::tailStart - 1);
        f.callersLine = "the line before the logon";
        return;
    }
    f.callersRecord = logon;
    f.callersOffset = offsetOf(logon, suite::callerLineLength);
    f.callersLine = "the logon line";
    if (f.field == "CallDate")
        f.callersOffset += callscan::markerPosition(logonLine) - 1 + suite::callDateAfterMarker;
}

// The scan's steps over the log's lines as check has read them: each
// record the scan makes is compared with CALR-TOS's at its place, and the
// logon line kept of each that is the same, byte for byte.
struct SameRecords {
    const Records& log;
    const Records& tos;
    std::vector<int>& logonOf;  // by CALR-TOS record, 0 where the scan makes another
    int logon = 0;
    std::size_t made = 0;

    int lineCount() const { return static_cast<int>(log.records.size()); }
    std::string_view line(int n) const { return log.records[static_cast<std::size_t>(n - 1)]; }
    void forming(int n) { logon = n; }
    void record(std::string_view record) {
        if (made < tos.records.size() && tos.records[made] == record)
            logonOf[made] = logon;
        ++made;
    }
    void lineDone(int) {}
};

// Each finding of a CALR-TOS record that callscan's own scan, run over the
// log in memory, makes byte for byte at that place is named in the log
// too: a file without line ends, where nothing else finds a record. A log
// grown since the scan makes the same records at the same places; one
// rotated since makes none, and one the scan stops on none either.
void findInLog(const Records& log, const Records& tos, std::vector<Finding>& found) {
    const std::int64_t lines = (log.size * 2 + suite::callerLineLength) / (2 * suite::callerLineLength);
    // A log of one line makes no record (and the scan reads line 1 whatever
    // the count).
    if (!log.there || !tos.there || lines > suite::maxLogRecords || log.records.size() < 2)
        return;
    std::vector<int> logonOf(tos.records.size(), 0);
    SameRecords steps{log, tos, logonOf};
    try {
        callscan::scanLog(steps);
    } catch (const suite::SuiteError& error) {
        if (error.number != suite::illegalFunctionCall)
            throw;
        return;  // a logon name over 33 characters, said above
    }
    for (Finding& f : found) {
        if (f.file != tos.path || f.record < 1 || static_cast<std::size_t>(f.record) > logonOf.size())
            continue;
        const int logon = logonOf[static_cast<std::size_t>(f.record - 1)];
        if (logon == 0)
            continue;
        f.callersFile = log.path;
        placeInLog(f, logon, log.records[static_cast<std::size_t>(logon - 1)]);
    }
}

// What only the summaries' own pass can tell: which of two users sharing a
// key gets their calls, and how many calls match no user.
void checkMatches(const Options& options, std::vector<Finding>& found, const Records& tos) {
    BoardFigures figures;
    FigureRequest request{options.drives, options.edition, false, {}};
    if (boardFigures(request, figures))
        return;  // a stop, said above
    std::map<int, int> callsOfMember;
    int nonMember = 0;
    for (const Call& call : figures.calls) {
        if (call.member < 0)
            ++nonMember;
        else
            ++callsOfMember[call.member];
    }
    std::map<int, int> callsOfRecord;
    for (const auto& [member, calls] : callsOfMember)
        callsOfRecord[figures.members[static_cast<std::size_t>(member)].record] = calls;
    for (Finding& f : found)
        if (f.kind == Kind::sharedKey) {
            auto got = callsOfRecord.find(f.record);
            f.effect = got == callsOfRecord.end() ? "none of the calls of that name go to this record"
                                                  : "this record gets " + counted(got->second, "call", "calls") +
                                                        " of that name; the others get none";
        }
    // The non-member summary keeps the first 999 distinct names it meets.
    if (figures.otherNames.size() > 999) {
        Finding f{Kind::tooManyNonMembers, tos.path, 0, -1, "CallerName", {}, {}, {}, {}, Severity::skew};
        f.problem = grouped(static_cast<std::int64_t>(figures.otherNames.size())) +
                    " distinct callers who are not users, more than the 999 the non-member summary holds";
        f.effect = "the non-member summary is incomplete (\"Non-member count exceeds 999 - Summary incomplete\")";
        f.action = "nothing to mend in the files: callstats nonmembers lists the same 999 names";
        found.push_back(std::move(f));
    }
    const int all = static_cast<int>(figures.calls.size());
    if (all > 0 && nonMember * 2 > all) {
        Finding f{Kind::mostlyNonMembers, tos.path, 0, -1, "CallerName", {}, {}, {}, {}, Severity::skew};
        f.problem = grouped(nonMember) + " of " + counted(all, "call", "calls") + (nonMember == 1 ? " matches" : " match") +
                    " no user";
        f.effect = "more than half the calls are reported as non-members'";
        f.action = "check that USERS is this board's own (is the users drive right?)";
        found.push_back(std::move(f));
    }
}

// SQLite's integrity check of the history --db names, opened to read once
// the look at its files has found it one. A history that cannot be opened,
// that is none, or that is of a version newer than this callstats reads,
// ends the run as a file of the board that cannot be read does (a
// DatabaseError, status 2); one whose pages SQLite finds damaged, as it
// checks them or as it reads its schema, is a finding.
void checkHistory(const Options& options, std::vector<Finding>& found) {
    const std::string path = historyPath(options.database);
    if (!historyFilesHold(path))
        throw DatabaseError(path + ": no history there yet: run callstats add first");
    std::vector<std::string> problems;
    std::string unread;  // SQLite's reason when it could not read on
    try {
        // As a view reads it, waiting as long as an add may wait for another.
        Database db = readerOf(path);
        // A history of a version newer than this callstats reads is not its
        // to judge, as it is no view's to read: refused as the views refuse it.
        refuseUnlessAHistory(db);
        Statement check(db, "PRAGMA integrity_check");
        while (check.step())
            if (check.text(0) != "ok")
                problems.emplace_back(check.text(0));
    } catch (const DatabaseError& error) {
        if (!error.damaged())
            throw;
        // Its own message comes last, after the path and the statement.
        const std::string_view reason = error.what();
        const std::size_t at = reason.rfind(": ");
        unread = reason.substr(at == std::string_view::npos ? 0 : at + 2);
    }
    if (problems.empty() && unread.empty())
        return;
    // SQLite's lines name the database first, and may hold line ends.
    Finding f{Kind::damagedHistory, path, 0, -1, "pages", {}, {}, {}, {}, Severity::skew};
    if (!unread.empty()) {
        f.problem = "damaged: SQLite stops reading it: " + unread;
    } else {
        std::string first;
        for (char c : problems.front())
            first += c == '\n' ? ' ' : c;
        constexpr std::string_view heading = "*** in database main *** ";
        if (first.starts_with(heading))
            first.erase(0, heading.size());
        const std::size_t more = problems.size() - 1;
        f.problem = "damaged: SQLite's integrity check says \"" + first + "\"" +
                    (more > 0 ? " and " + grouped(static_cast<std::int64_t>(more)) + " more" : "");
    }
    f.effect = "the views over it may give other figures than the calls added, and an add may fail or store calls "
               "on damaged pages";
    f.action = "keep it aside and put back a copy from a backup, or add each CALR-TOS kept into a new history";
    found.push_back(std::move(f));
}

// What --accept takes out of the findings: those the operator's lines
// accept, and the lines that accept none of them now.
struct Acceptance {
    std::string file;  // as the operator named it
    int accepted = 0;
    std::vector<AcceptedFinding> gone;
};

// The operator's line accepts a finding of the same file, kind and field
// with the same bytes seen, as check writes them (blanks at both ends
// trimmed), or one without bytes when the line holds none: never by its
// record, which moves as the log grows.
bool accepts(const AcceptedFinding& line, const Finding& f) {
    if (line.file != f.file || line.kind != kindName(f.kind) || line.field != f.field)
        return false;
    if (f.seen.empty())
        return !line.seen;
    return line.seen && *line.seen == trimmed(nameText(f.seen, Style{}));
}

// Leaves out of `found` the findings the lines accept.
Acceptance accept(const std::string& file, const std::vector<AcceptedFinding>& lines, std::vector<Finding>& found) {
    Acceptance acceptance{file, 0, {}};
    std::vector<bool> used(lines.size(), false);
    std::erase_if(found, [&](const Finding& f) {
        bool accepted = false;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (accepts(lines[i], f))
                accepted = used[i] = true;
        acceptance.accepted += accepted;
        return accepted;
    });
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!used[i])
            acceptance.gone.push_back(lines[i]);
    return acceptance;
}

// An accepted line that is no longer found, as the operator wrote it (in
// UTF-8) and as the screen can show it.
std::string goneText(const AcceptedFinding& line, const Acceptance& acceptance, const Style& style) {
    std::string text = "accepted, and no longer found: " + shownUtf8(line.file, style) + ", " +
                       shownUtf8(line.field, style);
    if (line.seen)
        text += " \"" + shownUtf8(*line.seen, style) + "\"";
    return text + " (" + shownUtf8(line.kind, style) + "; " + shownUtf8(acceptance.file, style) + " line " +
           std::to_string(line.line) + ")";
}

std::string hiddenText(const Finding& f) {
    return std::string(f.hider == Hider::passEnd ? "usersum's pass" : "usersum's loading of the users") +
           " ends at record " + grouped(f.hiddenBy) + " before it";
}

// The last line: the findings by severity, those hidden apart, and what
// was accepted.
std::string countsLine(const std::vector<Finding>& found, const std::optional<Acceptance>& acceptance,
                       const Style& style) {
    int stops = 0, skews = 0, behindPass = 0, behindLoad = 0;
    for (const Finding& f : found) {
        stops += f.severity == Severity::stop;
        skews += f.severity == Severity::skew;
        if (f.hiddenBy > 0)
            ++(f.hider == Hider::passEnd ? behindPass : behindLoad);
    }
    std::string line = found.empty() ? "Nothing found that would stop a run or change its figures"
                                     : grouped(static_cast<std::int64_t>(found.size())) + " found: " + grouped(stops) +
                                           " would stop a run, " + grouped(skews) + " would change its figures";
    if (behindPass + behindLoad > 0) {
        line += ", " + grouped(behindPass + behindLoad) + " of them hidden behind the end of usersum's ";
        if (behindLoad == 0)
            line += "pass";
        else if (behindPass == 0)
            line += "loading of the users";
        else
            line += "pass (" + grouped(behindPass) + ") or of its loading of the users (" + grouped(behindLoad) + ")";
    }
    if (acceptance)
        line += "; " + counted(acceptance->accepted, "finding", "findings") + " accepted (" +
                shownUtf8(acceptance->file, style) + ")";
    return line + ".\n";
}

void writeFindings(host::ReportOutput& out, const std::vector<Finding>& found,
                   const std::optional<Acceptance>& acceptance, const Style& style) {
    if (style.format != Format::text) {
        Table table{{"file", "record", "offset", "field", "problem", "effect", "severity", "seen", "action", "kind",
                     "callers_record", "callers_offset", "hidden_by"},
                    {}};
        const auto numberOrNothing = [](std::int64_t n, std::int64_t none) {
            return n == none ? Cell::nothing() : Cell::number(n);
        };
        for (const Finding& f : found)
            table.rows.push_back({Cell::plain(f.file), numberOrNothing(f.record, 0), numberOrNothing(f.offset, -1),
                                  Cell::plain(f.field), Cell::plain(f.problem), Cell::plain(f.effect),
                                  Cell::plain(severityName(f.severity)),
                                  f.seen.empty() ? Cell::nothing() : Cell::name(f.seen), Cell::plain(f.action),
                                  Cell::plain(kindName(f.kind)), numberOrNothing(f.callersRecord, 0),
                                  numberOrNothing(f.callersOffset, -1), numberOrNothing(f.hiddenBy, 0)});
        writeTable(out, table, style);
        // A table holds findings alone: what was accepted and is gone is
        // said beside it.
        if (acceptance)
            for (const AcceptedFinding& line : acceptance->gone)
                complain(goneText(line, *acceptance, style));
        return;
    }
    for (const Finding& f : found) {
        std::string where = f.file;
        if (f.record > 0)
            where += " record " + grouped(f.record) + " (offset " + grouped(f.offset) + ")";
        std::string seen = f.seen.empty() ? "" : " \"" + nameText(f.seen, style) + "\"";
        out.write(std::string(severityName(f.severity)) + ": " + where + ", " + f.field + seen + ": " + f.problem +
                  "\n");
        out.write("  " + f.effect + "\n");
        if (f.hiddenBy > 0)
            out.write("  hidden: " + hiddenText(f) + "\n");
        if (f.callersRecord > 0)
            out.write("  in " + f.callersFile + ": record " + grouped(f.callersRecord) + ", byte " +
                      grouped(f.callersOffset) + " (" + f.callersLine + ")\n");
        out.write("  what to do: " + f.action + "\n");
    }
    if (acceptance)
        for (const AcceptedFinding& line : acceptance->gone)
            out.write(goneText(line, *acceptance, style) + "\n");
    out.write(countsLine(found, acceptance, style));
}

}  // namespace

int checkCommand(const Options& options, host::ReportOutput& out) {
    // A host failure is the run's (status 2): no findings are written then.
    // So is an accept file that cannot be read, or holds a line that is no
    // finding: it is read first, before the board.
    std::vector<AcceptedFinding> accepted;
    if (!options.acceptFile.empty()) {
        std::string problem;
        accepted = readAccepted(options.acceptPath, options.acceptFile, problem);
        if (!problem.empty()) {
            complain(problem);
            return 2;
        }
    }
    std::vector<Finding> found;
    Records log;
    checkCallers(options, found, log);
    Records users;
    const bool usersFit = checkUsers(options, found, users);
    Records tos;
    checkCalls(options, found, log, tos);
    findInLog(log, tos, found);
    if (usersFit)
        checkMatches(options, found, tos);
    if (!options.database.empty()) {
        try {
            checkHistory(options, found);
        } catch (const DatabaseError& error) {
            complain(error.what());
            return 2;
        }
    }
    std::optional<Acceptance> acceptance;
    if (!options.acceptFile.empty())
        acceptance = accept(options.acceptFile, accepted, found);
    writeFindings(out, found, acceptance, options.style);
    // What is hidden behind a run's end is a stop or a skew all the same:
    // only what is accepted does not count.
    return std::any_of(found.begin(), found.end(), [](const Finding& f) { return f.severity != Severity::info; }) ? 1
                                                                                                                   : 0;
}

}  // namespace callstats
