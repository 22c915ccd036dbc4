// The keyboard: standard input, read as typed lines for the answers and
// polled for keys in between; a terminal switched between the two modes
// under a Session.
#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>

#include "common/host/posix_wait.h"
#include "common/host/terminal.h"
#include "common/host/terminal_posix.h"
#include "common/terminal_keys.h"

namespace host {

using posix::Clock;
using suite::AnswerLine;
using suite::decodeTerminalKey;
using suite::TerminalKey;
using suite::withoutEscapeSequences;

namespace {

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

// The process has one standard input, so the keyboard's state is held
// once, here; a Session starts it afresh.
struct KeyboardState {
    bool known = false;
    bool terminal = false;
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

KeyboardState keyboard;

void knowKeyboard() {
    if (keyboard.known)
        return;
    keyboard.known = true;
    keyboard.terminal = ::isatty(STDIN_FILENO) == 1;
}

bool terminalKeys() {
    return keyboard.terminal && keyboard.haveSaved;
}

const termios& settingsOf(TerminalMode mode) { return keyboard.settings[static_cast<std::size_t>(mode)]; }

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
    keyboard.settings[static_cast<std::size_t>(TerminalMode::asFound)] = found;
    keyboard.settings[static_cast<std::size_t>(TerminalMode::answering)] = answering;
    keyboard.settings[static_cast<std::size_t>(TerminalMode::polling)] = polling;
}

// The handlers learn the new mode before the terminal is switched: a stop
// in between puts the terminal back, and the continue after it sets the
// new mode, which the call here then sets once more.
void enterMode(TerminalMode mode) {
    if (keyboard.mode == mode)
        return;
    keyboard.switched = 1;
    keyboard.mode = mode;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(mode));
}

std::size_t inputWaiting() {
    return keyboard.input.size() - keyboard.inputPos;
}

std::string_view inputBytes() {
    return std::string_view(keyboard.input).substr(keyboard.inputPos);
}

std::string takeInput(std::size_t count) {
    std::string key = keyboard.input.substr(keyboard.inputPos, count);
    keyboard.inputPos += count;
    return key;
}

// Appends what standard input has to the programs' own buffer; the number of
// bytes read. With `wait` it blocks until something comes (0 then means the
// input has ended, or Ctrl-D ended a terminal line); without, it returns 0 at
// once when nothing is ready. Kept whole: every way one read of the
// keyboard can end (a key, an end, a retry, a keyboard gone) is in one loop,
// and each depends on how the one before it left the input.
std::size_t readKeyboard(bool wait) {
    if (keyboard.inputEnded)
        return 0;
    std::string& input = keyboard.input;
    if (keyboard.inputPos == input.size()) {
        input.clear();
        keyboard.inputPos = 0;
    }
    // A terminal being polled answers a read at once (VMIN 0, VTIME 0);
    // anything else is asked with poll() first.
    bool readsAtOnce = !wait && terminalKeys() && keyboard.mode == TerminalMode::polling;
    for (;;) {
        posix::throwIfSignalCaught();
        if (wait) {
            posix::waitFor(STDIN_FILENO, POLLIN);
        } else if (!readsAtOnce) {
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            int ready = ::poll(&fd, 1, 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return 0;
            if ((fd.revents & POLLNVAL) != 0) {
                keyboard.inputEnded = true;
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
                keyboard.inputEnded = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait)
                continue;
            return 0;
        }
        keyboard.inputEnded = true;  // EIO and the like: the keyboard is gone
        return 0;
    }
}

// The time of a poll, from the coarse clock the kernel keeps at each tick:
// it costs a fraction of the precise one, and the polls only ask whether a
// few milliseconds have passed. Both count from the same start. Kept out of
// line, so that a poll that takes the time it has does not pay for this one's
// stack guard: without it a run of the largest board makes 400,000 more
// instructions (usersum; 190,000 for callscan).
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
    if (!keyboard.inputEnded || inputWaiting() != 0 || keyboard.pollsSinceClock++ % pollsPerReading == 0)
        keyboard.pollClock = coarseNow();
    return keyboard.pollClock;
}

bool timeToAskKeyboard(Clock::time_point now) {
    if (keyboard.inputEnded || now - keyboard.lastKeyCheck < keyboardCheckInterval)
        return false;
    keyboard.lastKeyCheck = now;
    return true;
}

// Keys typed ahead into a pipe or file: one byte per poll, byte 0 with the
// byte after it.
std::string pollPipeKey(Clock::time_point now) {
    bool lonePrefix = inputWaiting() == 1 && keyboard.input[keyboard.inputPos] == '\0';
    if ((inputWaiting() == 0 || lonePrefix) && timeToAskKeyboard(now))
        readKeyboard(false);
    if (inputWaiting() == 0)
        return "";
    if (keyboard.input[keyboard.inputPos] == '\0') {
        if (inputWaiting() >= 2)
            return takeInput(2);
        if (!keyboard.inputEnded)
            return "";  // the second byte of the key is still on its way
    }
    return takeInput(1);
}

// Waits up to `limit` for more bytes from the terminal; false when none
// came.
bool moreKeyboardWithin(Clock::duration limit) {
    auto timeout = std::chrono::ceil<std::chrono::milliseconds>(limit);
    posix::Polled polled = posix::pollWithWake(STDIN_FILENO, POLLIN, timeout);
    posix::throwIfSignalCaught();
    return polled == posix::Polled::ready && readKeyboard(false) > 0;
}

std::string pollTerminalKey(Clock::time_point now) {
    enterMode(TerminalMode::polling);
    if (inputWaiting() == 0 && timeToAskKeyboard(now))
        readKeyboard(false);
    if (inputWaiting() == 0)
        return "";
    TerminalKey key = decodeTerminalKey(inputBytes(), keyboard.inputEnded);
    // An ESC, alone or with the start of a sequence: a key is waiting, and
    // the rest of an arrow key's sequence follows within moments. Waiting
    // for it here keeps an arrow key from ever reading as Esc, and an Esc
    // pressed near the end of a short scan from being missed.
    if (key.length == 0)
        posix::sendHeldScreen();  // the screen is not held back while the rest is awaited
    auto deadline = Clock::now() + loneEscWait;
    while (key.length == 0) {
        auto left = deadline - Clock::now();
        bool more = left > Clock::duration::zero() && moreKeyboardWithin(left);
        key = decodeTerminalKey(inputBytes(), !more || keyboard.inputEnded);
    }
    keyboard.inputPos += key.length;
    return std::move(key.key);
}

}  // namespace

