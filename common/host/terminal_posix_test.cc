// The screen, keyboard and signal layer, in child processes whose standard
// input and output are real files, pipes and pseudo-terminals.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/error_numbers.h"
#include "common/cp437.h"
#include "common/host/printer.h"
#include "common/host/terminal.h"
#include "common/terminal_keys.h"
#include "tests/child_support.h"
#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::sameSettings;
namespace fs = std::filesystem;
using testing_support::hexKey;
using testing_support::Child;
using testing_support::ChildEnd;
using testing_support::diedBy;
using testing_support::exitedWith;
using testing_support::failedStep;
using testing_support::interruptedBy;
using testing_support::readBytes;
using testing_support::readUntil;
using testing_support::startChild;
using testing_support::startChildOnTerminal;
using testing_support::TempFolder;
using testing_support::waitChild;
using testing_support::writeBytes;

// ---------------------------------------------------------------- helpers

struct ChildRun {
    ChildEnd end;
    // Both texts are read back only after the child has ended, so they hold the whole output, what
    // finish writes included.
    std::string screen;
    std::string errors;
};

// A run whose standard input is a file holding `input` and whose screen and
// error output are files.
ChildRun runWithInputFile(std::string_view input, const std::function<int()>& body) {
    // Made first, so the folder is still there when the two output files are read back at the end.
    TempFolder dir;
    writeBytes(dir.path() / "in", input);
    int in = ::open((dir.path() / "in").c_str(), O_RDONLY);
    int out = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open((dir.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child child = startChild(in, out, err, {}, body);
    ::close(in);
    ::close(out);
    ::close(err);
    ChildRun run;
    // The wait comes before the two reads: a file read while the child still ran could miss output
    // that it was still holding.
    run.end = waitChild(child);
    run.screen = readBytes(dir.path() / "out");
    run.errors = readBytes(dir.path() / "err");
    return run;
}

// Goes round again when a write takes only part of the bytes. An error or a write of nothing ends
// it silently, so a caller notices lost input only by what the child then fails to do.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Polls until a key comes or `limit` passes.
std::string waitForKey(std::chrono::milliseconds limit = 5s) {
    // The steady clock keeps the limit right when the system's time of day is changed during the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // An empty string means that no key was there. A key that starts with a zero byte is two
        // characters long, or one at the end of the input, so it never looks like none.
        std::string key = host::pollKey();
        if (!key.empty())
            return key;
        std::this_thread::sleep_for(1ms);
    }
    // Empty here means that the limit has passed; callers that expect a key treat it as a failure,
    // the others as the end of the input.
    return "";
}

// ---------------------------------------------------------------- pipe mode

TEST(TerminalPipe, KeysTypedAheadAreTakenOnePerPoll) {
    // The two answers use up "A\r\n" and "B\n", each without its line end whether that is one byte
    // or two. What is left for the polls is five x and an Esc.
    ChildRun run = runWithInputFile("A\r\nB\nxxxxx\x1b", [] {
        host::Session session;
        std::string first = host::readAnswerLine();
        std::string second = host::readAnswerLine();
        std::string keys;
        int polls = 0;
        // Stops at the Esc, or after 100 polls so that a lost Esc gives a wrong text to compare
        // instead of a child that never ends.
        for (;;) {
            std::string key = host::pollKey();
            ++polls;
            keys += hexKey(key) + ",";
            if (key == "\x1b" || polls == 100)
                break;
        }
        host::writeScreenText(first + "|" + second + "|" + keys + "|" + std::to_string(polls));
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.end, exitedWith(0));
    // Six keys in six polls: no poll came back empty while input was waiting, and none took two
    // keys. 78 is x in hexadecimal, 1b is Esc.
    EXPECT_EQ(run.screen, "A|B|78,78,78,78,78,1b,|6");
    EXPECT_EQ(run.errors, "");
}

TEST(TerminalPipe, ZeroByteTakesTheNextAlongAndEndedInputGivesNothing) {
    // The length is given because the text has zero bytes in it: without it the string would end
    // after "go\n" and the keys would be missing.
    std::string input("go\n\0;k\0", 7);
    ChildRun run = runWithInputFile(input, [] {
        host::Session session;
        std::string text = host::readAnswerLine() + "|";
        // After the answer "go" four bytes are left: the zero byte and ';' make one key, 'k' the
        // next, and the last zero has nothing to take along and comes alone. The other three waits
        // run their 50 ms out and add only a comma.
        for (int i = 0; i < 6; ++i)
            text += hexKey(waitForKey(50ms)) + ",";
        for (int i = 0; i < 2; ++i)
            text.append("|").append(host::readAnswerLine());
        host::writeScreenText(text);
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.end, exitedWith(0));
    // The two bars at the end are the two answers asked for after the input ended: each is empty,
    // and neither waits.
    EXPECT_EQ(run.screen, "go|00 3b,6b,00,,,,||");
}

TEST(TerminalPipe, AKeyAskedForIsTakenAndOnlyItsOwnCharacterCounts) {
    // Each poll takes one key, the one asked for or not; a key of two bytes
    // is never a character, and once the input has ended no poll finds one.
    std::string input("go\nx\x1b\0\x1b\x1b", 8);
    ChildRun run = runWithInputFile(input, [] {
        host::Session session;
        std::string text = host::readAnswerLine() + "|";
        for (int i = 0; i < 6; ++i) {
            // Of the five bytes after "go", x is taken and does not match, Esc matches, the zero
            // byte takes the next Esc along as one key and does not match, and the last Esc
            // matches. The remaining two polls find the input ended, which gives "-E-E--".
            text += host::pollKeyIs('\x1b') ? "E" : "-";
            std::this_thread::sleep_for(6ms);  // past the keyboard's check interval
        }
        host::writeScreenText(text);
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.end, exitedWith(0));
    EXPECT_EQ(run.screen, "go|-E-E--");
}

TEST(TerminalPipe, EachSessionStartsWithNothingLeftFromTheLast) {
    // Two runs in one process, as the fuzzing harnesses make them: the
    // second sees its own input from the start, not the first one's rest or
    // its end.
    ChildRun run = runWithInputFile("first\nrest", [] {
        // Outside the inner block, because it carries the first Session's answer over to the
        // second.
        std::string text;
        {
            // The block ends this Session before the input is rewound and the next one starts. Its
            // "rest" is left unread on purpose: it must not turn up as the second Session's first
            // answer.
            host::Session session;
            text += host::readAnswerLine() + "|";
            session.finish(0, "callscan");
        }
        ::lseek(STDIN_FILENO, 0, SEEK_SET);
        host::Session session;
        // The file has two lines, the second without a line end, so the third answer is empty. The
        // bar is left off after the last one, which makes "first|rest|" from this Session.
        for (int i = 0; i < 3; ++i)
            text += host::readAnswerLine() + (i < 2 ? "|" : "");
        host::writeScreenText(text);
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.end, exitedWith(0));
    EXPECT_EQ(run.screen, "first|first|rest|");
}

TEST(TerminalPipe, LongLinesAreCutAcrossReadsAndALastLineNeedsNoLineEnd) {
    // Longer than one read of the programs' input buffer.
    std::string input = std::string(100000, 'y') + "\r\nshort\n" + "last";
    ChildRun run = runWithInputFile(input, [] {
        host::Session session;
        std::string text;
        // Two answers more than the input has lines, to see that the end of the input keeps giving
        // empty ones.
        for (int i = 0; i < 5; ++i) {
            std::string answer = host::readAnswerLine();
            // The size shows where the line was cut, and the first five characters show which line
            // it came from. Taking them from an empty answer is allowed, since the start, 0, is
            // not past its end.
            text += std::to_string(answer.size()) + ":" + answer.substr(0, 5) + ",";
        }
        text.append("|").append(hexKey(host::pollKey()));
        host::writeScreenText(text);
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.end, exitedWith(0));
    // Of the 100000 y the answer keeps 255. The rest of that line is dropped and does not become
    // the next answer, which is "short". Nothing follows the bar, as the poll after the end gives
    // no key.
    EXPECT_EQ(run.screen, "255:yyyyy,5:short,4:last,0:,0:,|");
}

TEST(TerminalPipe, PollingNeverWaitsForKeysStillToCome) {
    int keys[2], screen[2];
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::pipe(screen), 0);
    // The child sees the end of its input only when nobody holds the writing end any more, so
    // keys[1] is among the parent's ends named here.
    Child child = startChild(keys[0], screen[1], -1, {keys[1], screen[0]}, [] {
        host::Session session;
        // The pipe is open and empty, the case in which a plain read would block. If a poll
        // blocked too, "ready" would not come and the parent's first check would fail.
        for (int i = 0; i < 1000; ++i)
            if (!host::pollKey().empty())
                return failedStep("a poll gave a key before any was typed");
        host::writeScreenText("ready\n");
        // Without the flush the text could stay held, while the parent types nothing until it has
        // seen it.
        host::flushScreen();
        std::string key = waitForKey();
        // Input ends while an answer is awaited: the answer is empty.
        std::string answer = host::readAnswerLine();
        // The last poll comes after the input has ended, so its brackets must be empty as well.
        host::writeScreenText("key " + key + " answer [" + answer + "] then [" + host::pollKey() + "]\n");
        return session.finish(0, "callscan");
    });
    ::close(keys[0]);
    ::close(screen[1]);
    std::string seen = readUntil(screen[0], "ready\n", 5s);
    EXPECT_EQ(seen, "ready\n");
    writeAll(keys[1], "q");
    // Gives the child time to take the q and start waiting for an answer, so that the close meets
    // it in the middle of that wait.
    std::this_thread::sleep_for(50ms);
    ::close(keys[1]);
    seen = readUntil(screen[0], "]\n", 5s);
    EXPECT_EQ(seen, "key q answer [] then []\n");
    EXPECT_EQ(waitChild(child), exitedWith(0));
    ::close(screen[0]);
}

// ---------------------------------------------------------------- screen

off_t screenSize() {
    // Counts what has reached the file and not what is still held, which is how the checks below
    // tell the two apart. Zeroed first, so a failed fstat gives 0.
    struct stat st {};
    ::fstat(STDOUT_FILENO, &st);
    return st.st_size;
}

TEST(TerminalScreen, TranscriptGetsBytesAsPrintedWhenFlushed) {
    ChildRun run = runWithInputFile("", [] {
        host::Session session;
        if (host::screenIsTerminal())
            return failedStep("a transcript file was taken for a terminal");
        host::clearScreen();
        // The length keeps the zero byte in the text. None of these bytes may be changed on the
        // way to a file.
        host::writeScreenText(std::string_view("ab\x01\xff\0", 5));
        host::writeScreenLineEnd();
        host::writeScreenText("r");
        // Held in the programs' own buffer until a flush.
        if (screenSize() != 0)
            return failedStep("output was held in the buffer until a flush");
        host::flushScreen();
        // The form feed of clearScreen, five bytes of text, the line end and the r: 1 + 5 + 1 + 1
        // = 8.
        if (screenSize() != 8)
            return failedStep("the flush wrote the 8 bytes held");
        // A key poll sends what is held once a while has passed.
        host::writeScreenText("p");
        // Longer than the screen holds its output back, so the one poll that follows has to send
        // the p and bring the file to 9 bytes.
        std::this_thread::sleep_for(80ms);
        host::pollKey();
        if (screenSize() != 9)
            return failedStep("a key poll after a while sent what was held");
        // Much output goes out without waiting for a flush.
        host::writeScreenText(std::string(100000, '-'));
        // Asks for half of the output only: how much may still be held is left open, as long as a
        // long text does not pile up whole.
        if (screenSize() < 9 + 50000)
            return failedStep("much output went out without a flush");
        host::writeScreenText("end");
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.end, exitedWith(0));
    // The first nine bytes are the eight flushed ones and the p. The "end" was never flushed by
    // the run, so it is finish that wrote it.
    EXPECT_EQ(run.screen, std::string("\fab\x01\xff\0\nrp", 9) + std::string(100000, '-') + "end");
    EXPECT_EQ(run.errors, "");
}

TEST(TerminalScreen, AnswerReadFlushesTheScreenFirst) {
    int keys[2], screen[2];
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::pipe(screen), 0);
    Child child = startChild(keys[0], screen[1], -1, {keys[1], screen[0]}, [] {
        host::Session session;
        // No flush follows: the question must go out because the answer is asked for. Otherwise
        // the parent, which types only after seeing it, would run into its time limit.
        host::writeScreenText("CALLERS file is on drive: ? ");
        std::string answer = host::readAnswerLine();
        host::writeScreenText(answer + "\n");
        return session.finish(0, "callscan");
    });
    ::close(keys[0]);
    ::close(screen[1]);
    EXPECT_EQ(readUntil(screen[0], "? ", 5s), "CALLERS file is on drive: ? ");
    writeAll(keys[1], "A\n");
    // The answer comes without its line end and the child adds one of its own. A pipe echoes
    // nothing, so this "A" can only be the child's.
    EXPECT_EQ(readUntil(screen[0], "\n", 5s), "A\n");
    ::close(keys[1]);
    EXPECT_EQ(waitChild(child), exitedWith(0));
    ::close(screen[0]);
}

TEST(TerminalScreen, AFailedScreenWriteIsReportedOnceAndEndsWithStatusOne) {
    // The second case shows the rule for the status: a failed screen turns a success into 1 but
    // leaves a failure the run already has, here 2, as it is.
    struct {
        const char* screen;  // "pipe": a pipe nobody reads any more
        int status;
        int want;
        const char* report;
    } cases[] = {
        {"pipe", 0, 1, "callscan: cannot write to the screen: Broken pipe\n"},
        {"pipe", 2, 2, "callscan: cannot write to the screen: Broken pipe\n"},
        {"/dev/full", 0, 1, "usersum: cannot write to the screen: No space left on device\n"},
    };
    for (auto c : cases) {
        TempFolder dir;
        int out = -1;
        if (std::string_view(c.screen) == "pipe") {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            ::close(ends[0]);
            // With the reading end closed each write fails with "Broken pipe". By default such a
            // write also ends the process by SIGPIPE, so the exit status checked below shows as
            // well that the run outlives it.
            out = ends[1];
        } else {
            out = ::open(c.screen, O_WRONLY);
            ASSERT_GE(out, 0);
        }
        int err = ::open((dir.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        int status = c.status;
        // The program's name is the report up to its first colon, "callscan" or "usersum", so the
        // name given to finish and the one expected cannot differ.
        std::string program = c.report;
        program = program.substr(0, program.find(':'));
        Child child = startChild(in, out, err, {}, [status, program] {
            host::Session session;
            host::writeScreenText("first");
            // The first write to fail. The long text, the poll and the second flush then meet a
            // screen that has already failed, and none of them may end the run or add a second
            // report.
            host::flushScreen();
            // The run goes on: its result is its files.
            host::writeScreenText(std::string(100000, 'x'));
            host::pollKey();
            host::flushScreen();
            return session.finish(status, program);
        });
        ::close(out);
        ::close(err);
        ::close(in);
        EXPECT_EQ(waitChild(child), exitedWith(c.want)) << c.screen;
        // Compares the whole file, so a repeated report would fail here as much as a missing one.
        EXPECT_EQ(readBytes(dir.path() / "err"), c.report) << c.screen;
    }
}

// ---------------------------------------------------------------- signals

TEST(TerminalSignals, ASignalEndsAWaitForAnAnswerWithItsStatus) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        int keys[2], screen[2];
        ASSERT_EQ(::pipe(keys), 0);
        ASSERT_EQ(::pipe(screen), 0);
        Child child = startChild(keys[0], screen[1], -1, {keys[1], screen[0]}, [] {
            host::Session session;
            host::writeScreenText("waiting");
            host::readAnswerLine();
            // Not reached when all goes well: the parent keeps keys[1] open, so neither an answer
            // nor the end of the input comes, and only the signal can end the wait.
            return 0;
        });
        ::close(keys[0]);
        ::close(screen[1]);
        EXPECT_EQ(readUntil(screen[0], "waiting", 5s), "waiting");
        // The text is sent just before the wait for the answer begins. The pause lets the child
        // get from the one to the other, so that the signal finds it waiting.
        std::this_thread::sleep_for(30ms);
        ::kill(child.pid(), sig);
        EXPECT_EQ(waitChild(child, 5s), interruptedBy(sig)) << sig;
        ::close(keys[1]);
        ::close(screen[0]);
    }
}

TEST(TerminalSignals, ASignalEndsPollingAndAStuckScreen) {
    struct {
        const char* what;
        std::function<int()> body;
    } cases[] = {
        {"polling",
         []() -> int {
             host::Session session;
             host::writeScreenText("polling");
             for (;;)
                 host::pollKey();
         }},
        {"polling once the input has ended",
         []() -> int {
             // Put in place of the standard input before the Session starts, so the very first
             // poll finds the input ended. Polls that find nothing for ever must still notice the
             // signal.
             int nothing = ::open("/dev/null", O_RDONLY);
             ::dup2(nothing, STDIN_FILENO);
             ::close(nothing);
             host::Session session;
             host::writeScreenText("polling");
             for (;;)
                 host::pollKeyIs('\x1b');
         }},
        {"stuck screen",
         []() -> int {
             host::Session session;
             host::writeScreenText("polling");
             // Sent before the flood, so that the parent knows the child has started before the
             // pipe fills up.
             host::flushScreen();
             // Nobody reads the screen: this blocks until the signal.
             for (int i = 0; i < 100; ++i)
                 host::writeScreenText(std::string(100000, 's'));
             // Not reached while the pipe is stuck: the loop offers 10,000,000 bytes, far more
             // than a pipe holds, and the parent keeps the reading end open without reading, so
             // the writes block and do not fail.
             host::flushScreen();
             return 0;
         }},
    };
    for (const auto& c : cases) {
        int keys[2], screen[2];
        ASSERT_EQ(::pipe(keys), 0);
        ASSERT_EQ(::pipe(screen), 0);
        Child child = startChild(keys[0], screen[1], -1, {keys[1], screen[0]}, c.body);
        ::close(keys[0]);
        ::close(screen[1]);
        // The stuck screen's own output may come along in the same read.
        EXPECT_EQ(readUntil(screen[0], "polling", 5s).substr(0, 7), "polling");
        // Time for the child to settle into its loop or, in the last case, to fill the pipe and
        // block.
        std::this_thread::sleep_for(50ms);
        ::kill(child.pid(), SIGTERM);
        EXPECT_EQ(waitChild(child, 5s), interruptedBy(SIGTERM)) << c.what;
        ::close(keys[1]);
        ::close(screen[0]);
    }
}

// Every signal whose default action ends the process.
std::vector<int> signalsThatEndARun() {
    // SIGSEGV, SIGBUS, SIGABRT, SIGFPE and SIGILL are not in the list;
    // AFaultPutsTheTerminalBackAndGoesOnAsItWouldHave tries those.
    std::vector<int> signals{SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                             SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,  SIGTRAP};
    // The range of the real-time signals is asked for at run time, because the C library keeps
    // some of them for itself.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        signals.push_back(sig);
    return signals;
}

TEST(TerminalSignals, ASignalCaughtBeforeAnyWaitIsNotMissed) {
    for (int sig : signalsThatEndARun()) {
        int keys[2];
        ASSERT_EQ(::pipe(keys), 0);
        Child child = startChild(keys[0], -1, -1, {keys[1]}, [sig] {
            host::Session session;
            ::raise(sig);
            try {
                // One character would normally just be held. The call must throw all the same,
                // since the signal was caught before it.
                host::writeScreenText("x");
                return failedStep("the screen call after the signal threw Interrupted");
            } catch (const host::Interrupted& i) {
                if (i.signal != sig)
                    return failedStep("Interrupted carried the signal");
            }
            try {
                // Catching Interrupted does not use the signal up: it stays noted, and each later
                // check throws again.
                host::throwIfInterrupted();
                return failedStep("throwIfInterrupted threw once a signal was caught");
            } catch (const host::Interrupted&) {
            }
            host::readAnswerLine();  // nothing will come: must not wait
            return failedStep("reading an answer after the signal ended the run by the signal");
        });
        ::close(keys[0]);
        // The child's input stays open and empty, so a signal missed before the wait would leave
        // it waiting until this limit.
        EXPECT_EQ(waitChild(child, 5s), interruptedBy(sig)) << strsignal(sig);
        ::close(keys[1]);
    }
}

TEST(TerminalSignals, FinishAfterASignalGivesItsStatusWithoutThrowing) {
    // The statuses given to finish must not count: 0, 1 and 130 have to become 130, 143 and 129,
    // which is 128 plus 2, 15 and 1. The last pair would show a status passed through unchanged.
    struct {
        int sig;
        int status;
    } cases[] = {{SIGINT, 0}, {SIGTERM, 1}, {SIGHUP, 130}};
    for (auto c : cases) {
        int sig = c.sig;
        int status = c.status;
        ChildRun run = runWithInputFile("", [sig, status] {
            host::Session session;
            // Still held when the signal comes, so finish has output left to write after an
            // interruption, and must not throw while it does.
            host::writeScreenText("left over");
            ::raise(sig);
            try {
                host::writeScreenText("more");
                return failedStep("the screen call after the signal threw Interrupted");
            } catch (const host::Interrupted& i) {
                // finish is called twice here, first with the run's own status and then with the
                // one from the exception. Both calls must come to the same number.
                if (session.finish(status, "callscan") != 128 + sig)
                    return failedStep("finish gave 128 plus the signal's number");
                return session.finish(i.exitStatus(), "callscan");
            }
        });
        EXPECT_EQ(run.end, exitedWith(128 + c.sig)) << c.sig;
        EXPECT_EQ(run.errors, "");
    }
}

TEST(TerminalSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    // SIGTSTP differs from the other three: its default action stops the process instead of ending
    // it.
    for (int sig : {SIGHUP, SIGUSR1, SIGRTMIN, SIGTSTP}) {
        ChildRun run = runWithInputFile("ok\n", [sig] {
            ::signal(sig, SIG_IGN);
            host::Session session;
            ::raise(sig);
            // Had the Session put its own handler in place of the ignoring, this call would throw
            // Interrupted and "ok" would not reach the screen.
            host::writeScreenText(host::readAnswerLine());
            return session.finish(0, "callscan");
        });
        EXPECT_EQ(run.end, exitedWith(0)) << strsignal(sig);
        EXPECT_EQ(run.screen, "ok") << strsignal(sig);
    }
}

// ---------------------------------------------------------------- terminal mode

// Waits until the terminal is in the programs' polling mode.
bool waitForPollingMode(int master, termios& now) {
    // On success `now` holds the settings that passed the test. On a timeout it holds the last
    // ones read, so callers must look at the result first.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST(TerminalPty, AnswersAreEditedLinesAndPollsTakeKeysAsTheyCome) {
    Child child = startChildOnTerminal([] {
        {
            // The inner block ends the Session before AFTER is written, so the parent looks at the
            // settings as the run leaves them for good.
            host::Session session;
            if (!host::keyboardIsTerminal() || !host::screenIsTerminal())
                return failedStep("the pseudo-terminal was taken for the keyboard and the screen");
            host::writeScreenText("Q? ");
            std::string answer = host::readAnswerLine();
            host::writeScreenText("[" + answer + "]");
            host::writeScreenLineEnd();
            host::writeScreenText("POLL");
            host::flushScreen();
            std::string keys;
            // Seven keys, one for each key typed below, however many bytes it took. A sequence
            // split up wrongly would shift or lengthen the list.
            for (int i = 0; i < 7; ++i)
                keys += hexKey(waitForKey()) + ",";
            host::writeScreenText("KEYS " + keys + "/");
            int status = session.finish(0, "callscan");
            if (status != 0)
                return status;
        }
        // The settings are back: wait here so the test can look at them.
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, "AFTER\n", 6);
        // Keeps the child, and with it the terminal, there until the parent has read the settings.
        // In line mode the z arrives only with the line end typed after it.
        for (char byte; ::read(STDIN_FILENO, &byte, 1) == 1;)
            if (byte == 'z')
                return 0;
        return failedStep("the z typed after the run reached the terminal");
    });
    ASSERT_GT(child.pid(), 0);
    termios before{};
    // Taken before anything is typed: the child cannot start polling until it has its answer, so
    // these are still the terminal's own settings.
    ASSERT_EQ(::tcgetattr(child.terminal(), &before), 0);

    EXPECT_NE(readUntil(child.terminal(), "Q? ", 5s).find("Q? "), std::string::npos);
    termios answering{};
    ASSERT_EQ(::tcgetattr(child.terminal(), &answering), 0);
    EXPECT_NE(answering.c_lflag & ICANON, 0u);
    EXPECT_NE(answering.c_lflag & ECHO, 0u);
    // The terminal's own line editing: the erase key takes back the 'x'.
    writeAll(child.terminal(), "helx\x7fp\n");
    std::string seen = readUntil(child.terminal(), "POLL", 5s);
    EXPECT_NE(seen.find("[help]"), std::string::npos) << seen;

    termios polling{};
    // POLL is printed before the first poll, so seeing it does not yet mean that the mode has
    // changed; keys typed too early would be handled by the line editing.
    ASSERT_TRUE(waitForPollingMode(child.terminal(), polling));
    // With ISIG off Ctrl-C comes as the byte 03 and sends no signal; with ICANON off keys come
    // without a line end.
    EXPECT_EQ(polling.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // VMIN and VTIME both 0 make a read return at once with whatever is there, so that a poll does
    // not wait.
    EXPECT_EQ(polling.c_cc[VMIN], 0);
    EXPECT_EQ(polling.c_cc[VTIME], 0);
    EXPECT_EQ(polling.c_oflag, before.c_oflag);

    // An arrow key's sequence in one piece, Ctrl-C as a key, a lone Esc, a
    // function key, an arrow key whose sequence comes in two pieces (as over
    // a slow line), and an Esc followed at once by an arrow key.
    writeAll(child.terminal(), "\x1b[A");
    std::this_thread::sleep_for(20ms);
    writeAll(child.terminal(), "\x03");
    std::this_thread::sleep_for(20ms);
    writeAll(child.terminal(), "\x1b");
    // Must be longer than the keyboard waits for the rest of a sequence, or the Esc would be
    // joined to the bytes typed next.
    std::this_thread::sleep_for(100ms);
    writeAll(child.terminal(), "\x1bOP");
    std::this_thread::sleep_for(20ms);
    writeAll(child.terminal(), "\x1b");
    // Must stay shorter than that wait: the Esc and the "[B" have to come out as one key, 00 50.
    std::this_thread::sleep_for(10ms);
    writeAll(child.terminal(), "[B");
    std::this_thread::sleep_for(20ms);
    writeAll(child.terminal(), "\x1b\x1b[B");
    seen = readUntil(child.terminal(), "AFTER", 5s);
    // In the order typed: up arrow 00 48, Ctrl-C 03, Esc 1b, function key 00 3b, down arrow in two
    // pieces 00 50, then Esc 1b and down arrow 00 50 from the last four bytes.
    EXPECT_NE(seen.find("KEYS 00 48,03,1b,00 3b,00 50,1b,00 50,/"), std::string::npos) << seen;
    // Poll mode does not echo: no caret notation of the keys.
    EXPECT_EQ(seen.find("^["), std::string::npos) << seen;

    termios after{};
    ASSERT_EQ(::tcgetattr(child.terminal(), &after), 0);
    EXPECT_TRUE(sameSettings(after, before));
    writeAll(child.terminal(), "z\n");
    EXPECT_EQ(waitChild(child), exitedWith(0));
}

// The run may poll only once more after Esc arrives (its last record): that
// one poll must tell the Esc from an arrow key and take it.
TEST(TerminalPty, OnePollTakesAnEscThatHasArrived) {
    Child child = startChildOnTerminal([] {
        host::Session session;
        // This first poll is what switches the terminal. In line mode the Esc would be kept back
        // until a line end came.
        if (!host::pollKey().empty())
            return failedStep("a poll gave a key before any was typed");
        // Polling mode is on; the Esc comes while the run is busy.
        host::writeScreenText("READY");
        host::flushScreen();
        std::this_thread::sleep_for(300ms);
        // pollKey once and not waitForKey, which would poll again and hide a first poll that left
        // the Esc behind.
        host::writeScreenText("KEY " + hexKey(host::pollKey()) + "/");
        return session.finish(0, "callscan");
    });
    ASSERT_GT(child.pid(), 0);
    readUntil(child.terminal(), "READY", 5s);
    writeAll(child.terminal(), "\x1b");
    std::string seen = readUntil(child.terminal(), "/", 5s);
    EXPECT_NE(seen.find("KEY 1b/"), std::string::npos) << seen;
    EXPECT_EQ(waitChild(child), exitedWith(0));
}

TEST(TerminalPty, ASignalWhilePollingPutsTheTerminalBack) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        Child child = startChildOnTerminal([] {
            // Started only once the test has seen the settings as they were.
            for (char byte; ::read(STDIN_FILENO, &byte, 1) == 1 && byte != 'g';) {
            }
            int status = 0;
            // The Session is inside the try, so it is gone by the time the handler runs. No finish
            // is called: the way out by the exception alone must put the settings back before
            // AFTER is written.
            try {
                host::Session session;
                host::writeScreenText("POLL");
                for (;;)
                    host::pollKey();
            } catch (const host::Interrupted& i) {
                status = i.exitStatus();
            }
            [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, "AFTER\n", 6);
            for (char byte; ::read(STDIN_FILENO, &byte, 1) == 1 && byte != 'z';) {
            }
            return status;
        });
        ASSERT_GT(child.pid(), 0);
        termios before{}, polling{}, after{};
        ASSERT_EQ(::tcgetattr(child.terminal(), &before), 0);
        writeAll(child.terminal(), "g\n");
        readUntil(child.terminal(), "POLL", 5s);
        // The signal is sent only once the terminal has really been switched; before that there
        // would be nothing to put back and the test would prove nothing.
        ASSERT_TRUE(waitForPollingMode(child.terminal(), polling));
        ::kill(child.pid(), sig);
        std::string seen = readUntil(child.terminal(), "AFTER", 5s);
        EXPECT_NE(seen.find("AFTER"), std::string::npos) << sig;
        ASSERT_EQ(::tcgetattr(child.terminal(), &after), 0);
        EXPECT_TRUE(sameSettings(after, before)) << sig;
        writeAll(child.terminal(), "z\n");
        // The child ends by returning a status, as it caught the exception itself: 128 plus the
        // signal, such as 143 for SIGTERM.
        EXPECT_EQ(waitChild(child), exitedWith(128 + sig));
        }
}

// Reads the terminal into `seen` until the child has ended (at most 10 s,
// then it is killed); its end.
ChildEnd readToEnd(Child& child, std::string& seen) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        // Asked before each read. Once the child has ended, one more read collects what it left in
        // the terminal, such as the end of a long report.
        if (auto end = child.ended()) {
            testing_support::readFor(child.terminal(), seen, 50ms);
            return *end;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return child.kill();
        // Reading goes on while the child runs, because a terminal that nobody empties would block
        // its writes and keep it from ending.
        testing_support::readFor(child.terminal(), seen, 10ms);
    }
}

TEST(TerminalPty, AFaultPutsTheTerminalBackAndGoesOnAsItWouldHave) {
    struct {
        const char* what;
        int sig;
        // Where the sanitizers are built in, their own handler was there
        // before the Session and takes the fault after it: it reports it and
        // ends the run its own way.
        bool sanitizerReports;
        // A plain function pointer, so the cases below must be lambdas that capture nothing.
        void (*fault)();
    } cases[] = {
        {"a read of a page the run may not read", SIGSEGV, true,
         [] {
             void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             // volatile makes the compiler keep a read whose result is not used; without it there
             // might be no fault.
             [[maybe_unused]] char byte = *static_cast<volatile char*>(page);
         }},
        {"a read past the end of a mapped file", SIGBUS, true,
         [] {
             // The new file has no bytes, so the whole page mapped from it lies past its end, and
             // reading there raises SIGBUS and not SIGSEGV.
             int empty = ::memfd_create("empty", 0);
             void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, empty, 0);
             [[maybe_unused]] char byte = *static_cast<volatile char*>(page);
         }},
        {"abort()", SIGABRT, false, [] { std::abort(); }},
        {"SIGFPE sent with kill", SIGFPE, true, [] { ::kill(::getpid(), SIGFPE); }},
        {"SIGILL sent with kill", SIGILL, false, [] { ::kill(::getpid(), SIGILL); }},
    };
    for (const auto& c : cases) {
        auto fault = c.fault;
        Child child = startChildOnTerminal([fault] {
            // These children die on purpose, and a limit of 0 keeps them from leaving core files
            // behind.
            rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            for (char byte; ::read(STDIN_FILENO, &byte, 1) == 1 && byte != 'g';) {
            }
            host::Session session;
            host::writeScreenText("POLL");
            // The line end typed after the g comes first, as a key.
            for (std::string key; key != "f";)
                if ((key = waitForKey()).empty())
                    return failedStep("the key that sets off the fault came");
            fault();
            // Reached only if the fault came back, which would mean that the signal was swallowed
            // after the terminal was put back.
            return failedStep("the fault ended the run");
        });
        ASSERT_GT(child.pid(), 0);
        // Held open, so that the settings can be read once the child is gone.
        int slave = ::open(::ptsname(child.terminal()), O_RDWR | O_NOCTTY);
        termios before{}, polling{}, after{};
        ASSERT_EQ(::tcgetattr(slave, &before), 0);
        writeAll(child.terminal(), "g\n");
        std::string seen = readUntil(child.terminal(), "POLL", 5s);
        ASSERT_TRUE(waitForPollingMode(child.terminal(), polling)) << c.what;
        // No line end is needed, since polling mode hands over each key as it is typed.
        writeAll(child.terminal(), "f");
        ChildEnd end = readToEnd(child, seen);
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        // No code of the run is left to do this after a fault, so equal settings here mean that
        // they were put back on the way down.
        EXPECT_TRUE(sameSettings(after, before)) << c.what;
#ifdef SUITE_SANITIZED
        if (c.sanitizerReports) {
            EXPECT_NE(seen.find("Sanitizer"), std::string::npos) << c.what << ": " << seen;
            // How a sanitizer ends the run is its own affair, so only three ends are ruled out:
            // success, a child killed by readToEnd after its time limit, and a step of the child
            // that failed.
            EXPECT_TRUE(end != exitedWith(0) && end.how != ChildEnd::How::killed &&
                        end.how != ChildEnd::How::stepFailed)
                << c.what << ": " << end;
        } else {
            // The signal must still end the process itself, as without a Session, and not be
            // turned into an exit status.
            EXPECT_EQ(end, diedBy(c.sig)) << c.what;
        }
#else
        EXPECT_EQ(end, diedBy(c.sig)) << c.what;
#endif
        ::close(slave);
        }
}

}  // namespace
