// A call's duration from the three fields of its record's tail.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/error_numbers.h"
#include "summary/summary_run.h"

namespace summary {
namespace {

// The duration of a 9-byte tail, or -1 when it overflows.
int durationOf(std::string_view hours, std::string_view minutes, std::string_view seconds) {
    try {
        return callSeconds(hours, minutes, seconds);
    } catch (const suite::SuiteError& error) {
        EXPECT_EQ(error.number, suite::overflow);
        return -1;
    }
}

TEST(SummaryDurations, TheTailGivesHoursMinutesAndSeconds) {
    struct {
        std::string tail;
        int seconds;
    } cases[] = {
        {" 0  12 30", 750},   {" 1   0  0", 3600},  {" 0   0  5", 5},    {" 0 120  0", 7200},
        {" 9   6  7", 32767}, {" 9   6  8", -1},    {"99999999 9", -1},  {"    12 30", 750},
        // Fields that are not blanks then digits are read as numbers.
        {"09000900 ", -1},    {" 0  1  30", 90},    {" 0  12 3 ", 723},  {" 0\t 12 30", 750},
        {"-1  12 30", -2850},
    };
    for (const auto& c : cases) {
        std::string_view tail = c.tail;
        EXPECT_EQ(durationOf(tail.substr(0, 2), tail.substr(2, 4), tail.substr(6, 3)), c.seconds) << c.tail;
    }
}

TEST(SummaryDurations, TheTailInARecordReadsAsTheFieldsOnTheirOwn) {
    // In a record the three fields stand one after the other and are read
    // together; apart, each is read by itself. Both must agree, on every
    // tail of blanks, digits and bytes near them.
    // Every tail of four bytes (a blank, two digits, a byte just past
    // them), then random ones of more kinds of byte.
    const char bytes[] = " 0123456789/:\t\x80\xb0";
    std::mt19937 random(17);
    constexpr int every = 4 * 4 * 4 * 4 * 4 * 4 * 4 * 4 * 4;
    for (int n = 0; n < every + 300000; ++n) {
        std::string tail(9, ' ');
        for (int i = 0, rest = n; i < 9; ++i, rest /= 4) {
            if (n < every) {
                tail[i] = " 07:"[rest % 4];
                continue;
            }
            int pick = static_cast<int>(random() % 16);
            tail[i] = pick < 3    ? ' '
                      : pick < 13 ? static_cast<char>('0' + random() % 10)
                                  : bytes[random() % (sizeof bytes - 1)];
        }
        const std::string_view together = tail;
        const std::string hours(tail, 0, 2);
        const std::string minutes(tail, 2, 4);
        const std::string seconds(tail, 6, 3);
        ASSERT_EQ(durationOf(together.substr(0, 2), together.substr(2, 4), together.substr(6, 3)),
                  durationOf(hours, minutes, seconds))
            << '[' << tail << ']';
    }
}

}  // namespace
}  // namespace summary
