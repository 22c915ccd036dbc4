// The tables: members and non-members as the summary counts them, and the
// breakdowns by day, hour, weekday and length, and the top callers.
#include "callstats/commands.h"
#include "callstats/database.h"
#include "callstats/history.h"
#include "callstats/tallies.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>

#include "callscan/scan_log.h"
#include "common/board_records.h"
#include "common/error_numbers.h"
#include "common/host/clock.h"
#include "common/host/files.h"
#include "common/host/terminal.h"
#include "common/record_file.h"

namespace callstats {

// Turns a caller's options into tables of calls, a bulletin of the top callers, or an addition to
// the history. The table commands share one path: they fetch their tallies from the board's files
// or the history database, build rows in the order of the headings, write them and return 0. When
// no figures can be had, the reason goes to standard error through one function and the command
// returns 1 with nothing written to its report. The commands keep no state between them, apart
// from the history database that the add command fills and the others can read.
void complain(std::string_view text) {
    std::string line = "callstats: ";
    line += text;
    line += '\n';
    host::writeStandardError(line);
}

std::string hostFailureText(int number, std::string_view detail, std::string_view folder) {
    std::string text(detail.empty() ? suite::errorText(number) : detail);
    // The host names a drive folder it cannot reach "./A": a callstats
    // started outside the board's folder meets it first.
    const bool driveFolder = number == suite::diskNotReady && detail.size() > 4 && detail.starts_with("./") &&
                             detail[2] >= 'A' && detail[2] <= 'Z' && detail[3] == ':';
    if (driveFolder)
        text += ": no drive folder " + std::string(1, detail[2]) +
                (folder.empty() ? std::string(" here") : " in " + std::string(folder)) +
                "; run callstats in the board's folder, or name it with -C DIR, or the drives with --callers-drive, "
                "--users-drive, --calls-drive";
    return text;
}

namespace {

// A date as the board writes it, MM-DD-YY.
std::string boardDateText(const std::optional<Date>& date) {
    if (!date)
        return "no date";
    char text[16];
    // Two digits for the year, as the board writes its dates: 1994 becomes 94 and 2005 becomes 05.
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", date->month, date->day, date->year % 100);
    return text;
}

std::string offsetText(int record) { return grouped(static_cast<std::int64_t>(record - 1) * suite::tosRecordLength); }

// What the summary would do instead of giving figures, in the operator's
// words.
std::string stopText(const SummaryStop& stop, std::string_view program, std::string_view folder) {
    if (!stop.hostDetail.empty())
        return hostFailureText(stop.errorNumber, stop.hostDetail, folder);
    if (stop.errorNumber == 0)
        return stop.file + " holds more than 999 users: " + std::string(program) +
               " stops with \"USERS file too big\"; no figures are given";
    // No file of the board's doing: the run was given too little memory.
    if (stop.errorNumber == suite::outOfMemory)
        return "out of memory while counting the calls, where " + std::string(program) +
               " would stop with error 7 (Out of memory) at line " + summary::lineText(stop.line) +
               "; no figures are given";
    std::string where = stop.file;
    if (stop.record > 0)
        where += " record " + grouped(stop.record) + " (offset " + offsetText(stop.record) + ")";
    std::string what = stop.errorNumber == suite::overflow && stop.line == summary::Line::passDuration
                           ? "a call of 32768 seconds or more stops"
                       : stop.errorNumber == suite::overflow ? "a count past 32767 stops"
                                                             : "this stops";
    return where + ": " + what + " " + std::string(program) + " with error " + std::to_string(stop.errorNumber) +
           " at line " +
           summary::lineText(stop.line) + "; no figures are given (callstats check says more)";
}

// The history in the board's folder, as a command line from where
// callstats was started would name it; "" when there is none.
std::string historyFound(const Options& options) {
    host::FileFacts facts;
    try {
        if (!host::fileFacts(0, defaultHistory, facts))
            return {};
    } catch (const suite::SuiteError&) {
        return {};
    }
    return options.folder.empty() ? facts.path : options.folder + "/" + facts.path;
}

// A view over CALR-TOS whose period reaches before its first dated call or
// past its last gives those days no calls, though the history may hold
// them: one line says so, and how to read the history instead.
void notePeriodOutside(const Options& options, const Tallies& tallies) {
    const Period& period = options.period;
    if (period.open())
        return;
    const std::string file = std::string(1, options.drives.calls) + "/CALR-TOS";
    std::string note;
    std::string_view which;
    if (!tallies.firstHeld) {
        note = "the period reaches outside " + file + ", which holds no counted call with a date";
        which = "its days";
    } else {
        const std::int64_t first = *tallies.firstHeld, last = *tallies.lastHeld;
        // An end that is not given reaches nowhere.
        const std::optional<std::int64_t> since = period.since() ? std::optional(dayNumber(*period.since())) : std::nullopt;
        const std::optional<std::int64_t> until = period.until() ? std::optional(dayNumber(*period.until())) : std::nullopt;
        const bool before = (since && *since < first) || (until && *until < first);
        const bool after = (until && *until > last) || (since && *since > last);
        const std::string firstText = boardDateText(dateOfDay(first)), lastText = boardDateText(dateOfDay(last));
        if (before && after) {
            note = "the period reaches before " + firstText + ", the first call of " + file + ", and past " + lastText +
                   ", its last";
            which = "its other days";
        } else if (before) {
            note = "the period reaches before " + firstText + ", the first call of " + file;
            which = "its earlier days";
        } else if (after) {
            note = "the period reaches past " + lastText + ", the last call of " + file;
            which = "its later days";
        } else {
            return;
        }
    }
    const std::string history = historyFound(options);
    if (!history.empty())
        note += ": " + std::string(which) + " may be in the history: callstats " +
                (options.folder.empty() ? "" : "-C " + options.folder + " ") + "--db " + history + " " +
                options.command + " ...";
    complain(note);
}

// The summary's stop said in the words of the program of the edition.
void sayStop(const Options& options, const SummaryStop& stop) {
    complain(stopText(stop, options.edition.pruning ? "userprune" : "usersum", options.folder));
}

// The users the edition loads for a view over the history, or false once
// the stop that loading them meets is said.
bool usersForHistory(const Options& options, const FigureRequest& request, LoadedUsers& users) {
    std::optional<SummaryStop> stop = loadedUsers(request, users);
    if (stop)
        sayStop(options, *stop);
    return !stop;
}

// The board's figures for a view over CALR-TOS, or false once the
// summary's stop is said.
bool figuresOfBoard(const Options& options, const FigureRequest& request, BoardFigures& figures) {
    std::optional<SummaryStop> stop = boardFigures(request, figures);
    if (stop)
        sayStop(options, *stop);
    return !stop;
}

}  // namespace

bool tallies(const Options& options, bool nonMembers, bool breakdowns, Tallies& tallies, bool callerTallies) {
    FigureRequest request{options.drives, options.edition, nonMembers, options.period};
    if (options.fromHistory) {
        LoadedUsers users;
        if (!usersForHistory(options, request, users))
            return false;
        try {
            tallies = talliesOfHistory(historyPath(options.database), users, options.period, callerTallies,
                                       breakdowns);
        } catch (const DatabaseError& error) {
            complain(error.what());
            return false;
        }
        for (const std::string& note : tallies.notes)
            complain(note);
        return true;
    }
    BoardFigures figures;
    if (!figuresOfBoard(options, request, figures))
        return false;
    tallies = talliesOf(figures, options.period, breakdowns);
    notePeriodOutside(options, tallies);
    return true;
}

namespace {

// As many days as the span's just before its first day, when the calls held
// reach back to the first of them: a comparison with days partly held would
// mislead.
std::optional<DaySpan> spanBefore(const Tallies& tallies, const DaySpan& span) {
    if (span.first > span.last || !tallies.firstHeld)
        return std::nullopt;
    const std::int64_t days = span.last - span.first + 1;
    if (*tallies.firstHeld > span.first - days)
        return std::nullopt;
    return DaySpan{span.first - days, span.first - 1};
}

Period periodOf(const DaySpan& span) { return Period(dateOfDay(span.first), dateOfDay(span.last)); }

}  // namespace

bool pageFigures(const Options& options, PageFigures& page) {
    // The page lists the callers who are no member from the first pass, as
    // top does: the non-member summary's second pass is not run.
    FigureRequest request{options.drives, options.edition, false, options.period};
    std::optional<DaySpan> before;
    if (options.fromHistory) {
        LoadedUsers users;
        if (!usersForHistory(options, request, users))
            return false;
        try {
            const std::string path = historyPath(options.database);
            page.now = talliesOfHistory(path, users, options.period, true, true);
            for (const std::string& note : page.now.notes)
                complain(note);
            page.span = spanOf(page.now, options.period);
            if ((before = spanBefore(page.now, page.span)))
                page.before = talliesOfHistory(path, users, periodOf(*before), true, true);
            page.notCounted = notCountedInHistory(path, options.period);
        } catch (const DatabaseError& error) {
            complain(error.what());
            return false;
        }
    } else {
        BoardFigures figures;
        if (!figuresOfBoard(options, request, figures))
            return false;
        page.now = talliesOf(figures, options.period, true);
        notePeriodOutside(options, page.now);
        page.span = spanOf(page.now, options.period);
        if ((before = spanBefore(page.now, page.span)))
            page.before = talliesOf(figures, periodOf(*before), true);
        page.notCounted = notCountedInCalrTos(options.drives, options.period);
    }
    if (before)
        page.beforeSpan = *before;
    return true;
}

namespace {

// The callers' tallies alone, for the tables of callers.
bool figuresFor(const Options& options, bool nonMembers, Tallies& result) {
    return tallies(options, nonMembers, false, result);
}

// Every tally, for the breakdowns.
bool breakdownsFor(const Options& options, Tallies& result) { return tallies(options, false, true, result, false); }

Cell dateCell(const std::optional<std::int64_t>& day) {
    return day ? Cell::plain(isoText(dateOfDay(*day))) : Cell::nothing();
}

// Gives calls, seconds and hours in that order, so a table that uses it needs these three headings
// side by side in the same order.
std::vector<Cell> tallyCells(const Tally& tally) {
    return {Cell::number(tally.calls), Cell::number(tally.seconds), Cell::decimal(hoursOf(tally.seconds))};
}

// A user's or a non-member's hours as the summary's report prints them.
std::string callerHours(const Tallies& tallies, const CallerTally& t) {
    // With summaryTotals the hours come from the sum kept in asAdded and not from the whole
    // seconds, so this column need not agree to the last digit with the seconds printed beside it.
    return tallies.summaryTotals ? hoursFigure(t.asAdded) : hoursOf(t.seconds);
}

}  // namespace

int usersCommand(const Options& options, host::ReportOutput& out) {
    Tallies tallies;
    if (!figuresFor(options, false, tallies))
        return 1;
    Table table{{"name", "record", "security", "calls", "seconds", "hours", "first_call", "last_call"}, {}};
    // The two vectors run in step: memberCalls[i] belongs to members[i]. A user without calls gets
    // a row as well.
    for (std::size_t i = 0; i < tallies.members.size(); ++i) {
        const MemberFigures& m = tallies.members[i];
        const CallerTally& t = tallies.memberCalls[i];
        table.rows.push_back({Cell::name(m.name), Cell::number(m.record), Cell::number(m.security), Cell::number(t.calls),
                              Cell::number(t.seconds), Cell::decimal(callerHours(tallies, t)), dateCell(t.first),
                              dateCell(t.last)});
    }
    writeTable(out, table, options.style);
    return 0;
}

int nonMembersCommand(const Options& options, host::ReportOutput& out) {
    Tallies tallies;
    if (!figuresFor(options, true, tallies))
        return 1;
    Table table{{"name", "calls", "seconds", "hours"}, {}};
    for (const NonMemberFigures& name : tallies.nonMembers) {
        // The plain edition lists only names with a tenth of an hour.
        if (!options.edition.pruning && name.secondsAsAdded / 3600.0f < 0.1f)
            continue;
        table.rows.push_back({Cell::name(name.name), Cell::number(name.calls), Cell::number(name.seconds),
                              Cell::decimal(tallies.summaryTotals ? hoursFigure(name.secondsAsAdded)
                                                                  : hoursOf(name.seconds))});
    }
    writeTable(out, table, options.style);
    // Written to standard error, so the table itself holds nothing but rows. The table still
    // counts as a result, and the command returns 0.
    if (tallies.nonMembersIncomplete)
        complain("more than 999 distinct callers who are not users: the summary, and this table, hold only the first "
                 "999 it met");
    return 0;
}

int daysCommand(const Options& options, host::ReportOutput& out) {
    Tallies tallies;
    if (!breakdownsFor(options, tallies))
        return 1;
    DaySpan days = spanOf(tallies, options.period);
    Table table{{"date", "calls", "seconds", "hours", "callers"}, {}};
    for (std::int64_t day = days.first; day <= days.last; ++day) {
        auto found = tallies.days.find(day);
        const DayTally tally = found == tallies.days.end() ? DayTally{} : found->second;
        std::vector<Cell> row{Cell::plain(isoText(dateOfDay(day)))};
        for (Cell& cell : tallyCells(tally))
            row.push_back(std::move(cell));
        row.push_back(Cell::number(tally.callers));
        table.rows.push_back(std::move(row));
    }
    writeTable(out, table, options.style);
    return 0;
}

int hoursCommand(const Options& options, host::ReportOutput& out) {
    Tallies tallies;
    if (!breakdownsFor(options, tallies))
        return 1;
    Table table{{"hour", "calls", "seconds", "hours"}, {}};
    // There are 25 places: 0 to 23 for the hours of the day, and 24 for calls whose hour is not
    // known. Stopping at 23 would lose those calls from the table.
    for (int hour = 0; hour <= 24; ++hour) {
        char label[8];
        std::snprintf(label, sizeof label, "%02d", hour);
        std::vector<Cell> row{Cell::plain(hour == 24 ? "unknown" : label)};
        for (Cell& cell : tallyCells(tallies.hours[static_cast<std::size_t>(hour)]))
            row.push_back(std::move(cell));
        table.rows.push_back(std::move(row));
    }
    writeTable(out, table, options.style);
    return 0;
}

int weekdaysCommand(const Options& options, host::ReportOutput& out) {
    Tallies tallies;
    if (!breakdownsFor(options, tallies))
        return 1;
    DaySpan days = spanOf(tallies, options.period);
    const WeekdayTallies weekdays = weekdaysOf(tallies, days);
    Table table{{"weekday", "days", "calls", "seconds", "mean_calls", "mean_hours"}, {}};
    for (int d = 0; d < 7; ++d) {
        const Tally& tally = weekdays.calls[static_cast<std::size_t>(d)];
        const int n = weekdays.occurrences[static_cast<std::size_t>(d)];
        table.rows.push_back(
            {Cell::plain(weekdayName(d)), Cell::number(n), Cell::number(tally.calls), Cell::number(tally.seconds),
             n == 0 ? Cell::nothing() : Cell::decimal(fixedText(static_cast<double>(tally.calls) / n, 2)),
             n == 0 ? Cell::nothing() : Cell::decimal(hoursFigure(static_cast<double>(tally.seconds) / n))});
    }
    writeTable(out, table, options.style);
    return 0;
}

int lengthsCommand(const Options& options, host::ReportOutput& out) {
    Tallies tallies;
    if (!breakdownsFor(options, tallies))
        return 1;
    Table table{{"band", "from_seconds", "to_seconds", "calls", "seconds", "hours"}, {}};
    // lengthBands holds where the bands begin, so a band's upper figure is the start of the next
    // one. The last band has no next one and its upper cell stays empty, which also keeps the
    // index inside the array.
    for (std::size_t band = 0; band < lengthBands.size(); ++band) {
        const bool last = band + 1 == lengthBands.size();
        std::vector<Cell> row{Cell::plain(bandName(band)), Cell::number(lengthBands[band]),
                              last ? Cell::nothing() : Cell::number(lengthBands[band + 1])};
        for (Cell& cell : tallyCells(tallies.bands[band]))
            row.push_back(std::move(cell));
        table.rows.push_back(std::move(row));
    }
    writeTable(out, table, options.style);
    return 0;
}

namespace {

// The bulletin: 80 columns, a title, the period, and a line per caller.
void writeBulletin(host::ReportOutput& out, const Options& options, const std::vector<Ranked>& ranked,
                   const std::string& period) {
    const bool toTerminal = options.style.terminal;
    const std::string lineEnd = toTerminal ? "\n" : "\r\n";
    auto line = [&](const std::string& cp437) {
        std::string text = cp437;
        if (toTerminal) {
            text = nameText(text, options.style);
        } else if (options.utf8Bulletin) {
            text = nameText(text, Style{});
        } else {
            // Code page 437 has no glyph for a control byte but the byte:
            // posted, a name's ESC or BEL would reach every caller who reads
            // the bulletin as the control itself.
            for (char& c : text)
                if (static_cast<unsigned char>(c) < 32 || c == '\x7f')
                    c = '?';
        }
        out.write(text + lineEnd);
    };
    auto centred = [](const std::string& text) {
        std::size_t pad = text.size() < 80 ? (80 - text.size()) / 2 : 0;
        return std::string(pad, ' ') + text;
    };
    std::string title = "MERIDOX Top " + std::to_string(ranked.size()) + (ranked.size() == 1 ? " Caller" : " Callers") +
                        " by " + (options.byHours ? "Hours" : "Calls");
    line(centred(title));
    if (!period.empty())
        line(centred(period));
    line("");
    char text[128];
    std::snprintf(text, sizeof text, "%8s  %-40s %10s %12s", "Rank", "Name", "Calls", "Hours");
    line(text);
    int rank = 0;
    for (const Ranked& r : ranked) {
        ++rank;
        std::string name = r.name.substr(0, 40);
        std::snprintf(text, sizeof text, "%8d  ", rank);
        std::string row = text + name + std::string(40 - name.size(), ' ');
        std::snprintf(text, sizeof text, " %10lld %12s", static_cast<long long>(r.calls),
                      hoursOf(r.seconds).c_str());
        line(row + text);
    }
}

// The callers the list may hold, each with their calls in the period,
// best first by what ranks them.
std::vector<Ranked> rankCallers(const Options& options, const Tallies& tallies) {
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < tallies.members.size(); ++i) {
        const CallerTally& t = tallies.memberCalls[i];
        // Callers without calls are left out whatever their security. A limit, if given, takes in
        // its own level: with 50, a user at 50 is kept and one at 51 is not.
        if (t.calls == 0 || (options.maxSecurity && tallies.members[i].security > *options.maxSecurity))
            continue;
        ranked.push_back({tallies.members[i].name, t.calls, t.seconds});
    }
    // Callers who are not users have no security level here, so the limit above does not apply to
    // them.
    if (options.everyone)
        for (std::size_t i = 0; i < tallies.otherNames.size(); ++i)
            if (tallies.otherCalls[i].calls > 0)
                ranked.push_back({tallies.otherNames[i], tallies.otherCalls[i].calls, tallies.otherCalls[i].seconds});
    return topOf(std::move(ranked), options.byHours, static_cast<std::size_t>(options.topCount));
}

}  // namespace

