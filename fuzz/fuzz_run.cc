// The shared part of the harnesses.
#include "fuzz/fuzz_run.h"

#include <fcntl.h>
#include <locale.h>
#include <langinfo.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "callscan/run_callscan.h"
#include "common/host/terminal.h"
#include "summary/summary.h"
#include "tests/board.h"

namespace fuzzing {

namespace {

// What this run laid down, to compare with what it left.
std::string laidCallers, laidUsers, laidCalls;

// The fuzzer's own timer and its signals. A run takes every signal that
// would end a program for the operator's and ends by it, so they wait
// while a run is under way: in this thread, and in every thread the fuzzer
// starts (its memory watch), which would otherwise take them in its place.
sigset_t fuzzerSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&set, sig);
    return set;
}

// A pseudo-terminal as the screen, opened once: a thread of its own reads
// everything the run sends it, so that a long run never waits for a
// reader, and the harness takes what arrived once the run is over.
class TerminalScreen {
public:
    static TerminalScreen& get() {
        static TerminalScreen screen;
        return screen;
    }
    int slave() const { return slave_; }

    // Everything the screen received since the last call.
    std::string received() {
        // The terminal may still hold much of the run's output, so the mark
        // can wait for the reader, and the fuzzer's timer cut it short.
        for (std::string_view mark(endMark, sizeof endMark - 1); !mark.empty();) {
            ssize_t n = ::write(slave_, mark.data(), mark.size());
            if (n > 0)
                mark.remove_prefix(static_cast<std::size_t>(n));
            else if (!(n < 0 && errno == EINTR))
                fault("cannot mark the end of the terminal's output");
        }
        std::unique_lock<std::mutex> lock(mutex_);
        std::size_t at;
        arrived_.wait(lock, [&] { return (at = got_.find(endMark)) != std::string::npos; });
        std::string bytes = got_.substr(0, at);
        got_.erase(0, at + sizeof endMark - 1);
        return bytes;
    }

private:
    // No byte a run may send to a terminal: an escape sequence of its own.
    static constexpr char endMark[] = "\x1b]harness-end\x07";

    TerminalScreen() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            fault("cannot open a pseudo-terminal");
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        termios settings{};
        if (slave_ < 0 || ::tcgetattr(slave_, &settings) != 0)
            fault("cannot open the pseudo-terminal's screen");
        // Bytes arrive as the run sent them: no output processing.
        ::cfmakeraw(&settings);
        ::tcsetattr(slave_, TCSANOW, &settings);
        // The reader takes no signal: they are the run's and the fuzzer's.
        sigset_t all, before;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        std::thread([this] { readAll(); }).detach();
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    void readAll() {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            got_.append(buffer, static_cast<std::size_t>(n));
            arrived_.notify_all();
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string got_;
};

// What a run sent a terminal: text, line ends (LF) and the clearing of the
// screen (ESC [ H ESC [ 2 J). Every other control byte, Delete, and any byte
// from 128 up is a byte of the data acting on the terminal, except, when
// the locale is UTF-8, whole UTF-8 characters from U+00A0 up (the glyphs).
void expectTerminalSafe(std::string_view sent, bool utf8) {
    constexpr std::string_view clear = "\x1b[H\x1b[2J";
    for (std::size_t i = 0; i < sent.size();) {
        auto byte = static_cast<unsigned char>(sent[i]);
        if (byte == 0x1b) {
            if (sent.compare(i, clear.size(), clear) != 0)
                fault("an escape byte reached the terminal");
            i += clear.size();
            continue;
        }
        if (byte == '\n' || (byte >= 32 && byte < 127)) {
            ++i;
            continue;
        }
        if (byte < 128 || !utf8)
            fault("a control byte or a byte of 128 or more reached the terminal");
        // One UTF-8 character, the shortest form, U+00A0 or above.
        int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        if (length == 0 || byte >= 0xF5 || i + static_cast<std::size_t>(length) > sent.size())
            fault("a broken UTF-8 character reached the terminal");
        char32_t code = byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(sent[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                fault("a broken UTF-8 character reached the terminal");
            code = code << 6 | (next & 0x3F);
        }
        constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < shortest[length] || code < 0xA0 || (code >= 0xD800 && code < 0xE000))
            fault("a control character reached the terminal");
        i += static_cast<std::size_t>(length);
    }
}

bool localeIsUtf8() {
    locale_t wanted = ::newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (wanted == locale_t{})
        return false;
    std::string codeset = ::nl_langinfo_l(CODESET, wanted);
    ::freelocale(wanted);
    return codeset == "UTF-8" || codeset == "utf8";
}

}  // namespace

