// The tables: members and non-members as the summary counts them, and the
// breakdowns by day, hour, weekday and length, and the top callers.
#include "callstats/commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>

#include "common/host/clock.h"
#include "common/host/terminal.h"

namespace callstats {

void complain(std::string_view text) {
    std::string line = "callstats: ";
    line += text;
    line += '\n';
    host::writeStandardError(line);
}

namespace {

std::string offsetText(int record) { return grouped(static_cast<std::int64_t>(record - 1) * 64); }

// What the summary would do instead of giving figures, in the operator's
// words.
std::string stopText(const SummaryStop& stop) {
    if (!stop.hostDetail.empty())
        return stop.hostDetail;
    if (stop.errorNumber == 0)
        return stop.file + " holds more than 999 users: usersum stops with \"USERS file too big\"; "
                           "callstats check names the records";
    std::string where = stop.file;
    if (stop.record > 0)
        where += " record " + grouped(stop.record) + " (offset " + offsetText(stop.record) + ")";
    std::string what = stop.errorNumber == 6 && stop.line == 550 ? "a call of 32768 seconds or more stops"
                       : stop.errorNumber == 6                   ? "a count past 32767 stops"
                                                                 : "this stops";
    return where + ": " + what + " usersum with error " + std::to_string(stop.errorNumber) + " at line " +
           std::to_string(stop.line) + "; no figures are given (callstats check says more)";
}

bool figuresFor(const Options& options, bool nonMembers, BoardFigures& figures) {
    FigureRequest request{options.drives, options.edition, nonMembers, options.since, options.until};
    if (std::optional<SummaryStop> stop = boardFigures(request, figures)) {
        complain(stopText(*stop));
        return false;
    }
    return true;
}

Cell dateCell(const std::optional<Date>& date) { return date ? Cell::plain(isoText(*date)) : Cell::nothing(); }

// The calls in the period, as a span of days: the period's own ends where
// given, else the first and last dates the calls have.
struct Days {
    std::int64_t first = 0;
    std::int64_t last = -1;
};

Days daysOf(const Options& options, const std::vector<Call>& calls) {
    Days days;
    bool any = false;
    for (const Call& call : calls) {
        if (!inPeriod(call, options.since, options.until))
            continue;
        if (std::optional<Date> date = boardDate(call.callDate)) {
            std::int64_t day = dayNumber(*date);
            days.first = any ? std::min(days.first, day) : day;
            days.last = any ? std::max(days.last, day) : day;
            any = true;
        }
    }
    if (options.since)
        days.first = dayNumber(*options.since);
    if (options.until)
        days.last = dayNumber(*options.until);
    if (!any && (!options.since || !options.until))
        return Days{};
    return days;
}

struct Tally {
    std::int64_t calls = 0;
    std::int64_t seconds = 0;
};

std::vector<Cell> tallyCells(const Tally& tally) {
    return {Cell::number(tally.calls), Cell::number(tally.seconds),
            Cell::decimal(hoursFigure(static_cast<double>(tally.seconds)))};
}

std::string decimalText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

int usersCommand(const Options& options, host::ReportOutput& out) {
    BoardFigures figures;
    if (!figuresFor(options, false, figures))
        return 1;
    struct Totals {
        int calls = 0;
        std::int64_t seconds = 0;
        float asAdded = 0;
        std::optional<Date> first, last;
    };
    std::vector<Totals> totals(figures.members.size());
    for (const Call& call : figures.calls) {
        if (call.member < 0 || !inPeriod(call, options.since, options.until))
            continue;
        Totals& t = totals[static_cast<std::size_t>(call.member)];
        ++t.calls;
        t.seconds += call.seconds;
        t.asAdded += call.seconds;
        if (std::optional<Date> date = boardDate(call.callDate)) {
            t.first = t.first ? std::min(*t.first, *date) : *date;
            t.last = t.last ? std::max(*t.last, *date) : *date;
        }
    }
    Table table{{"name", "record", "security", "calls", "seconds", "hours", "first_call", "last_call"}, {}};
    for (std::size_t i = 0; i < figures.members.size(); ++i) {
        const MemberFigures& m = figures.members[i];
        const Totals& t = totals[i];
        table.rows.push_back({Cell::name(m.name), Cell::number(m.record), Cell::number(m.security), Cell::number(t.calls),
                              Cell::number(t.seconds), Cell::decimal(hoursFigure(t.asAdded)), dateCell(t.first),
                              dateCell(t.last)});
    }
    writeTable(out, table, options.style);
    return 0;
}

int nonMembersCommand(const Options& options, host::ReportOutput& out) {
    BoardFigures figures;
    if (!figuresFor(options, true, figures))
        return 1;
    Table table{{"name", "calls", "seconds", "hours"}, {}};
    for (const NonMemberFigures& name : figures.nonMembers) {
        // The plain edition lists only names with a tenth of an hour.
        if (!options.edition.pruning && name.secondsAsAdded / 3600.0f < 0.1f)
            continue;
        table.rows.push_back({Cell::name(name.name), Cell::number(name.calls), Cell::number(name.seconds),
                              Cell::decimal(hoursFigure(name.secondsAsAdded))});
    }
    writeTable(out, table, options.style);
    if (figures.nonMembersIncomplete)
        complain("more than 999 distinct callers who are not users: the summary, and this table, hold only the first "
                 "999 it met");
    return 0;
}

int daysCommand(const Options& options, host::ReportOutput& out) {
    BoardFigures figures;
    if (!figuresFor(options, false, figures))
        return 1;
    Days days = daysOf(options, figures.calls);
    std::map<std::int64_t, Tally> byDay;
    std::map<std::int64_t, std::set<int>> callers;
    for (const Call& call : figures.calls) {
        if (!inPeriod(call, options.since, options.until))
            continue;
        std::optional<Date> date = boardDate(call.callDate);
        if (!date)
            continue;
        std::int64_t day = dayNumber(*date);
        ++byDay[day].calls;
        byDay[day].seconds += call.seconds;
        callers[day].insert(call.caller);
    }
    Table table{{"date", "calls", "seconds", "hours", "callers"}, {}};
    for (std::int64_t day = days.first; day <= days.last; ++day) {
        std::vector<Cell> row{Cell::plain(isoText(dateOfDay(day)))};
        for (Cell& cell : tallyCells(byDay[day]))
            row.push_back(std::move(cell));
        row.push_back(Cell::number(static_cast<std::int64_t>(callers[day].size())));
        table.rows.push_back(std::move(row));
    }
    writeTable(out, table, options.style);
    return 0;
}

int hoursCommand(const Options& options, host::ReportOutput& out) {
    BoardFigures figures;
    if (!figuresFor(options, false, figures))
        return 1;
    std::array<Tally, 25> byHour{};  // 24: the calls whose logon time is not one
    for (const Call& call : figures.calls) {
        if (!inPeriod(call, options.since, options.until))
            continue;
        std::optional<int> hour = logonHour(call.callItem);
        Tally& tally = byHour[static_cast<std::size_t>(hour ? *hour : 24)];
        ++tally.calls;
        tally.seconds += call.seconds;
    }
    Table table{{"hour", "calls", "seconds", "hours"}, {}};
    for (int hour = 0; hour <= 24; ++hour) {
        char label[8];
        std::snprintf(label, sizeof label, "%02d", hour);
        std::vector<Cell> row{Cell::plain(hour == 24 ? "unknown" : label)};
        for (Cell& cell : tallyCells(byHour[static_cast<std::size_t>(hour)]))
            row.push_back(std::move(cell));
        table.rows.push_back(std::move(row));
    }
    writeTable(out, table, options.style);
    return 0;
}

int weekdaysCommand(const Options& options, host::ReportOutput& out) {
    BoardFigures figures;
    if (!figuresFor(options, false, figures))
        return 1;
    Days days = daysOf(options, figures.calls);
    std::array<int, 7> occurrences{};
    for (std::int64_t day = days.first; day <= days.last; ++day)
        ++occurrences[static_cast<std::size_t>(weekday(dateOfDay(day)))];
    std::array<Tally, 7> byWeekday{};
    for (const Call& call : figures.calls) {
        if (!inPeriod(call, options.since, options.until))
            continue;
        if (std::optional<Date> date = boardDate(call.callDate)) {
            Tally& tally = byWeekday[static_cast<std::size_t>(weekday(*date))];
            ++tally.calls;
            tally.seconds += call.seconds;
        }
    }
    Table table{{"weekday", "days", "calls", "seconds", "mean_calls", "mean_hours"}, {}};
    for (int d = 0; d < 7; ++d) {
        const Tally& tally = byWeekday[static_cast<std::size_t>(d)];
        const int n = occurrences[static_cast<std::size_t>(d)];
        table.rows.push_back(
            {Cell::plain(weekdayName(d)), Cell::number(n), Cell::number(tally.calls), Cell::number(tally.seconds),
             n == 0 ? Cell::nothing() : Cell::decimal(decimalText(static_cast<double>(tally.calls) / n, 2)),
             n == 0 ? Cell::nothing() : Cell::decimal(hoursFigure(static_cast<double>(tally.seconds) / n))});
    }
    writeTable(out, table, options.style);
    return 0;
}

int lengthsCommand(const Options& options, host::ReportOutput& out) {
    BoardFigures figures;
    if (!figuresFor(options, false, figures))
        return 1;
    constexpr std::array<int, 6> bandStarts{0, 60, 300, 900, 1800, 3600};
    std::array<Tally, bandStarts.size()> byBand{};
    for (const Call& call : figures.calls) {
        if (!inPeriod(call, options.since, options.until))
            continue;
        std::size_t band = bandStarts.size() - 1;
        while (band > 0 && call.seconds < bandStarts[band])
            --band;
        ++byBand[band].calls;
        byBand[band].seconds += call.seconds;
    }
    Table table{{"band", "from_seconds", "to_seconds", "calls", "seconds", "hours"}, {}};
    for (std::size_t band = 0; band < bandStarts.size(); ++band) {
        const bool last = band + 1 == bandStarts.size();
        std::string label = std::to_string(bandStarts[band]);
        if (last) {
            label += " and over";
        } else {
            label += '-';
            label += std::to_string(bandStarts[band + 1] - 1);
        }
        std::vector<Cell> row{Cell::plain(label), Cell::number(bandStarts[band]),
                              last ? Cell::nothing() : Cell::number(bandStarts[band + 1])};
        for (Cell& cell : tallyCells(byBand[band]))
            row.push_back(std::move(cell));
        table.rows.push_back(std::move(row));
    }
    writeTable(out, table, options.style);
    return 0;
}

namespace {

struct Ranked {
    std::string name;  // code page 437
    std::int64_t calls = 0;
    std::int64_t seconds = 0;
};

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
    std::string title = "MERIDOX Top " + std::to_string(ranked.size()) + " Callers by " +
                        (options.byHours ? "Hours" : "Calls");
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
                      hoursFigure(static_cast<double>(r.seconds)).c_str());
        line(row + text);
    }
}

}  // namespace

