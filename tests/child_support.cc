// Child processes for the host layer's tests.
#include "tests/child_support.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "common/error_numbers.h"
#include "common/host/terminal.h"

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The test's standard error, as the child inherited it.
int testErrors = -1;

}  // namespace

void keepTestErrors() {
    if (testErrors < 0)
        testErrors = ::dup(STDERR_FILENO);
}

int failedStep(const char* step) {
    std::string line = std::string("child: this step went wrong: ") + step + "\n";
    [[maybe_unused]] ssize_t n = ::write(testErrors >= 0 ? testErrors : STDERR_FILENO, line.data(), line.size());
    return stepFailed;
}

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

int waitChild(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(2ms);
    }
}

pid_t startChild(int in, int out, int err, std::vector<int> closeInChild,
                 const std::function<int()>& body) {
    keepTestErrors();
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    for (int fd : closeInChild)
        ::close(fd);
    if (in >= 0)
        ::dup2(in, STDIN_FILENO);
    if (out >= 0)
        ::dup2(out, STDOUT_FILENO);
    if (err >= 0)
        ::dup2(err, STDERR_FILENO);
    int status = 99;
    try {
        status = body();
    } catch (const host::Interrupted& interrupted) {
        status = interrupted.exitStatus();
    } catch (const suite::SuiteError& error) {
        status = 200 + error.number % 50;
    } catch (...) {
        status = 98;
    }
    ::_exit(status);
}

}  // namespace testing_support
