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
// "YYYY-MM-DD"; nothing when it is not a date.
std::optional<Date> isoDate(std::string_view text);
std::string isoText(const Date& date);

// Days since 1970-01-01, and back.
std::int64_t dayNumber(const Date& date);
Date dateOfDay(std::int64_t day);

// 0 for Monday to 6 for Sunday.
int weekday(const Date& date);
std::string_view weekdayName(int weekday);

// A date the operator typed: an ISO date, "today", "yesterday", or "-Ndays"
// (N days before today); nothing when it is none of them.
std::optional<Date> typedDate(std::string_view text, const Date& today);

// The call's time of logon, "HH:MM:SS", as the hour; nothing when the text
// is not such a time.
std::optional<int> logonHour(std::string_view text);

}  // namespace callstats