int topCommand(const Options& options, host::ReportOutput& out) {
    Tallies tallies;
    // The callers, and the days of the period's line.
    if (!callstats::tallies(options, false, true, tallies))
        return 1;
    std::vector<Ranked> ranked = rankCallers(options, tallies);
    DaySpan days = spanOf(tallies, options.period);
    std::string period =
        days.first <= days.last ? isoText(dateOfDay(days.first)) + " thru " + isoText(dateOfDay(days.last)) : "";
    if (options.style.format == Format::text) {
        writeBulletin(out, options, ranked, period);
        return 0;
    }
    Table table{{"rank", "name", "calls", "seconds", "hours"}, {}};
    int rank = 0;
    for (const Ranked& r : ranked)
        table.rows.push_back({Cell::number(++rank), Cell::name(r.name), Cell::number(r.calls), Cell::number(r.seconds),
                              Cell::decimal(hoursOf(r.seconds))});
    writeTable(out, table, options.style);
    return 0;
}

namespace {

// The history is never read as a log: its pages are no lines of the
// board's, and the add would store what it made of them in the history
// itself.
void refuseHistoryAsLog(const host::File& log, const std::string& history) {
    for (const std::string& part : {history, history + "-wal", history + "-shm"}) {
        host::FileIdentity identity;
        if (host::identityOfPath(part, identity) && identity == log.identity())
            suite::failOnHost(suite::fileAlreadyOpen, log.path(), "the same file as " + part + ", the history");
    }
}

// Where callscan stops on a log, in the words check names it by.
std::string logStopText(const std::string& log, const callscan::ScanStop& stop, std::int64_t size) {
    std::string text = log + " record " + grouped(stop.record) + ": ";
    if (stop.error == suite::overflow)
        text += "a log past the record limit: " +
                grouped((size * 2 + suite::callerLineLength) / (2 * suite::callerLineLength)) + " records, at most " +
                grouped(suite::maxLogRecords);
    else
        text += "a logon name of " + std::to_string(stop.nameLength) + " characters, at most " +
                std::to_string(suite::callerNameWidth);
    return text + ": callscan stops with error " + std::to_string(stop.error) + " (" +
           std::string(suite::errorText(stop.error)) + "); nothing stored";
}

// The call records of the log --callers names, as callscan would write
// them in CALR-TOS; none where callscan would stop, which is said.
std::optional<callscan::ScannedLog> callsOfLog(const Options& options, const std::string& history) {
    host::File file = host::openToRead(options.callersLogPath, options.callersLog);
    refuseHistoryAsLog(file, history);
    const std::int64_t size = file.size();
    suite::RecordFile log(std::move(file), suite::callerLineLength);
    callscan::ScannedLog scanned = callscan::scanIntoMemory(log);
    if (scanned.stop) {
        complain(logStopText(options.callersLog, *scanned.stop, size));
        return std::nullopt;
    }
    return scanned;
}

}  // namespace

