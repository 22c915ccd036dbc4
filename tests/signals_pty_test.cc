// Signals and keys at a terminal: signals that end a run at a prompt, in the
// middle of the work and while a printer write is blocked; Ctrl-Z and fg
// while the run polls; a fault sent from outside; Esc in the long phases and
// Ctrl-C in the sort. Every run must leave the terminal's settings as it
// found them, close its files (a fault excepted), leave on the screen all it
// wrote before the end, and, after a signal, die by that very signal. The
// runs are paused and resumed so that a signal or key lands mid-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::boardFiles;
using testing_support::padded;
using testing_support::PtyProgram;
using testing_support::PtyStart;
using testing_support::readBytes;
using testing_support::TempDrives;
using testing_support::writeBoardFiles;
using testing_support::writeBytes;

// Signals whose default action ends a program: the three a terminal and
// its shell send, and some an operator's scripts and timers might.
const int caughtSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// The key that sends `sig` at a question, where the terminal's own signal
// keys are on; nullptr for a signal that only comes from outside.
const char* signalKey(int sig) {
    if (sig == SIGINT)
        return "\x03";
    if (sig == SIGQUIT)
        return "\x1c";
    return nullptr;
}

int occurrences(const std::string& text, std::string_view marker) {
    int n = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
        ++n;
    return n;
}

// Every prompt ends "drive: ? " or "(Y/N)? ".
int prompts(const std::string& screen) { return occurrences(screen, ": ? ") + occurrences(screen, ")? "); }

// Reads the screen until the `n`th prompt shows.
void waitForPrompt(PtyProgram& p, int n) {
    p.readUntil([n](const std::string& screen) { return prompts(screen) >= n; });
}

// The end of a long screen, for a message.
std::string tail(const std::string& screen) { return screen.substr(screen.size() > 300 ? screen.size() - 300 : 0); }

// Answers typed at their prompts, in order.
void answer(PtyProgram& p, const std::vector<std::string>& answers) {
    for (std::size_t k = 0; k < answers.size(); ++k) {
        waitForPrompt(p, static_cast<int>(k) + 1);
        p.type(answers[k].ends_with("\x1b") ? answers[k] : answers[k] + "\r");
    }
}

// CALR-TOS on C, so the summaries' CALR-TOS on B stays as it is.
const std::vector<std::string> callscanAnswers = {"A", "C"};
const std::vector<std::string> usersumAnswers = {"A", "B", "C", "N", "Y", "N"};

// The largest log callscan takes: every other line a logon.
std::string bigCallers() {
    std::string log;
    for (int i = 0; i < 32767; ++i) {
        std::string name = "CALLER " + std::to_string(i);
        log += padded(i % 2 ? name + " on at 03-15-87  12:34:56" : name + " off", 55) + " 0   6  0";
    }
    return log;
}

// 999 users, and 16 calls of six minutes for each of them and for each of
// 999 callers who are not users.
void writeBigBoard(const TempDrives& drives) {
    std::string users, calls;
    for (int i = 1; i <= 999; ++i) {
        std::string name = "USER" + std::to_string(i) + " NAME" + std::to_string(i);
        users += padded(name, 31) + padded("SECRET", 15) + std::string("\x0a\x00", 2) + std::string(80, ' ');
    }
    for (int round = 0; round < 16; ++round)
        for (int i = 1; i <= 999; ++i)
            for (const char* first : {"USER", "GUEST"})
                calls += padded(first + std::to_string(i) + " NAME" + std::to_string(i), 33) +
                         "03-01-87  12:00:00   0   6  0\r\n";
    writeBytes(drives.path("A/USERS"), users);
    writeBytes(drives.path("B/CALR-TOS"), calls);
    writeBytes(drives.path("A/CALLERS"), bigCallers());
}

// What a run to its normal end shows, for comparing a run cut short.
std::string fullScreen(const char* program, const std::vector<std::string>& answers) {
    PtyProgram p(program);
    answer(p, answers);
    int status = p.waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " " << status;
    return p.screen();
}

// Reads the screen until the printer's FIFO holds 60,000 bytes that the
// stopped `spooler` has not taken (at most 10 s): the run's printer writes
// block from then on.
bool readUntilThePrinterIsBlocked(PtyProgram& p, int spooler) {
    return p.readUntil([spooler](const std::string&) {
        int queued = 0;
        ::ioctl(spooler, FIONREAD, &queued);
        return queued >= 60000;
    });
}

