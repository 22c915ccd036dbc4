// callstats html: one self-contained page of the board's figures, the board
// at a glance first, then each breakdown as a chart drawn in inline SVG with
// the table of its figures behind it. No script, nothing fetched: the page
// reads the same offline, on a phone and on paper. Every text goes to the
// page's parts (html_parts.h) as plain UTF-8, names converted from code
// page 437 first; the parts escape it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "callstats/commands.h"
#include "callstats/html_parts.h"
#include "callstats/name_order.h"
#include "callstats/tallies.h"
#include "common/host/clock.h"
#include "common/program_arguments.h"

namespace callstats {

namespace {

using page::Html;

// A board's name as the page shows it: UTF-8, the control bytes as glyphs.
std::string shown(std::string_view cp437) { return nameText(cp437, Style{}); }

// Pads to two places with a leading zero, so 7 gives "07". A longer number is not cut to two
// digits; the buffer has room for seven characters.
std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Names both ends, since the last day belongs to the span. Callers first make sure that the span
// holds a day, as an empty one has no dates to name.
std::string periodText(const DaySpan& span) {
    return isoText(dateOfDay(span.first)) + " thru " + isoText(dateOfDay(span.last));
}

// Adds one because both ends count: a span whose first and last day are the same is 1 day long. An
// empty span gives zero or less, so test first <= last before relying on the result.
std::int64_t daysOf(const DaySpan& span) { return span.last - span.first + 1; }

// A call's length as a person reads it: "45 s", "23 min 14 s", "2 h 5 min".
std::string lengthText(double seconds) {
    // Rounds before the form is chosen, so 59.6 becomes 60 and reads "1 min 0 s"; rounding later
    // would let "60 s" through.
    const auto s = static_cast<std::int64_t>(std::llround(seconds));
    if (s < 60)
        return std::to_string(s) + " s";
    // From a minute up to an hour the seconds are kept: 1394 s gives 1394 / 60 = 23 and 1394 % 60
    // = 14, "23 min 14 s".
    if (s < 3600)
        return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    // From an hour on the odd seconds are dropped, not rounded: 7530 s is 2 h, and 7530 / 60 =
    // 125, 125 % 60 = 5 min, with 30 s left unsaid.
    return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
}

// ---------------------------------------------------------------------------
// The board at a glance.

struct Busiest {
    // Stays empty until something with at least one call is found, which tells "no calls" apart
    // from hour 0, itself a valid answer.
    std::optional<std::int64_t> at;  // a day, or an hour
    std::int64_t calls = 0;
};

// The figures of one period, worked out the same way for the period shown and the one before it,
// so that the two can be compared field by field.
struct Glance {
    Tally all;
    // Mixed units: otherCalls counts calls, while callers, newCallers and membersWho count people,
    // and registered counts every entry of the member list whether it called or not.
    std::int64_t callers = 0, newCallers = 0, membersWho = 0, registered = 0, otherCalls = 0;
    std::optional<double> median;
    Busiest day, hour;
};

// Derives the figures from the tallies without changing them. The total of calls has to be summed
// first, because the median's search below measures its halves against it.
Glance glanceOf(const Tallies& t) {
    Glance g;
    // The hours include slot 24, the calls whose logon time is unknown, so these totals cover them
    // although no hour of the day does.
    for (const Tally& h : t.hours) {
        g.all.calls += h.calls;
        g.all.seconds += h.seconds;
    }
    g.callers = t.callers;
    g.newCallers = t.newCallers;
    g.registered = static_cast<std::int64_t>(t.members.size());
    for (const CallerTally& m : t.memberCalls)
        g.membersWho += m.calls > 0;
    for (const CallerTally& o : t.otherCalls)
        g.otherCalls += o.calls;
    // The middle call's length, or the mean of the two middle ones.
    std::int64_t counted = 0;
    // bySeconds is indexed by length in seconds and holds the number of calls of that length, so
    // walking it upward visits the calls in order of length without sorting them.
    std::optional<std::int64_t> lower;
    // With no calls the walk is skipped and the median stays empty, which the page shows as
    // "none".
    for (std::size_t s = 0; s < t.bySeconds.size() && g.all.calls > 0; ++s) {
        counted += t.bySeconds[s];
        // Finds the lower middle call. With lengths 10, 20, 40 and 90, (4 - 1) / 2 = 1, so the
        // second call, 20, sets it; the test below needs a count over 2 and stops at 40, giving
        // (20 + 40) / 2 = 30. With an odd number of calls both tests pass at the same length.
        if (!lower && counted > (g.all.calls - 1) / 2)
            lower = static_cast<std::int64_t>(s);
        // This limit is never below the one for lower, so lower has been set by the time it is
        // read here.
        if (counted > g.all.calls / 2) {
            g.median = (static_cast<double>(*lower) + static_cast<double>(s)) / 2;
            break;
        }
    }
    // The first of equals.
    for (const auto& [day, tally] : t.days)
        if (tally.calls > g.day.calls)
            g.day = {day, tally.calls};
    // Stops at 23, so the calls of unknown time in slot 24 cannot become the busiest hour.
    for (int h = 0; h < 24; ++h)
        if (t.hours[static_cast<std::size_t>(h)].calls > g.hour.calls)
            g.hour = {h, t.hours[static_cast<std::size_t>(h)].calls};
    return g;
}

// A figure's change against the days before, as a person says it: in
// whole percents, or to a tenth below ten.
std::string changeText(double now, double before, const std::string& beforeShown) {
    // Handled apart because the percentage below divides by the earlier value.
    if (before == 0)
        return now == 0 ? "none before either" : "up from none";
    // Compares the exact values, not their shown texts: two totals of hours that print alike but
    // differ by a second go on to the percentage.
    if (now == before)
        return "the same as before, " + beforeShown;
    // The change is relative to the earlier value: 120 after 100 gives 20 / 100 * 100, "up 20%
    // from"; 106 after 100 gives "up 6.0% from".
    const double change = std::abs(now - before) / before * 100;
    // Below 0.05 one decimal would round to 0.0 and read as no change, although the values are
    // known to differ here.
    return std::string(now > before ? "up " : "down ") +
           (change < 0.05 ? std::string("less than 0.1") : fixedText(change, change < 10 ? 1 : 0)) + "% from " +
           beforeShown;
}

// Hours as the glance shows them: "3,759,846.1".
std::string hoursShown(std::int64_t seconds) {
    // Groups the whole part and puts the decimals back untouched, so the rounding is that of
    // hoursOf and the glance agrees with the tables. Without a point the whole text is taken as
    // the number.
    const std::string figure = hoursOf(seconds);
    const std::size_t point = figure.find('.');
    return grouped(std::stoll(figure.substr(0, point))) + (point == std::string::npos ? "" : figure.substr(point));
}

std::string hourText(std::int64_t hour) { return twoDigits(static_cast<int>(hour)) + ":00"; }

// Builds the glance in three parts: the figures with their changes, a line on what they are
// compared with, and the table of totals for members and non-members.
Html glanceSection(const PageFigures& f) {
    const Glance now = glanceOf(f.now);
    // Whether this holds a value decides everything about comparison below: the change on each
    // figure and the sentence under them.
    const std::optional<Glance> before = f.before ? std::optional(glanceOf(*f.before)) : std::nullopt;
    std::vector<page::Figure> figures;
    // Fills in the change when there is an earlier period. Without one the earlier value and text
    // are not read, so the calls below may pass 0 and an empty text for them.
    auto add = [&](page::Figure figure, double value, double beforeValue, const std::string& beforeShown) {
        if (before)
            figure.change = changeText(value, beforeValue, beforeShown);
        figures.push_back(std::move(figure));
    };
    auto count = [](std::int64_t n) { return grouped(n); };
    const double calls = static_cast<double>(now.all.calls);
    // Each figure carries its value twice, first as plain digits and then as a person reads it,
    // here with the thousands grouped.
    add({"calls", "Calls", std::to_string(now.all.calls), count(now.all.calls), "", ""}, calls,
        before ? static_cast<double>(before->all.calls) : 0, before ? count(before->all.calls) : "");
    // Compared in seconds though shown in hours, so rounding to the shown decimals does not hide a
    // change.
    add({"hours", "Hours", std::to_string(now.all.seconds), hoursShown(now.all.seconds),
         grouped(now.all.seconds) + " seconds", ""},
        static_cast<double>(now.all.seconds), before ? static_cast<double>(before->all.seconds) : 0,
        before ? hoursShown(before->all.seconds) : "");
    add({"callers", "Distinct callers", std::to_string(now.callers), count(now.callers), "members and others", ""},
        static_cast<double>(now.callers), before ? static_cast<double>(before->callers) : 0,
        before ? count(before->callers) : "");
    add({"members", "Members who called", std::to_string(now.membersWho), count(now.membersWho),
         "of " + counted(now.registered, "registered user", "registered users"), ""},
        static_cast<double>(now.membersWho), before ? static_cast<double>(before->membersWho) : 0,
        before ? count(before->membersWho) : "");
    add({"nonmember-calls", "Non-member calls", std::to_string(now.otherCalls), count(now.otherCalls),
         "callers who are not in USERS", ""},
        static_cast<double>(now.otherCalls), before ? static_cast<double>(before->otherCalls) : 0,
        before ? count(before->otherCalls) : "");
    // A period without calls averages 0 here and in the period before, instead of dividing by
    // zero.
    const double average = now.all.calls > 0 ? static_cast<double>(now.all.seconds) / calls : 0;
    const double averageBefore =
        before && before->all.calls > 0 ? static_cast<double>(before->all.seconds) / static_cast<double>(before->all.calls) : 0;
    add({"average", "Average call", fixedText(average, 1), now.all.calls > 0 ? lengthText(average) : "none", "", ""},
        average, averageBefore, lengthText(averageBefore));
    // A missing median counts as 0 in the comparison, so a period with calls after one without
    // reads "up from none" rather than giving a percentage.
    add({"median", "Median call", now.median ? fixedText(*now.median, 1) : "",
         now.median ? lengthText(*now.median) : "none", "half the calls are shorter", ""},
        now.median.value_or(0), before ? before->median.value_or(0) : 0,
        before && before->median ? lengthText(*before->median) : "none");
    // The change compares the number of calls on the two busiest days, not their dates; the
    // earlier day's date goes into the text beside its count.
    add({"busiest-day", "Busiest day", now.day.at ? isoText(dateOfDay(*now.day.at)) : "",
         now.day.at ? isoText(dateOfDay(*now.day.at)) : "none",
         now.day.at ? std::string(weekdayName(weekdayOfDay(*now.day.at))) + ", " + counted(now.day.calls, "call", "calls")
                    : "",
         ""},
        static_cast<double>(now.day.calls), before ? static_cast<double>(before->day.calls) : 0,
        before && before->day.at ? count(before->day.calls) + " on " + isoText(dateOfDay(*before->day.at)) : "none");
    // The plain value is the bare hour, such as 9, while the shown one is "09:00". As with the
    // day, the change is in calls, not in the time.
    add({"busiest-hour", "Busiest hour", now.hour.at ? std::to_string(*now.hour.at) : "",
         now.hour.at ? hourText(*now.hour.at) : "none",
         now.hour.at ? counted(now.hour.calls, "call", "calls") + " from " + hourText(*now.hour.at) + " to " +
                           twoDigits(static_cast<int>(*now.hour.at)) + ":59"
                     : "",
         ""},
        static_cast<double>(now.hour.calls), before ? static_cast<double>(before->hour.calls) : 0,
        before && before->hour.at ? count(before->hour.calls) + " at " + hourText(*before->hour.at) : "none");
    add({"new-callers", "New callers", std::to_string(now.newCallers), count(now.newCallers),
         "their first call of all the calls held", ""},
        static_cast<double>(now.newCallers), before ? static_cast<double>(before->newCallers) : 0,
        before ? count(before->newCallers) : "");
    // Pushed directly instead of through add, so it shows no change even when the other figures
    // do.
    figures.push_back({"not-counted", "Stored but not counted", std::to_string(f.notCounted), count(f.notCounted),
                       "calls usersum's pass leaves out: callstats check tells why", ""});

    // Three cases follow: compared with a period before, not compared because the calls do not
    // reach back far enough, and an empty span, which gets no sentence at all.
    Html body = page::glance(figures);
    if (before)
        body += page::paragraph("The changes are against the " + counted(daysOf(f.beforeSpan), "day", "days") +
                                    " before: " + periodText(f.beforeSpan) + ".",
                                "compared");
    else if (f.span.first <= f.span.last)
        body += page::paragraph("No changes are shown: the calls held do not reach back " +
                                    counted(daysOf(f.span), "day", "days") + " before " +
                                    isoText(dateOfDay(f.span.first)) + ".",
                                "compared");
    // Summed from the callers' own tallies, apart from the total above, which comes from the
    // hours.
    Tally members, others;
    for (const CallerTally& m : f.now.memberCalls) {
        members.calls += m.calls;
        members.seconds += m.seconds;
    }
    for (const CallerTally& o : f.now.otherCalls) {
        others.calls += o.calls;
        others.seconds += o.seconds;
    }
    body += page::table({"totals",
                         {{"callers"}, {"calls"}, {"seconds"}, {"hours"}},
                         {{"members", std::to_string(members.calls), std::to_string(members.seconds),
                           hoursOf(members.seconds)},
                          {"non-members", std::to_string(others.calls), std::to_string(others.seconds),
                           hoursOf(others.seconds)}},
                         ""});
    return page::section("glance", "The board at a glance", body);
}

// ---------------------------------------------------------------------------
// The calls over time.

// The step of the time chart, from the period's length: days up to 120
// days, weeks up to two years, months up to ten years, then years.
enum class Step { day, week, month, year };

// The limits leave room for leap days: 731 is two years with one of them, 3653 ten years with
// three. An empty period, passed as 0 days, gets the day step.
Step stepFor(std::int64_t days) {
    if (days <= 120)
        return Step::day;
    if (days <= 731)
        return Step::week;
    if (days <= 3653)
        return Step::month;
    return Step::year;
}

// One bar of the time chart and one row of its table.
struct Bucket {
    // Ids rise with time and all days of one step share an id, which is what lets the buckets be
    // built in one pass over the days.
    std::int64_t id = 0;  // the day, the week's Monday, the month (year * 12 + month - 1), the year
    std::string name;     // in the table
    Tally tally;
    // A sum of daily counts for longer steps: someone who calls on three days of a week adds 3.
    // For this reason the table shows callers for the day step alone.
    std::int64_t callers = 0;  // distinct, for a day
};

// Maps a day to the id of its step. bucketName turns the id back into text, so the two must change
// together.
std::int64_t bucketOf(std::int64_t day, Step step) {
    const Date date = dateOfDay(day);
    switch (step) {
    case Step::day: return day;
    // Weekdays count from Monday as 0, so a Thursday, 3, goes back three days. The Monday may lie
    // before the first day of the period.
    case Step::week: return day - weekdayOfDay(day);
    // Months are numbered from 0 so that they run on across a new year: March 1995 is 1995 * 12 +
    // 2 = 23942, and the following January is 10 more.
    case Step::month: return std::int64_t{date.year} * 12 + date.month - 1;
    case Step::year: return date.year;
    }
    return day;
}

std::string bucketName(std::int64_t id, Step step) {
    switch (step) {
    case Step::day:
    case Step::week: return isoText(dateOfDay(id));
    // Undoes the month numbering: 23942 / 12 = 1995 and 23942 % 12 = 2, plus 1 is month 3,
    // "1995-03".
    case Step::month: return std::to_string(id / 12) + "-" + twoDigits(static_cast<int>(id % 12) + 1);
    case Step::year: return std::to_string(id);
    }
    return {};
}

// Every step of the span, those without a call included.
std::vector<Bucket> bucketsOf(const Tallies& t, const DaySpan& span, Step step) {
    std::vector<Bucket> buckets;
    // Walks the days of the span, not the entries of the tallies, so quiet days get a bucket too
    // and calls outside the span are left out. A week, month or year at either end holds just the
    // days that fall inside.
    for (std::int64_t day = span.first; day <= span.last; ++day) {
        const std::int64_t id = bucketOf(day, step);
        // Comparing with the last bucket is enough, because the days come in order and an id never
        // returns once it has been passed.
        if (buckets.empty() || buckets.back().id != id)
            buckets.push_back({id, bucketName(id, step), {}, 0});
        // A day without calls may have no entry; its bucket then simply gains nothing.
        if (auto found = t.days.find(day); found != t.days.end()) {
            buckets.back().tally.calls += found->second.calls;
            buckets.back().tally.seconds += found->second.seconds;
            buckets.back().callers += found->second.callers;
        }
    }
    return buckets;
}

constexpr std::array<std::string_view, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The labels of a time axis: as many as fit on a phone's width in two
// lines, at round steps (every week, every quarter, every year...), each
// from its bar's left edge and none running past the chart's end; every
// bar's, centred, when all fit.
struct TimeLabels {
    // One text per bucket, also for the bars that go unlabelled, since the chart's bars take
    // theirs from here by index.
    std::vector<std::string> texts;  // by bucket
    // Indexes of the bars to label. Left empty when each bar's label fits, so an empty list means
    // all of them, not none.
    std::vector<std::size_t> labelled;
};

// Picks the spacing k first, from the number of buckets and the width of a label, then writes the
// texts, then marks the bars whose place is a multiple of k.
TimeLabels timeLabels(const std::vector<Bucket>& buckets, Step step) {
    // The room is two lines of the plot's width, as the labels may be spread over two lines.
    constexpr double room = 2 * 329, characterWidth = 8.4, plot = 329;
    const std::size_t n = buckets.size();
    // Returns the first step that leaves few enough labels. Six characters take 6 * 8.4 + 12 =
    // 62.4, so 658 / 62.4 allows 10; 90 days need 90, 45 and 13 labels at steps 1, 2 and 7, but 7
    // at step 14, which is taken. The steps must be given in rising order.
    auto fitting = [&](std::size_t characters, std::initializer_list<std::int64_t> steps) {
        const double capacity = std::floor(room / (static_cast<double>(characters) * characterWidth + 12));
        for (std::int64_t k : steps)
            if (std::ceil(static_cast<double>(n) / static_cast<double>(k)) <= capacity)
                return k;
        // When even the widest step leaves too many labels, it is used all the same.
        return *(steps.end() - 1);
    };
    std::int64_t k = 1;
    bool years = false;
    // The first argument is the longest label of each kind: "Jan 28" has 6 characters, a full date
    // 10, a year and month 7, a year 4.
    switch (step) {
    case Step::day: k = fitting(6, {1, 2, 7, 14, 28, 56}); break;
    case Step::week: k = fitting(10, {1, 2, 4, 8, 13, 26, 52}); break;
    case Step::month:
        k = fitting(7, {1, 2, 3, 6, 12});
        // At a spacing of a year or more the month says nothing new, so the labels shrink to the
        // year and k is chosen again for four characters. For 60 months, step 6 needs 10 labels
        // where 9 fit, so 12 is picked; the second choice keeps 12, with 5 labels where 14 fit.
        if (k >= 12) {
            years = true;
            k = fitting(4, {12, 24, 60, 120, 240});
        }
        break;
    case Step::year: k = fitting(4, {1, 2, 5, 10, 20, 50}); break;
    }
    TimeLabels labels;
    for (const Bucket& b : buckets) {
        switch (step) {
        case Step::day: {
            const Date d = dateOfDay(b.id);
            labels.texts.push_back(std::string(monthNames[static_cast<std::size_t>(d.month - 1)]) + " " +
                                   std::to_string(d.day));
            break;
        }
        case Step::month: labels.texts.push_back(years ? std::to_string(b.id / 12) : b.name); break;
        default: labels.texts.push_back(b.name);
        }
    }
    // No bar is listed, which leaves the chart to label each of them.
    if (k == 1)
        return labels;
    for (std::size_t i = 0; i < n; ++i) {
        // Days and weeks are counted from the chart's start, months and years by their id, so
        // these land on round places: with k = 3 the months are January, April, July and October,
        // with k = 5 the years divisible by 5.
        const std::int64_t place = step == Step::day || step == Step::week ? static_cast<std::int64_t>(i) : buckets[i].id;
        const double width = static_cast<double>(labels.texts[i].size()) * characterWidth;
        // Drops a label that would run more than 8 past the plot's end. Of 90 days the bar at 84
        // starts at 84 / 90 * 329 = 307, and six characters add 50.4, which is over 337, so it
        // goes unlabelled.
        if (place % k == 0 && static_cast<double>(i) / static_cast<double>(n) * plot + width <= plot + 8)
            labels.labelled.push_back(i);
    }
    return labels;
}

// Also the stem of plurals and section ids, made by adding an "s", so each word here has to take a
// plain plural.
std::string_view stepWord(Step step) {
    switch (step) {
    case Step::day: return "day";
    case Step::week: return "week";
    case Step::month: return "month";
    case Step::year: return "year";
    }
    return {};
}

// Names the step with the most hours or calls for a chart's description. The first of equals wins,
// and if all are empty that is the first step, with 0.
std::string largestText(const std::vector<Bucket>& buckets, bool hours) {
    const Bucket* most = nullptr;
    for (const Bucket& b : buckets)
        if (most == nullptr || (hours ? b.tally.seconds > most->tally.seconds : b.tally.calls > most->tally.calls))
            most = &b;
    if (most == nullptr)
        return "none";
    return (hours ? hoursOf(most->tally.seconds) + " hours" : counted(most->tally.calls, "call", "calls")) + " in " +
           most->name;
}

// Calls and hours by the step, two charts and the table of their figures.
Html timeCharts(const Tallies& t, const DaySpan& span, Step step, std::string_view id, const std::string& heading) {
    // Buckets, label texts, bars and table rows all share one index, so the order set here holds
    // for both charts and the table.
    const std::vector<Bucket> buckets = bucketsOf(t, span, step);
    const TimeLabels labels = timeLabels(buckets, step);
    const std::string word(stepWord(step));
    page::ColumnChart calls{"Calls per " + word, "", "calls", {}, labels.labelled, true, page::Ink::first};
    // The flag before the ink is true for the chart of whole calls and false for hours, which have
    // fractions.
    page::ColumnChart hours{"Hours per " + word, "", "hours", {}, labels.labelled, false, page::Ink::second};
    page::Table table{std::string(id), {{step == Step::week ? "week from" : step == Step::day ? "date" : word},
                                        {"calls"}, {"seconds"}, {"hours"}}, {}, ""};
    // This column and the extra cell added to each row below hang on the same condition; changing
    // one alone would put rows and headings out of step.
    if (step == Step::day)
        table.columns.push_back({"callers"});
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        const Bucket& b = buckets[i];
        calls.bars.push_back({labels.texts[i], static_cast<double>(b.tally.calls), ""});
        hours.bars.push_back({labels.texts[i], static_cast<double>(b.tally.seconds) / 3600, ""});
        std::vector<std::string> row{b.name, std::to_string(b.tally.calls), std::to_string(b.tally.seconds),
                                     hoursOf(b.tally.seconds)};
        if (step == Step::day)
            row.push_back(std::to_string(b.callers));
        table.rows.push_back(std::move(row));
    }
    const std::string over = counted(static_cast<std::int64_t>(buckets.size()), word, word + "s");
    calls.description = "Calls in each " + word + " of " + over + "; the most, " + largestText(buckets, false) +
                        ". The table after the chart holds the figures.";
    hours.description = "Hours of calls in each " + word + " of " + over + "; the most, " +
                        largestText(buckets, true) + ". The table after the chart holds the figures.";
    // Up to 12 rows the table gets no folding caption; a year by months stays open, a month by
    // days is folded.
    if (table.rows.size() > 12)
        table.folded = "The figures of each " + word + " (" + over + ")";
    Html charts = page::columnChart(calls);
    charts += page::columnChart(hours);
    return page::section(id, heading, page::together(charts, page::table(table)));
}

// ---------------------------------------------------------------------------
// When the board is busy.

Html hoursSection(const Tallies& t) {
    page::ColumnChart chart{"Calls by the hour of logon", "", "calls", {}, {}, true, page::Ink::first};
    page::Table table{"hours", {{"hour"}, {"calls"}, {"seconds"}, {"hours"}}, {}, "The figures of each hour"};
    // Goes on to 24, the slot for calls of unknown time, which gets a table row but no bar, so the
    // bars may add up to less than the rows.
    for (int h = 0; h <= 24; ++h) {
        const Tally& tally = t.hours[static_cast<std::size_t>(h)];
        const std::string label = h == 24 ? "unknown" : twoDigits(h);
        if (h < 24)
            chart.bars.push_back({label, static_cast<double>(tally.calls), ""});
        table.rows.push_back({label, std::to_string(tally.calls), std::to_string(tally.seconds), hoursOf(tally.seconds)});
    }
    chart.description = "Calls by the hour their logon fell in, 00 (midnight to 00:59) to 23. The table after the "
                        "chart holds the figures, and the calls whose logon time is no time.";

    // The chart has a row per weekday and a column per hour; the table is turned round, with a row
    // per hour and a column per weekday.
    page::HeatChart heat;
    heat.title = "Calls by weekday and hour";
    page::Table cells{"week-hours", {{"hour"}}, {}, "The calls of each weekday by the hour"};
    Busiest busiest;
    int busiestWeekday = 0;
    for (int d = 0; d < 7; ++d) {
        heat.rows[static_cast<std::size_t>(d)] = std::string(weekdayName(d).substr(0, 3));
        cells.columns.push_back({std::string(weekdayName(d))});
    }
    for (int h = 0; h < 24; ++h) {
        heat.columns[static_cast<std::size_t>(h)] = twoDigits(h);
        std::vector<std::string> row{twoDigits(h)};
        for (int d = 0; d < 7; ++d) {
            // The tallies are indexed by weekday first, then hour, whichever way the loops run.
            const std::int64_t n = t.weekHours[static_cast<std::size_t>(d)][static_cast<std::size_t>(h)].calls;
            heat.values[static_cast<std::size_t>(d)][static_cast<std::size_t>(h)] = static_cast<double>(n);
            row.push_back(std::to_string(n));
            // A tie keeps the first cell met. The hours are the outer loop, so the earliest hour
            // wins, and within it the weekday nearest Monday.
            if (n > busiest.calls) {
                busiest = {h, n};
                busiestWeekday = d;
            }
        }
        cells.rows.push_back(std::move(row));
    }
    heat.description = "Each weekday a row, each hour of logon a column, each cell the darker the more calls it "
                       "holds; " +
                       (busiest.at ? std::string("the most, ") + counted(busiest.calls, "call", "calls") + " on " +
                                         std::string(weekdayName(busiestWeekday)) + "s from " + hourText(*busiest.at)
                                   : std::string("no calls")) +
                       ". The table after the chart holds the figures.";
    Html body = page::together(page::columnChart(chart), page::table(table));
    body += page::together(page::heatChart(heat), page::table(cells));
    return page::section("hours", "When the board is busy", body);
}

// Divides by how often each weekday occurs in the period, so that a period of uneven weeks does
// not favour the days it holds more often. In 10 days three weekdays occur twice; 30 calls on one
// of them make a mean of 15.
Html weekdaysSection(const Tallies& t, const DaySpan& span) {
    const WeekdayTallies weekdays = weekdaysOf(t, span);
    page::ColumnChart chart{"Mean calls per weekday", "", "calls a day", {}, {}, false, page::Ink::first};
    page::Table table{"weekdays",
                      {{"weekday"}, {"days"}, {"calls"}, {"seconds"}, {"mean calls"}, {"mean hours"}},
                      {},
                      ""};
    for (int d = 0; d < 7; ++d) {
        // Zero when the period is shorter than a week and misses this weekday. The bar is then 0
        // and the table leaves both means blank, so that "never occurred" is not read as "no
        // calls".
        const int n = weekdays.occurrences[static_cast<std::size_t>(d)];
        const Tally& w = weekdays.calls[static_cast<std::size_t>(d)];
        const double mean = n == 0 ? 0 : static_cast<double>(w.calls) / n;
        chart.bars.push_back({std::string(weekdayName(d).substr(0, 3)), mean, ""});
        table.rows.push_back({std::string(weekdayName(d)), std::to_string(n), std::to_string(w.calls),
                              std::to_string(w.seconds), n == 0 ? "" : fixedText(mean, 2),
                              n == 0 ? "" : hoursFigure(static_cast<double>(w.seconds) / n)});
    }
    chart.description = "The mean calls of each weekday, Monday to Sunday: its calls over the times it occurs in "
                        "the period. The table after the chart holds the figures.";
    return page::section("weekdays", "Calls per weekday (the mean of each weekday in the period)",
                         page::together(page::columnChart(chart), page::table(table)));
}

Html lengthsSection(const Tallies& t) {
    // In the order of lengthBands and sized by it: a band added there leaves an empty name here
    // until one is written, and a band removed stops the build. A moved limit needs its wording
    // changed by hand.
    constexpr std::array<std::string_view, lengthBands.size()> names{
        "under 1 minute", "1 to 5 minutes", "5 to 15 minutes", "15 to 30 minutes", "30 to 60 minutes",
        "an hour and over"};
    page::RowChart chart{"Calls by length", "", "calls", {}, true};
    page::Table table{"lengths", {{"seconds"}, {"calls"}, {"seconds"}, {"hours"}}, {}, ""};
    for (std::size_t b = 0; b < lengthBands.size(); ++b) {
        chart.bars.push_back({std::string(names[b]), static_cast<double>(t.bands[b].calls), grouped(t.bands[b].calls)});
        // The row names its band in seconds through bandName, while the bar has the worded name.
        table.rows.push_back({bandName(b), std::to_string(t.bands[b].calls), std::to_string(t.bands[b].seconds),
                              hoursOf(t.bands[b].seconds)});
    }
    chart.description = "The calls by their length, from under a minute to an hour and over. The table after the "
                        "chart holds the figures in seconds.";
    return page::section("lengths", "Call lengths",
                         page::together(page::rowChart(chart), page::table(table)));
}

// ---------------------------------------------------------------------------
// The callers.

// A caller of a list: the name shown (code page 437), the summary's key
// and the key as it is compared for the page's order.
struct Caller {
    // The reading form is worked out once per caller and kept, so that sorting does not derive it
    // again at each comparison.
    std::string name, key, reading;
    std::int64_t calls = 0, seconds = 0;
    // Held as text because its source differs: when the tallies carry summary totals, a member's
    // hours come from asAdded instead of from the seconds. The list of every member prints this;
    // the top lists work from the seconds.
    std::string hours;  // as the views give them
};

// Orders by the reading form and hands over the keys as well; used both as the order of the full
// list and to settle ties in the top lists.
bool byName(const Caller& a, const Caller& b) { return readsBefore(a.reading, a.key, b.reading, b.key); }

std::vector<Caller> membersWhoCalled(const Tallies& t) {
    std::vector<Caller> callers;
    // The members and their tallies are parallel lists, matched by index. Members without a call
    // are left out here, so the sections below need not test for them.
    for (std::size_t i = 0; i < t.members.size(); ++i) {
        const CallerTally& c = t.memberCalls[i];
        if (c.calls > 0)
            callers.push_back({t.members[i].name, t.members[i].key, readingKey(t.members[i].key), c.calls, c.seconds,
                               t.summaryTotals ? hoursFigure(c.asAdded) : hoursOf(c.seconds)});
    }
    return callers;
}

std::vector<Caller> othersWhoCalled(const Tallies& t) {
    std::vector<Caller> callers;
    for (std::size_t i = 0; i < t.otherNames.size(); ++i) {
        const CallerTally& c = t.otherCalls[i];
        if (c.calls > 0) {
            // Non-members come with a name alone, so the key is made from it. The reading form is
            // taken from the key before the key is moved into the list.
            std::string key = keyOfShownName(t.otherNames[i]);
            std::string reading = readingKey(key);
            callers.push_back({t.otherNames[i], std::move(key), std::move(reading), c.calls, c.seconds,
                               hoursOf(c.seconds)});
        }
    }
    return callers;
}

// The first `count`, most hours (or calls) first; equals by name.
std::vector<Caller> topOfCallers(std::vector<Caller> callers, bool byHours, std::size_t count) {
    // Sorts its own copy, so one list of callers can serve several sections in different orders.
    // The tie by name keeps equals in the same order from run to run, which also decides who makes
    // the cut.
    std::sort(callers.begin(), callers.end(), [byHours](const Caller& a, const Caller& b) {
        const std::int64_t x = byHours ? a.seconds : a.calls, y = byHours ? b.seconds : b.calls;
        return x != y ? x > y : byName(a, b);
    });
    if (callers.size() > count)
        callers.resize(count);
    return callers;
}

// Charts the first callers and lists more of them in the table: with 20 and 50, 35 callers give 20
// bars and 35 rows. charted should not exceed listed, as the bars are drawn from the listed
// callers.
Html topSection(std::string_view id, const std::string& heading, const std::vector<Caller>& callers, bool byHours,
                std::size_t charted, std::size_t listed) {
    // Already sorted and cut, so a position in this list is the caller's rank.
    const std::vector<Caller> top = topOfCallers(callers, byHours, listed);
    page::RowChart chart{heading, "", byHours ? "hours" : "calls", {}, !byHours};
    page::Table table{std::string(id), {{"name", true}, {"calls"}, {"seconds"}, {"hours"}}, {}, ""};
    for (std::size_t i = 0; i < top.size(); ++i) {
        const Caller& c = top[i];
        if (i < charted)
            chart.bars.push_back({shown(c.name),
                                  byHours ? static_cast<double>(c.seconds) / 3600 : static_cast<double>(c.calls),
                                  byHours ? hoursOf(c.seconds) : grouped(c.calls)});
        table.rows.push_back({shown(c.name), std::to_string(c.calls), std::to_string(c.seconds), hoursOf(c.seconds)});
    }
    // With nobody to show, a sentence takes the place of an empty chart and table.
    if (top.empty())
        return page::section(id, heading, page::paragraph("None called in the period."));
    chart.description = std::string("The callers with the most ") + (byHours ? "hours" : "calls") +
                        ", one a row; equals by name. The table after the chart holds the figures" +
                        (listed > charted && top.size() > charted ? ", and the callers after the first " +
                                                                        std::to_string(charted)
                                                                  : "") +
                        ".";
    // Added when the table goes on after the bars, so the chart is not taken for the full list;
    // with equal limits this does not happen.
    if (top.size() > charted)
        chart.title += " (the first " + std::to_string(charted) + ")";
    return page::section(id, heading, page::together(page::rowChart(chart), page::table(table)));
}

Html usersSection(const std::vector<Caller>& members) {
    std::vector<Caller> sorted = members;
    // Sorts a copy, as the caller's list is read-only here. Being stable, it leaves members that
    // compare equal in the order of the member list.
    std::stable_sort(sorted.begin(), sorted.end(), byName);
    page::Table table{"users", {{"name", true}, {"calls"}, {"seconds"}, {"hours"}}, {}, ""};
    for (const Caller& c : sorted)
        table.rows.push_back({shown(c.name), std::to_string(c.calls), std::to_string(c.seconds), c.hours});
    // Set whatever the length, unlike the time tables, so this list is folded even when it is
    // short.
    table.folded = "The " + counted(static_cast<std::int64_t>(sorted.size()), "member", "members") +
                   " who called, by name (second word, then first)";
    return page::section("users", "Every member who called", page::table(table));
}

// ---------------------------------------------------------------------------
// The page's head.

// The board's name when none is given: its folder's.
std::string boardName() {
    // A path ending in "/." names the folder itself, so that ending is cut off before the last
    // part is taken: "/boards/main/." becomes "/boards/main" and then "main".
    std::string here = host::fromHere(".");
    if (here.ends_with("/."))
        here.resize(here.size() - 2);
    const std::size_t slash = here.find_last_of('/');
    std::string name = slash == std::string::npos ? here : here.substr(slash + 1);
    // At the root of the file system nothing is left after the last slash, so a fixed name stands
    // in.
    return name.empty() ? "MERIDOX board" : name;
}

// Prepares the texts of the page's head. A title given in the options goes before the folder's
// name.
page::Head headOf(const Options& options, const DaySpan& span) {
    page::Head head;
    head.heading = options.title.empty() ? boardName() : options.title;
    // An empty span has no first or last day to print, so both texts below switch to wording
    // without a period.
    const bool any = span.first <= span.last;
    head.title = head.heading + (any ? ": calls " + periodText(span) : ": no calls");
    head.subtitle = any ? "Calls to the MERIDOX board from " + periodText(span) + " (" +
                              counted(daysOf(span), "day", "days") + ")."
                        : "No calls counted.";
    // The clock is read once, so the two forms of the time made below cannot disagree.
    const host::LocalTime t = host::localTimeNow();
    head.made = std::to_string(t.year) + "-" + twoDigits(t.month) + "-" + twoDigits(t.day) + "T" + twoDigits(t.hour) +
                ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
    // Cut from the longer form by position: ten characters of date, then five of hours and minutes
    // after the "T". This relies on a year of four digits.
    head.madeShown = head.made.substr(0, 10) + " " + head.made.substr(11, 5);
    head.generator = "callstats (MERIDOX call summary suite) " + std::string(suite::suiteVersion());
    return head;
}

}  // namespace

