// callscan on a terminal: a pseudo-terminal stands in for the operator's
// console, answers are typed, Esc is pressed in the middle of the scan, and
// the terminal must be left as it was found.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::sameSettings;
using testing_support::padded;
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

// What the terminal has to show within `limit`.
std::string readAvailable(int master, std::chrono::milliseconds limit) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max(left, 0ms).count())) <= 0)
            return seen;
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            return seen;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string readUntil(int master, std::string_view marker, std::string& screen) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (screen.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        screen += readAvailable(master, 20ms);
    return screen;
}

// Keys typed at the terminal.
void type(int master, std::string_view keys) {
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

TEST(CallscanPty, EscDuringTheScanStopsItAndLeavesTheTerminalAsItWas) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), bigCallersLog());

    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(SUITE_BIN_DIR "/callscan", "callscan", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Held open here too, so the terminal's settings can still be read once
    // callscan has ended.
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);

    std::string screen;
    readUntil(master, "CALLERS file is on drive: ? ", screen);
    type(master, "A\r");
    readUntil(master, "CALR-TOS file will be on drive: ? ", screen);
    type(master, "B\r");

    // The whole scan takes a few hundredths of a second, quicker than any
    // operator. The run is slowed down by stopping and continuing it, so
    // that Esc is pressed once the scan is polling the keyboard and well
    // before its end, as an operator would.
    bool escPressed = false;
    int status = -1;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        ::kill(child, SIGCONT);
        std::this_thread::sleep_for(1ms);
        ::kill(child, SIGSTOP);
        termios now{};
        if (!escPressed && ::tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0) {
            type(master, "\x1b");
            escPressed = true;
        }
        screen += readAvailable(master, 0ms);
        int waitStatus = 0;
        if (::waitpid(child, &waitStatus, WNOHANG) == child) {
            status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1000 + WTERMSIG(waitStatus);
            break;
        }
        std::this_thread::sleep_for(4ms);
    }
    if (status == -1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    screen += readAvailable(master, 100ms);

    EXPECT_TRUE(escPressed);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(screen.rfind("\x1b[H\x1b[2J", 0), 0u) << screen;
    EXPECT_NE(screen.find("CALLERS file is on drive: ? A\r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("CALR-TOS file will be on drive: ? B\r\n"), std::string::npos) << screen;
    EXPECT_TRUE(std::regex_search(
        screen, std::regex("\r\nSTOP at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\r\n$")))
        << screen;
    // Keys are not echoed while the scan polls.
    EXPECT_EQ(screen.find("^["), std::string::npos) << screen;

    // Stopped part way: not all of the logons are recorded.
    EXPECT_LT(std::filesystem::file_size(drives.path("B/CALR-TOS")), std::uintmax_t{logLines / 2} * 64);

    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_TRUE(sameSettings(after, before));

    ::close(slave);
    ::close(master);
}

}  // namespace

namespace {

TEST(CallscanPty, CtrlDAtAPromptGivesAnEmptyAnswerOnALineOfItsOwn) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), bigCallersLog().substr(0, 640));

    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(SUITE_BIN_DIR "/callscan", "callscan", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string screen;
    readUntil(master, "CALLERS file is on drive: ? ", screen);
    type(master, "A\r");
    readUntil(master, "CALR-TOS file will be on drive: ? ", screen);
    type(master, "\x04");
    readUntil(master, "\r\n\r\n", screen.erase());
    int waitStatus = 0;
    ::waitpid(child, &waitStatus, 0);
    screen += readAvailable(master, 100ms);
    ::close(master);

    EXPECT_TRUE(WIFEXITED(waitStatus));
    EXPECT_EQ(WEXITSTATUS(waitStatus), 1);
    EXPECT_EQ(screen, "\r\n\r\nBad file number at address 1E47:0131\r\n\r\n") << screen;
}

}  // namespace
