/*
 * Checks the conversions against tables of edge cases and against independent readings of the same
 * text. Random whole numbers are compared with the C library's strtod, and the quick reading of
 * blanks and digits is compared with numericValue on an exhaustive set of short texts. The random
 * seed is fixed, so a failing text comes up again on the next run.
 */
#include "common/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "common/error_numbers.h"
#include "tests/test_support.h"

namespace suite {
namespace {

using testing_support::errorOf;

TEST(Conversions, TwoByteIntReadsLowByteFirst) {
    // The lengths are given because a text may hold a zero byte, which would end a plain literal.
    // 2C 01 is 44 + 1 * 256 = 300, and 00 80 is 32768, which wraps to -32768. Bytes after the
    // second are ignored.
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

// An exponent letter without a digit after it is dropped, so "12E" is 12, and a second point ends
// the number. "&17" is octal, 1 * 8 + 7 = 15. A zero byte is no filler, so nothing after it is
// read.
TEST(Conversions, NumericValueReadsTheLeadingNumber) {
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

// Fillers, a sign and digits are read at once when there are at most 15
// digits, and by the full reading (the digits gathered, then the C
// library's conversion) otherwise: either way the value is that of the
// number with its fillers left out, whatever follows it.
TEST(Conversions, NumericValueOfWholeNumbersIsTheFullReadingsOwn) {
    const std::string fillers = " \t\n";
    // No ending uses D or &H, which strtod would not read as numericValue does.
    const std::string_view endings[] = {"", ":", "x", ".5", "E2", "e-1", "&", "+", " ,", "\r"};
    std::mt19937 random(29);
    for (int n = 0; n < 200000; ++n) {
        std::string text;
        auto someFillers = [&] {
            for (int k = static_cast<int>(random() % 3); k > 0; --k)
                text += fillers[random() % fillers.size()];
        };
        someFillers();
        if (int sign = static_cast<int>(random() % 3); sign != 0)
            text += sign == 1 ? '+' : '-';
        someFillers();
        // 0 to 18 digits, so that both sides of the 15-digit limit are reached.
        const int digits = static_cast<int>(random() % 19);
        for (int d = 0; d < digits; ++d) {
            text += static_cast<char>('0' + random() % 10);
            if (random() % 6 == 0)
                someFillers();
        }
        text += endings[random() % std::size(endings)];
        // strtod stops at a blank inside a number, so it is given the text without fillers.
        std::string compact;
        for (char c : text)
            if (fillers.find(c) == std::string::npos)
                compact += c;
        const double want = std::strtod(compact.c_str(), nullptr);
        const double got = numericValue(text);
        EXPECT_EQ(got, want) << '"' << text << '"';
        // -0.0 equals 0.0, so the sign of a text such as "-0" needs a check of its own.
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << '"' << text << '"';
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(Conversions, NumericValueBeyondTheDoubleRangeOverflows) {
    EXPECT_EQ(errorOf([] { numericValue("1E400"); }), overflow);
    // 300 digits F come to nearly 2^1200, beyond the double range of about 2^1024. Too small a
    // number is no failure and becomes 0.
    EXPECT_EQ(errorOf([] { numericValue("&H" + std::string(300, 'F')); }), overflow);
    EXPECT_DOUBLE_EQ(numericValue("&H10000"), 65536);
    EXPECT_EQ(numericValue("1E-400"), 0.0);
}

TEST(Conversions, RoundToIntRoundsHalfAwayFromZero) {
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

// The range applies after rounding: 32767.5 becomes 32768 and fails, while 32767.4 still fits. A
// value that is not a number fails too, since it compares false with both bounds.
TEST(Conversions, RoundToIntOutsideSixteenBitsOverflows) {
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
    // '/' and ':' are the neighbours of '0' and '9', and B0 is '0' with the high bit set. Ten
    // digits are refused because they could overflow an int.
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

// What it takes it reads as numericValue does, on every text of up to five
// bytes of blanks, digits and the bytes a field could hold beside them.
TEST(Conversions, BlanksThenDigitsGivesNumericValuesOwn) {
    const std::string_view bytes = " 059\t-.:";
    std::string text;
    int taken = 0;
    for (std::size_t length = 0; length <= 5; ++length) {
        std::size_t every = 1;
        for (std::size_t i = 0; i < length; ++i)
            every *= bytes.size();
        // n is read in base 8, one digit for each byte, lowest first: with length 2, n = 10 gives
        // digits 2 and 1, the text "50".
        for (std::size_t n = 0; n < every; ++n) {
            text.clear();
            for (std::size_t i = 0, rest = n; i < length; ++i, rest /= bytes.size())
                text += bytes[rest % bytes.size()];
            int value = -1;
            // A refused text proves nothing here: numericValue may still read it, as it does "5 ".
            if (!suite::blanksThenDigits(text, value))
                continue;
            ++taken;
            ASSERT_EQ(value, suite::numericValue(text)) << '"' << text << '"';
        }
    }
    // Without this the test would also pass if every text were refused.
    EXPECT_GT(taken, 0);
}
