// Tallies of counted calls.
#include "callstats/tallies.h"

#include <algorithm>
#include <limits>

#include "callstats/output.h"

namespace callstats {

// `seconds` stays exact while `asAdded` rounds at each addition, so its value can depend on the
// order of the calls. A call without a date is counted but leaves `first` and `last` alone.
void CallerTally::add(std::int64_t callSeconds, const std::optional<Date>& date) {
    ++calls;
    seconds += callSeconds;
    asAdded += static_cast<float>(callSeconds);
    if (date) {
        first = first ? std::min(*first, *date) : *date;
        last = last ? std::max(*last, *date) : *date;
    }
}

// Searches from the top band down: 299 is below 300 and so lands in band 1, which starts at 60.
// Anything under 60, negative lengths included, ends in band 0.
std::size_t lengthBand(std::int64_t seconds) {
    std::size_t band = lengthBands.size() - 1;
    while (band > 0 && seconds < lengthBands[band])
        --band;
    return band;
}

// The upper end is one less than the next band's start, so band 1 reads "60-299". `band` must be a
// valid index.
std::string bandName(std::size_t band) {
    std::string name = std::to_string(lengthBands[band]);
    if (band + 1 == lengthBands.size()) {
        name += " and over";
    } else {
        name += '-';
        name += std::to_string(lengthBands[band + 1] - 1);
    }
    return name;
}

DaySpan spanOf(const Tallies& tallies, const std::optional<Date>& since, const std::optional<Date>& until) {
    DaySpan span;
    if (!tallies.days.empty()) {
        span.first = tallies.days.begin()->first;
        span.last = tallies.days.rbegin()->first;
    } else if (!since || !until) {
        // With no dated calls, one given end can't make a period, so the empty span is returned.
        return span;
    }
    if (since)
        span.first = dayNumber(*since);
    if (until)
        span.last = dayNumber(*until);
    return span;
}

// Occurrences are counted day by day, so days without calls count too; an empty span counts none.
// The calls come from all of `tallies.days`, so `span` should be made from the same tallies.
WeekdayTallies weekdaysOf(const Tallies& tallies, const DaySpan& span) {
    WeekdayTallies w;
    for (std::int64_t day = span.first; day <= span.last; ++day)
        ++w.occurrences[static_cast<std::size_t>(weekday(dateOfDay(day)))];
    for (const auto& [day, tally] : tallies.days) {
        Tally& t = w.calls[static_cast<std::size_t>(weekday(dateOfDay(day)))];
        t.calls += tally.calls;
        t.seconds += tally.seconds;
    }
    return w;
}

std::string hoursOf(std::int64_t seconds) {
    // A single holds every whole number up to 2 to the 24th exactly.
    constexpr std::int64_t exactInSingle = std::int64_t{1} << 24;
    if (seconds >= 0 && seconds < exactInSingle)
        return hoursFigure(static_cast<float>(seconds));
    return hoursFigure(static_cast<double>(seconds));
}

// Moves `nonMembers` out of `figures`, so a caller can't count on that list afterwards.
Tallies talliesOf(BoardFigures& figures, const std::optional<Date>& since, const std::optional<Date>& until,
                  bool breakdowns) {
    Tallies t;
    t.members = figures.members;
    t.memberCalls.resize(figures.members.size());
    t.otherNames = figures.callerNames;
    t.otherCalls.resize(figures.callerNames.size());
    // Each dated call's day and caller, to count each caller once a day.
    std::vector<std::uint64_t> callerDays;
    callerDays.reserve(figures.calls.size());
    std::string_view lastText;
    std::optional<Date> date;
    std::int64_t day = 0;
    for (const Call& call : figures.calls) {
        // A run of calls with the same date text is parsed only once.
        if (call.callDate() != lastText) {
            lastText = call.callDate();
            date = boardDate(lastText);
            day = date ? dayNumber(*date) : 0;
        }
        // Both ends are inclusive. Once either is set, an undated call is left out; with neither,
        // it is counted.
        if ((since || until) && (!date || (since && *date < *since) || (until && *date > *until)))
            continue;
        // A caller that is neither a member nor numbered from `firstNonMember` up joins no caller
        // list, but still counts in the breakdowns below.
        if (call.member >= 0)
            t.memberCalls[static_cast<std::size_t>(call.member)].add(call.seconds, date);
        else if (call.caller >= BoardFigures::firstNonMember)
            t.otherCalls[static_cast<std::size_t>(call.caller - BoardFigures::firstNonMember)].add(call.seconds, date);
        if (!breakdowns)
            continue;
        if (date) {
            DayTally& tally = t.days[day];
            ++tally.calls;
            tally.seconds += call.seconds;
            // The day fills the upper 32 bits, shifted to be non-negative (day -1 becomes
            // 2147483647), and the caller the lower. The unsigned cast keeps a negative caller
            // from spilling into the day.
            callerDays.push_back(static_cast<std::uint64_t>(day - std::numeric_limits<std::int32_t>::min()) << 32 |
                                 static_cast<std::uint32_t>(call.caller));
        }
        std::optional<int> hour = logonHour(call.callItem());
        Tally& byHour = t.hours[static_cast<std::size_t>(hour ? *hour : 24)];
        ++byHour.calls;
        byHour.seconds += call.seconds;
        Tally& band = t.bands[lengthBand(call.seconds)];
        ++band.calls;
        band.seconds += call.seconds;
    }
    // Sorting brings equal pairs together, which `unique` needs to drop repeats; each pair left is
    // one caller on one day.
    std::sort(callerDays.begin(), callerDays.end());
    callerDays.erase(std::unique(callerDays.begin(), callerDays.end()), callerDays.end());
    for (std::uint64_t pair : callerDays)
        ++t.days[static_cast<std::int64_t>(pair >> 32) + std::numeric_limits<std::int32_t>::min()].callers;
    t.nonMembers = std::move(figures.nonMembers);
    t.nonMembersIncomplete = figures.nonMembersIncomplete;
    return t;
}

// Sorts its own copy. Names compare by their code page 437 bytes, and a `count` beyond the list
// returns all of it.
std::vector<Ranked> topOf(std::vector<Ranked> callers, bool byHours, std::size_t count) {
    std::stable_sort(callers.begin(), callers.end(), [byHours](const Ranked& a, const Ranked& b) {
        std::int64_t x = byHours ? a.seconds : a.calls;
        std::int64_t y = byHours ? b.seconds : b.calls;
        return x != y ? x > y : a.name < b.name;
    });
    if (callers.size() > count)
        callers.resize(count);
    return callers;
}

}  // namespace callstats
