// The screen (standard output), the keyboard (standard input), the signals
// that end a run early, and the Session that sets them up and puts the
// terminal back.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include "common/cp437.h"
#include "common/host/terminal.h"
#include "common/terminal_keys.h"
#include "common/host/posix_wait.h"

namespace host {

using suite::AnswerLine;
using suite::decodeTerminalKey;
using suite::TerminalKey;
using suite::withoutEscapeSequences;

namespace {

using Clock = std::chrono::steady_clock;

// Output waits in the programs' own buffer: a progress line costs no system
// call. It goes out at this size, and at key polls after this long, so that
// a person watching a scan still sees it move.
constexpr std::size_t screenFlushSize = 16 * 1024;
constexpr auto screenFlushInterval = std::chrono::milliseconds(30);
// A write of at most this much to a pipe that poll() found writable never
// blocks, so a signal cannot slip in between the poll and a stuck write.
constexpr std::size_t screenWriteChunk = 4096;

// Keys and answers come a few bytes at a time; a page of them per read.
constexpr std::size_t keyboardReadSize = 4096;
// The programs poll after every record; asking the OS on each poll would cost
// a system call per record. Keys are fetched at most this often.
constexpr auto keyboardCheckInterval = std::chrono::milliseconds(4);
// The bytes of an arrow key's escape sequence arrive together, or nearly so
// over a slow line; an ESC with nothing after it for this long is the Esc
// key.
constexpr auto loneEscWait = std::chrono::milliseconds(30);

// Read by the signal handlers, so no wider than a sig_atomic_t.
enum class TerminalMode : std::sig_atomic_t { asFound, answering, polling };
constexpr std::size_t terminalModes = 3;

// The process has one standard input, one standard output and one set of
// signal handlers, so their state is held once, here.
struct Console {
    // Written by the signal handler.
    volatile std::sig_atomic_t caughtSignal = 0;
    int wakeRead = -1;
    int wakeWrite = -1;

    // Every signal whose default action ends the process ends the run
    // through the closing of its files, as any other end does; with these
    // go the real-time signals, SIGRTMIN to SIGRTMAX, whose numbers the C
    // library gives only at run time.
    static constexpr std::array<int, 12> caughtSignals{SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                                       SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,  SIGTRAP};
    // A fault leaves the program in no state to close anything: the
    // terminal is put back and the fault goes on as it would have.
    static constexpr std::array<int, 5> faultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    static constexpr std::array<int, 2> ignoredSignals{SIGPIPE, SIGXFSZ};
    // What each signal the Session took did before it, by number: put back
    // when the Session ends, and the action a fault is raised again with.
    struct sigaction previous[NSIG] = {};
    bool taken[NSIG] = {};

    // Screen.
    bool screenKnown = false;
    bool screenTerminal = false;
    // A plain file never makes a write wait: it gets the held output in one
    // piece, with no poll before it.
    bool screenPlainFile = false;
    bool utf8Glyphs = false;
    std::string screenPending;
    // The bytes of output that have left screenPending: with its size, how
    // far the screen's output has come.
    std::uint64_t screenSent = 0;
    // What goes out before the screen's output does (the run's held writes).
    void (*beforeSend)(void*) = nullptr;
    void* beforeSendContext = nullptr;
    Clock::time_point lastFlush{};
    int screenError = 0;  // errno of the first failed write; output dropped since
    bool screenErrorReported = false;

    // Keyboard.
    bool keyboardKnown = false;
    bool keyboardTerminal = false;
    std::string input;
    std::size_t inputPos = 0;
    bool inputEnded = false;
    Clock::time_point lastKeyCheck{};
    // The clock as the polls last read it, and the polls since.
    Clock::time_point pollClock{};
    unsigned pollsSinceClock = 0;

