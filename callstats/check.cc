// callstats check: every record of CALLERS, USERS and CALR-TOS that would
// stop a run of the suite or change its figures, with where it is, what it
// holds, what it does and what to do.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "callscan/places.h"
#include "callscan/scan_log.h"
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
    }
    return "";
}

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
};

// A file's records, read through the suite's own record files.
struct Records {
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
    overLimit = count > suite::maxLogRecords;
    const int readable = static_cast<int>(std::min<std::int64_t>(count, suite::maxLogRecords));
    out.records.reserve(static_cast<std::size_t>(readable));
    for (int r = 1; r <= readable; ++r) {
        file.readRecord(r);
        out.records.emplace_back(file.record());
    }
    return true;
}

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
void reportBlankName(const Records& users, int r, std::vector<Finding>& found) {
    const int count = static_cast<int>(users.records.size());
    int later = 0;
    for (int s = r + 1; s <= count; ++s)
        if (!summary::userNameKey(
                 std::string_view(users.records[static_cast<std::size_t>(s - 1)]).substr(0, suite::userNameWidth))
                 .empty())
            ++later;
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

void checkUsers(const Options& options, std::vector<Finding>& found, Records& users) {
    bool overLimit = false;
    if (!readRecords(options.drives.users, "USERS", suite::userRecordLength, users, overLimit)) {
        Finding f{Kind::missingFile, users.path, 0, -1, "file", {}, {}, {}, {}, Severity::stop};
        f.problem = "not there";
        f.effect = "stops usersum with error 53 (File not found) at line " + summary::lineText(summary::Line::loadOpen) +
                   ", and userprune at line " + summary::lineText(summary::Line::pruneOpenUsers);
        f.action = "check the users drive (--users-drive), or put the board's USERS there";
        found.push_back(std::move(f));
        return;
    }
    const int count = static_cast<int>(users.records.size());
    if (count > summary::nameLimit) {
        Finding f{Kind::tooManyUsers, users.path, 0, -1, "length", {}, {}, {}, {}, Severity::stop};
        f.problem = grouped(count) + " records, more than the 999 users the summaries hold";
        f.effect = "stops usersum and userprune with \"USERS file too big\"";
        f.action = "prune the users with userprune (whose copy must hold 999 at most), or remove old users on the board";
        found.push_back(std::move(f));
    }
    std::map<std::string, std::vector<int>> byKey;
    for (int r = 1; r <= count; ++r) {
        const std::string& record = users.records[static_cast<std::size_t>(r - 1)];
        std::string_view name = std::string_view(record).substr(0, suite::userNameWidth);
        std::string key = summary::userNameKey(name);
        if (key.empty())
            continue;
        if (name[0] == ' ') {
            reportBlankName(users, r, found);
            continue;
        }
        if (name[0] != '\0')
            byKey[key].push_back(r);
    }
    reportSharedKeys(users, byKey, found);
    checkFilling(users, suite::userRecordLength, found, false);
}

// The calls that records from `from` on would add if the pass went on:
// each read as the pass would read it once a name below "A" is mended.
struct Missed {
    int calls = 0;
    double seconds = 0;
};

Missed missedFrom(const Records& tos, int from) {
    Missed missed;
    for (int r = from; r <= static_cast<int>(tos.records.size()); ++r) {
        std::string record = tos.records[static_cast<std::size_t>(r - 1)];
        if (static_cast<unsigned char>(record[0]) < 'A')
            record[0] = 'A';
        const summary::CallVerdict verdict = summary::judgeCallRecord(record);
        if (verdict.fate != summary::CallFate::counts)
            continue;
        ++missed.calls;
        missed.seconds += static_cast<double>(*verdict.seconds);
    }
    return missed;
}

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
    const int count = static_cast<int>(tos.records.size());
    for (int r = 1; r <= count; ++r) {
        std::string_view record = tos.records[static_cast<std::size_t>(r - 1)];
        std::string_view name = record.substr(suite::callerNameAt, suite::callerNameWidth);
        const std::int64_t offset = offsetOf(r, suite::tosRecordLength);
        const summary::CallVerdict verdict = summary::judgeCallRecord(record);
        if (verdict.fate == summary::CallFate::endsPass) {
            Missed missed = missedFrom(tos, r);
            if (missed.calls > 0) {
                Finding f{Kind::passEnds, tos.path, r, offset, "CallerName", std::string(name), {}, {}, {}, Severity::skew};
                f.problem = "a name that begins below \"A\" (a digit, a blank, a sign)";
                f.effect = "ends usersum's pass: " + recordsText(r, count) + ", " +
                           counted(missed.calls, "call", "calls") + " and " + hoursFigure(missed.seconds) +
                           " hours, are not counted";
                f.action = "correct the name in CALLERS (its logon line) and run callscan again";
                found.push_back(std::move(f));
            }
            break;
        }
        checkCallRecord(tos, r, verdict, found);
    }
    checkFilling(tos, suite::tosRecordLength, found, true);
    if (log.there && tos.modified < log.modified) {
        Finding f{Kind::olderThanLog, tos.path, 0, -1, "file", {}, {}, {}, {}, Severity::skew};
        f.problem = "older than " + log.path;
        f.effect = "callscan has not run since the log grew: the calls since are in no summary";
        f.action = "run callscan";
        found.push_back(std::move(f));
    }
}

