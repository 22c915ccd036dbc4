// The screen (standard output), the keyboard (standard input), the signals
// that end a run early, and the Session that sets them up and puts the
// terminal back.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include "common/host/host.h"
#include "common/host/posix_wait.h"

namespace host {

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

constexpr std::size_t keyboardReadSize = 64 * 1024;
// The programs poll after every record; asking the OS on each poll would cost
// a system call per record. Keys are fetched at most this often.
constexpr auto keyboardCheckInterval = std::chrono::milliseconds(4);
// The bytes of an arrow key's escape sequence arrive together, or nearly so
// over a slow line; an ESC with nothing after it for this long is the Esc
// key.
constexpr auto loneEscWait = std::chrono::milliseconds(30);

enum class TerminalMode { asFound, answering, polling };

// The process has one standard input, one standard output and one set of
// signal handlers, so their state is held once, here.
struct Console {
    // Written by the signal handler.
    volatile std::sig_atomic_t caughtSignal = 0;
    int wakeRead = -1;
    int wakeWrite = -1;

    static constexpr std::array<int, 3> caughtSignals{SIGTERM, SIGHUP, SIGINT};
    static constexpr std::array<int, 2> ignoredSignals{SIGPIPE, SIGXFSZ};
    struct sigaction previousCaught[caughtSignals.size()] = {};
    struct sigaction previousIgnored[ignoredSignals.size()] = {};

    // Screen.
    bool screenKnown = false;
    bool screenTerminal = false;
    bool utf8Glyphs = false;
    std::string screenPending;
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

    // The terminal's settings as the run found them; switched only under a
    // Session, which is there to put them back.
    termios saved{};
    bool haveSaved = false;
    TerminalMode mode = TerminalMode::asFound;
};

Console console;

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

// ---------------------------------------------------------------- waiting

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
    console.screenTerminal = ::isatty(STDOUT_FILENO) == 1;
    if (console.screenTerminal)
        console.utf8Glyphs = localeIsUtf8();
}

// Sends the held output. A failed write is remembered and the rest of the
// output dropped; the run goes on and Session::finish reports it.
void sendScreen() {
    std::string& pending = console.screenPending;
    std::size_t done = 0;
    try {
        while (done < pending.size() && console.screenError == 0) {
            waitFor(STDOUT_FILENO, POLLOUT);
            std::size_t count = std::min(pending.size() - done, screenWriteChunk);
            ssize_t n = ::write(STDOUT_FILENO, pending.data() + done, count);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            } else {
                console.screenError = n < 0 ? errno : EIO;
            }
        }
    } catch (...) {
        pending.erase(0, done);
        throw;
    }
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
        pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0}, {console.wakeRead, POLLIN, 0}};
        int n = ::poll(fds, console.wakeRead >= 0 ? 2 : 1, afterSignal ? patienceAfterSignal : -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (console.wakeRead >= 0 && fds[1].revents != 0))
            break;
        std::size_t count = std::min(pending.size() - done, screenWriteChunk);
        ssize_t put = ::write(STDOUT_FILENO, pending.data() + done, count);
        if (put > 0)
            done += static_cast<std::size_t>(put);
        else if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        else
            console.screenError = put < 0 ? errno : EIO;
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

