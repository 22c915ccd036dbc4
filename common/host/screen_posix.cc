// The screen: standard output, held in the programs' own buffer and written
// out in pieces, a terminal shown only glyphs of the data; with the lines
// written straight to standard output and standard error.
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/cp437.h"
#include "common/host/posix_wait.h"
#include "common/host/terminal.h"
#include "common/host/terminal_posix.h"

namespace host {

using posix::Clock;

namespace {

// Output waits in the programs' own buffer: a progress line costs no system
// call. It goes out at this size, and at key polls after this long, so that
// a person watching a scan still sees it move.
constexpr std::size_t screenFlushSize = 16 * 1024;
constexpr auto screenFlushInterval = std::chrono::milliseconds(30);
// A write of at most this much to a pipe that poll() found writable never
// blocks, so a signal cannot slip in between the poll and a stuck write.
constexpr std::size_t screenWriteChunk = 4096;

// The process has one standard output, so the screen's state is held once,
// here; a Session starts it afresh.
struct ScreenState {
    bool known = false;
    bool terminal = false;
    // A plain file never makes a write wait: it gets the held output in one
    // piece, with no poll before it.
    bool plainFile = false;
    bool utf8Glyphs = false;
    std::string pending;
    // The bytes of output that have left `pending`: with its size, how far
    // the screen's output has come.
    std::uint64_t sent = 0;
    // What goes out before the screen's output does (the run's held writes).
    HeldOutput* held = nullptr;
    Clock::time_point lastFlush{};
    int error = 0;  // errno of the first failed write; output dropped since
    bool errorReported = false;
};

ScreenState screen;

bool codesetIsUtf8(std::string_view codeset) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::string name;
    for (char c : codeset)
        if (c != '-')
            name.push_back(lower(c));
    return name == "utf8";
}

void knowScreen() {
    if (screen.known)
        return;
    screen.known = true;
    // Room for a buffer's worth at once: grown step by step, the buffer
    // would touch twice the memory on its way there.
    screen.pending.reserve(screenFlushSize + 4096);
    screen.terminal = ::isatty(STDOUT_FILENO) == 1;
    if (screen.terminal)
        screen.utf8Glyphs = localeIsUtf8();
    struct stat info {};
    screen.plainFile = ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
}

// One write of up to `count` bytes of the held output from `done` on. A
// write that must be tried again writes nothing; any other failure is
// remembered, and the screen takes no more output.
void writeHeldPiece(std::size_t& done, std::size_t count) {
    ssize_t n = ::write(STDOUT_FILENO, screen.pending.data() + done, count);
    if (n > 0)
        done += static_cast<std::size_t>(n);
    else if (!(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
        screen.error = n < 0 ? errno : EIO;
}

// Sends the held output. A failed write is remembered and the rest of the
// output dropped; the run goes on and Session::finish reports it.
void sendScreen() {
    // Before anything is shown: a failure there leaves the output held.
    if (screen.held != nullptr)
        screen.held->writeOutHeld();
    std::string& pending = screen.pending;
    std::size_t done = 0;
    try {
        while (done < pending.size() && screen.error == 0) {
            std::size_t count = pending.size() - done;
            if (!screen.plainFile) {
                posix::waitFor(STDOUT_FILENO, POLLOUT);
                count = std::min(count, screenWriteChunk);
            }
            writeHeldPiece(done, count);
        }
    } catch (...) {
        pending.erase(0, done);
        screen.sent += done;
        throw;
    }
    screen.sent += pending.size();
    pending.clear();
    screen.lastFlush = Clock::now();
}

// The screen's last output, on every way out, a signal's included: what the
// run printed is part of what it did. It waits for a slow reader, but after
// a signal only while the reader takes something every few seconds, and a
// further signal gives up at once.
void sendScreenAtEnd(bool afterSignal) {
    constexpr std::chrono::milliseconds patienceAfterSignal{2000};  // without progress
    std::string& pending = screen.pending;
    std::size_t done = 0;
    while (done < pending.size() && screen.error == 0) {
        if (screen.plainFile) {
            writeHeldPiece(done, pending.size() - done);  // never waits: no poll
            continue;
        }
        posix::Polled polled =
            posix::pollWithWake(STDOUT_FILENO, POLLOUT, afterSignal ? patienceAfterSignal : posix::noLimit);
        if (polled == posix::Polled::cutShort)
            continue;
        if (polled != posix::Polled::ready)
            break;
        writeHeldPiece(done, std::min(pending.size() - done, screenWriteChunk));
    }
    pending.clear();
}

void holdScreen(std::string_view bytes) {
    if (screen.error != 0)
        return;
    screen.pending.append(bytes);
    if (screen.pending.size() >= screenFlushSize)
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
    if (screen.error == 0 || screen.errorReported)
        return;
    screen.errorReported = true;
    std::string line(programName);
    line += ": cannot write to the screen: ";
    line += std::strerror(screen.error);
    line += '\n';
    writeError(line);
}

}  // namespace

// The locale is looked at without making it the program's own: byte-wise
// case rules elsewhere stay those of the C locale.
bool localeIsUtf8() {
    locale_t wanted = ::newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (wanted == locale_t{})
        return false;
    bool utf8 = codesetIsUtf8(::nl_langinfo_l(CODESET, wanted));
    ::freelocale(wanted);
    return utf8;
}

bool screenIsTerminal() {
    knowScreen();
    return screen.terminal;
}

void writeScreenText(std::string_view bytes) {
    posix::throwIfSignalCaught();
    knowScreen();
    if (!screen.terminal) {
        holdScreen(bytes);
        return;
    }
    if (screen.error != 0)
        return;
    suite::appendTerminalSafeText(screen.pending, bytes, screen.utf8Glyphs);
    if (screen.pending.size() >= screenFlushSize)
        sendScreen();
}

void writeScreenLineEnd() {
    posix::throwIfSignalCaught();
    knowScreen();
    holdScreen("\n");
}

void clearScreen() {
    posix::throwIfSignalCaught();
    knowScreen();
    holdScreen(screen.terminal ? "\x1b[H\x1b[2J" : "\f");
}

void flushScreen() {
    posix::throwIfSignalCaught();
    knowScreen();
    sendScreen();
}

std::uint64_t screenOutputMark() { return screen.sent + screen.pending.size(); }

void dropScreenOutputFrom(std::uint64_t mark) {
    if (mark < screen.sent)
        return;  // gone out already
    screen.pending.resize(std::min<std::uint64_t>(screen.pending.size(), mark - screen.sent));
}

void beforeScreenSends(HeldOutput* held) { screen.held = held; }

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

// ---------------------------------------------------------------- for the keyboard and the Session

void posix::screenAtPoll(Clock::time_point now) {
    if (!screen.pending.empty() && now - screen.lastFlush >= screenFlushInterval) {
        knowScreen();
        sendScreen();
    }
}

void posix::sendHeldScreen() {
    if (!screen.pending.empty()) {
        knowScreen();
        sendScreen();
    }
}

void posix::startScreen() {
    // Registered by the run's screen, which may be made before the Session.
    HeldOutput* held = screen.held;
    screen = {};
    screen.held = held;
    knowScreen();
}

void posix::writeOutScreenAtEnd(std::string_view programName, bool afterSignal) {
    sendScreenAtEnd(afterSignal);
    reportScreenFailure(programName);
}

bool posix::screenFailed() { return screen.error != 0; }

}  // namespace host
