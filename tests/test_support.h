// Helpers shared by the tests: a scratch folder with drive folders, and
// whole files read and written as bytes.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error_numbers.h"
#include "tests/board.h"

namespace testing_support {

// A fresh folder holding the drive folders A, B and C. While it lives it is
// the working directory, so it is the default drive.
class TempDrives {
public:
    TempDrives();
    ~TempDrives();
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, std::string_view bytes);

// The error number a call fails with; 0 when it does not fail.
template <class Call>
int errorOf(Call&& call) {
    try {
        call();
    } catch (const suite::SuiteError& error) {
        return error.number;
    }
    return 0;
}

// The end of a summary's screen after its error stop "Error N at line L".
std::string errorStop(int number, int line);
// The end of callscan's screen after its error report `text` at `offset`
// of its code: "\nDisk full at address 1E47:01E9\n\n".
std::string callscanReport(std::string_view text, std::string_view offset);

// What a program left on the screen and its exit status, run in the
// working directory with `keys` as its standard input (a file, so keys
// typed ahead are all there at the first poll) and its screen a file.
struct ProgramRun {
    // 128 plus the signal's number for a run a signal ended, as a shell
    // shows it.
    int status = -1;
    // The signal that ended the run, 0 when it exited (or had to be killed
    // at the end of its time, status -1).
    int signal = 0;
    std::string screen;
    std::string errors;
};
// How the run is started, beyond its keys.
struct RunOptions {
    // A file size limit in bytes stands in for a full disk (SIGXFSZ is
    // ignored, so it shows as EFBIG).
    long fileSizeLimit = -1;
    long openFilesLimit = -1;
    // Started with standard input, output or error closed (<&-, >&-, 2>&-).
    bool inputClosed = false;
    bool screenClosed = false;
    bool errorsClosed = false;
    // The screen is this file instead of a transcript file (/dev/full).
    std::string screenPath;
    // The screen is a pipe whose reading end is closed before the run
    // starts: every write to it fails (EPIPE).
    bool screenUnread = false;
    // For a BackgroundRun: the keys are a pipe holding them that the test
    // keeps open, so that the run waits for the next answer instead of
    // finding the end of its input; closed once the run has ended.
    bool keysHeldOpen = false;
    // A command the program runs under: strace injecting faults, setpriv.
    std::vector<std::string> wrapper;
    // The program's own arguments.
    std::vector<std::string> arguments;
};

// `program` is a name in the build's bin folder.
ProgramRun runProgram(std::string_view program, std::string_view keys, const RunOptions& options);
ProgramRun runProgram(std::string_view program, std::string_view keys, long fileSizeLimit = -1);
// callstats run with these arguments and no keys.
ProgramRun runCallstats(std::vector<std::string> arguments);

// A program run in the background, for runs at the same time as others:
// started at once in the working directory, in a process group of its own,
// with its keys, its screen and its standard error in files of its own
// beside the drives (".keys-TAG", ".screen-TAG", ".errors-TAG": names no
// answer can form). A run still going when the test leaves is killed with
// its group.
class BackgroundRun {
public:
    BackgroundRun(std::string_view program, std::string_view keys, const RunOptions& options, const std::string& tag);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // The first process of the run: the wrapper's, or the program's itself.
    pid_t pid() const { return pid_; }
    // Asks `sign` every few milliseconds until it holds (true), or until the
    // run has ended or `limit` has passed (false).
    bool waitFor(const std::function<bool()>& sign, std::chrono::milliseconds limit);
    // Continues the run's group after a stop (SIGCONT).
    void resume();
    // What the run has put on its screen so far.
    std::string screen() const;
    // Waits for the end for at most `limit`: the screen, the standard error
    // and the status as runProgram gives them, -1 when the run had to be
    // killed.
    ProgramRun finish(std::chrono::milliseconds limit);

private:
    bool ended();

    std::filesystem::path keysFile_;
    std::filesystem::path screenFile_;
    std::filesystem::path errorsFile_;
    pid_t pid_ = -1;
    int keysHeld_ = -1;
    bool ended_ = false;
    bool killed_ = false;
    int wstatus_ = 0;
};

// The wrapper that runs a program as the unprivileged user nobody where
// the tests run as root, whose writes no permission bit stops; empty
// otherwise. The scratch folder is opened up to nobody for it.
std::vector<std::string> asUnprivileged(const TempDrives& drives);
bool runningAsRoot();
// The drive folders a test closed off (no search, no reading, no writing)
// are the owner's again, so that what a run left in them can be read and
// the scratch folder removed.
void reopenDrives(const TempDrives& drives);
// True when `command` is found on the PATH.
bool haveCommand(std::string_view command);



// Whole texts compared: on a difference, the number of the first line that
// differs and that line on both sides, control bytes shown as \xNN.
//     EXPECT_TRUE(sameText(got, want)) << what;
::testing::AssertionResult sameText(std::string_view got, std::string_view want);

// Today's date (as in 03-15-1987) and the time of day (12:34:56), which
// two runs a moment apart may print differently, replaced by these fixed
// texts of the same length. The 8-character call dates stay.
inline constexpr std::string_view maskedDate = "mm-dd-yyyy";
inline constexpr std::string_view maskedTime = "hh:mm:ss";
std::string masked(std::string text);

// A key or any bytes as hexadecimal pairs, "00 48", for a message.
std::string hexKey(std::string_view key);

// The records of a CSV text as RFC 4180 has it: each ended by CR LF, its
// fields split at commas, a field in quotes holding commas, line ends and
// doubled quotes. A bare CR or LF, a quote within a field not quoted, or a
// last record without its CR LF fails the test that reads it.
std::vector<std::vector<std::string>> csvRecords(std::string_view text);


// Writes the board's files: CALLERS and USERS on A, CALR-TOS on B.
void writeBoardFiles(const TempDrives& drives);
// Writes `board`'s USERS on A and its CALR-TOS on B, all the summaries read.
void writeUsersAndCalls(const TempDrives& drives, const BoardFiles& board);
// After a run that did not end normally, the board's files that are still
// plain files are as writeBoardFiles laid them, CALR-TOS included (a scan
// that does not finish leaves the previous one), and no half-built
// CALR-TOS.NEW is left. A file a test replaced by a link, a FIFO or a folder
// is left out; so is CALR-TOS after a scan that was done (`calrTosKept`
// false), which a screen that cannot be written does not undo.
void expectBoardAsLaid(const TempDrives& drives, const std::string& what, bool calrTosKept = true);

}  // namespace testing_support
