// callscan on a terminal: a pseudo-terminal stands in for the operator's
// console, answers are typed, Esc is pressed in the middle of the scan, and
// the terminal must be left as it was found.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::padded;
using testing_support::PtyProgram;
using testing_support::TempDrives;
using testing_support::writeBytes;

constexpr int logLines = 32000;

// Alternate logon and logoff lines: every other line makes a CALR-TOS record.
std::string bigCallersLog() {
    std::string log;
    for (int i = 0; i < logLines; ++i) {
        std::string name = "CALLER " + std::to_string(i);
        std::string text = i % 2 == 0 ? name + " on at 03-15-87  12:34:56" : name + " off";
        log += padded(text, 55) + " 0  10 01";
    }
    return log;
}

TEST(CallscanPty, EscDuringTheScanStopsItAndLeavesTheTerminalAsItWas) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), bigCallersLog());
    const std::string previous(640, 'p');
    // The whole scan takes a few milliseconds, quicker than any operator.
    // The run is slowed down by stopping and continuing it, so that Esc is
    // pressed once the scan is polling the keyboard and before its end, as
    // an operator would. On a busy machine the scan can still be over
    // first, ending normally: only that is tried again.
    std::unique_ptr<PtyProgram> run;
    int status = 0;
    for (int attempt = 0; attempt < 8 && (attempt == 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
         ++attempt) {
        writeBytes(drives.path("B/CALR-TOS"), previous);
        run = std::make_unique<PtyProgram>("callscan");
        ASSERT_TRUE(run->readUntil("CALLERS file is on drive: ? "));
        run->type("A\r");
        ASSERT_TRUE(run->readUntil("CALR-TOS file will be on drive: ? "));
        run->type("B\r");
        // Never seen polling: the whole scan fitted in one of the slices
        // the program is let run for, and ended normally; tried again.
        if (!run->runUntilPolling()) {
            status = run->waitForEnd();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scan never polled: " << status;
            continue;
        }
        run->type("\x1b");
        status = run->stepToEnd();
    }
    PtyProgram& p = *run;
    const std::string& screen = p.screen();

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(screen.rfind("\x1b[H\x1b[2J", 0), 0u) << screen;
    EXPECT_NE(screen.find("CALLERS file is on drive: ? A\r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("CALR-TOS file will be on drive: ? B\r\n"), std::string::npos) << screen;
    EXPECT_TRUE(std::regex_search(screen, std::regex("\r\nSTOP at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\r\n$")))
        << screen;
    // Keys are not echoed while the scan polls.
    EXPECT_EQ(screen.find("^["), std::string::npos) << screen;

    // Stopped part way: the previous CALR-TOS stays as it was, and the
    // half-built one is gone.
    EXPECT_EQ(testing_support::readBytes(drives.path("B/CALR-TOS")), previous);
    EXPECT_FALSE(std::filesystem::exists(drives.path("B/CALR-TOS.NEW")));
    EXPECT_TRUE(p.settingsAsBefore());
}

TEST(CallscanPty, CtrlDAtAPromptGivesAnEmptyAnswerOnALineOfItsOwn) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), bigCallersLog().substr(0, 640));
    PtyProgram p("callscan");
    ASSERT_TRUE(p.readUntil("CALLERS file is on drive: ? "));
    p.type("A\r");
    ASSERT_TRUE(p.readUntil("CALR-TOS file will be on drive: ? "));
    std::size_t shownBefore = p.screen().size();
    p.type("\x04");
    int status = p.waitForEnd();

    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(p.screen().substr(shownBefore), "\r\n\r\nBad file number at address 1E47:0131\r\n\r\n");
}

}  // namespace