void expectDiedBy(int status, int sig, const std::string& what) {
    EXPECT_TRUE(WIFSIGNALED(status)) << what << ": wait status " << status;
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), sig) << what;
    }
}

// USER-SUM, when the run got as far as opening it, was closed.
void expectReportClosed(const TempDrives& drives, const std::string& what) {
    fs::path report = drives.path("C/USER-SUM");
    if (fs::exists(report)) {
        std::string bytes = readBytes(report);
        EXPECT_NE(bytes.find('\x1a'), std::string::npos) << what;
        EXPECT_EQ(bytes.size() % 128, 0u) << what;
    }
}

TEST(SignalsPty, ArrowAndFunctionKeysTypedIntoAnAnswerLeaveNothingInIt) {
    TempDrives drives;
    writeBoardFiles(drives);
    PtyProgram p("callscan");
    answer(p, {"\x1b[AA\x1b[15~", "\x1bOPB\x1b[D"});
    int status = p.waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << tail(p.screen());
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")).size(), 128u);
    EXPECT_TRUE(p.settingsAsBefore());
}

TEST(SignalsPty, ASignalAtAPromptEndsTheRunByThatSignal) {
    for (const char* program : {"callscan", "usersum", "userprune"}) {
        for (int sig : caughtSignals) {
            std::string what = std::string(program) + " " + strsignal(sig);
            TempDrives drives;
            writeBoardFiles(drives);
            // Echo off before the run, on while it answers: the signal
            // finds settings to be put back.
            PtyProgram p(program, PtyStart{.echoOff = true});
            // The second prompt: the terminal has been switched to polling
            // and back in between.
            answer(p, {"A"});
            waitForPrompt(p, 2);
            p.readFor(50ms);
            std::string shown = p.screen();
            // Ctrl-C and Ctrl-\ at a prompt are typed, as the operator
            // would; the others come from outside.
            if (const char* key = signalKey(sig))
                p.type(key);
            else
                p.signal(sig);
            int status = p.waitForEnd();
            expectDiedBy(status, sig, what);
            EXPECT_TRUE(p.settingsAsBefore()) << what;
            EXPECT_TRUE(p.screen().starts_with(shown)) << what;
            testing_support::expectBoardAsLaid(drives, what);
        }
    }
}

TEST(SignalsPty, ASignalDuringTheWorkClosesTheFilesAndKeepsTheScreen) {
    TempDrives drives;
    writeBigBoard(drives);
    const std::string callsFull = [&] {
        fullScreen("callscan", callscanAnswers);
        return readBytes(drives.path("C/CALR-TOS"));
    }();
    const std::string usersumFull = fullScreen("usersum", usersumAnswers);
    // What callscan's runs are cut short over.
    const std::string previous(1280, 'p');
    for (const char* program : {"callscan", "usersum"}) {
        bool scan = std::string_view(program) == "callscan";
        for (int sig : caughtSignals) {
            std::string what = std::string(program) + " " + strsignal(sig);
            // callscan's whole scan is a few milliseconds of work: on a busy
            // machine it can be over before the signal comes, the program
            // then ending normally, or by the signal after the work. Only
            // those are tried again; the run judged is one cut short.
            auto finishedFirst = [&](int status) {
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    return true;
                return scan && readBytes(drives.path("C/CALR-TOS")) == callsFull;
            };
            std::unique_ptr<PtyProgram> run;
            int status = 0;
            for (int attempt = 0; attempt < 8 && (attempt == 0 || finishedFirst(status)); ++attempt) {
                fs::remove(drives.path("C/USER-SUM"));
                if (scan)
                    writeBytes(drives.path("C/CALR-TOS"), previous);
                run = std::make_unique<PtyProgram>(program);
                answer(*run, scan ? callscanAnswers : usersumAnswers);
                if (!run->runUntilPolling()) {
                    // Never seen polling: the whole scan fitted in one of
                    // the slices the program is let run for.
                    status = run->waitForEnd();
                    ASSERT_TRUE(finishedFirst(status)) << what << ": the run never polled";
                    continue;
                }
                run->signal(sig);
                status = run->waitForEnd();
            }
            PtyProgram& p = *run;
            expectDiedBy(status, sig, what);
            EXPECT_TRUE(p.settingsAsBefore()) << what;
            if (scan) {
                // The scan cut short left the previous CALR-TOS whole,
                // and the half-built one is gone.
                EXPECT_EQ(readBytes(drives.path("C/CALR-TOS")), previous) << what;
                EXPECT_FALSE(fs::exists(drives.path("C/CALR-TOS.NEW"))) << what;
            } else {
                EXPECT_TRUE(usersumFull.starts_with(p.screen())) << what;
                EXPECT_LT(p.screen().size(), usersumFull.size()) << what << ": the run was not cut short";
                expectReportClosed(drives, what);
            }
        }
    }
}

