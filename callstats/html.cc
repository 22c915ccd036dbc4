// callstats html: one self-contained page of the board's figures, with its
// charts drawn as inline SVG and the table of each chart's figures behind
// it. No script, nothing fetched: the page reads the same offline, on a
// phone and on paper.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "callstats/commands.h"
#include "callstats/tallies.h"

namespace callstats {

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A board's name in the page: UTF-8, the control bytes as glyphs, escaped.
std::string shownName(std::string_view cp437) { return escaped(nameText(cp437, Style{})); }

// A rectangle added to an SVG path: its corner, its width and its height.
void rectangle(std::string& path, double x, double y, double w, double h) {
    path += 'M';
    path += fixedText(x, 2);
    path += ' ';
    path += fixedText(y, 2);
    path += 'h';
    path += fixedText(w, 2);
    path += 'v';
    path += fixedText(h, 2);
    path += 'h';
    path += fixedText(-w, 2);
    path += 'z';
}

struct Bar {
    std::string label;
    double value = 0;
};

constexpr std::string_view style = R"css(
body { font-family: system-ui, sans-serif; margin: 1em auto; max-width: 80ch; padding: 0 0.5em; color: #222; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
svg { width: 100%; height: auto; display: block; }
figure { margin: 0.8em 0; } figcaption { font-size: 0.9em; color: #555; }
svg .bar { fill: #3b6ea8; } svg .alt { fill: #b5651d; } svg text { font-size: 15px; fill: #444; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; margin: 0.5em 0 1em; font-size: 0.9em; }
th, td { padding: 0.15em 0.6em; border-bottom: 1px solid #ddd; text-align: right; white-space: nowrap; }
th:first-child, td:first-child { text-align: left; }
td.name { text-align: left; }
@media print { body { max-width: none; } section { break-inside: avoid; } .scroll { overflow: visible; } }
)css";

// Bars from left to right, each a column, as one path: the page stays
// small however many there are. The largest is the chart's height; its
// value and the first and last labels are written on it.
std::string columnChart(const std::string& title, const std::vector<Bar>& bars, std::string_view cssClass) {
    const double width = 640, height = 160, top = 20, bottom = 22;
    double largest = 0;
    for (const Bar& b : bars)
        largest = std::max(largest, b.value);
    std::string svg = "<svg viewBox=\"0 0 640 " + fixedText(height + top + bottom, 0) + "\" role=\"img\" aria-label=\"" +
                      escaped(title) + "\"><title>" + escaped(title) + "</title><path class=\"" +
                      std::string(cssClass) + "\" d=\"";
    const double step = bars.empty() ? width : width / static_cast<double>(bars.size());
    const double barWidth = std::max(step * 0.8, 0.5);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        if (bars[i].value <= 0 || largest <= 0)
            continue;
        const double h = height * bars[i].value / largest;
        rectangle(svg, static_cast<double>(i) * step, top + height - h, barWidth, h);
    }
    svg += "\"/>";
    svg += "<text x=\"0\" y=\"15\">" + escaped(fixedText(largest, largest < 10 ? 1 : 0)) + "</text>";
    if (!bars.empty()) {
        svg += "<text x=\"0\" y=\"" + fixedText(height + top + bottom - 4, 0) + "\">" + escaped(bars.front().label) +
               "</text>";
        svg += "<text x=\"640\" text-anchor=\"end\" y=\"" + fixedText(height + top + bottom - 4, 0) + "\">" +
               escaped(bars.back().label) + "</text>";
    }
    return "<figure><figcaption>" + escaped(title) + "</figcaption>" + svg + "</svg></figure>\n";
}

// Bars from the top down, a row each with its label: for the top lists.
std::string rowChart(const std::string& title, const std::vector<Bar>& bars) {
    const double rowHeight = 20, labelWidth = 240, width = 640;
    double largest = 0;
    for (const Bar& b : bars)
        largest = std::max(largest, b.value);
    const double height = rowHeight * static_cast<double>(std::max<std::size_t>(bars.size(), 1));
    std::string svg = "<svg viewBox=\"0 0 640 " + fixedText(height, 0) + "\" role=\"img\" aria-label=\"" +
                      escaped(title) + "\"><title>" + escaped(title) + "</title>";
    std::string path;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double y = rowHeight * static_cast<double>(i);
        svg += "<text x=\"0\" y=\"" + fixedText(y + 15, 0) + "\">" + bars[i].label + "</text>";
        if (largest > 0 && bars[i].value > 0) {
            const double w = (width - labelWidth - 40) * bars[i].value / largest;
            rectangle(path, labelWidth, y + 4, w, 13);
            svg += "<text x=\"" + fixedText(labelWidth + w + 4, 2) + "\" y=\"" + fixedText(y + 15, 0) + "\">" +
                   fixedText(bars[i].value, 1) + "</text>";
        }
    }
    return "<figure><figcaption>" + escaped(title) + "</figcaption>" + svg + "<path class=\"bar\" d=\"" + path +
           "\"/></svg></figure>\n";
}

struct Column {
    std::string heading;
    bool name = false;
};

std::string table(const std::string& id, const std::vector<Column>& columns,
                  const std::vector<std::vector<std::string>>& rows) {
    std::string html = "<div class=\"scroll\"><table id=\"" + id + "\"><thead><tr>";
    for (const Column& c : columns)
        html += "<th>" + escaped(c.heading) + "</th>";
    html += "</tr></thead><tbody>\n";
    for (const auto& row : rows) {
        html += "<tr>";
        for (std::size_t i = 0; i < row.size(); ++i)
            html += (columns[i].name ? "<td class=\"name\">" : "<td>") + row[i] + "</td>";
        html += "</tr>\n";
    }
    return html + "</tbody></table></div>\n";
}

std::string section(const std::string& id, const std::string& heading, const std::string& body) {
    return "<section id=\"" + id + "-section\"><h2>" + escaped(heading) + "</h2>\n" + body + "</section>\n";
}

std::string topSection(const std::string& id, const std::string& heading, const std::vector<Ranked>& callers,
                       bool byHours, std::size_t count) {
    std::vector<Bar> bars;
    std::vector<std::vector<std::string>> rows;
    for (const Ranked& r : topOf(callers, byHours, count)) {
        bars.push_back({shownName(r.name), byHours ? static_cast<double>(r.seconds) / 3600 : static_cast<double>(r.calls)});
        rows.push_back({shownName(r.name), std::to_string(r.calls), std::to_string(r.seconds), hoursOf(r.seconds)});
    }
    return section(id, heading,
                   rowChart(heading, bars) +
                       table(id, {{"name", true}, {"calls"}, {"seconds"}, {"hours"}}, rows));
}

std::string daysSection(const Tallies& t, std::int64_t first, std::int64_t last) {
    std::vector<Bar> calls, hours;
    std::vector<std::vector<std::string>> rows;
    for (std::int64_t day = first; day <= last; ++day) {
        auto found = t.days.find(day);
        const DayTally tally = found == t.days.end() ? DayTally{} : found->second;
        std::string label = isoText(dateOfDay(day));
        calls.push_back({label, static_cast<double>(tally.calls)});
        hours.push_back({label, static_cast<double>(tally.seconds) / 3600});
        rows.push_back({label, std::to_string(tally.calls), std::to_string(tally.seconds), hoursOf(tally.seconds),
                        std::to_string(tally.callers)});
    }
    return section("days", "Calls and hours per day",
                   columnChart("Calls per day", calls, "bar") + columnChart("Hours per day", hours, "alt") +
                       table("days", {{"date"}, {"calls"}, {"seconds"}, {"hours"}, {"callers"}}, rows));
}

}  // namespace

namespace {

std::string hoursSection(const Tallies& t) {
    std::vector<Bar> bars;
    std::vector<std::vector<std::string>> rows;
    for (int h = 0; h <= 24; ++h) {
        const Tally& tally = t.hours[static_cast<std::size_t>(h)];
        char label[8];
        std::snprintf(label, sizeof label, "%02d", h);
        std::string shown = h == 24 ? "unknown" : label;
        if (h < 24)
            bars.push_back({shown, static_cast<double>(tally.calls)});
        rows.push_back({shown, std::to_string(tally.calls), std::to_string(tally.seconds), hoursOf(tally.seconds)});
    }
    return section("hours", "Calls by the hour of logon",
                   columnChart("Calls by the hour of logon", bars, "bar") +
                       table("hours", {{"hour"}, {"calls"}, {"seconds"}, {"hours"}}, rows));
}

std::string weekdaysSection(const Tallies& t, const DaySpan& span) {
    const WeekdayTallies weekdays = weekdaysOf(t, span);
    std::vector<Bar> bars;
    std::vector<std::vector<std::string>> rows;
    for (int d = 0; d < 7; ++d) {
        const int n = weekdays.occurrences[static_cast<std::size_t>(d)];
        const Tally& w = weekdays.calls[static_cast<std::size_t>(d)];
        const double mean = n == 0 ? 0 : static_cast<double>(w.calls) / n;
        bars.push_back({std::string(weekdayName(d)), mean});
        rows.push_back({std::string(weekdayName(d)), std::to_string(n), std::to_string(w.calls),
                        std::to_string(w.seconds), n == 0 ? "" : fixedText(mean, 2),
                        n == 0 ? "" : hoursFigure(static_cast<double>(w.seconds) / n)});
    }
    return section("weekdays", "Calls per weekday (the mean of each weekday in the period)",
                   columnChart("Mean calls per weekday", bars, "bar") +
                       table("weekdays", {{"weekday"}, {"days"}, {"calls"}, {"seconds"}, {"mean calls"}, {"mean hours"}},
                             rows));
}

std::string lengthsSection(const Tallies& t) {
    std::vector<Bar> bars;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t b = 0; b < lengthBands.size(); ++b) {
        const std::string label = bandName(b);
        bars.push_back({label, static_cast<double>(t.bands[b].calls)});
        rows.push_back({label, std::to_string(t.bands[b].calls), std::to_string(t.bands[b].seconds),
                        hoursOf(t.bands[b].seconds)});
    }
    return section("lengths", "Call lengths (seconds)",
                   columnChart("Calls by length", bars, "bar") +
                       table("lengths", {{"seconds"}, {"calls"}, {"seconds"}, {"hours"}}, rows));
}

std::string usersSection(const Tallies& t) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < t.members.size(); ++i) {
        const CallerTally& c = t.memberCalls[i];
        if (c.calls == 0)
            continue;
        rows.push_back({shownName(t.members[i].name), std::to_string(c.calls), std::to_string(c.seconds),
                        t.summaryTotals ? hoursFigure(c.asAdded) : hoursOf(c.seconds)});
    }
    return section("users", "Every member who called",
                   table("users", {{"name", true}, {"calls"}, {"seconds"}, {"hours"}}, rows));
}

