/*
 * Checks the date and time texts against fixed clock values, so the results never depend on the
 * host's clock; the times sit around the half second and the carries into minute, hour and
 * midnight.
 */
#include "common/clock_text.h"

#include <gtest/gtest.h>

namespace suite {
namespace {

TEST(ClockText, DateIsMonthDayYear) {
    EXPECT_EQ(dateText({1987, 3, 5, 0, 0, 0, 0}), "03-05-1987");
    EXPECT_EQ(dateText({2026, 12, 22, 23, 59, 59, 99}), "12-22-2026");
}

TEST(ClockText, TimeRoundsToTheNearestSecondWithoutWrappingTheHour) {
    struct { int h, m, s, hundredths; const char* want; } cases[] = {
        {9, 5, 7, 49, "09:05:07"},  {9, 5, 7, 50, "09:05:08"},  {9, 5, 59, 50, "09:06:00"},
        {9, 59, 59, 99, "10:00:00"}, {23, 59, 59, 50, "24:00:00"}, {0, 0, 0, 0, "00:00:00"},
    };
    for (auto c : cases)
        EXPECT_EQ(timeText({2026, 1, 1, c.h, c.m, c.s, c.hundredths}), c.want);
}

}  // namespace
}  // namespace suite
