// Tallies of counted calls.
#include "callstats/tallies.h"

#include <algorithm>
#include <limits>

#include "callstats/output.h"

namespace callstats {

// A call without a day still counts toward the calls and seconds, but leaves `first` and `last` as
// they were.
void CallerTally::add(std::int64_t callSeconds, const std::optional<std::int64_t>& day) {
    ++calls;
    seconds += callSeconds;
    // Rounded to single precision at each addition, so past 2 to the 24th the total can depend on
    // the order of the calls and cannot be worked out from `seconds` afterwards.
    asAdded += static_cast<float>(callSeconds);
    if (day) {
        first = first ? std::min(*first, *day) : *day;
        last = last ? std::max(*last, *day) : *day;
    }
}

// Keeps references to both the tallies and the period, so they must outlive the builder.
// `memberCalls` and `otherCalls` must have their full size before the first add(), which indexes
// them unchecked.
TallyBuilder::TallyBuilder(Tallies& tallies, const Period& period, bool breakdowns, bool inDayOrder)
    : t_(tallies), period_(period), breakdowns_(breakdowns), inDayOrder_(inDayOrder) {
    if (breakdowns_)
        t_.bySeconds.assign(static_cast<std::size_t>(longestCall) + 1, 0);
}

void TallyBuilder::add(int member, int other, std::uint32_t caller, const std::optional<std::int64_t>& day,
                       const std::optional<int>& hour, std::int64_t seconds) {
    if (!period_.holds(day))
        return;
    if (member >= 0)
        t_.memberCalls[static_cast<std::size_t>(member)].add(seconds, day);
    else if (other >= 0)
        t_.otherCalls[static_cast<std::size_t>(other)].add(seconds, day);
    // Without breakdowns `called_` stays empty, so finish() leaves `callers` and `newCallers` at
    // 0.
    if (!breakdowns_)
        return;
    if (caller >= called_.size())
        called_.resize(std::max<std::size_t>(caller + 1, called_.size() * 2), false);
    called_[caller] = true;
    if (day) {
        // In day order the map is searched once a day, and `lastTally_` stays good because a
        // std::map never moves its entries. A day that came back after another would get a new
        // number and have its callers counted twice.
        if (!inDayOrder_ || day != lastDay_) {
            lastDay_ = day;
            lastTally_ = &t_.days[*day];
            lastWeekday_ = weekdayOfDay(*day);
            ++dayCount_;
        }
        ++lastTally_->calls;
        lastTally_->seconds += seconds;
        if (inDayOrder_) {
            if (caller >= countedOn_.size())
                countedOn_.resize(caller + 1, 0);
            // Days are numbered from 1, so the 0 a new entry starts with means the caller was not
            // counted yet.
            if (countedOn_[caller] != dayCount_) {
                countedOn_[caller] = dayCount_;
                ++lastTally_->callers;
            }
        } else {
            // Day in the high 32 bits, caller in the low 32. Taking off the lowest 32-bit number
            // keeps days before 0 from going negative: day 0 is stored as 2147483648, day -1 as
            // 2147483647, so sorting keeps days in order.
            callerDays_.push_back(static_cast<std::uint64_t>(*day - std::numeric_limits<std::int32_t>::min()) << 32 |
                                  caller);
        }
        if (hour && *hour >= 0 && *hour < 24) {
            Tally& cell = t_.weekHours[static_cast<std::size_t>(lastWeekday_)][static_cast<std::size_t>(*hour)];
            ++cell.calls;
            cell.seconds += seconds;
        }
    }
    // A missing hour goes to cell 24, and the clamp keeps any other within the 25 cells: 30 lands
    // in 24 too.
    Tally& byHour = t_.hours[hour ? static_cast<std::size_t>(std::clamp(*hour, 0, 24)) : 24];
    ++byHour.calls;
    byHour.seconds += seconds;
    // The lengths' bands are made from the calls by their length once all
    // are in; a length no counted call can have goes to its band at once.
    if (seconds >= 0 && seconds <= longestCall) {
        // Only the count is kept; finish() gets the seconds back as length times count.
        ++t_.bySeconds[static_cast<std::size_t>(seconds)];
    } else {
        Tally& band = t_.bands[lengthBand(seconds)];
        ++band.calls;
        band.seconds += seconds;
    }
}

// Takes the days in any order: `noDay` is the largest value, so the first real day replaces it.
void TallyBuilder::firstCall(std::uint32_t caller, std::int64_t day) {
    if (caller >= firstDay_.size())
        firstDay_.resize(std::max<std::size_t>(caller + 1, firstDay_.size() * 2), noDay);
    firstDay_[caller] = std::min(firstDay_[caller], day);
}

// To be called once, after the last add() and firstCall(): a second call would add the bands and
// callers again.
void TallyBuilder::finish() {
    countDaysCallers();
    for (std::size_t s = 0; s < t_.bySeconds.size(); ++s) {
        if (t_.bySeconds[s] == 0)
            continue;
        Tally& band = t_.bands[lengthBand(static_cast<std::int64_t>(s))];
        band.calls += t_.bySeconds[s];
        band.seconds += static_cast<std::int64_t>(s) * t_.bySeconds[s];
    }
    // A caller is new in the period unless a counted call of theirs came
    // before its first day; with no first day, every caller is.
    const std::int64_t periodFirst =
        period_.since() ? dayNumber(*period_.since()) : std::numeric_limits<std::int64_t>::min();
    for (std::size_t caller = 0; caller < called_.size(); ++caller) {
        if (!called_[caller])
            continue;
        ++t_.callers;
        if (caller >= firstDay_.size() || firstDay_[caller] >= periodFirst)
            ++t_.newCallers;
    }
}

// Sorting brings equal day and caller pairs together, so a caller with three calls on a day counts
// once. In day order add() has counted them already and the list is empty.
void TallyBuilder::countDaysCallers() {
    std::sort(callerDays_.begin(), callerDays_.end());
    callerDays_.erase(std::unique(callerDays_.begin(), callerDays_.end()), callerDays_.end());
    for (std::uint64_t pair : callerDays_)
        ++t_.days[static_cast<std::int64_t>(pair >> 32) + std::numeric_limits<std::int32_t>::min()].callers;
    callerDays_.clear();
}

std::size_t lengthBand(std::int64_t seconds) {
    // Searched from the top band down: 299 is below 3600, 1800, 900 and 300 and stops at band 1,
    // while 300 stops at band 2. A negative length ends in band 0.
    std::size_t band = lengthBands.size() - 1;
    while (band > 0 && seconds < lengthBands[band])
        --band;
    return band;
}

std::string bandName(std::size_t band) {
    std::string name = std::to_string(lengthBands[band]);
    if (band + 1 == lengthBands.size()) {
        name += " and over";
    } else {
        name += '-';
        // A band ends one second before the next begins: band 1 is "60-299".
        name += std::to_string(lengthBands[band + 1] - 1);
    }
    return name;
}

DaySpan spanOf(const Tallies& tallies, const Period& period) {
    DaySpan span;
    if (tallies.days.empty())
        return span;
    span.first = tallies.days.begin()->first;
    span.last = tallies.days.rbegin()->first;
    // The tallies hold the period's days alone; kept within it all the same,
    // so that no view lists a day the period leaves out.
    if (period.since())
        span.first = std::max(span.first, dayNumber(*period.since()));
    if (period.until())
        span.last = std::min(span.last, dayNumber(*period.until()));
    return span;
}

WeekdayTallies weekdaysOf(const Tallies& tallies, const DaySpan& span) {
    WeekdayTallies w;
    // Days without a call count here too: ten days from a Monday hold two Mondays, Tuesdays and
    // Wednesdays, and one of each other weekday.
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
    // The limit is 16777216 seconds, about 4660 hours; from there on a double carries the total.
    if (seconds >= 0 && seconds < exactInSingle)
        return hoursFigure(static_cast<float>(seconds));
    return hoursFigure(static_cast<double>(seconds));
}

// Moves the non-members' table out of `figures`, so a second call on the same figures would not
// find it.
Tallies talliesOf(BoardFigures& figures, const Period& period, bool breakdowns) {
    Tallies t;
    t.members = figures.members;
    t.memberCalls.resize(figures.members.size());
    t.otherNames = figures.otherNames;
    t.otherCalls.resize(figures.otherNames.size());
    TallyBuilder build(t, period, breakdowns);
    // The calls of one date come together: each date is read once.
    std::string_view lastText;
    std::optional<std::int64_t> day;
    for (const Call& call : figures.calls) {
        if (call.callDate() != lastText) {
            lastText = call.callDate();
            day = boardDay(lastText);
            if (day) {
                // Done before add() applies the period, so these dates cover calls outside it as
                // well.
                t.firstHeld = std::min(t.firstHeld.value_or(*day), *day);
                t.lastHeld = std::max(t.lastHeld.value_or(*day), *day);
            }
        }
        build.add(call.member, call.other, call.caller, day, logonHour(call.callItem()), call.seconds);
        // Also told of calls add() left out: one before the period is what shows that a caller is
        // not new.
        if (day && breakdowns)
            build.firstCall(call.caller, *day);
    }
    build.finish();
    t.nonMembers = std::move(figures.nonMembers);
    t.nonMembersIncomplete = figures.nonMembersIncomplete;
    return t;
}

// Sorts its own copy of the list. Callers equal in both figure and name keep the order they came
// in, and a `count` beyond the list returns all of it.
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