TEST(SignalsPty, ASignalWhileThePrinterIsBlockedFindsTheScreenWrittenOut) {
    for (int sig : caughtSignals) {
        std::string what = std::string("usersum ") + strsignal(sig);
        TempDrives drives;
        writeBigBoard(drives);
        // A spooler that has stopped reading: the printer's writes block
        // once the FIFO is full.
        ASSERT_EQ(::mkfifo(drives.path("LPT1.PRN").c_str(), 0644), 0);
        int spooler = ::open(drives.path("LPT1.PRN").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(spooler, 0);
        PtyProgram p("usersum");
        answer(p, {"A", "B", "C", "Y", "N"});
        ASSERT_TRUE(readUntilThePrinterIsBlocked(p, spooler)) << what;
        p.readFor(300ms);
        // Everything printed on the screen before the blocked write shows.
        std::string shown = p.screen();
        EXPECT_NE(shown.find("Creating Summary ...\r\n"), std::string::npos) << what;
        EXPECT_NE(shown.find("Time Summary for MERIDOX USERS File\r\n"), std::string::npos) << what;
        EXPECT_NE(shown.find("NAME1"), std::string::npos) << what;
        p.signal(sig);
        int status = p.waitForEnd();
        ::close(spooler);
        expectDiedBy(status, sig, what);
        EXPECT_TRUE(p.settingsAsBefore()) << what;
        EXPECT_EQ(p.screen(), shown) << what;
        expectReportClosed(drives, what);
    }
}

TEST(SignalsPty, CtrlZStopsTheRunWithTheTerminalAsFoundAndFgGoesOnPolling) {
    TempDrives drives;
    writeBigBoard(drives);
    const std::string full = fullScreen("usersum", usersumAnswers);
    PtyProgram p("usersum");
    answer(p, usersumAnswers);
    ASSERT_TRUE(p.runUntilPolling());
    // Sent while it runs: a SIGCONT after it would discard a SIGTSTP still
    // waiting at a stopped program.
    p.resume();
    p.signal(SIGTSTP);
    ASSERT_EQ(p.waitUntilStopped(), SIGSTOP) << tail(p.screen());
    EXPECT_TRUE(p.settingsAsBefore()) << "the terminal as found while the run is stopped";
    EXPECT_FALSE(p.polling());
    // fg: once it goes on, the terminal is the run's own again (looked at
    // with the run stopped once more by the test's own SIGSTOP, which
    // leaves the settings alone). It is let run in slices until then: on a
    // busy machine a few milliseconds may pass before it is run at all.
    EXPECT_TRUE(p.runUntilPolling()) << "polling again after SIGCONT";
    int status = p.waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << tail(p.screen());
    EXPECT_EQ(p.screen(), full);
    EXPECT_TRUE(p.settingsAsBefore());
    expectReportClosed(drives, "usersum after Ctrl-Z and fg");
}

TEST(SignalsPty, AFaultSentFromOutsidePutsTheTerminalBackAndEndsTheRunByIt) {
#ifdef SUITE_SANITIZED
    GTEST_SKIP() << "the sanitizers' own handlers take SIGSEGV, SIGBUS and SIGFPE and end the run their own way";
#endif
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        std::string what = std::string("usersum ") + strsignal(sig);
        TempDrives drives;
        writeBigBoard(drives);
        PtyProgram p("usersum");
        answer(p, usersumAnswers);
        ASSERT_TRUE(p.runUntilPolling()) << what;
        p.signal(sig);
        int status = p.waitForEnd();
        expectDiedBy(status, sig, what);
        EXPECT_TRUE(p.settingsAsBefore()) << what;
    }
}

