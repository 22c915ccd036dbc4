// Every write and read a run makes, made to fail one at a time: for each
// program and each file it writes, the Nth write fails with EIO and then
// with ENOSPC, for every N of a clean run; for each file it reads, the Nth
// read fails with EIO. Every such run must end through its error report with
// status 1 and the board's files unchanged. And every input file cut short,
// to every length up to three records and a byte, runs through its program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::boardFiles;
using testing_support::haveCommand;
using testing_support::readBytes;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::TempDrives;
using testing_support::writeBoardFiles;
using testing_support::writeBytes;

struct Target {
    const char* program;
    std::string keys;
    const char* file;  // relative to the scratch folder
    const char* call;  // the system call the program makes on it
    bool written;
};

const Target targets[] = {
    {"callscan", "A\nB\n", "B/CALR-TOS.NEW", "pwrite64", true},
    {"usersum", "A\nB\nC\nY\nY\nY\n", "C/USER-SUM", "pwrite64", true},
    {"usersum", "A\nB\nC\nY\nY\nY\n", "LPT1.PRN", "write", true},
    {"userprune", "A\n5\nB\nC\nY\nY\nY\n", "USERS.WRK", "pwrite64", true},
    {"userprune", "A\n5\nB\nC\nY\nY\nY\n", "C/USER-SUM", "pwrite64", true},
    {"callscan", "A\nB\n", "A/CALLERS", "pread64", false},
    {"usersum", "A\nB\nC\nY\nY\nY\n", "A/USERS", "pread64", false},
    {"usersum", "A\nB\nC\nY\nY\nY\n", "B/CALR-TOS", "pread64", false},
    {"userprune", "A\n5\nB\nC\nY\nY\nY\n", "A/USERS", "pread64", false},
    {"userprune", "A\n5\nB\nC\nY\nY\nY\n", "USERS.WRK", "pread64", false},
};

// A fresh board with the target's file there from the start, since strace
// follows a path only when it exists as tracing begins.
void prepare(const TempDrives& drives, const Target& t) {
    writeBoardFiles(drives);
    if (!fs::exists(drives.path(t.file)))
        writeBytes(drives.path(t.file), "");
}

// How many times a clean run makes the call on the file.
int callsOfCleanRun(const Target& t) {
    TempDrives drives;
    prepare(drives, t);
    fs::path log = drives.path(".trace");
    RunOptions options;
    options.wrapper = {"strace", "-f", "-qq", "-o", log.string(), "-P", drives.path(t.file).string(),
                       "-e", std::string("trace=") + t.call};
    auto run = runProgram(t.program, t.keys, options);
    EXPECT_EQ(run.status, 0) << t.program << " " << t.file;
    std::ifstream in(log);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(std::string(t.call) + "(") != std::string::npos)
            ++count;
    return count;
}

// The error number the report shows for a failed call on the file.
std::string reported(const Target& t, const std::string& error) {
    bool printer = std::string_view(t.file) == "LPT1.PRN";
    int number = !t.written ? 72 : printer ? (error == "EIO" ? 25 : 27) : (error == "EIO" ? 57 : 61);
    if (std::string_view(t.program) == "callscan")
        return number == 72 ? "Disk Media Error" : number == 57 ? "Device I/O Error" : "Disk full";
    return "Error " + std::to_string(number) + " at line";
}

TEST(FaultSweep, EveryCallOnEveryFileFailsCleanly) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << "strace is not installed: the failing calls cannot be injected";
    int runs = 0;
    for (const Target& t : targets) {
        int calls = callsOfCleanRun(t);
        EXPECT_GT(calls, 0) << t.program << " " << t.file;
        std::printf("%s: %s, %d %s calls in a clean run\n", t.program, t.file, calls, t.call);
        std::vector<std::string> errors = {"EIO"};
        if (t.written)
            errors.push_back("ENOSPC");
        for (const std::string& error : errors) {
            for (int n = 1; n <= calls; ++n) {
                TempDrives drives;
                prepare(drives, t);
                RunOptions options;
                options.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", drives.path(t.file).string(),
                                   "-e", std::string("inject=") + t.call + ":error=" + error + ":when=" +
                                             std::to_string(n)};
                auto run = runProgram(t.program, t.keys, options);
                std::string what = std::string(t.program) + " " + t.file + " " + error + " at call " +
                                   std::to_string(n);
                ++runs;
                EXPECT_EQ(run.status, 1) << what;
                EXPECT_NE(run.screen.find(reported(t, error)), std::string::npos) << what << "\n" << run.screen;
                EXPECT_NE(run.errors.find(std::string(t.file) + ": "), std::string::npos) << what << run.errors;
                testing_support::expectBoardAsLaid(drives, what);
            }
        }
    }
    std::printf("%d runs, each with one call failing\n", runs);
}

// The input cut to every length from nothing to three records and a byte.
TEST(FaultSweep, EveryInputCutShortRunsThrough) {
    struct {
        const char* program;
        std::string keys;
        const char* file;
        std::string whole;
        std::size_t recordLength;
    } inputs[] = {
        {"callscan", "A\nB\n", "A/CALLERS", boardFiles().callers, 64},
        {"usersum", "A\nB\nC\nY\nY\nY\n", "B/CALR-TOS", boardFiles().calls, 64},
        {"userprune", "A\n5\nB\nC\nN\nY\nN\n", "B/CALR-TOS", boardFiles().calls, 64},
        {"usersum", "A\nB\nC\nY\nY\nY\n", "A/USERS", boardFiles().users, 128},
        {"userprune", "A\n5\nB\nC\nN\nY\nN\n", "A/USERS", boardFiles().users, 128},
    };
    for (const auto& input : inputs) {
        ASSERT_GE(input.whole.size(), 3 * input.recordLength + 1);
        for (std::size_t length = 0; length <= 3 * input.recordLength + 1; ++length) {
            TempDrives drives;
            writeBoardFiles(drives);
            std::string cut = input.whole.substr(0, length);
            writeBytes(drives.path(input.file), cut);
            auto run = runProgram(input.program, input.keys);
            std::string what = std::string(input.program) + " " + input.file + " of " + std::to_string(length);
            EXPECT_EQ(run.status, 0) << what << "\n" << run.screen;
            EXPECT_EQ(run.errors, "") << what;
            EXPECT_EQ(readBytes(drives.path(input.file)), cut) << what;
            if (std::string_view(input.program) != "callscan") {
                std::string report = readBytes(drives.path("C/USER-SUM"));
                EXPECT_NE(report.find('\x1a'), std::string::npos) << what;
            }
        }
    }
}

}  // namespace
