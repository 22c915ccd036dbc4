/*
 * Calls answer parsing and address text directly, and tests the unseen screen by running a session
 * in a child process. The child's output goes to a file in a temporary folder, which the parent
 * reads once the child has exited, so the comparison covers what left the process and not only
 * what the screen object reports.
 */
#include "common/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/host/terminal.h"
#include "tests/child_support.h"
#include "tests/test_support.h"

namespace suite {
namespace {

using testing_support::exitedWith;

// Outside quotes, blanks are dropped at both ends but a tab only in front, and a comma asks for a
// redo. A quote opens a quoted answer only as the first character after those fillers. It then
// keeps commas and blanks and may lack its partner, but a letter or comma after the closing quote
// is refused.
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
        if (!c.redo) {
            EXPECT_EQ(parsed.answer, c.answer) << '[' << c.line << ']';
        }
    }
}

TEST(Console, AddressTextIsFourAndFourUpperCaseHexDigits) {
    EXPECT_EQ(addressText(0x1E47, 0x1B2), " at address 1E47:01B2");
    EXPECT_EQ(addressText(0, 0xFFFF), " at address 0000:FFFF");
}

// What a run for its figures does to its screen, the line ends and the
// lines wrapped at column 80 among it, reaches no file: the transcript
// holds only what the shown screen after it printed.
TEST(Console, AScreenNobodySeesSendsNothing) {
    testing_support::TempFolder dir;
    const auto transcript = dir.path() / "screen";
    int out = ::open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    testing_support::Child child = testing_support::startChild(-1, out, -1, {}, [] {
        host::Session session;
        {
            // This screen is destroyed before the shown one exists, so anything its destructor
            // sent would stand ahead of "shown" in the transcript.
            Screen unseen{Screen::Unseen{}};
            unseen.start();
            unseen.print({"Sorting .."}, LineEnd::keepOpen);
            unseen.print({"."}, LineEnd::keepOpen);
            unseen.endLine();
            unseen.printText("ALICE SMITH", LineEnd::keepOpen);
            unseen.print({Tab{33}, "12-24-26"}, LineEnd::keepOpen);
            unseen.endLine();
            const std::string wide(100, 'x');
            unseen.print({std::string_view(wide), std::int16_t{7}});
            unseen.printText(wide);
            unseen.backTo(WriteMoment{});
            // Over 80 characters have been printed by now, some with the line kept open, and none
            // may count towards the column.
            if (unseen.column() != 0)
                return testing_support::failedStep("the unseen screen's column stayed at 0");
        }
        Screen shown;
        shown.print({"shown"});
        return session.finish(0, "callstats");
    });
    ::close(out);
    EXPECT_EQ(testing_support::waitChild(child), exitedWith(0));
    EXPECT_EQ(testing_support::readBytes(transcript), "shown\n");
}

}  // namespace
}  // namespace suite