// Builds the whole page in memory and writes it at the end. If the figures cannot be had it
// returns 1 with nothing written; otherwise it returns 0.
int htmlCommand(const Options& options, host::ReportOutput& out) {
    PageFigures f;
    if (!pageFigures(options, f))
        return 1;
    const Tallies& t = f.now;
    Html html = page::pageStart(headOf(options, f.span));
    html += glanceSection(f);
    // An empty span becomes 0 days, which keeps the time charts out; the other sections still
    // appear, with zeros or a sentence saying nobody called.
    const std::int64_t days = f.span.first <= f.span.last ? daysOf(f.span) : 0;
    const Step step = stepFor(days);
    const std::string word(stepWord(step));
    if (days > 0) {
        // The id is the plural of the step. The history below uses "months" and is skipped when
        // that is already the step, so no id occurs twice.
        html += timeCharts(t, f.span, step, step == Step::day ? "days" : word + "s", "Calls and hours per " + word);
        // A history of months beside a chart of weeks or years.
        if (days > 366 && step != Step::month)
            html += timeCharts(t, f.span, Step::month, "months", "The history of months");
    }
    html += hoursSection(t);
    html += weekdaysSection(t, f.span);
    html += lengthsSection(t);
    // Gathered once: the members feed three sections and the non-members one, and each section
    // sorts a copy.
    const std::vector<Caller> members = membersWhoCalled(t), others = othersWhoCalled(t);
    html += topSection("top-hours", "Top 20 members by hours", members, true, 20, 20);
    html += topSection("top-calls", "Top 20 members by calls", members, false, 20, 20);
    // The heading gives the number of all non-members who called, which can be above the 50
    // listed.
    html += topSection("nonmembers",
                       "Non-members: the top 50 by hours of " + std::to_string(others.size()), others, true, 20, 50);
    html += usersSection(members);
    html += page::pageEnd();
    out.write(html.markup);
    return 0;
}

}  // namespace callstats