    // The terminal's settings as the run found them (asFound) and as the
    // run answers and polls with them, worked out once when the Session
    // starts, so that the stop and continue handlers only set them. The
    // terminal is switched only under a Session, which is there to put it
    // back.
    termios settings[terminalModes] = {};
    bool haveSaved = false;
    // The mode the run is in, written before the terminal is switched to it:
    // the continue handler sets this mode's settings.
    volatile TerminalMode mode = TerminalMode::asFound;
    // Set before the terminal is first switched and cleared once it has
    // its own settings back: whether the stop and fault handlers have any
    // to put back.
    volatile std::sig_atomic_t switched = 0;
};

Console console;

// ---------------------------------------------------------------- signals and waiting

void noteSignal(int sig) {
    int savedErrno = errno;
    console.caughtSignal = sig;
    // The run unwinds at its next screen or keyboard call, and every wait
    // ends at the byte in the wake pipe; the terminal is put back there.
    // Not here: a poll that has just found the terminal answering at once
    // (non-canonical, VMIN 0) would then block in a read of a line that
    // never comes.
    if (console.wakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(console.wakeWrite, &byte, 1);
    }
    errno = savedErrno;
}

const termios& settingsOf(TerminalMode mode) { return console.settings[static_cast<std::size_t>(mode)]; }

// SIGTSTP (Ctrl-Z at a question, or the shell's stop): the operator has
// the terminal as it was while the program is stopped. Stopped by SIGSTOP,
// since the default SIGTSTP is discarded in an orphaned process group (a
// program started as the leader of its own session) and would not stop it.
// Once it goes on, the run's mode is set here too: the continue handler's
// own call is lost when a stop signal follows SIGCONT at once.
void stopSignal(int) {
    int savedErrno = errno;
    if (console.switched != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(TerminalMode::asFound));
    ::raise(SIGSTOP);
    if (console.switched != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(console.mode));
    errno = savedErrno;
}

// SIGCONT (fg, bg, or after any stop): the terminal as the run's mode wants
// it again.
void continueSignal(int) {
    int savedErrno = errno;
    if (console.switched != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(console.mode));
    errno = savedErrno;
}

// A fault (or abort): the terminal's settings back and nothing more, then
// the signal once more with the action there was before the Session (a
// sanitizer's report, or the default end). A fault of the program's own
// comes again by itself when the handler returns and the faulting
// instruction runs once more; one sent (kill, raise, abort) is sent again
// here, and arrives as the handler returns, the signal being blocked in it.
void faultSignal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    if (console.switched != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(TerminalMode::asFound));
    ::sigaction(sig, &console.previous[sig], nullptr);
    if (info == nullptr || info->si_code <= 0)  // SI_USER, SI_TKILL, SI_QUEUE: sent, not raised by a fault
        ::raise(sig);
    errno = savedErrno;
}

}  // namespace

void throwIfInterrupted() {
    if (int sig = console.caughtSignal; sig != 0)
        throw Interrupted{sig};
}

namespace {

// Blocks until `fd` is ready for `events` or a signal has been caught. The
// handler's byte in the wake pipe ends the wait even when the signal came
// just before poll() was entered.
void waitFor(int fd, short events) {
    for (;;) {
        throwIfInterrupted();
        pollfd fds[2] = {{fd, events, 0}, {console.wakeRead, POLLIN, 0}};
        int n = ::poll(fds, console.wakeRead >= 0 ? 2 : 1, -1);
        throwIfInterrupted();
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;  // the read or write that follows reports the failure
        }
        if (fds[0].revents != 0)
            return;
    }
}

// ---------------------------------------------------------------- screen

bool codesetIsUtf8(std::string_view codeset) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::string name;
    for (char c : codeset)
        if (c != '-')
            name.push_back(lower(c));
    return name == "utf8";
}

// The locale the operator set (LANG, LC_CTYPE, LC_ALL), looked at without
// making it the program's own: byte-wise case rules elsewhere stay those of
// the C locale.
bool localeIsUtf8() {
    locale_t wanted = ::newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (wanted == locale_t{})
        return false;
    bool utf8 = codesetIsUtf8(::nl_langinfo_l(CODESET, wanted));
    ::freelocale(wanted);
    return utf8;
}

