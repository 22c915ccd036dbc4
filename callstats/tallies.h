// The figures every table is made from, whatever they were counted from: a
// CALR-TOS through the summaries' own pass, or the history of every call
// stored. Each counts the calls of the period, in 64 bits.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "callstats/dates.h"
#include "callstats/figures.h"

namespace callstats {

struct Tally {
    std::int64_t calls = 0;
    std::int64_t seconds = 0;
};

// One caller's calls, with the single-precision total the summary keeps
// for a user, and the first and last days.
struct CallerTally : Tally {
    float asAdded = 0;
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    void add(std::int64_t seconds, const std::optional<std::int64_t>& day);
};

struct DayTally : Tally {
    std::int64_t callers = 0;  // distinct
};

// The lower ends of the call-length bands, in seconds.
inline constexpr std::array<int, 6> lengthBands{0, 60, 300, 900, 1800, 3600};
// The band of a call's length, and its name: "0-59" ... "3600 and over".
std::size_t lengthBand(std::int64_t seconds);
std::string bandName(std::size_t band);

struct Tallies {
    std::vector<MemberFigures> members;       // every user, in the summary's order
    std::vector<CallerTally> memberCalls;     // by member
    std::vector<std::string> otherNames;      // the callers who are no member, as shown (code page 437)
    std::vector<CallerTally> otherCalls;      // by caller
    std::map<std::int64_t, DayTally> days;    // the dated calls, by day number
    std::array<Tally, 25> hours{};            // by the logon's hour; 24: not a time
    std::array<Tally, lengthBands.size()> bands{};
    // The non-member summary's table, where it was asked for.
    std::vector<NonMemberFigures> nonMembers;
    bool nonMembersIncomplete = false;
    // The users' and non-members' hours come from the summary's own
    // single-precision totals, as its report prints them (a CALR-TOS's
    // pass), or from the exact seconds (the history).
    bool summaryTotals = true;
    // What the view leaves out and says so on standard error.
    std::vector<std::string> notes;
    // The first and last dates of the counted calls a CALR-TOS's pass read,
    // whatever the period: the days it holds, for telling a period that
    // reaches past them.
    std::optional<std::int64_t> firstHeld, lastHeld;
    // What the page's glance reads, made with the breakdowns: the period's
    // distinct callers (by the summary's key), those of them whose first
    // call of all the calls held falls in the period, the calls by their
    // length in whole seconds (for the median), and each weekday's calls by
    // the hour of logon (the calls with a date and an hour), Monday first.
    std::int64_t callers = 0;
    std::int64_t newCallers = 0;
    std::vector<std::int64_t> bySeconds;
    std::array<std::array<Tally, 24>, 7> weekHours{};
};

// The longest call a counted call can be: a longer one stops the summary.
inline constexpr std::int64_t longestCall = 32767;

// The one way a counted call goes into the tallies, whatever it was counted
// from: to a member (an index of `members`), or to a caller who is no member
// (an index of `otherCalls`), or to neither (a user the member list leaves
// out); `caller` tells the callers apart by the summary's key, for each
// day's distinct callers. A call outside the period is left out. The days',
// hours' and lengths' tallies are made when `breakdowns`. Calls that come
// `inDayOrder` (the history's, from its index by day) have each day's
// callers counted as they come, by the day each caller was met last.
class TallyBuilder {
public:
    TallyBuilder(Tallies& tallies, const Period& period, bool breakdowns, bool inDayOrder = false);
    void add(int member, int other, std::uint32_t caller, const std::optional<std::int64_t>& day,
             const std::optional<int>& hour, std::int64_t seconds);
    // A dated counted call of `caller` on `day`, in the period or not: the
    // first of them tells whether the caller is new in the period.
    void firstCall(std::uint32_t caller, std::int64_t day);
    // Each day's distinct callers, and the period's, once every call is in.
    void finish();

private:
    void countDaysCallers();

    Tallies& t_;
    const Period& period_;
    bool breakdowns_;
    bool inDayOrder_;
    std::vector<std::uint64_t> callerDays_;  // out of day order: each dated call's day and caller
    std::optional<std::int64_t> lastDay_;    // the day met last, its tally and weekday
    DayTally* lastTally_ = nullptr;
    // In day order: the day each caller was counted last (by the number
    // TallyBuilder gave the day), so that a day's callers are counted as
    // its calls come.
    std::vector<std::uint32_t> countedOn_;
    std::uint32_t dayCount_ = 0;
    int lastWeekday_ = 0;
    std::vector<bool> called_;               // by caller: called in the period
    std::vector<std::int64_t> firstDay_;     // by caller: the first day of a counted call; noDay for none
    static constexpr std::int64_t noDay = std::numeric_limits<std::int64_t>::max();
};

// The tallies of the calls a CALR-TOS's first pass counted, in the period:
// the callers' always, the days', hours' and lengths' when `breakdowns`.
Tallies talliesOf(BoardFigures& figures, const Period& period, bool breakdowns);

// The days a view lists: from the first to the last date of a counted call
// in the period, the days between them without a call included, never the
// whole of a period the options merely allow (up to 2079); empty (`first`
// after `last`) when no counted call of the period has a date.
struct DaySpan {
    std::int64_t first = 0;
    std::int64_t last = -1;
};
DaySpan spanOf(const Tallies& tallies, const Period& period);

// The page's figures: the period's tallies and its days; where the calls
// held reach back so far, the tallies of as many days just before its
// first, for the changes; and the calls stored but not counted.
struct PageFigures {
    Tallies now;
    DaySpan span;
    std::optional<Tallies> before;
    DaySpan beforeSpan;
    std::int64_t notCounted = 0;
};

// Each weekday's calls over a span, with how often it occurs in it, Monday
// first.
struct WeekdayTallies {
    std::array<int, 7> occurrences{};
    std::array<Tally, 7> calls{};
};
WeekdayTallies weekdaysOf(const Tallies& tallies, const DaySpan& span);

// The hours of an exact total of seconds, as the report prints them: from
// a single-precision total where that holds the seconds exactly, as the
// summary's does.
std::string hoursOf(std::int64_t seconds);

// A caller in a top list.
struct Ranked {
    std::string name;  // code page 437
    std::int64_t calls = 0;
    std::int64_t seconds = 0;
};
// The first `count` of `callers`, most calls (or seconds, `byHours`) first;
// callers with as many, by name.
std::vector<Ranked> topOf(std::vector<Ranked> callers, bool byHours, std::size_t count);

}  // namespace callstats