int topCommand(const Options& options, host::ReportOutput& out) {
    BoardFigures figures;
    if (!figuresFor(options, false, figures))
        return 1;
    std::map<std::pair<int, int>, Ranked> byCaller;  // (member or -1, caller)
    std::optional<std::int64_t> first, last;
    for (const Call& call : figures.calls) {
        if (!inPeriod(call, options.since, options.until))
            continue;
        if (call.member < 0 && !options.everyone)
            continue;
        if (call.member >= 0 && options.maxSecurity &&
            figures.members[static_cast<std::size_t>(call.member)].security > *options.maxSecurity)
            continue;
        auto key = call.member >= 0 ? std::pair{call.member, 0} : std::pair{-1, call.caller};
        Ranked& r = byCaller[key];
        if (r.name.empty())
            r.name = call.member >= 0 ? figures.members[static_cast<std::size_t>(call.member)].name
                                      : figures.callerNames[static_cast<std::size_t>(call.caller)];
        ++r.calls;
        r.seconds += call.seconds;
        if (std::optional<Date> date = boardDate(call.callDate)) {
            std::int64_t day = dayNumber(*date);
            first = first ? std::min(*first, day) : day;
            last = last ? std::max(*last, day) : day;
        }
    }
    std::vector<Ranked> ranked;
    for (auto& [key, r] : byCaller)
        ranked.push_back(std::move(r));
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
        std::int64_t x = options.byHours ? a.seconds : a.calls;
        std::int64_t y = options.byHours ? b.seconds : b.calls;
        if (x != y)
            return x > y;
        return a.name < b.name;
    });
    if (ranked.size() > static_cast<std::size_t>(options.topCount))
        ranked.resize(static_cast<std::size_t>(options.topCount));
    if (options.since)
        first = dayNumber(*options.since);
    if (options.until)
        last = dayNumber(*options.until);
    std::string period = first && last ? isoText(dateOfDay(*first)) + " thru " + isoText(dateOfDay(*last)) : "";
    if (options.style.format == Format::text) {
        writeBulletin(out, options, ranked, period);
        return 0;
    }
    Table table{{"rank", "name", "calls", "seconds", "hours"}, {}};
    int rank = 0;
    for (const Ranked& r : ranked)
        table.rows.push_back({Cell::number(++rank), Cell::name(r.name), Cell::number(r.calls), Cell::number(r.seconds),
                              Cell::decimal(hoursFigure(static_cast<double>(r.seconds)))});
    writeTable(out, table, options.style);
    return 0;
}

}  // namespace callstats