void knowScreen() {
    if (console.screenKnown)
        return;
    console.screenKnown = true;
    // Room for a buffer's worth at once: grown step by step, the buffer
    // would touch twice the memory on its way there.
    console.screenPending.reserve(screenFlushSize + 4096);
    console.screenTerminal = ::isatty(STDOUT_FILENO) == 1;
    if (console.screenTerminal)
        console.utf8Glyphs = localeIsUtf8();
    struct stat info {};
    console.screenPlainFile = ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
}

// One write of up to `count` bytes of the held output from `done` on. A
// write that must be tried again writes nothing; any other failure is
// remembered, and the screen takes no more output.
void writeHeldPiece(std::size_t& done, std::size_t count) {
    ssize_t n = ::write(STDOUT_FILENO, console.screenPending.data() + done, count);
    if (n > 0)
        done += static_cast<std::size_t>(n);
    else if (!(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
        console.screenError = n < 0 ? errno : EIO;
}

// Sends the held output. A failed write is remembered and the rest of the
// output dropped; the run goes on and Session::finish reports it.
void sendScreen() {
    // Before anything is shown: a failure there leaves the output held.
    if (console.beforeSend != nullptr)
        console.beforeSend(console.beforeSendContext);
    std::string& pending = console.screenPending;
    std::size_t done = 0;
    try {
        while (done < pending.size() && console.screenError == 0) {
            std::size_t count = pending.size() - done;
            if (!console.screenPlainFile) {
                waitFor(STDOUT_FILENO, POLLOUT);
                count = std::min(count, screenWriteChunk);
            }
            writeHeldPiece(done, count);
        }
    } catch (...) {
        pending.erase(0, done);
        console.screenSent += done;
        throw;
    }
    console.screenSent += pending.size();
    pending.clear();
    console.lastFlush = Clock::now();
}

// The screen's last output, on every way out, a signal's included: what the
// run printed is part of what it did. It waits for a slow reader, but once
// the run is ending by a signal only while the reader takes something every
// few seconds, and a further signal gives up at once.
void sendScreenAtEnd() {
    constexpr int patienceAfterSignal = 2000;  // milliseconds without progress
    bool afterSignal = console.caughtSignal != 0;
    if (console.wakeRead >= 0) {
        char drained[16];
        while (::read(console.wakeRead, drained, sizeof drained) > 0) {
        }
    }
    std::string& pending = console.screenPending;
    std::size_t done = 0;
    while (done < pending.size() && console.screenError == 0) {
        if (console.screenPlainFile) {
            writeHeldPiece(done, pending.size() - done);  // never waits: no poll
            continue;
        }
        pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0}, {console.wakeRead, POLLIN, 0}};
        int n = ::poll(fds, console.wakeRead >= 0 ? 2 : 1, afterSignal ? patienceAfterSignal : -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (console.wakeRead >= 0 && fds[1].revents != 0))
            break;
        writeHeldPiece(done, std::min(pending.size() - done, screenWriteChunk));
    }
    pending.clear();
}

void holdScreen(std::string_view bytes) {
    if (console.screenError != 0)
        return;
    console.screenPending.append(bytes);
    if (console.screenPending.size() >= screenFlushSize)
        sendScreen();
}

// All of `text` to a descriptor, outside the screen's buffer; false when it
// could not all be written.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

void writeError(std::string_view line) { writeAll(STDERR_FILENO, line); }

void reportScreenFailure(std::string_view programName) {
    if (console.screenError == 0 || console.screenErrorReported)
        return;
    console.screenErrorReported = true;
    std::string line(programName);
    line += ": cannot write to the screen: ";
    line += std::strerror(console.screenError);
    line += '\n';
    writeError(line);
}

}  // namespace

bool screenIsTerminal() {
    knowScreen();
    return console.screenTerminal;
}

void writeScreenText(std::string_view bytes) {
    throwIfInterrupted();
    knowScreen();
    if (!console.screenTerminal) {
        holdScreen(bytes);
        return;
    }
    if (console.screenError != 0)
        return;
    suite::appendTerminalSafeText(console.screenPending, bytes, console.utf8Glyphs);
    if (console.screenPending.size() >= screenFlushSize)
        sendScreen();
}

