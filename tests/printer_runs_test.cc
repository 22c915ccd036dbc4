// The printer in whole runs of the built programs, where LPT1.PRN reaches
// something other than a spool file: a terminal, which never gets a byte of
// a printout however the name reaches it; the null device, which takes it
// all; and a printer that takes nothing, which the run gives up after the
// printer's patience.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/host/printer.h"
#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::errorStop;
using testing_support::expectBoardAsLaid;
using testing_support::haveCommand;
using testing_support::PtyProgram;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::sameText;
using testing_support::TempDrives;
using testing_support::writeBoardFiles;
using testing_support::writeUsersAndCalls;
using testing_support::writeBytes;

// USERS on A, CALR-TOS on B, USER-SUM on C, the member list on hard copy.
const std::string memberCopyKeys = "A\nB\nC\nY\nN\n";

// A descriptor of the test's own, closed with it.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

TEST(PrinterRuns, APseudoTerminalIsNotAPrinter) {
    TempDrives drives;
    writeBoardFiles(drives);
    Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_GE(master.fd, 0) << "no pseudo-terminal: " << std::strerror(errno);
    ASSERT_EQ(::grantpt(master.fd), 0);
    ASSERT_EQ(::unlockpt(master.fd), 0);
    const std::string slavePath = ::ptsname(master.fd);
    // The slave is held open, so that the master reads "nothing yet" rather
    // than the end of a terminal nobody has open.
    Descriptor slave(::open(slavePath.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_GE(slave.fd, 0) << slavePath;
    fs::create_symlink(slavePath, drives.path("LPT1.PRN"));

    auto run = runProgram("usersum", memberCopyKeys);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.screen.ends_with(errorStop(25, 740))) << run.screen;
    EXPECT_EQ(run.errors, "usersum: LPT1.PRN: a terminal, not a printer\n");
    std::string shown;
    testing_support::readFor(master.fd, shown, std::chrono::milliseconds(200));
    EXPECT_EQ(shown, "") << "the printout reached the terminal";
    expectBoardAsLaid(drives, "the printer a pseudo-terminal");
}

// /dev/tty is the run's own controlling terminal: refused as a terminal when
// the run has one, and a device that cannot be opened when it has none.
TEST(PrinterRuns, TheRunsOwnTerminalIsNotAPrinter) {
    {
        TempDrives drives;
        writeBoardFiles(drives);
        fs::create_symlink("/dev/tty", drives.path("LPT1.PRN"));
        // The program leads its own session on the pseudo-terminal.
        PtyProgram p("usersum");
        const struct {
            const char* prompt;
            const char* answer;
        } dialogue[] = {
            {"USERS file is on drive: ? ", "A\r"},
            {"CALR-TOS file is on drive: ? ", "B\r"},
            {"USER-SUM file will be on drive: ? ", "C\r"},
            {"Do you want a member list on hard copy? (Y/N)? ", "Y\r"},
            {"Do you want a non-member summary (Y/N)? ", "N\r"},
        };
        for (const auto& step : dialogue) {
            ASSERT_TRUE(p.readUntil(step.prompt)) << p.screen();
            p.type(step.answer);
        }
        int status = p.waitForEnd();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(p.screen().find("Error 25 at line 740 \r\n"), std::string::npos) << p.screen();
        EXPECT_NE(p.screen().find("usersum: LPT1.PRN: a terminal, not a printer\r\n"), std::string::npos)
            << p.screen();
        // The screen clears itself with an escape sequence on a terminal: a
        // form feed would be the printout's first page.
        EXPECT_EQ(p.screen().find('\f'), std::string::npos) << p.screen();
        expectBoardAsLaid(drives, "the printer the run's controlling terminal");
    }
    if (!haveCommand("setsid"))
        GTEST_SKIP() << "setsid is not installed: a run without a controlling terminal cannot be started";
    TempDrives drives;
    writeBoardFiles(drives);
    fs::create_symlink("/dev/tty", drives.path("LPT1.PRN"));
    RunOptions noTerminal;
    noTerminal.wrapper = {"setsid", "--wait"};
    auto run = runProgram("usersum", memberCopyKeys, noTerminal);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.screen.ends_with(errorStop(24, 740))) << run.screen;
    EXPECT_EQ(run.errors, "usersum: LPT1.PRN: No such device or address\n");
    expectBoardAsLaid(drives, "the printer /dev/tty without a controlling terminal");
}

