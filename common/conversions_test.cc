/*
 * Pins the number conversions at their edges with tables of inputs and wanted values, and with the
 * error numbers that errorOf hands back where a conversion must fail.
 */
#include "common/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/error_numbers.h"
#include "tests/test_support.h"

namespace suite {
namespace {

using testing_support::errorOf;

TEST(Conversions, TwoByteIntReadsLowByteFirst) {
    // Lengths are passed because a string made from a bare literal would end at its first zero
    // byte. 2C 01 is 0x2C + 1 * 256 = 300; FF 7F gives 32767 whatever follows it.
    struct { std::string in; int want; } cases[] = {
        {std::string("\x2C\x01", 2), 300},
        {std::string("\xFF\xFF", 2), -1},
        {std::string("\x00\x80", 2), -32768},
        {std::string("\xFF\x7F" "abc", 5), 32767},
        {std::string("\x00\x01", 2), 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(twoByteInt(c.in), c.want);
}

TEST(Conversions, TwoByteIntOfAShortTextFails) {
    EXPECT_EQ(errorOf([] { twoByteInt("A"); }), illegalFunctionCall);
    EXPECT_EQ(errorOf([] { twoByteInt(""); }), illegalFunctionCall);
}

TEST(Conversions, NumericValueReadsTheLeadingNumber) {
    // "12E" stays 12 because an exponent without digits is dropped, and "1.2.3" stops at the
    // second point. The literal "\0" "12" is split since "\012" would be one line feed.
    struct { std::string in; double want; } cases[] = {
        {" 12", 12},        {"12:34", 12},       {"1 2", 12},        {"  12", 12},
        {":34", 0},         {"", 0},             {"abc", 0},         {"-3.5E1", -35},
        {"&H1F", 31},       {"&h1f", 31},        {"&O17", 15},       {"&17", 15},
        {"&HFFFF", 65535},     {"1\t2\n3", 123},    {"+.5", 0.5},       {"- 5", -5},
        {"1D2", 100},       {"1e-2", 0.01},      {"12E", 12},        {"12Ex", 12},
        {"0030", 30},       {" 1", 1},           {"015", 15},        {"1.2.3", 1.2},
        {".", 0},           {"-", 0},            {"&", 0},           {std::string("\0" "12", 3), 0},
        {"2.5e+1x", 25},    {"  \n 7 ", 7},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(numericValue(c.in), c.want) << '"' << c.in << '"';
}

TEST(Conversions, NumericValueBeyondTheDoubleRangeOverflows) {
    EXPECT_EQ(errorOf([] { numericValue("1E400"); }), overflow);
    // 300 F digits come to about 2^1200, past the double range, so the digit loop itself must
    // notice the infinity.
    EXPECT_EQ(errorOf([] { numericValue("&H" + std::string(300, 'F')); }), overflow);
    EXPECT_DOUBLE_EQ(numericValue("&H10000"), 65536);
    // Too small a number is no error: it becomes 0, and only infinity fails.
    EXPECT_EQ(numericValue("1E-400"), 0.0);
}

TEST(Conversions, RoundToIntRoundsHalfAwayFromZero) {
    // The range is checked after rounding, so 32767.4 and -32768.4 still fit. The last row is
    // 495.5, which goes to 496.
    struct { double in; int want; } cases[] = {
        {0.5, 1},       {-0.5, -1},       {1.49, 1},          {2.5, 3},
        {-2.5, -3},     {0.49, 0},        {32767.4, 32767},   {-32768.4, -32768},
        {1.5625, 2},    {95.0 / 64, 1},   {-32767.5, -32768},
        // The largest doubles below a half: adding 0.5 and cutting would
        // make them 1.
        {0.49999999999999994, 0}, {-0.49999999999999994, 0},
        {4503599627370495.5 - 4503599627370000.0, 496},
    };
    for (auto c : cases)
        EXPECT_EQ(roundToInt(c.in), c.want) << c.in;
}

TEST(Conversions, RoundToIntOutsideSixteenBitsOverflows) {
    // 32767.5 rounds up to 32768 and is out. A NaN fails both range comparisons and so must
    // overflow as well.
    for (double x : {32767.5, -32768.5, 40000.0, 1e300, std::nan("")})
        EXPECT_EQ(errorOf([x] { roundToInt(x); }), overflow) << x;
}

}  // namespace
}  // namespace suite

TEST(Conversions, BlanksThenDigitsTakesOnlyBlanksThenDigits) {
    struct Case {
        std::string_view text;
        bool taken;
        int value;
    };
    // '/' and ':' are the neighbours of '0' and '9', so they probe both ends of the single
    // unsigned comparison. Nine digits fit a 32-bit int; a tenth is refused.
    const Case cases[] = {
        {" 0", true, 0},     {"12", true, 12},     {"  ", false, 0},    {"1 ", false, 0},   {" 1 ", false, 0},
        {"  7", true, 7},    {"099", true, 99},    {"9 9", false, 0},   {"\t9", false, 0},  {"-1", false, 0},
        {"  30", true, 30},  {"9999", true, 9999}, {" /9", false, 0},   {" :9", false, 0},  {"\xb0" "9", false, 0},
        {std::string_view("\0" "9", 2), false, 0}, {"   ", false, 0}, {"12345", true, 12345},
        {"123456789", true, 123456789}, {"1234567890", false, 0},
    };
    for (const Case& c : cases) {
        int value = -1;
        EXPECT_EQ(suite::blanksThenDigits(c.text, value), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