TEST(SignalsPty, EscStopsEachPassOverTheCalls) {
    struct {
        const char* phase;
        std::string marker;  // shown once the phase has begun
        int markerCount;
        std::string nextMarker;  // shown once it is over
    } phases[] = {
        {"the first pass over CALR-TOS", "Reading CALR-TOS file...", 1, "Creating Summary"},
        {"the second pass over CALR-TOS", "Reading CALR-TOS file...", 2, "Non-member Summary for"},
    };
    for (const auto& phase : phases) {
        TempDrives drives;
        writeBigBoard(drives);
        PtyProgram p("usersum");
        answer(p, usersumAnswers);
        ASSERT_TRUE(p.runUntilPolling()) << phase.phase;
        auto count = [&] { return occurrences(p.screen(), phase.marker); };
        for (int slices = 0; slices < 20000 && count() < phase.markerCount; ++slices)
            p.runFor(1ms);
        ASSERT_EQ(count(), phase.markerCount) << phase.phase;
        p.type("\x1b");
        int status = p.waitForEnd();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << phase.phase << " " << status;
        EXPECT_TRUE(p.screen().ends_with("\r\nSTOP in line 1010\r\n\r\n")) << phase.phase << tail(p.screen());
        EXPECT_EQ(p.screen().find(phase.nextMarker), std::string::npos) << phase.phase;
        EXPECT_TRUE(p.settingsAsBefore()) << phase.phase;
        expectReportClosed(drives, phase.phase);
    }
}

TEST(SignalsPty, EscStopsTheMemberSummaryWhileThePrinterIsSlow) {
    TempDrives drives;
    writeBigBoard(drives);
    ASSERT_EQ(::mkfifo(drives.path("LPT1.PRN").c_str(), 0644), 0);
    int spooler = ::open(drives.path("LPT1.PRN").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(spooler, 0);
    PtyProgram p("usersum");
    answer(p, {"A", "B", "C", "Y", "Y", "N"});
    ASSERT_TRUE(readUntilThePrinterIsBlocked(p, spooler));
    p.type("\x1b");
    // The spooler takes up reading again, slowly.
    int status = -1;
    for (int tries = 0; tries < 20000; ++tries) {
        char page[512];
        [[maybe_unused]] ssize_t n = ::read(spooler, page, sizeof page);
        p.readFor(2ms);
        if (::waitpid(p.pid(), &status, WNOHANG) == p.pid())
            break;
    }
    ::close(spooler);
    p.readFor(50ms);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(p.screen().ends_with("\r\nSTOP in line 1010\r\n\r\n"));
    EXPECT_EQ(p.screen().find("Non-member analysis"), std::string::npos);
    EXPECT_TRUE(p.settingsAsBefore());
    expectReportClosed(drives, "the member summary");
}

TEST(SignalsPty, EscTypedAheadStopsTheLoadingOfTheUsers) {
    TempDrives drives;
    writeBigBoard(drives);
    PtyProgram p("usersum");
    // Typed with the last answer, before the work begins.
    std::vector<std::string> answers = usersumAnswers;
    answers.back() += "\r\x1b";
    answer(p, answers);
    int status = p.waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_TRUE(p.screen().ends_with("Reading USERS file...\r\n\r\nSTOP in line 1010\r\n\r\n")) << tail(p.screen());
    EXPECT_TRUE(p.settingsAsBefore());
}

TEST(SignalsPty, CtrlCInTheSortOfTheUsersIsAKeyThatEndsTheRun) {
    // The pruning pass polls no keys and deletes every user here, so the
    // Ctrl-C typed while it works is taken by the first poll of the sort.
    TempDrives drives;
    std::string users;
    for (int i = 0; i < 20000; ++i)
        users += padded("LOW" + std::to_string(i) + " USER", 31) + padded("", 15) + std::string(82, '\0');
    writeBytes(drives.path("A/USERS"), users);
    writeBytes(drives.path("B/CALR-TOS"), boardFiles().calls);
    PtyProgram p("userprune");
    answer(p, {"A", "5", "B", "C", "N", "N"});
    ASSERT_TRUE(p.runUntilPolling());
    p.type("\x03");
    int status = p.waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(p.screen().ends_with("Deleted\r\nReading USERS.WRK file...\r\nSorting ..\r\n")) << tail(p.screen());
    EXPECT_FALSE(fs::exists(drives.path("USERS.WRK")));
    EXPECT_FALSE(fs::exists(drives.path("C/USER-SUM")));
    EXPECT_TRUE(p.settingsAsBefore());
}

}  // namespace