int addCommand(const Options& options, host::ReportOutput& out) {
    AddOutcome outcome;
    const std::string path = historyPath(options.database);
    try {
        if (options.callersLog.empty()) {
            outcome = addToHistory(path, options.drives);
        } else {
            // The whole log is scanned before the history is opened: a log
            // callscan stops on leaves it as it was.
            const std::optional<callscan::ScannedLog> log = callsOfLog(options, path);
            if (!log)
                return 1;
            outcome = addRecords(path, options.callersLog, log->records, log->logonLines);
        }
    } catch (const DatabaseError& error) {
        complain(error.what());
        return 1;
    }
    if (outcome.upgrade)
        out.write(path + ": upgraded from version 1 to version " + std::to_string(historyVersion) + ", its " +
                  counted(outcome.upgrade->calls, "call", "calls") + " kept as version 1 read " +
                  (outcome.upgrade->calls == 1 ? "it" : "them") + "; VACUUM would give back at least " +
                  counted(outcome.upgrade->freeBytes, "byte", "bytes") + " (sqlite3 " + path +
                  " VACUUM, while no add runs; then callstats add, which makes the files a reader needs)\n");
    std::string line = counted(outcome.added, "call", "calls") + " added, " + grouped(outcome.already) + " already stored";
    for (const auto& [n, what] : {std::pair{outcome.nowCounted, "now counted"},
                                  std::pair{outcome.noLongerCounted, "no longer counted"},
                                  std::pair{outcome.corrected, "corrected"}})
        if (n > 0)
            line += ", " + grouped(n) + " " + what;
    line += "; " + grouped(outcome.inAll) + " in all";
    if (outcome.notCounted > 0)
        line += " (" + grouped(outcome.notCounted) + " stored but not counted)";
    if (outcome.first && outcome.last)
        line += ", " + boardDateText(outcome.first) + " thru " + boardDateText(outcome.last);
    out.write(line + "\n");
    for (const std::string& note : outcome.notes)
        out.write("note: " + note + "\n");
    return 0;
}

}  // namespace callstats