// The callers who called, members and others apart, and their totals.
struct Callers {
    Tally members, others;
    std::vector<Ranked> memberRanks, otherRanks;
};

Callers callersOf(const Tallies& t) {
    Callers c;
    for (std::size_t i = 0; i < t.members.size(); ++i) {
        c.members.calls += t.memberCalls[i].calls;
        c.members.seconds += t.memberCalls[i].seconds;
        if (t.memberCalls[i].calls > 0)
            c.memberRanks.push_back({t.members[i].name, t.memberCalls[i].calls, t.memberCalls[i].seconds});
    }
    for (std::size_t i = 0; i < t.otherNames.size(); ++i) {
        c.others.calls += t.otherCalls[i].calls;
        c.others.seconds += t.otherCalls[i].seconds;
        if (t.otherCalls[i].calls > 0)
            c.otherRanks.push_back({t.otherNames[i], t.otherCalls[i].calls, t.otherCalls[i].seconds});
    }
    return c;
}

std::string heading(const std::string& period, const Callers& c) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>MERIDOX board calls" +
                       (period.empty() ? "" : ", " + period) + "</title>\n<style>" + std::string(style) +
                       "</style>\n</head>\n<body>\n<h1>MERIDOX board calls</h1>\n";
    page += "<p id=\"period\">" + escaped(period.empty() ? "No calls counted." : "For the period " + period + ".") +
            "</p>\n";
    return page + table("totals", {{"callers"}, {"calls"}, {"seconds"}, {"hours"}},
                        {{"members", std::to_string(c.members.calls), std::to_string(c.members.seconds),
                          hoursOf(c.members.seconds)},
                         {"non-members", std::to_string(c.others.calls), std::to_string(c.others.seconds),
                          hoursOf(c.others.seconds)}});
}

}  // namespace

int htmlCommand(const Options& options, host::ReportOutput& out) {
    Tallies t;
    if (!tallies(options, true, true, t))
        return 1;
    const DaySpan span = spanOf(t, options.period);
    const Callers callers = callersOf(t);
    const std::string period =
        span.first <= span.last ? isoText(dateOfDay(span.first)) + " thru " + isoText(dateOfDay(span.last)) : "";
    std::string page = heading(period, callers);
    page += daysSection(t, span.first, span.last);
    page += hoursSection(t);
    page += weekdaysSection(t, span);
    page += lengthsSection(t);
    page += topSection("top-hours", "Top 20 members by hours", callers.memberRanks, true, 20);
    page += topSection("top-calls", "Top 20 members by calls", callers.memberRanks, false, 20);
    page += topSection("nonmembers", "Non-members: the top 50 by hours of " + std::to_string(callers.otherRanks.size()),
                       callers.otherRanks, true, 50);
    page += usersSection(t);
    page += "</body>\n</html>\n";
    out.write(page);
    return 0;
}

}  // namespace callstats