void fault(const char* what) {
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

void put(const char* path, std::string_view bytes, bool present) {
    ::unlink(path);
    if (!present)
        return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fault("cannot lay a file");
    ::close(fd);
}

std::string get(const char* path) {
    std::string bytes;
    int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return "(missing)";
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

const std::string boardUsers = testing_support::boardFiles().users;
const std::string boardCalls = testing_support::boardFiles().calls;
const std::string boardCallers = testing_support::boardFiles().callers;

void enterScratchBoard() {
    static bool entered = false;
    if (entered)
        return;
    entered = true;
    static std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/suite-fuzz-XXXXXX" : "/tmp/suite-fuzz-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0)
        fault("cannot make a scratch board");
    // Gone when the fuzzer ends normally; kept after a failure, to look at.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    for (const char* drive : {"A", "B", "C"})
        ::mkdir(drive, 0755);
    // The screen goes nowhere; a fuzzer's own output stays on standard error.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

void layBoard(std::string_view callers, std::string_view users, std::string_view calls) {
    for (const char* left : {"A/CALR-TOS", "C/CALR-TOS", "A/CALR-TOS.NEW", "B/CALR-TOS.NEW", "C/CALR-TOS.NEW",
                             "CALR-TOS.NEW", "A/USER-SUM", "B/USER-SUM", "C/USER-SUM", "USERS.WRK", "LPT1.PRN"})
        ::unlink(left);
    laidCallers = callers;
    laidUsers = users;
    laidCalls = calls;
    put("A/CALLERS", callers);
    put("A/USERS", users);
    put("B/CALR-TOS", calls);
}

int runCallscan() { return callscan::runCallscan(); }
int runUsersum() { return summary::runSummary(summary::plainEdition); }
int runUserprune() { return summary::runSummary(summary::pruningEdition); }

int runWithKeys(std::string_view keys, int (*run)(), ScreenTo screen) {
    int fd = ::memfd_create("keys", 0);
    if (fd < 0 || ::write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        fault("cannot lay the keys");
    ::lseek(fd, 0, SEEK_SET);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    // The keys come from that memory file and nowhere else: a run that
    // read a terminal would wait for a person, or take the fuzzer's.
    struct stat keysFile {};
    if (::isatty(STDIN_FILENO) || ::fstat(STDIN_FILENO, &keysFile) != 0 || !S_ISREG(keysFile.st_mode) ||
        keysFile.st_size != static_cast<off_t>(keys.size()))
        fault("standard input is not the keys' memory file");

    static int plainScreen = -1;
    switch (screen) {
    case ScreenTo::nowhere:
        break;
    case ScreenTo::terminal:
    case ScreenTo::utf8Terminal:
        ::setenv("LC_ALL", screen == ScreenTo::utf8Terminal ? "C.UTF-8" : "C", 1);
        ::dup2(TerminalScreen::get().slave(), STDOUT_FILENO);
        break;
    case ScreenTo::plainFile:
        if (plainScreen < 0 && (plainScreen = ::memfd_create("screen", 0)) < 0)
            fault("cannot make a screen file");
        ::ftruncate(plainScreen, 0);
        ::lseek(plainScreen, 0, SEEK_SET);
        ::dup2(plainScreen, STDOUT_FILENO);
        break;
    }

    const sigset_t waiting = fuzzerSignals();
    ::pthread_sigmask(SIG_BLOCK, &waiting, nullptr);
    int status = 0;
    {
        host::Session session;
        status = session.finish(run(), "fuzz");
    }
    // Unblocked here, whatever the fuzzer's start left: outside a run this
    // thread takes the fuzzer's signals.
    ::pthread_sigmask(SIG_UNBLOCK, &waiting, nullptr);

    if (screen == ScreenTo::terminal || screen == ScreenTo::utf8Terminal) {
        bool utf8 = localeIsUtf8();
        ::unsetenv("LC_ALL");
        expectTerminalSafe(TerminalScreen::get().received(), utf8);
    }
    if (screen != ScreenTo::nowhere) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return status;
}

namespace {

std::string memoryFileBytes(int fd) {
    std::string bytes;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

}  // namespace

CapturedRun runCaptured(int (*run)(void*), void* context, ScreenTo screen) {
    // Made once, emptied for each run.
    static const int out = ::memfd_create("out", 0);
    static const int errors = ::memfd_create("errors", 0);
    static const int fuzzerErrors = ::dup(STDERR_FILENO);
    if (out < 0 || errors < 0 || fuzzerErrors < 0)
        fault("cannot make the run's output files");
    for (int fd : {out, errors}) {
        ::ftruncate(fd, 0);
        ::lseek(fd, 0, SEEK_SET);
    }
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::close(null);
    const bool terminal = screen == ScreenTo::terminal || screen == ScreenTo::utf8Terminal;
    if (terminal) {
        ::setenv("LC_ALL", screen == ScreenTo::utf8Terminal ? "C.UTF-8" : "C", 1);
        ::dup2(TerminalScreen::get().slave(), STDOUT_FILENO);
    } else {
        ::dup2(out, STDOUT_FILENO);
    }
    ::dup2(errors, STDERR_FILENO);

    const sigset_t waiting = fuzzerSignals();
    ::pthread_sigmask(SIG_BLOCK, &waiting, nullptr);
    CapturedRun result;
    result.status = run(context);
    ::pthread_sigmask(SIG_UNBLOCK, &waiting, nullptr);

    ::dup2(fuzzerErrors, STDERR_FILENO);
    null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    if (terminal) {
        bool utf8 = localeIsUtf8();
        ::unsetenv("LC_ALL");
        result.out = TerminalScreen::get().received();
        // CSV keeps its CR LF on a terminal: a CR right before the LF acts
        // on nothing the LF leaves; any other CR would.
        std::string lines;
        lines.reserve(result.out.size());
        for (std::size_t at = 0; at < result.out.size(); ++at)
            if (result.out.compare(at, 2, "\r\n") != 0)
                lines += result.out[at];
        expectTerminalSafe(lines, utf8);
    } else {
        result.out = memoryFileBytes(out);
    }
    result.errors = memoryFileBytes(errors);
    return result;
}

void expectCleanEnd(int status, Program program) {
    if (status != 0 && status != 1 && status != 2)
        fault("a run ended outside its own ways out");
    if (get("A/CALLERS") != laidCallers)
        fault("CALLERS changed");
    if (get("A/USERS") != laidUsers)
        fault("USERS changed");
    if (program != Program::callscan && get("B/CALR-TOS") != laidCalls)
        fault("a summary changed CALR-TOS");
    for (const char* report : {"A/USER-SUM", "B/USER-SUM", "C/USER-SUM"}) {
        std::string bytes = get(report);
        if (bytes == "(missing)")
            continue;
        // Whole blocks; the end byte in the last one, at its start or
        // right after a line end.
        bool ended = false;
        if (!bytes.empty() && bytes.size() % 128 == 0)
            for (std::size_t at = bytes.size() - 128; at < bytes.size() && !ended; ++at)
                ended = bytes[at] == '\x1a' && (at == 0 || (at >= 2 && bytes.compare(at - 2, 2, "\r\n") == 0));
        if (!ended)
            fault("USER-SUM was not closed with its end byte after its last line, in whole blocks");
    }
    struct stat info {};
    for (const char* left : {"A/CALR-TOS.NEW", "B/CALR-TOS.NEW", "C/CALR-TOS.NEW", "CALR-TOS.NEW"})
        if (::lstat(left, &info) == 0)
            fault("a CALR-TOS.NEW was left");
    if (::lstat("USERS.WRK", &info) == 0) {
        if (program != Program::userprune)
            fault("a USERS.WRK was made by a program other than userprune");
        if (status == 0)
            fault("USERS.WRK was left after a normal end of userprune");
        if (!S_ISREG(info.st_mode) || (info.st_mode & 07777) != 0600)
            fault("USERS.WRK is not a plain file readable and writable by its owner only");
    }
}

bool scanOf(std::string_view callers, std::string& records) {
    constexpr std::size_t recordLength = 64;
    // The record count rounds the length in records half away from zero.
    std::size_t count = (callers.size() * 2 + recordLength) / (2 * recordLength);
    if (count > 32767)
        return false;
    // A record past the end of the file, or cut by it, reads as zeros there.
    std::string cut(recordLength, '\0');
    auto record = [&](std::size_t i) -> std::string_view {
        if ((i + 1) * recordLength <= callers.size())
            return callers.substr(i * recordLength, recordLength);
        std::fill(cut.begin(), cut.end(), '\0');
        if (i * recordLength < callers.size())
            callers.substr(i * recordLength).copy(cut.data(), recordLength);
        return cut;
    };
    records.reserve(count * recordLength + recordLength);
    std::string_view carried = record(0);
    std::string carriedCopy;
    for (std::size_t i = 1; i < count; ++i) {
        if (carried.data() == cut.data()) {
            carriedCopy.assign(carried);
            carried = carriedCopy;
        }
        std::string_view line = record(i);
        std::size_t marker = line.find(" on at");
        if (marker != std::string_view::npos && line.substr(0, marker) != "SYSOP") {
            if (marker > 33)
                return false;
            records.append(line.substr(0, marker)).append(33 - marker, ' ');
            records.append(line.substr(marker + 7, 8)).append("  ");
            records.append(line.substr(marker + 17, 8)).append("  ");
            records.append(carried.substr(55, 9)).append("\r\n");
        }
        carried = line;
    }
    if (records.size() % 128 != 0)
        records.append(recordLength, '\0');
    return true;
}

std::string summaryKeys(const SummaryAnswers& answers) {
    std::string keys = "A\n";
    if (answers.pruning)
        keys += std::to_string(answers.minSecurity) + "\n";
    keys += "B\nC\n";
    keys += answers.memberHardCopy ? "Y\n" : "N\n";
    keys += answers.nonMemberSummary ? "Y\n" : "N\n";
    if (answers.nonMemberSummary)
        keys += answers.nonMemberHardCopy ? "Y\n" : "N\n";
    return keys;
}

}  // namespace fuzzing

// Before the fuzzer starts a thread of its own, its signals are blocked,
// so that no thread it starts ever takes them; runWithKeys lets this one
// take them again between runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const sigset_t waiting = fuzzing::fuzzerSignals();
    ::pthread_sigmask(SIG_BLOCK, &waiting, nullptr);
    return 0;
}