void writeScreenLineEnd() {
    throwIfInterrupted();
    knowScreen();
    holdScreen("\n");
}

void clearScreen() {
    throwIfInterrupted();
    knowScreen();
    holdScreen(console.screenTerminal ? "\x1b[H\x1b[2J" : "\f");
}

void flushScreen() {
    throwIfInterrupted();
    knowScreen();
    sendScreen();
}

std::uint64_t screenOutputMark() { return console.screenSent + console.screenPending.size(); }

void dropScreenOutputFrom(std::uint64_t mark) {
    if (mark < console.screenSent)
        return;  // gone out already
    console.screenPending.resize(std::min<std::uint64_t>(console.screenPending.size(), mark - console.screenSent));
}

void beforeScreenSends(void (*call)(void*), void* context) {
    console.beforeSend = call;
    console.beforeSendContext = context;
}

bool writeStandardOutput(std::string_view text) { return writeAll(STDOUT_FILENO, text); }

void writeStandardError(std::string_view text) { writeError(text); }

void reportHostFailure(std::string_view programName, std::string_view detail) {
    if (detail.empty())
        return;
    // After the report on the screen, also where both go to one log.
    try {
        knowScreen();
        sendScreen();
    } catch (const Interrupted&) {
        // A signal now: the line still goes out, the screen at the end.
    }
    std::string line(programName);
    line += ": ";
    line += detail;
    line += '\n';
    writeError(line);
}

bool posix::waitUntilReady(int fd, short events, std::chrono::milliseconds limit) {
    if (fd != STDOUT_FILENO && !console.screenPending.empty()) {
        knowScreen();
        sendScreen();
    }
    const auto deadline = Clock::now() + limit;
    for (;;) {
        throwIfInterrupted();
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{fd, events, 0}, {console.wakeRead, POLLIN, 0}};
        int n = ::poll(fds, console.wakeRead >= 0 ? 2 : 1, static_cast<int>(left));
        throwIfInterrupted();
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return true;  // the read or write that follows reports the failure
        if (n > 0 && fds[0].revents != 0)
            return true;
    }
}

namespace {

// ---------------------------------------------------------------- keyboard

void knowKeyboard() {
    if (console.keyboardKnown)
        return;
    console.keyboardKnown = true;
    console.keyboardTerminal = ::isatty(STDIN_FILENO) == 1;
}

bool terminalKeys() {
    return console.keyboardTerminal && console.haveSaved;
}

// The settings of each mode, from those the run found.
void workOutSettings(const termios& found) {
    termios answering = found;
    answering.c_lflag |= ICANON | ECHO | ISIG;
    // Ctrl-C and Esc must arrive as keys, at once and unechoed; output
    // processing stays as the operator had it.
    termios polling = found;
    polling.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
    polling.c_cc[VMIN] = 0;
    polling.c_cc[VTIME] = 0;
    console.settings[static_cast<std::size_t>(TerminalMode::asFound)] = found;
    console.settings[static_cast<std::size_t>(TerminalMode::answering)] = answering;
    console.settings[static_cast<std::size_t>(TerminalMode::polling)] = polling;
}

// The handlers learn the new mode before the terminal is switched: a stop
// in between puts the terminal back, and the continue after it sets the
// new mode, which the call here then sets once more.
void enterMode(TerminalMode mode) {
    if (console.mode == mode)
        return;
    console.switched = 1;
    console.mode = mode;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(mode));
}

void restoreTerminal() {
    if (console.switched == 0)
        return;
    console.mode = TerminalMode::asFound;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(TerminalMode::asFound));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    console.switched = 0;
}

std::size_t inputWaiting() {
    return console.input.size() - console.inputPos;
}

std::string_view inputBytes() {
    return std::string_view(console.input).substr(console.inputPos);
}

std::string takeInput(std::size_t count) {
    std::string key = console.input.substr(console.inputPos, count);
    console.inputPos += count;
    return key;
}