void writeError(std::string_view line) {
    while (!line.empty()) {
        ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n > 0)
            line.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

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

bool writeStandardOutput(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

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

void posix::waitUntilReady(int fd, short events) {
    if (fd != STDOUT_FILENO && !console.screenPending.empty()) {
        knowScreen();
        sendScreen();
    }
    waitFor(fd, events);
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

void enterMode(TerminalMode mode) {
    if (console.mode == mode)
        return;
    termios wanted = console.saved;
    if (mode == TerminalMode::answering) {
        wanted.c_lflag |= ICANON | ECHO | ISIG;
    } else if (mode == TerminalMode::polling) {
        // Ctrl-C and Esc must arrive as keys, at once and unechoed; output
        // processing stays as the operator had it.
        wanted.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
        wanted.c_cc[VMIN] = 0;
        wanted.c_cc[VTIME] = 0;
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &wanted);
    console.mode = mode;
}

void restoreTerminal() {
    if (console.mode == TerminalMode::asFound)
        return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &console.saved);
    console.mode = TerminalMode::asFound;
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
std::size_t readKeyboard(bool wait) {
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
        std::size_t old = input.size();
        input.resize(old + keyboardReadSize);
        ssize_t n = ::read(STDIN_FILENO, input.data() + old, keyboardReadSize);
        input.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n > 0)
            return static_cast<std::size_t>(n);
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

std::string pollTerminalKey(Clock::time_point now) {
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

// ---------------------------------------------------------------- glyphs

// Code-page 437 as the PC showed it: the control codes have pictures too.
constexpr std::array<char16_t, 32> lowGlyphs{
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t deleteGlyph = 0x2302;
constexpr std::array<char16_t, 128> highGlyphs{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

struct Utf8Glyph {
    std::array<char, 3> bytes{};
    std::size_t length = 0;
};

constexpr Utf8Glyph utf8Of(char16_t code) {
    Utf8Glyph g;
    if (code < 0x80) {
        g.bytes[0] = char(code);
        g.length = 1;
    } else if (code < 0x800) {
        g.bytes[0] = char(0xC0 | (code >> 6));
        g.bytes[1] = char(0x80 | (code & 0x3F));
        g.length = 2;
    } else {
        g.bytes[0] = char(0xE0 | (code >> 12));
        g.bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
        g.bytes[2] = char(0x80 | (code & 0x3F));
        g.length = 3;
    }
    return g;
}

constexpr std::array<Utf8Glyph, 256> buildGlyphTable() {
    std::array<Utf8Glyph, 256> table{};
    for (std::size_t b = 0; b < lowGlyphs.size(); ++b)
        table[b] = utf8Of(lowGlyphs[b]);
    table[127] = utf8Of(deleteGlyph);
    for (std::size_t b = 0; b < highGlyphs.size(); ++b)
        table[128 + b] = utf8Of(highGlyphs[b]);
    return table;
}

constexpr std::array<Utf8Glyph, 256> glyphTable = buildGlyphTable();

bool shownAsItself(unsigned char byte) {
    return byte >= 32 && byte < 127;
}

void appendSafeText(std::string& out, std::string_view bytes, bool utf8Glyphs) {
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (shownAsItself(byte))
            out.push_back(c);
        else if (utf8Glyphs)
            out.append(cp437Glyph(byte));
        else
            out.push_back('?');
    }
}

// ---------------------------------------------------------------- key decoding

constexpr char noCode = '\0';

std::string twoCharKey(char code) {
    return std::string{noCode, code};
}

// The number an escape sequence carries before its first ';' ("15" in
// ESC [ 15 ; 2 ~), or -1.
int firstParameter(std::string_view params) {
    int value = -1;
    for (char c : params) {
        if (c < '0' || c > '9')
            break;
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        if (value > 1000)
            return -1;
    }
    return value;
}

// PC scan codes of the keys that send ESC [ n ~.
char tildeKeyCode(int n) {
    switch (n) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Ins
    case 3: return 83;          // Del
    case 4: case 8: return 79;  // End
    case 5: return 73;          // PgUp
    case 6: return 81;          // PgDn
    case 11: case 12: case 13: case 14: case 15: return char(59 + (n - 11));  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return char(64 + (n - 17));  // F6-F10
    case 23: return char(133);  // F11
    case 24: return char(134);  // F12
    default: return unknownKeyCode;
    }
}

// PC scan codes of the keys that send ESC [ x or ESC O x, modifiers ignored.
char letterKeyCode(char final) {
    switch (final) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'E': return 76;  // keypad 5
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;  // F2
    case 'R': return 61;  // F3
    case 'S': return 62;  // F4
    case 'Z': return 15;  // Shift-Tab
    default: return unknownKeyCode;
    }
}

// ESC [ or ESC O, then parameter bytes (0-9 : ; < = > ?), intermediate bytes
// (blank to /) and one final byte (@ to ~).
TerminalKey decodeSequence(std::string_view pending, bool settled) {
    constexpr std::size_t longestSequence = 24;
    bool csi = pending[1] == '[';
    std::size_t pos = 2;
    // The Linux console sends F1-F5 as ESC [ [ A to ESC [ [ E.
    if (csi && pending.size() > 2 && pending[2] == '[') {
        if (pending.size() < 4)
            return settled ? TerminalKey{pending.size(), twoCharKey(unknownKeyCode)} : TerminalKey{};
        char final = pending[3];
        char code = final >= 'A' && final <= 'E' ? char(59 + (final - 'A')) : unknownKeyCode;
        return {4, twoCharKey(code)};
    }
    while (pos < pending.size() && pending[pos] >= 0x30 && pending[pos] <= 0x3F)
        ++pos;
    std::size_t paramsEnd = pos;
    while (pos < pending.size() && pending[pos] >= 0x20 && pending[pos] <= 0x2F)
        ++pos;
    if (pos >= longestSequence)
        return {pos, twoCharKey(unknownKeyCode)};
    if (pos == pending.size())
        return settled ? TerminalKey{pos, twoCharKey(unknownKeyCode)} : TerminalKey{};
    char final = pending[pos];
    if (final < 0x40 || final > 0x7E)  // broken off by a key of its own
        return {pos, twoCharKey(unknownKeyCode)};
    char code = unknownKeyCode;
    if (pos == paramsEnd) {
        std::string_view params = pending.substr(2, paramsEnd - 2);
        code = final == '~' ? (csi ? tildeKeyCode(firstParameter(params)) : unknownKeyCode)
                            : letterKeyCode(final);
    }
    return {pos + 1, twoCharKey(code)};
}

}  // namespace

// ---------------------------------------------------------------- signals

void throwIfInterrupted() {
    if (int sig = console.caughtSignal; sig != 0)
        throw Interrupted{sig};
}

// ---------------------------------------------------------------- screen

std::string_view cp437Glyph(unsigned char byte) {
    if (shownAsItself(byte))
        return {};
    const Utf8Glyph& g = glyphTable[byte];
    return std::string_view(g.bytes.data(), g.length);
}

std::string terminalSafeText(std::string_view bytes, bool utf8Glyphs) {
    std::string out;
    appendSafeText(out, bytes, utf8Glyphs);
    return out;
}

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
    appendSafeText(console.screenPending, bytes, console.utf8Glyphs);
    if (console.screenPending.size() >= screenFlushSize)
        sendScreen();
}

void writeScreenRaw(std::string_view bytes) {
    throwIfInterrupted();
    knowScreen();
    holdScreen(bytes);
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

// ---------------------------------------------------------------- keyboard

bool AnswerLine::take(std::string_view& input) {
    while (!input.empty()) {
        char c = input.front();
        input.remove_prefix(1);
        if (c == '\n') {
            heldCr_ = false;
            return true;
        }
        if (heldCr_) {
            heldCr_ = false;
            keep('\r');
        }
        if (c == '\r')
            heldCr_ = true;
        else
            keep(c);
    }
    return false;
}

std::string AnswerLine::finish() {
    heldCr_ = false;
    return std::move(kept_);
}

void AnswerLine::keep(char c) {
    if (kept_.size() < maxLength)
        kept_.push_back(c);
}

TerminalKey decodeTerminalKey(std::string_view pending, bool settled) {
    if (pending.empty())
        return {};
    char first = pending[0];
    // Ctrl-@ sends byte 0; the PC's keyboard gave it as code 0 and 3.
    if (first == '\0')
        return {1, twoCharKey(3)};
    if (first != '\x1b')
        return {1, std::string(1, first)};
    if (pending.size() == 1)
        return settled ? TerminalKey{1, "\x1b"} : TerminalKey{};
    char second = pending[1];
    if (second == '[' || second == 'O')
        return decodeSequence(pending, settled);
    // Esc pressed before Esc, Enter or another control key: the keys of
    // their own.
    if (static_cast<unsigned char>(second) < 32 || second == 127)
        return {1, "\x1b"};
    // Alt with a key sends ESC and that key; it must not read as Esc.
    return {2, twoCharKey(unknownKeyCode)};
}

std::string withoutEscapeSequences(std::string_view line) {
    std::string kept;
    while (!line.empty()) {
        if (line.front() != '\x1b') {
            kept.push_back(line.front());
            line.remove_prefix(1);
            continue;
        }
        line.remove_prefix(std::max<std::size_t>(decodeTerminalKey(line, true).length, 1));
    }
    return kept;
}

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

std::string pollKey() {
    throwIfInterrupted();
    knowKeyboard();
    auto now = Clock::now();
    if (!console.screenPending.empty() && now - console.lastFlush >= screenFlushInterval) {
        knowScreen();
        sendScreen();
    }
    return terminalKeys() ? pollTerminalKey(now) : pollPipeKey(now);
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
    console.lastFlush = {};
    console.screenError = 0;
    console.screenErrorReported = false;
    console.keyboardKnown = false;
    console.input.clear();
    console.inputPos = 0;
    console.inputEnded = false;
    console.lastKeyCheck = {};
    console.haveSaved = false;
    console.mode = TerminalMode::asFound;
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

    if (console.keyboardTerminal && ::tcgetattr(STDIN_FILENO, &console.saved) == 0) {
        console.haveSaved = true;
        console.mode = TerminalMode::asFound;
    }

    struct sigaction caught {};
    caught.sa_handler = noteSignal;
    sigemptyset(&caught.sa_mask);
    for (int sig : Console::caughtSignals)
        sigaddset(&caught.sa_mask, sig);
    caught.sa_flags = 0;  // no SA_RESTART: a blocked read must come back
    for (std::size_t i = 0; i < Console::caughtSignals.size(); ++i) {
        int sig = Console::caughtSignals[i];
        ::sigaction(sig, nullptr, &console.previousCaught[i]);
        // A run started with a signal ignored (nohup) keeps it ignored.
        if (console.previousCaught[i].sa_handler != SIG_IGN)
            ::sigaction(sig, &caught, nullptr);
    }

    // A closed pipe or a file-size limit must show as a failed write, not
    // end the run before its files are closed.
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    for (std::size_t i = 0; i < Console::ignoredSignals.size(); ++i)
        ::sigaction(Console::ignoredSignals[i], &ignored, &console.previousIgnored[i]);

}

Session::~Session() {
    endScreen(program_invocation_short_name);

    restoreTerminal();
    console.haveSaved = false;

    for (std::size_t i = 0; i < Console::caughtSignals.size(); ++i)
        ::sigaction(Console::caughtSignals[i], &console.previousCaught[i], nullptr);
    for (std::size_t i = 0; i < Console::ignoredSignals.size(); ++i)
        ::sigaction(Console::ignoredSignals[i], &console.previousIgnored[i], nullptr);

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
