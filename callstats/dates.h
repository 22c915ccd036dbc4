// Dates as callstats reads and writes them: a call record's MM-DD-YY under
// the century rule (80-99 are 19xx, 00-79 are 20xx), ISO 8601 dates, day
// numbers for spans of days, weekdays, and the dates an operator types.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace callstats {

struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const Date&) const = default;
};

// A call record's date, "MM-DD-YY"; nothing when it is not one.
std::optional<Date> boardDate(std::string_view text);
// The same as a day number.
std::optional<std::int64_t> boardDay(std::string_view text);
// "YYYY-MM-DD"; nothing when it is not a date.
std::optional<Date> isoDate(std::string_view text);
std::string isoText(const Date& date);

// Days since 1970-01-01, and back.
std::int64_t dayNumber(const Date& date);
Date dateOfDay(std::int64_t day);

// 0 for Monday to 6 for Sunday.
int weekday(const Date& date);
int weekdayOfDay(std::int64_t day);
std::string_view weekdayName(int weekday);

// The days a view counts, from `since` to `until`, either end open when
// it is not given. The one test of whether a call falls in it.
class Period {
public:
    Period() = default;
    Period(const std::optional<Date>& since, const std::optional<Date>& until);
    const std::optional<Date>& since() const { return since_; }
    const std::optional<Date>& until() const { return until_; }
    bool open() const { return !since_ && !until_; }
    // A call with no date falls only in a period open at both ends.
    bool holds(const std::optional<std::int64_t>& day) const {
        return open() || (day && (!since_ || *day >= first_) && (!until_ || *day <= last_));
    }

private:
    std::optional<Date> since_, until_;
    std::int64_t first_ = 0, last_ = 0;  // their day numbers
};

// The dates a call record's two-digit year can hold under the century rule,
// 1980-01-01 to 2079-12-31: no call falls outside them, so neither may a
// period's end.
inline constexpr Date firstBoardDate{1980, 1, 1};
inline constexpr Date lastBoardDate{2079, 12, 31};
inline bool boardCanHold(const Date& date) { return date >= firstBoardDate && date <= lastBoardDate; }

// A date the operator typed: an ISO date, "today", "yesterday", or "-Ndays"
// (N days before today); nothing when it is none of them.
std::optional<Date> typedDate(std::string_view text, const Date& today);

// The call's time of logon, "HH:MM:SS", as the hour; nothing when the text
// is not such a time.
std::optional<int> logonHour(std::string_view text);

}  // namespace callstats
