// The number layout and number fields, including the cases where rounding
// on the exact stored value differs from rounding the written decimal.
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace suite {
namespace {

TEST(NumberText, IntegersHaveASignPositionAndNoLeadingZeros) {
    struct { std::int16_t in; const char* want; } cases[] = {
        {999, " 999"}, {-5, "-5"}, {0, " 0"}, {7, " 7"}, {10, " 10"},
        {32767, " 32767"}, {-32768, "-32768"},
    };
    for (auto c : cases)
        EXPECT_EQ(numberText(c.in), c.want) << c.in;
}

TEST(NumberText, SinglesInPlainNotation) {
    struct { float in; const char* want; } cases[] = {
        {370.0f, " 370"},
        {0.25f, " .25"},
        {-0.25f, "-.25"},
        {0.1f, " .1"},            // stored as .100000001...
        {1.05f, " 1.05"},         // stored as 1.04999995...
        {3600.5f, " 3600.5"},
        {1.0f / 3.0f, " .3333333"},
        {2.0f / 3.0f, " .6666667"},
        {1234567.0f, " 1234567"},
        {-1234567.0f, "-1234567"},
        {0.0000001f, " .0000001"},  // last digit at the seventh place
        {0.0f, " 0"},
        {-0.0f, " 0"},
    };
    for (auto c : cases)
        EXPECT_EQ(numberText(c.in), c.want) << c.in;
}

TEST(NumberText, SinglesRoundHalfAwayFromZeroAtTheSeventhDigit) {
    // Exact halves in binary: round-half-even would give 1234566 and 1234568.
    struct { float in; const char* want; } cases[] = {
        {1234566.5f, " 1234567"},
        {-1234566.5f, "-1234567"},
        {1234567.5f, " 1234568"},
        {1234567.25f, " 1234567"},
        {9.9999995e-5f, " .0001"},  // stored as 9.99999975e-5: a carry
    };
    for (auto c : cases)
        EXPECT_EQ(numberText(c.in), c.want) << c.in;
}

TEST(NumberText, SinglesInExponentialNotation) {
    struct { float in; const char* want; } cases[] = {
        {12345678.0f, " 1.234568E+07"},  // eight digits before the point
        {10000000.0f, " 1E+07"},
        {1e10f, " 1E+10"},
        {-1.5e10f, "-1.5E+10"},
        {1e-8f, " 1E-08"},
        {0.00000012f, " 1.2E-07"},       // a digit at the eighth place
        {3e38f, " 3E+38"},
        {9.9999998e12f, " 1E+13"},       // stored as 9.999999828e12
        {9.9999999e-9f, " 1E-08"},       // stored as 9.999999939e-9
    };
    for (auto c : cases)
        EXPECT_EQ(numberText(c.in), c.want) << c.in;
}

TEST(NumberText, DoublesKeepSixteenDigitsAndUseD) {
    struct { double in; const char* want; } cases[] = {
        {0.1, " .1"},
        {0.1 + 0.2, " .3"},                   // .30000000000000004 at 17 digits
        {1.0 / 3.0, " .3333333333333333"},
        {2.0 / 3.0, " .6666666666666666"},    // stored as .66666666666666663
        {370.0, " 370"},
        {12345678.0, " 12345678"},
        {1234567890123456.0, " 1234567890123456"},
        {-1234567890123456.0, "-1234567890123456"},
        {12345678901234567.0, " 1.234567890123457D+16"},
        {1e16, " 1D+16"},
        {1e300, " 1D+300"},
        {1e-300, " 1D-300"},
        {0.0000000000000001, " .0000000000000001"},
        {0.00000000000000001, " 1D-17"},
        {0.0, " 0"},
        {-0.0, " 0"},
    };
    for (auto c : cases)
        EXPECT_EQ(numberText(c.in), c.want) << c.in;
}

TEST(NumberText, FieldsRoundOnTheStoredValue) {
    struct { float in; int integers; int decimals; const char* want; } singles[] = {
        {0.04f, 4, 1, "   0.0"},
        {0.05f, 4, 1, "   0.1"},      // stored a little above .05
        {9.96f, 4, 1, "  10.0"},
        {1234.56f, 4, 1, "1234.6"},
        {12345.6f, 4, 1, "%12345.6"},
        {1.05f, 4, 1, "   1.0"},      // stored a little below 1.05
        {0.25f, 4, 1, "   0.3"},      // an exact half goes away from zero
        {-0.25f, 4, 1, "  -0.3"},
        {0.005f, 2, 2, " 0.00"},      // stored a little below .005
        {2.5f, 3, 0, "  3"},
        {-2.5f, 3, 0, " -3"},
        {1234.5f, 4, 0, "1235"},
        {9999.5f, 4, 0, "%10000"},
    };
    for (auto c : singles)
        EXPECT_EQ(numberFieldText(c.in, c.integers, c.decimals), c.want) << c.in;

    struct { double in; int integers; int decimals; const char* want; } doubles[] = {
        {1.05, 5, 1, "    1.1"},      // stored a little above 1.05
        {0.005, 2, 2, " 0.01"},       // stored a little above .005
        {0.5, 2, 2, " 0.50"},
        {1.0, 3, 2, "  1.00"},
        {0.004, 1, 2, "0.00"},
        {123.456, 3, 3, "123.456"},
        // Either side of what the whole-number rounding takes (up to two
        // places, finite values below 2^60 or so): the digit expansion past it.
        {1e19, 20, 1, "10000000000000000000.0"},
        {5e-324, 2, 1, " 0.0"},
        {0.0015, 1, 3, "0.002"},      // stored a little above .0015
        {0.0005, 1, 3, "0.001"},      // stored a little above .0005
        {0.015, 1, 2, "0.01"},        // stored a little below .015
        {1.005, 1, 2, "1.00"},        // stored a little below 1.005
    };
    for (auto c : doubles)
        EXPECT_EQ(numberFieldText(c.in, c.integers, c.decimals), c.want) << c.in;
}

TEST(NumberText, FieldsPutZeroBeforeThePointOnlyWhenThereIsRoom) {
    struct { double in; int integers; int decimals; const char* want; } cases[] = {
        {0.5, 4, 1, "   0.5"},
        {-0.5, 4, 1, "  -0.5"},
        {0.0, 3, 0, "  0"},
        {-0.0, 4, 1, "   0.0"},
        {0.5, 1, 1, "0.5"},
        {-0.5, 1, 1, "-.5"},      // the sign takes the only position
        {-0.5, 2, 1, "-0.5"},
        {-0.04, 4, 1, "  -0.0"},  // a negative value keeps its sign at zero
        {-0.4, 3, 0, " -0"},
        {0.4, 0, 1, ".4"},
    };
    for (auto c : cases)
        EXPECT_EQ(numberFieldText(c.in, c.integers, c.decimals), c.want) << c.in;
}

TEST(NumberText, FieldsGrowByUpToFourPositions) {
    struct { double in; int integers; int decimals; const char* want; } cases[] = {
        {999.0, 3, 0, "999"},
        {-99.0, 3, 0, "-99"},
        {1234.0, 3, 0, "%1234"},
        {-999.0, 3, 0, "%-999"},
        {1234567.0, 3, 0, "%1234567"},
        {-123456.0, 3, 0, "%-123456"},
        {99999.96, 2, 1, "%100000.0"},   // rounding makes the fourth extra digit
    };
    for (auto c : cases)
        EXPECT_EQ(numberFieldText(c.in, c.integers, c.decimals), c.want) << c.in;
}

TEST(NumberText, FieldsFarTooNarrowShowTheExponentialForm) {
    EXPECT_EQ(numberFieldText(12345678.0f, 3, 0), "%1.234568E+07");
    EXPECT_EQ(numberFieldText(12345678.0, 3, 0), "%1.2345678D+07");
    EXPECT_EQ(numberFieldText(-12345678.0, 3, 1), "%-1.2345678D+07");
    EXPECT_EQ(numberFieldText(1e10f, 1, 0), "%1E+10");
    EXPECT_EQ(numberFieldText(std::int16_t{-12345}, 1, 0), "%-1.2345E+04");
    EXPECT_EQ(numberFieldText(std::int16_t{12345}, 1, 0), "%12345");
}

TEST(NumberText, IntegerFields) {
    struct { std::int16_t in; int integers; int decimals; const char* want; } cases[] = {
        {7, 3, 0, "  7"},
        {12, 4, 0, "  12"},
        {0, 3, 0, "  0"},
        {-32768, 6, 0, "-32768"},
        {5, 2, 1, " 5.0"},
    };
    for (auto c : cases)
        EXPECT_EQ(numberFieldText(c.in, c.integers, c.decimals), c.want) << c.in;
}

}  // namespace
}  // namespace suite
