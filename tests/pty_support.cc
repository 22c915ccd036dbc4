// Programs on a pseudo-terminal for the tests.
#include "tests/pty_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_support {

using namespace std::chrono_literals;

PtyProgram::PtyProgram(std::string_view program, std::string_view argument) {
    std::string path = std::string(SUITE_BIN_DIR) + "/" + std::string(program);
    std::string word(argument);
    child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ < 0)
        throw std::runtime_error("cannot start a program on a pseudo-terminal");
    if (child_ == 0) {
        if (word.empty())
            ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        else
            ::execl(path.c_str(), path.c_str(), word.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0 || ::tcgetattr(slave_, &before_) != 0)
        throw std::runtime_error("cannot read the terminal's settings");
}

PtyProgram::~PtyProgram() {
    if (!ended_) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    ::close(slave_);
    ::close(master_);
}

void PtyProgram::type(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n <= 0)
            throw std::runtime_error("cannot type at the terminal");
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyProgram::readFor(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max(left, 0ms).count())) <= 0)
            return;
        char buffer[65536];
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        screen_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool PtyProgram::readUntil(std::string_view marker) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (screen_.find(marker) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        readFor(10ms);
    }
    return true;
}

void PtyProgram::runFor(std::chrono::microseconds slice) {
    ::kill(child_, SIGCONT);
    std::this_thread::sleep_for(slice);
    ::kill(child_, SIGSTOP);
    readFor(0ms);
}

bool PtyProgram::polling() const {
    termios now{};
    return ::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

bool PtyProgram::runUntilPolling() {
    for (int slices = 0; slices < 20000; ++slices) {
        runFor(std::chrono::microseconds(200));
        if (polling())
            return true;
    }
    return false;
}

void PtyProgram::signal(int sig) { ::kill(child_, sig); }

void PtyProgram::resume() { ::kill(child_, SIGCONT); }

int PtyProgram::waitForEnd() {
    resume();
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        readFor(5ms);
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) == child_) {
            ended_ = true;
            readFor(50ms);
            return status;
        }
    }
    return -1;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

int PtyProgram::stepToEnd() {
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
