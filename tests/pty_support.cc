// Programs on a pseudo-terminal for the tests.
#include "tests/pty_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_support {

using namespace std::chrono_literals;

// Delegates to the constructor below. An empty argument adds nothing to argv, so the program then
// gets only its path.
PtyProgram::PtyProgram(std::string_view program, std::string_view argument)
    : PtyProgram(program, PtyStart{.argument = std::string(argument)}) {}

PtyProgram::PtyProgram(std::string_view program, const PtyStart& start) {
    std::string path = std::string(SUITE_BIN_DIR) + "/" + std::string(program);
    int input = -1;
    if (start.input) {
        // The answers go into a file in memory. It is rewound after the write because the child
        // shares this offset and would otherwise start reading at the end of the file.
        input = ::memfd_create("answers", MFD_CLOEXEC);
        const std::string& bytes = *start.input;
        if (input < 0 || ::write(input, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::lseek(input, 0, SEEK_SET) != 0)
            throw std::runtime_error("cannot lay the program's input");
    }
    // The terminal's settings are laid, and read as the program's "before",
    // ahead of the start.
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(slave_, &before_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    if (start.echoOff) {
        // The change is made in before_ itself, so settingsAsBefore() later compares with the
        // terminal as it is without echo.
        before_.c_lflag &= ~tcflag_t(ECHO);
        if (::tcsetattr(slave_, TCSANOW, &before_) != 0)
            throw std::runtime_error("cannot set the terminal's settings");
    }
    // Made before the fork: the child only calls what is safe after it.
    std::vector<std::string> arguments{path};
    if (!start.argument.empty())
        arguments.push_back(start.argument);
    arguments.insert(arguments.end(), start.more.begin(), start.more.end());
    // argv points into the strings of `arguments`, so that vector must not grow or change once
    // this loop has begun.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ < 0)
        throw std::runtime_error("cannot start a program on a pseudo-terminal");
    if (child_ == 0) {
        ::close(master_);
        // login_tty starts a new session, makes the slave its controlling terminal and puts it on
        // descriptors 0, 1 and 2. The dup2 of the input must therefore come after it, or it would
        // be overwritten.
        if (::login_tty(slave_) != 0)
            ::_exit(126);
        // The copy on descriptor 0 does not inherit close-on-exec, so it survives execv while the
        // memfd's own descriptor is closed there.
        if (input >= 0)
            ::dup2(input, STDIN_FILENO);
        for (const auto& [name, value] : start.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    if (input >= 0)
        ::close(input);
}

// A child already reaped is not signalled, since its pid may belong to another process by then.
// SIGKILL also ends a child that runFor left stopped.
PtyProgram::~PtyProgram() {
    if (!ended_) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    ::close(slave_);
    ::close(master_);
}

// A write may take only part of the keys, so the loop goes on with the rest.
void PtyProgram::type(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n <= 0)
            throw std::runtime_error("cannot type at the terminal");
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

namespace {

// `nothing` means try again later; `ended` means no more can come.
enum class Read { some, nothing, ended };

// One poll of `fd` for at most `wait`, and one read of what came onto the
// end of `seen`.
Read readOnce(int fd, std::string& seen, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    // A negative timeout would make poll wait without end, so a deadline already passed counts as
    // 0 and only looks.
    int ready = ::poll(&p, 1, static_cast<int>(std::max(wait, 0ms).count()));
    if (ready == 0)
        return Read::nothing;
    if (ready < 0)
        return errno == EINTR ? Read::nothing : Read::ended;
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return Read::nothing;
    if (n <= 0)
        return Read::ended;
    seen.append(buffer, static_cast<std::size_t>(n));
    return Read::some;
}

// Cut to whole milliseconds: with 0.9 ms left this gives 0, which the callers take as time up.
std::chrono::milliseconds timeLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

}  // namespace

bool readUntil(int fd, std::string& seen, const std::function<bool(const std::string&)>& shows,
               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!shows(seen)) {
        const auto left = timeLeft(deadline);
        if (left <= 0ms)
            return false;
        // The condition is asked once more at the end of input, since it may look at something
        // other than the screen.
        if (readOnce(fd, seen, std::min(left, 10ms)) == Read::ended)
            return shows(seen);
    }
    return true;
}

// The whole of `seen` is searched, so a marker that showed earlier matches at once, without a
// read.
bool readUntil(int fd, std::string& seen, std::string_view marker, std::chrono::milliseconds limit) {
    return readUntil(
        fd, seen, [marker](const std::string& text) { return text.find(marker) != std::string::npos; }, limit);
}

std::string readUntil(int fd, std::string_view marker, std::chrono::milliseconds limit) {
    std::string seen;
    readUntil(fd, seen, marker, limit);
    return seen;
}

void readFor(int fd, std::string& seen, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = timeLeft(deadline);
        Read read = readOnce(fd, seen, left);
        // Passing the deadline is not enough: reading ends at the first look that finds nothing
        // after it. A wait of 0 ms thus still drains all that is waiting, as runFor needs.
        if (read == Read::ended || (read == Read::nothing && left <= 0ms))
            return;
    }
}

void PtyProgram::readFor(std::chrono::milliseconds wait) { testing_support::readFor(master_, screen_, wait); }

bool PtyProgram::readUntil(std::string_view marker) { return testing_support::readUntil(master_, screen_, marker, 10s); }

bool PtyProgram::readUntil(const std::function<bool(const std::string&)>& shows) {
    return testing_support::readUntil(master_, screen_, shows, 10s);
}

// Leaves the program stopped; a caller that wants it to go on must call resume(), waitForEnd() or
// another slice.
void PtyProgram::runFor(std::chrono::microseconds slice) {
    ::kill(child_, SIGCONT);
    std::this_thread::sleep_for(slice);
    ::kill(child_, SIGSTOP);
    readFor(0ms);
}

// The settings belong to the terminal, so a change the program makes shows through the slave held
// here. Line input switched off is taken as polling.
bool PtyProgram::polling() const {
    termios now{};
    return ::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

bool PtyProgram::runUntilPolling() {
    // 20000 slices of 200 microseconds: at least 4 seconds of running time before giving up.
    for (int slices = 0; slices < 20000; ++slices) {
        runFor(std::chrono::microseconds(200));
        if (polling())
            return true;
    }
    return false;
}

// A stopped program acts on most signals only once it is continued, which waitForEnd() does.
void PtyProgram::signal(int sig) { ::kill(child_, sig); }

void PtyProgram::resume() { ::kill(child_, SIGCONT); }

int PtyProgram::waitForEnd() {
    resume();
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Reading between the looks keeps the terminal's buffer from filling up and blocking the
        // program. The end must come from waitpid: the slave held open here keeps the master from
        // reporting it.
        readFor(5ms);
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) == child_) {
            ended_ = true;
            readFor(50ms);
            return status;
        }
    }
    // ended_ stays false, so the destructor kills and reaps the program.
    return -1;
}

int PtyProgram::waitUntilStopped() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked at without taking it: a program that has ended is left for
        // waitForEnd.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child_), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0)
            return 0;
        // With WNOHANG and no news, waitid succeeds and si_pid stays 0, so neither test holds and
        // the loop goes on.
        if (info.si_pid == child_ && info.si_code != CLD_STOPPED)
            return 0;
        // This second call, without WNOWAIT, takes the stop report so that a later wait does not
        // find the same stop again.
        if (info.si_pid == child_) {
            ::waitid(P_PID, static_cast<id_t>(child_), &info, WSTOPPED | WNOHANG);
            return info.si_status;
        }
        readFor(2ms);
    }
    return 0;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

int PtyProgram::stepToEnd() {
    // At least 10 seconds of running time in slices; after that waitForEnd() lets the program run
    // freely.
    for (int slices = 0; slices < 20000; ++slices) {
        runFor(std::chrono::microseconds(500));
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) == child_) {
            ended_ = true;
            readFor(50ms);
            return status;
        }
    }
    return waitForEnd();
}

bool PtyProgram::settingsAsBefore() const {
    termios now{};
    return ::tcgetattr(slave_, &now) == 0 && sameSettings(now, before_);
}

}  // namespace testing_support