// A character device that is not a terminal is written as a printer: the
// run ends as it does with a spool file.
TEST(PrinterRuns, TheNullDeviceTakesThePrintout) {
    const std::string keys = "A\nB\nC\nY\nY\nY\n";
    std::string spooled;
    {
        TempDrives drives;
        writeBoardFiles(drives);
        auto run = runProgram("usersum", keys);
        ASSERT_EQ(run.status, 0) << run.errors;
        spooled = run.screen;
    }
    TempDrives drives;
    writeBoardFiles(drives);
    fs::create_symlink("/dev/null", drives.path("LPT1.PRN"));
    auto run = runProgram("usersum", keys);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(sameText(run.screen, spooled));
    EXPECT_EQ(fs::read_symlink(drives.path("LPT1.PRN")), "/dev/null");
    expectBoardAsLaid(drives, "the printer /dev/null");
}

// A spooler that opened the FIFO and stopped reading: the printout fills
// the pipe, the next write takes no byte, and after the printer's patience
// the run gives up with a device timeout. The test takes that minute.
TEST(PrinterRuns, APrinterThatTakesNothingIsGivenUpAfterItsPatience) {
    if (!haveCommand("timeout"))
        GTEST_SKIP() << "timeout is not installed: a run that never gives up could not be stopped";
    // As many users as a summary takes: their member list is larger than a
    // pipe holds.
    const testing_support::BoardFiles board = testing_support::manyUsersBoard(999, 0);
    const std::string& keys = memberCopyKeys;
    std::uintmax_t printout = 0;
    {
        TempDrives drives;
        writeUsersAndCalls(drives, board);
        auto run = runProgram("usersum", keys);
        ASSERT_EQ(run.status, 0) << run.errors;
        printout = fs::file_size(drives.path("LPT1.PRN"));
    }

    TempDrives drives;
    writeUsersAndCalls(drives, board);
    ASSERT_EQ(::mkfifo(drives.path("LPT1.PRN").c_str(), 0644), 0);
    Descriptor reader(::open(drives.path("LPT1.PRN").c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_GE(reader.fd, 0);
    int capacity = ::fcntl(reader.fd, F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    ASSERT_GT(printout, static_cast<std::uintmax_t>(capacity)) << "the printout would fit in the pipe";

    // A run that never gave up is ended some time after its patience.
    const auto patience = host::printerPatience;
    const auto limit = patience + std::chrono::seconds(30);
    RunOptions bounded;
    bounded.wrapper = {"timeout", "--signal=KILL", std::to_string(limit.count())};
    const auto start = std::chrono::steady_clock::now();
    auto run = runProgram("usersum", keys, bounded);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_LT(took, limit) << "the run did not give up on the printer";
    EXPECT_GE(took, patience) << "the run gave up before its patience";
    EXPECT_EQ(run.status, 1);
    // Where the pipe fills depends on how the host packs its pages: in the
    // member list, on a page's heading or on a line.
    EXPECT_TRUE(run.screen.ends_with(errorStop(24, 740)) || run.screen.ends_with(errorStop(24, 750)))
        << run.screen.substr(run.screen.size() - std::min<std::size_t>(run.screen.size(), 200));
    EXPECT_EQ(run.errors, "usersum: LPT1.PRN: no byte taken for 60 seconds\n");
    EXPECT_EQ(testing_support::readBytes(drives.path("A/USERS")), board.users);
    EXPECT_EQ(testing_support::readBytes(drives.path("B/CALR-TOS")), board.calls);
}

}  // namespace
