/*
 * Checks the text operations on short literals: positions count from 1, a part that runs past the
 * end of its text is cut there without failing, and impossible arguments give illegalFunctionCall.
 */
#include "common/text_ops.h"

#include <gtest/gtest.h>

#include "common/error_numbers.h"
#include "tests/test_support.h"

namespace suite {
namespace {

using testing_support::errorOf;

TEST(TextOps, PartsOfATextStopAtItsEnds) {
    EXPECT_EQ(leftText("JOHN", 2), "JO");
    EXPECT_EQ(leftText("JOHN", 9), "JOHN");
    EXPECT_EQ(leftText("JOHN", 0), "");
    EXPECT_EQ(midText("JOHN DOE", 6, 3), "DOE");
    EXPECT_EQ(midText("JOHN DOE", 6, 30), "DOE");
    // Position 5 is just past the last letter, which gives an empty text and no error.
    EXPECT_EQ(midText("JOHN", 5, 1), "");
    EXPECT_EQ(midText("JOHN", 2, 0), "");
}

TEST(TextOps, FindTextGivesThePositionFromOne) {
    // The search includes `from` itself, so "A" in "AAA" from 3 is found at 3, while the blank at
    // 5 is missed from 6.
    struct { std::string_view text, part; int from, want; } cases[] = {
        {"JOHN on at 03", " on at", 1, 5}, {"JOHN DOE", " ", 1, 5}, {"JOHN DOE", " ", 6, 0},
        {"JOHN DOE", "X", 1, 0},           {"", "X", 1, 0},         {"JOHN", "", 2, 2},
        {"JOHN", "", 5, 0},                {"", "", 1, 0},          {"AAA", "A", 3, 3},
    };
    for (auto c : cases)
        EXPECT_EQ(findText(c.text, c.part, c.from), c.want) << c.text << '/' << c.part << '/' << c.from;
}

TEST(TextOps, ImpossibleArgumentsAreIllegalFunctionCalls) {
    EXPECT_EQ(errorOf([] { leftText("A", -1); }), illegalFunctionCall);
    EXPECT_EQ(errorOf([] { midText("A", 0, 1); }), illegalFunctionCall);
    EXPECT_EQ(errorOf([] { findText("A", "A", 0); }), illegalFunctionCall);
    EXPECT_EQ(errorOf([] { charCode(""); }), illegalFunctionCall);
}

TEST(TextOps, ACodeIsTheFirstByteUnsigned) {
    EXPECT_EQ(charCode("\xE9x"), 0xE9);
    // The length is given because a plain literal would end at its zero byte and make an empty
    // text, which fails.
    EXPECT_EQ(charCode(std::string_view("\0x", 2)), 0);
}

}  // namespace
}  // namespace suite
