// Dates, days and weekdays.
#include "callstats/dates.h"

#include <array>
#include <cstdio>

namespace callstats {

namespace {

// Century years are leap only when 400 divides them: 2000 is, 1900 is not.
bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int year, int month) {
    constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table unchecked, so it must already be 1 to 12.
    return month == 2 && isLeap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// The value of `count` digits at `at`, or -1 when any of them is not one.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        // Running off the end of the text counts as a non-digit, so a short field gives -1 instead
        // of a read past the view.
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<Date> checked(int year, int month, int day) {
    // The order matters: the month is tested before daysIn uses it as an index. A -1 from digits
    // fails here too, so callers can pass a month or day on untested.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
        return std::nullopt;
    return Date{year, month, day};
}

}  // namespace

std::optional<Date> boardDate(std::string_view text) {
    if (text.size() != 8 || text[2] != '-' || text[5] != '-')
        return std::nullopt;
    int month = digits(text, 0, 2);
    int day = digits(text, 3, 2);
    int year = digits(text, 6, 2);
    // The year has to be tested before the century is added: -1 would become 1999 and pass.
    if (year < 0)
        return std::nullopt;
    // "80" gives 1980 and "79" gives 2079.
    return checked(year >= 80 ? 1900 + year : 2000 + year, month, day);
}

std::optional<std::int64_t> boardDay(std::string_view text) {
    const std::optional<Date> date = boardDate(text);
    return date ? std::optional<std::int64_t>(dayNumber(*date)) : std::nullopt;
}

// An end that is not given leaves its day number at 0, which holds() never compares because it
// looks at the optional first.
Period::Period(const std::optional<Date>& since, const std::optional<Date>& until) : since_(since), until_(until) {
    if (since)
        first_ = dayNumber(*since);
    if (until)
        last_ = dayNumber(*until);
}

std::optional<Date> isoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int year = digits(text, 0, 4);
    if (year < 0)
        return std::nullopt;
    return checked(year, digits(text, 5, 2), digits(text, 8, 2));
}

std::string isoText(const Date& date) {
    if (date.year < 0 || date.year > 9999)
        return "0000-00-00";
    std::string text = "0000-00-00";
    auto put = [&text](std::size_t at, int value, int digits) {
        // Fills the field from its last digit leftward, so the zeros already in the text pad a
        // short value: month 7 becomes "07".
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, date.year, 4);
    put(5, date.month, 2);
    put(8, date.day, 2);
    return text;
}

// Days from the civil calendar: March-based years, so that the leap day
// comes last in a year.
std::int64_t dayNumber(const Date& date) {
    const std::int64_t y = date.month <= 2 ? date.year - 1 : date.year;
    // Division rounds toward zero, so a negative year is shifted first to round down: -1 falls in
    // era -1 as its year 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t monthFromMarch = date.month > 2 ? date.month - 3 : date.month + 9;
    // The fraction gives the days before each month, counted from March: 0 for March, 31 for
    // April, 61 for May.
    const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01,
    // which therefore comes out as 0.
    return era * 146097 + dayOfEra - 719468;
}

Date dateOfDay(std::int64_t day) {
    day += 719468;
    const std::int64_t era = (day >= 0 ? day : day - 146096) / 146097;
    const std::int64_t dayOfEra = day - era * 146097;
    // Takes out the leap days so that 365 divides evenly. The last term keeps the era's final day,
    // 146096, in year 399 and not 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int dayOfMonth = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // January and February were counted with the March-based year before, so they get their year
    // back.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return Date{static_cast<int>(year), month, dayOfMonth};
}

int weekday(const Date& date) { return weekdayOfDay(dayNumber(date)); }

int weekdayOfDay(std::int64_t day) {
    // 1970-01-01 was a Thursday.
    const std::int64_t fromMonday = (day + 3) % 7;
    // The remainder is negative for days well before 1970: day -4 gives -1, made 6, a Sunday.
    return static_cast<int>(fromMonday < 0 ? fromMonday + 7 : fromMonday);
}

std::string_view weekdayName(int weekday) {
    constexpr std::array<std::string_view, 7> names{"Monday", "Tuesday", "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};
    return names[static_cast<std::size_t>(weekday)];
}

std::optional<Date> typedDate(std::string_view text, const Date& today) {
    if (text == "today")
        return today;
    if (text == "yesterday")
        return dateOfDay(dayNumber(today) - 1);
    constexpr std::string_view days = "days";
    // The length test demands at least one character between the dash and "days".
    if (text.size() > 1 + days.size() && text.front() == '-' && text.ends_with(days)) {
        std::string_view count = text.substr(1, text.size() - 1 - days.size());
        // Six digits at most keep the value within an int, since digits does not check for
        // overflow.
        if (count.size() <= 6) {
            int n = digits(count, 0, count.size());
            if (n >= 0)
                return dateOfDay(dayNumber(today) - n);
        }
        return std::nullopt;
    }
    return isoDate(text);
}

std::optional<int> logonHour(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    int hour = digits(text, 0, 2);
    int minute = digits(text, 3, 2);
    int second = digits(text, 6, 2);
    // Minutes and seconds are checked although only the hour is returned, so "12:60:00" gives
    // nothing.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return hour;
}

}  // namespace callstats
