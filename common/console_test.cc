/*
 * Pins two results of the console dialogue by value: what a typed line yields as an answer, and
 * how a code location is spelled.
 */
#include "common/console.h"

#include <gtest/gtest.h>

namespace suite {
namespace {

TEST(Console, ParseAnswerTakesWhatTheDialogueAccepts) {
    struct { std::string_view line; bool redo; std::string_view answer; } cases[] = {
        {"  a  ", false, "a"},
        {"", false, ""},
        {"B", false, "B"},
        {"a,b", true, ""},
        {"\"a,b\"", false, "a,b"},
        {"\"a,b", false, "a,b"},
        {"  \" a b \"  ", false, " a b "},
        {"\"a\"b", true, ""},
        {"\"a\" ,", true, ""},
        {"\t\tB:", false, "B:"},
        {"yes please", false, "yes please"},
        {"x\t", false, "x\t"},
        {",", true, ""},
        {"\"\"", false, ""},
        {"a \"b\"", false, "a \"b\""},
    };
    for (auto c : cases) {
        ParsedAnswer parsed = parseAnswer(c.line);
        EXPECT_EQ(parsed.redo, c.redo) << '[' << c.line << ']';
        // The answer is compared only where the line is accepted, so the empty strings in the redo
        // rows are mere placeholders.
        if (!c.redo) {
            EXPECT_EQ(parsed.answer, c.answer) << '[' << c.line << ']';
        }
    }
}

TEST(Console, AddressTextIsFourAndFourUpperCaseHexDigits) {
    // The offset 0x1B2 has three digits, so this also proves the padding to 01B2.
    EXPECT_EQ(addressText(0x1E47, 0x1B2), " at address 1E47:01B2");
    EXPECT_EQ(addressText(0, 0xFFFF), " at address 0000:FFFF");
}

}  // namespace
}  // namespace suite
