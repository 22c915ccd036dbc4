// Tallies of counted calls.
#include "callstats/tallies.h"

#include <set>

#include "callstats/output.h"

namespace callstats {

void CallerTally::add(std::int64_t callSeconds, const std::optional<Date>& date) {
    ++calls;
    seconds += callSeconds;
    asAdded += static_cast<float>(callSeconds);
    if (date) {
        first = first ? std::min(*first, *date) : *date;
        last = last ? std::max(*last, *date) : *date;
    }
}

std::size_t lengthBand(std::int64_t seconds) {
    std::size_t band = lengthBands.size() - 1;
    while (band > 0 && seconds < lengthBands[band])
        --band;
    return band;
}

std::string hoursOf(std::int64_t seconds) {
    // A single holds every whole number up to 2 to the 24th exactly.
    constexpr std::int64_t exactInSingle = std::int64_t{1} << 24;
    if (seconds >= 0 && seconds < exactInSingle)
        return hoursFigure(static_cast<float>(seconds));
    return hoursFigure(static_cast<double>(seconds));
}

Tallies talliesOf(BoardFigures& figures, const std::optional<Date>& since, const std::optional<Date>& until) {
    Tallies t;
    t.members = figures.members;
    t.memberCalls.resize(figures.members.size());
    t.otherNames = figures.callerNames;
    t.otherCalls.resize(figures.callerNames.size());
    std::map<std::int64_t, std::set<int>> callersOfDay;
    for (const Call& call : figures.calls) {
        if (!inPeriod(call, since, until))
            continue;
        std::optional<Date> date = boardDate(call.callDate());
        if (call.member >= 0)
            t.memberCalls[static_cast<std::size_t>(call.member)].add(call.seconds, date);
        else if (call.caller >= BoardFigures::firstNonMember)
            t.otherCalls[static_cast<std::size_t>(call.caller - BoardFigures::firstNonMember)].add(call.seconds, date);
        if (date) {
            DayTally& day = t.days[dayNumber(*date)];
            ++day.calls;
            day.seconds += call.seconds;
            callersOfDay[dayNumber(*date)].insert(call.caller);
        }
        std::optional<int> hour = logonHour(call.callItem());
        Tally& byHour = t.hours[static_cast<std::size_t>(hour ? *hour : 24)];
        ++byHour.calls;
        byHour.seconds += call.seconds;
        Tally& band = t.bands[lengthBand(call.seconds)];
        ++band.calls;
        band.seconds += call.seconds;
    }
    for (auto& [day, callers] : callersOfDay)
        t.days[day].callers = static_cast<std::int64_t>(callers.size());
    t.nonMembers = std::move(figures.nonMembers);
    t.nonMembersIncomplete = figures.nonMembersIncomplete;
    return t;
}

}  // namespace callstats