// Appends what standard input has to the programs' own buffer; the number of
// bytes read. With `wait` it blocks until something comes (0 then means the
// input has ended, or Ctrl-D ended a terminal line); without, it returns 0 at
// once when nothing is ready.
[[gnu::noinline]] std::size_t readKeyboard(bool wait) {
    if (console.inputEnded)
        return 0;
    std::string& input = console.input;
    if (console.inputPos == input.size()) {
        input.clear();
        console.inputPos = 0;
    }
    // A terminal being polled answers a read at once (VMIN 0, VTIME 0);
    // anything else is asked with poll() first.
    bool readsAtOnce = !wait && terminalKeys() && console.mode == TerminalMode::polling;
    for (;;) {
        throwIfInterrupted();
        if (wait) {
            waitFor(STDIN_FILENO, POLLIN);
        } else if (!readsAtOnce) {
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            int ready = ::poll(&fd, 1, 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return 0;
            if ((fd.revents & POLLNVAL) != 0) {
                console.inputEnded = true;
                return 0;
            }
        }
        // Read into room of its own rather than a grown buffer, which would
        // clear the whole read size first.
        char chunk[keyboardReadSize];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            input.append(chunk, static_cast<std::size_t>(n));
            return static_cast<std::size_t>(n);
        }
        if (n == 0) {
            // On a terminal a read of nothing is Ctrl-D on an answer line, or
            // no key while polling; the terminal itself is still there.
            if (!terminalKeys())
                console.inputEnded = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait)
                continue;
            return 0;
        }
        console.inputEnded = true;  // EIO and the like: the keyboard is gone
        return 0;
    }
}

// The time of a poll, from the coarse clock the kernel keeps at each tick:
// it costs a fraction of the precise one, and the polls only ask whether a
// few milliseconds have passed. Both count from the same start. Kept out of
// line, so that a poll that takes the time it has does not pay for this one's
// stack guard.
[[gnu::noinline]] Clock::time_point coarseNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                          std::chrono::nanoseconds(ts.tv_nsec)));
}

// Polls come once for every record, microseconds apart. Once input has
// ended they only see to the screen, so the clock is read at one poll in
// eight, the others taking the time it gave; while keys can still come,
// every poll reads it, so that one poll after a pause takes a key typed.
Clock::time_point pollTime() {
    constexpr unsigned pollsPerReading = 8;
    if (!console.inputEnded || inputWaiting() != 0 || console.pollsSinceClock++ % pollsPerReading == 0)
        console.pollClock = coarseNow();
    return console.pollClock;
}

bool timeToAskKeyboard(Clock::time_point now) {
    if (console.inputEnded || now - console.lastKeyCheck < keyboardCheckInterval)
        return false;
    console.lastKeyCheck = now;
    return true;
}

// Keys typed ahead into a pipe or file: one byte per poll, byte 0 with the
// byte after it.
std::string pollPipeKey(Clock::time_point now) {
    bool lonePrefix = inputWaiting() == 1 && console.input[console.inputPos] == '\0';
    if ((inputWaiting() == 0 || lonePrefix) && timeToAskKeyboard(now))
        readKeyboard(false);
    if (inputWaiting() == 0)
        return "";
    if (console.input[console.inputPos] == '\0') {
        if (inputWaiting() >= 2)
            return takeInput(2);
        if (!console.inputEnded)
            return "";  // the second byte of the key is still on its way
    }
    return takeInput(1);
}

// Waits up to `limit` for more bytes from the terminal; false when none
// came.
bool moreKeyboardWithin(Clock::duration limit) {
    auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {console.wakeRead, POLLIN, 0}};
    int n = ::poll(fds, console.wakeRead >= 0 ? 2 : 1, static_cast<int>(milliseconds));
    throwIfInterrupted();
    return n > 0 && fds[0].revents != 0 && readKeyboard(false) > 0;
}