// What only the summaries' own pass can tell: which of two users sharing a
// key gets their calls, and how many calls match no user.
void checkMatches(const Options& options, std::vector<Finding>& found, const Records& tos) {
    BoardFigures figures;
    FigureRequest request{options.drives, {}, false, {}};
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
// or that is none, ends the run as a file of the board that cannot be read
// does (a DatabaseError, status 2); one whose pages SQLite finds damaged,
// as it checks them or as it reads its schema, is a finding.
void checkHistory(const Options& options, std::vector<Finding>& found) {
    const std::string path = historyPath(options.database);
    if (!historyFilesHold(path))
        throw DatabaseError(path + ": no history there yet: run callstats add first");
    std::vector<std::string> problems;
    std::string unread;  // SQLite's reason when it could not read on
    try {
        // As long as an add may wait for another.
        Database db(path, Database::Use::read, 60'000);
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

void writeFindings(host::ReportOutput& out, const std::vector<Finding>& found, const Style& style) {
    if (style.format != Format::text) {
        Table table{{"file", "record", "offset", "field", "problem", "effect", "severity", "seen", "action", "kind"}, {}};
        for (const Finding& f : found)
            table.rows.push_back({Cell::plain(f.file), f.record > 0 ? Cell::number(f.record) : Cell::nothing(),
                                  f.offset >= 0 ? Cell::number(f.offset) : Cell::nothing(), Cell::plain(f.field),
                                  Cell::plain(f.problem), Cell::plain(f.effect), Cell::plain(severityName(f.severity)),
                                  f.seen.empty() ? Cell::nothing() : Cell::name(f.seen), Cell::plain(f.action),
                                  Cell::plain(kindName(f.kind))});
        writeTable(out, table, style);
        return;
    }
    int stops = 0;
    int skews = 0;
    for (const Finding& f : found) {
        stops += f.severity == Severity::stop;
        skews += f.severity == Severity::skew;
        std::string where = f.file;
        if (f.record > 0)
            where += " record " + grouped(f.record) + " (offset " + grouped(f.offset) + ")";
        std::string seen = f.seen.empty() ? "" : " \"" + nameText(f.seen, style) + "\"";
        out.write(std::string(severityName(f.severity)) + ": " + where + ", " + f.field + seen + ": " + f.problem +
                  "\n");
        out.write("  " + f.effect + "\n");
        out.write("  what to do: " + f.action + "\n");
    }
    if (found.empty())
        out.write("Nothing found that would stop a run or change its figures.\n");
    else
        out.write(grouped(static_cast<std::int64_t>(found.size())) + " found: " + grouped(stops) +
                  " would stop a run, " + grouped(skews) + " would change its figures.\n");
}

}  // namespace

int checkCommand(const Options& options, host::ReportOutput& out) {
    // A host failure is the run's (status 2): no findings are written then.
    std::vector<Finding> found;
    Records log;
    checkCallers(options, found, log);
    Records users;
    checkUsers(options, found, users);
    Records tos;
    checkCalls(options, found, log, tos);
    if (users.there && users.records.size() <= static_cast<std::size_t>(summary::nameLimit))
        checkMatches(options, found, tos);
    if (!options.database.empty()) {
        try {
            checkHistory(options, found);
        } catch (const DatabaseError& error) {
            complain(error.what());
            return 2;
        }
    }
    writeFindings(out, found, options.style);
    return std::any_of(found.begin(), found.end(), [](const Finding& f) { return f.severity != Severity::info; }) ? 1
                                                                                                                   : 0;
}

}  // namespace callstats
