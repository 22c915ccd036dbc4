// Answers piped in while the screen is a terminal, as from a script run at
// the operator's console: each answer is written back after its prompt
// through the same glyph rule as the data, so that an escape sequence in an
// answer shows as glyphs and never acts on the terminal; in a transcript it
// stays as typed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

using testing_support::PtyProgram;
using testing_support::PtyStart;
using testing_support::runProgram;
using testing_support::TempDrives;
using testing_support::writeBoardFiles;

TEST(AnswersPty, AnAnswerPipedInShowsOnATerminalAsGlyphsAndInATranscriptAsTyped) {
    // Longer than what is left of the line after its prompt: no line end of
    // the programs' own comes inside the echo.
    const std::string clearing = "\x1b[2J" + std::string(70, 'x');
    const std::string titling = "\x1b]0;title\x07";
    struct {
        const char* screen;
        const char* locale;
        std::string clearingShown;
        std::string titlingShown;
        const char* lineEnd;
    } cases[] = {
        {"terminal", "C.UTF-8", "\u2190[2J" + std::string(70, 'x'), "\u2190]0;title\u2022", "\r\n"},
        {"terminal", "C", "?[2J" + std::string(70, 'x'), "?]0;title?", "\r\n"},
        {"transcript", "C.UTF-8", clearing, titling, "\n"},
    };
    for (const auto& c : cases) {
        std::string what = std::string(c.screen) + " in " + c.locale;
        TempDrives drives;
        writeBoardFiles(drives);
        std::string answers = clearing + "\n" + titling + "\n";
        std::string screen;
        if (std::string_view(c.screen) == "terminal") {
            PtyProgram p("callscan", PtyStart{.input = answers, .environment = {{"LC_ALL", c.locale}, {"LANG", c.locale}}});
            int status = p.waitForEnd();
            EXPECT_TRUE(WIFEXITED(status)) << what << ": wait status " << status;
            EXPECT_TRUE(p.settingsAsBefore()) << what;
            screen = p.screen();
            // The program's own clearing of the screen is the one escape
            // sequence, and no bell rings.
            const std::string cleared = "\x1b[H\x1b[2J";
            ASSERT_TRUE(screen.starts_with(cleared)) << what;
            EXPECT_EQ(screen.find('\x1b', cleared.size()), std::string::npos) << what << ": " << screen;
            EXPECT_EQ(screen.find('\x07'), std::string::npos) << what;
        } else {
            screen = runProgram("callscan", answers).screen;
        }
        std::string echoes = "CALLERS file is on drive: ? " + c.clearingShown + c.lineEnd +
                             "CALR-TOS file will be on drive: ? " + c.titlingShown + c.lineEnd;
        EXPECT_NE(screen.find(echoes), std::string::npos) << what << ": " << screen;
    }
}

}  // namespace