[[gnu::noinline]] std::string pollTerminalKey(Clock::time_point now) {
    enterMode(TerminalMode::polling);
    if (inputWaiting() == 0 && timeToAskKeyboard(now))
        readKeyboard(false);
    if (inputWaiting() == 0)
        return "";
    TerminalKey key = decodeTerminalKey(inputBytes(), console.inputEnded);
    // An ESC, alone or with the start of a sequence: a key is waiting, and
    // the rest of an arrow key's sequence follows within moments. Waiting
    // for it here keeps an arrow key from ever reading as Esc, and an Esc
    // pressed near the end of a short scan from being missed.
    if (key.length == 0 && !console.screenPending.empty())
        sendScreen();  // the screen is not held back while the rest is awaited
    auto deadline = Clock::now() + loneEscWait;
    while (key.length == 0) {
        auto left = deadline - Clock::now();
        bool more = left > Clock::duration::zero() && moreKeyboardWithin(left);
        key = decodeTerminalKey(inputBytes(), !more || console.inputEnded);
    }
    console.inputPos += key.length;
    return std::move(key.key);
}

}  // namespace

bool keyboardIsTerminal() {
    knowKeyboard();
    return console.keyboardTerminal;
}

std::string readAnswerLine() {
    throwIfInterrupted();
    knowKeyboard();
    // The terminal takes the answer with its own line editing from the
    // moment the prompt shows.
    if (terminalKeys())
        enterMode(TerminalMode::answering);
    flushScreen();
    AnswerLine line;
    for (;;) {
        std::string_view rest = inputBytes();
        std::size_t before = rest.size();
        bool complete = line.take(rest);
        console.inputPos += before - rest.size();
        if (complete || console.inputEnded || readKeyboard(true) == 0) {
            if (terminalKeys()) {
                // Ctrl-D ends a line without moving the cursor; the screen
                // must still go on at the start of the next line.
                if (!complete)
                    writeScreenLineEnd();
                // From here on keys are for the polls: Esc and Ctrl-C must
                // arrive as keys, unechoed, even before the first poll.
                enterMode(TerminalMode::polling);
                return withoutEscapeSequences(line.finish());
            }
            return line.finish();
        }
    }
}

namespace {

// What every poll does first: the screen's held output goes out once it
// has waited long enough.
Clock::time_point pollScreen() {
    const auto now = pollTime();
    if (!console.screenPending.empty() && now - console.lastFlush >= screenFlushInterval) {
        knowScreen();
        sendScreen();
    }
    return now;
}

}  // namespace

std::string pollKey() {
    throwIfInterrupted();
    knowKeyboard();
    const auto now = pollScreen();
    return terminalKeys() ? pollTerminalKey(now) : pollPipeKey(now);
}

namespace {

[[gnu::noinline]] bool polledKeyIs(char code) {
    std::string key = pollKey();
    return key.size() == 1 && key[0] == code;
}

}  // namespace

bool pollKeyIs(char code) {
    // Most polls of a run come after keys typed ahead into a pipe or file
    // have all been taken and the input has ended: no key can come, and
    // the poll only sees to the screen, without a key of its own.
    if (console.inputEnded && inputWaiting() == 0 && console.keyboardKnown && !terminalKeys()) {
        throwIfInterrupted();
        pollScreen();
        return false;
    }
    return polledKeyIs(code);
}

// ---------------------------------------------------------------- session

