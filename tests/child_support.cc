// Child processes for the host layer's tests.
#include "tests/child_support.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "common/error_numbers.h"
#include "common/host/terminal.h"

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using How = ChildEnd::How;

namespace {

// ---------------------------------------------------------------- the channel
//
// One record: its kind ('S' a failed step, 'E' a suite error, 'I'
// Interrupted, 'X' another exception), a number (the error's, the
// signal's), and the detail's length and bytes. It is written with one
// write of less than PIPE_BUF, so it is whole or not there, and the pipe
// holds it until the parent waits.

constexpr std::size_t detailLimit = 3000;

// In a child: its end of the channel; -1 in the test itself.
int failureChannel = -1;

void writeRecord(char kind, int number, std::string_view detail) {
    if (failureChannel < 0)
        return;
    const auto number32 = static_cast<std::int32_t>(number);
    const auto length = static_cast<std::uint32_t>(std::min(detail.size(), detailLimit));
    char record[1 + sizeof number32 + sizeof length + detailLimit];
    record[0] = kind;
    std::memcpy(record + 1, &number32, sizeof number32);
    std::memcpy(record + 1 + sizeof number32, &length, sizeof length);
    std::memcpy(record + 1 + sizeof number32 + sizeof length, detail.data(), length);
    [[maybe_unused]] ssize_t n = ::write(failureChannel, record, 1 + sizeof number32 + sizeof length + length);
}

// In the parent, once the child has ended: all it wrote to the channel.
std::string readChannel(int channel) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(channel, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// The end of a child from its wait status and what its channel held: the
// first record, if it wrote one, tells it.
ChildEnd endOf(int wstatus, const std::string& channel) {
    std::int32_t number = 0;
    std::uint32_t length = 0;
    const std::size_t head = 1 + sizeof number + sizeof length;
    if (channel.size() >= head) {
        std::memcpy(&number, channel.data() + 1, sizeof number);
        std::memcpy(&length, channel.data() + 1 + sizeof number, sizeof length);
        std::string detail = channel.substr(head, length);
        switch (channel[0]) {
        case 'S': return {How::stepFailed, 0, detail};
        case 'E': return {How::suiteError, number, detail};
        case 'I': return {How::interrupted, number, ""};
        case 'X': return {How::exception, 0, detail};
        default: return {How::exception, 0, "an unreadable record on the failure channel"};
        }
    }
    if (WIFSIGNALED(wstatus))
        return {How::signalled, WTERMSIG(wstatus), ""};
    return {How::exited, WEXITSTATUS(wstatus), ""};
}

// In the child: runs the body and ends the child, through the channel when
// the body does not return a status.
[[noreturn]] void runBody(int channel, const std::function<int()>& body) {
    failureChannel = channel;
    int status = 1;
    try {
        status = body();
    } catch (const host::Interrupted& interrupted) {
        writeRecord('I', interrupted.signal, "");
    } catch (const suite::SuiteError& error) {
        writeRecord('E', error.number, error.hostDetail);
    } catch (const std::exception& error) {
        writeRecord('X', 0, error.what());
    } catch (...) {
        writeRecord('X', 0, "an exception of no standard type");
    }
    ::_exit(status);
}

// A pipe for the channel: the child's end left open across the fork only.
void openChannel(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a child's failure channel");
}

// The parent's end after the fork: read without waiting once the child has
// ended, in case something the child started still holds the other end.
Child parentSide(pid_t pid, int ends[2], int terminal) {
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return Child(-1, -1, -1);
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return Child(pid, ends[0], terminal);
}

}  // namespace

// ---------------------------------------------------------------- ends

bool operator==(const ChildEnd& a, const ChildEnd& b) { return a.how == b.how && a.number == b.number; }

std::ostream& operator<<(std::ostream& out, const ChildEnd& end) {
    auto signalName = [](int signal) { return std::to_string(signal) + " (" + ::strsignal(signal) + ")"; };
    switch (end.how) {
    case How::exited: return out << "exit status " << end.number;
    case How::stepFailed: return out << "a failed step: " << end.detail;
    case How::suiteError:
        out << "suite error " << end.number;
        return end.detail.empty() ? out : out << " (" << end.detail << ")";
    case How::interrupted: return out << "Interrupted by signal " << signalName(end.number);
    case How::exception: return out << "an exception: " << end.detail;
    case How::signalled: return out << "death by signal " << signalName(end.number);
    case How::killed: return out << "no end by the limit: killed" << (end.detail.empty() ? "" : ", ") << end.detail;
    case How::notStarted: return out << "never started: the fork failed";
    }
    return out << "an end of no known kind";
}

ChildEnd exitedWith(int status) { return {How::exited, status, ""}; }
ChildEnd failedWith(int errorNumber) { return {How::suiteError, errorNumber, ""}; }
ChildEnd interruptedBy(int signal) { return {How::interrupted, signal, ""}; }
ChildEnd diedBy(int signal) { return {How::signalled, signal, ""}; }

// ---------------------------------------------------------------- children

Child::Child(pid_t pid, int channel, int terminal) : pid_(pid), channel_(channel), terminal_(terminal) {
    if (pid_ < 0)
        end_ = ChildEnd{How::notStarted, 0, ""};
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), channel_(other.channel_), terminal_(other.terminal_), end_(std::move(other.end_)) {
    other.pid_ = -1;
    other.channel_ = -1;
    other.terminal_ = -1;
    other.end_ = ChildEnd{How::notStarted, 0, ""};
}

Child::~Child() {
    if (!end_)
        kill();
    if (channel_ >= 0)
        ::close(channel_);
    if (terminal_ >= 0)
        ::close(terminal_);
}

std::optional<ChildEnd> Child::ended() {
    if (end_)
        return end_;
    int wstatus = 0;
    pid_t done = ::waitpid(pid_, &wstatus, WNOHANG);
    if (done == pid_)
        end_ = endOf(wstatus, readChannel(channel_));
    else if (done < 0 && errno != EINTR)
        end_ = ChildEnd{How::killed, 0, "waited for elsewhere"};
    return end_;
}

ChildEnd Child::kill() {
    if (ended())
        return *end_;
    ::kill(pid_, SIGKILL);
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL)
        end_ = ChildEnd{How::killed, 0, ""};
    else
        end_ = endOf(wstatus, readChannel(channel_));
    return *end_;
}

ChildEnd waitChild(Child& child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto end = child.ended())
            return *end;
        if (std::chrono::steady_clock::now() > deadline)
            return child.kill();
        std::this_thread::sleep_for(2ms);
    }
}

Child startChild(int in, int out, int err, std::vector<int> closeInChild, const std::function<int()>& body) {
    int channel[2];
    openChannel(channel);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        for (int fd : closeInChild)
            ::close(fd);
        if (in >= 0)
            ::dup2(in, STDIN_FILENO);
        if (out >= 0)
            ::dup2(out, STDOUT_FILENO);
        if (err >= 0)
            ::dup2(err, STDERR_FILENO);
        runBody(channel[1], body);
    }
    return parentSide(pid, channel, -1);
}

Child startChildOnTerminal(const std::function<int()>& body) {
    int channel[2];
    openChannel(channel);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::close(channel[0]);
        runBody(channel[1], body);
    }
    return parentSide(pid, channel, master);
}

int failedStep(const char* step) {
    if (failureChannel >= 0) {
        writeRecord('S', 0, step);
    } else {
        std::string line = std::string("not in a child: this step went wrong: ") + step + "\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    }
    return 1;
}

// ---------------------------------------------------------------- folders

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "suite-host-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

}  // namespace testing_support