bool keyboardIsTerminal() {
    knowKeyboard();
    return keyboard.terminal;
}

std::string readAnswerLine() {
    posix::throwIfSignalCaught();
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
        keyboard.inputPos += before - rest.size();
        if (complete || keyboard.inputEnded || readKeyboard(true) == 0) {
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
    posix::screenAtPoll(now);
    return now;
}

}  // namespace

std::string pollKey() {
    posix::throwIfSignalCaught();
    knowKeyboard();
    const auto now = pollScreen();
    return terminalKeys() ? pollTerminalKey(now) : pollPipeKey(now);
}

namespace {

// A poll that may take a key, kept out of line so that the quick poll in
// pollKeyIs does not pay for its key string and its stack guard: without
// it a run of the largest board makes 764,000 more instructions (usersum;
// 361,000 for callscan).
[[gnu::noinline]] bool polledKeyIs(char code) {
    std::string key = pollKey();
    return key.size() == 1 && key[0] == code;
}

}  // namespace

bool pollKeyIs(char code) {
    // Most polls of a run come after keys typed ahead into a pipe or file
    // have all been taken and the input has ended: no key can come, and
    // the poll only sees to the screen, without a key of its own.
    if (keyboard.inputEnded && inputWaiting() == 0 && keyboard.known && !terminalKeys()) {
        posix::throwIfSignalCaught();
        pollScreen();
        return false;
    }
    return polledKeyIs(code);
}

// ---------------------------------------------------------------- for the Session and its handlers

void posix::startKeyboard() {
    keyboard = {};
    knowKeyboard();
    termios found{};
    if (keyboard.terminal && ::tcgetattr(STDIN_FILENO, &found) == 0) {
        workOutSettings(found);
        keyboard.haveSaved = true;
    }
}

void posix::restoreTerminal() {
    if (keyboard.switched == 0)
        return;
    keyboard.mode = TerminalMode::asFound;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(TerminalMode::asFound));
    std::atomic_signal_fence(std::memory_order_seq_cst);
    keyboard.switched = 0;
}

void posix::releaseTerminal() {
    restoreTerminal();
    keyboard.haveSaved = false;
}

void posix::handlerPutsTerminalBack() {
    if (keyboard.switched != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(TerminalMode::asFound));
}

void posix::handlerSetsRunMode() {
    if (keyboard.switched != 0)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &settingsOf(keyboard.mode));
}

}  // namespace host