namespace {

// A standard stream that was closed when the program started gets its
// number taken by /dev/null, so that no descriptor of the run's own (the
// wake pipe, a record file) can ever take its place: the keyboard then reads
// as input that has ended, and the screen's writes fail (EBADF) as a closed
// screen's would. A closed standard error loses only its lines.
void holdStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int held = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// Everything a Session owns starts afresh with it.
void resetConsole() {
    console.caughtSignal = 0;
    console.screenKnown = false;
    console.screenPending.clear();
    console.screenSent = 0;
    console.lastFlush = {};
    console.screenError = 0;
    console.screenErrorReported = false;
    console.keyboardKnown = false;
    console.input.clear();
    console.inputPos = 0;
    console.inputEnded = false;
    console.lastKeyCheck = {};
    console.pollClock = {};
    console.pollsSinceClock = 0;
    console.haveSaved = false;
    console.mode = TerminalMode::asFound;
    console.switched = 0;
}

// Sets `action` for `sig`, keeping what was there to be put back. A run
// started with a signal ignored (nohup) keeps it ignored, unless
// `evenIfIgnored`.
void takeSignal(int sig, const struct sigaction& action, bool evenIfIgnored = false) {
    if (::sigaction(sig, nullptr, &console.previous[sig]) != 0)
        return;
    console.taken[sig] = true;
    bool ignored = (console.previous[sig].sa_flags & SA_SIGINFO) == 0 && console.previous[sig].sa_handler == SIG_IGN;
    if (!ignored || evenIfIgnored)
        ::sigaction(sig, &action, nullptr);
}

void takeSignals() {
    struct sigaction caught {};
    caught.sa_handler = noteSignal;
    sigemptyset(&caught.sa_mask);
    for (int sig : Console::caughtSignals)
        sigaddset(&caught.sa_mask, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&caught.sa_mask, sig);
    caught.sa_flags = 0;  // no SA_RESTART: a blocked read must come back
    for (int sig : Console::caughtSignals)
        takeSignal(sig, caught);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        takeSignal(sig, caught);

    // On the alternate stack where there is one (a sanitizer's), so that a
    // stack that has overflowed still gets its terminal back.
    struct sigaction fault {};
    fault.sa_sigaction = faultSignal;
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : Console::faultSignals)
        takeSignal(sig, fault);

    // A stop and the continue after it leave the run where it was: the
    // calls they break into start again.
    struct sigaction stop {};
    stop.sa_handler = stopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    takeSignal(SIGTSTP, stop);
    struct sigaction resume = stop;
    resume.sa_handler = continueSignal;
    // Whatever stopped the run, it goes on with its own settings.
    takeSignal(SIGCONT, resume, true);

    // A closed pipe or a file-size limit must show as a failed write, not
    // end the run before its files are closed.
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    for (int sig : Console::ignoredSignals)
        takeSignal(sig, ignored, true);
}

void giveBackSignals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!console.taken[sig])
            continue;
        ::sigaction(sig, &console.previous[sig], nullptr);
        console.taken[sig] = false;
    }
}

// Writes out the screen and names a failed screen write once.
void endScreen(std::string_view programName) {
    sendScreenAtEnd();
    reportScreenFailure(programName);
}

}  // namespace

Session::Session() {
    holdStandardStreams();
    resetConsole();
    knowScreen();
    knowKeyboard();

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        console.wakeRead = wake[0];
        console.wakeWrite = wake[1];
    }

    termios found{};
    if (console.keyboardTerminal && ::tcgetattr(STDIN_FILENO, &found) == 0) {
        workOutSettings(found);
        console.haveSaved = true;
        console.mode = TerminalMode::asFound;
    }
    takeSignals();
}

Session::~Session() {
    endScreen(program_invocation_short_name);

    restoreTerminal();
    console.haveSaved = false;

    giveBackSignals();

    if (console.wakeRead >= 0) {
        int wakeRead = console.wakeRead;
        int wakeWrite = console.wakeWrite;
        console.wakeRead = console.wakeWrite = -1;
        ::close(wakeRead);
        ::close(wakeWrite);
    }
}

int Session::finish(int status, std::string_view programName) {
    // The operator gets the terminal back before the last of the screen,
    // which may have to wait for a slow reader.
    restoreTerminal();
    endScreen(programName);
    if (int sig = console.caughtSignal; sig != 0)
        return Interrupted{sig}.exitStatus();
    if (console.screenError != 0 && status == 0)
        return 1;
    return status;
}

int endProcess(int status) {
    int sig = console.caughtSignal;
    if (sig == 0)
        return status;
    // The default action, so that the shell sees the program die by the
    // signal and a script or loop around it stops as for any other program.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(sig, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    return 128 + sig;
}

}  // namespace host
