// The shared part of the harnesses.
#include "fuzz/fuzz_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "callscan/run_callscan.h"
#include "common/host/terminal.h"
#include "summary/summary.h"
#include "tests/board.h"

namespace fuzzing {

namespace {

// What this run laid down, to compare with what it left.
std::string laidCallers, laidUsers, laidCalls;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

}  // namespace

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
    std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/suite-fuzz-XXXXXX" : "/tmp/suite-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0)
        fault("cannot make a scratch board");
    for (const char* drive : {"A", "B", "C"})
        ::mkdir(drive, 0755);
    // The screen goes nowhere; a fuzzer's own output stays on standard error.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

void layBoard(std::string_view callers, std::string_view users, std::string_view calls) {
    for (const char* left : {"A/CALR-TOS", "C/CALR-TOS", "C/CALR-TOS.NEW", "A/USER-SUM", "B/USER-SUM", "C/USER-SUM", "USERS.WRK",
                             "LPT1.PRN"})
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

int runWithKeys(std::string_view keys, int (*run)()) {
    int fd = ::memfd_create("keys", 0);
    if (fd < 0 || ::write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        fault("cannot lay the keys");
    ::lseek(fd, 0, SEEK_SET);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    // The fuzzer's own timer and its signals wait until the run is over:
    // the run would take them for the operator's and end by them.
    sigset_t fuzzerSignals, before;
    sigemptyset(&fuzzerSignals);
    for (int sig : {SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&fuzzerSignals, sig);
    ::sigprocmask(SIG_BLOCK, &fuzzerSignals, &before);
    int status = 0;
    {
        host::Session session;
        status = session.finish(run(), "fuzz");
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return status;
}

void expectCleanEnd(int status, bool summaryRun) {
    if (status != 0 && status != 1 && status != 2)
        fault("a run ended outside its own ways out");
    if (get("A/CALLERS") != laidCallers)
        fault("CALLERS changed");
    if (get("A/USERS") != laidUsers)
        fault("USERS changed");
    if (summaryRun && get("B/CALR-TOS") != laidCalls)
        fault("a summary changed CALR-TOS");
    for (const char* report : {"A/USER-SUM", "B/USER-SUM", "C/USER-SUM"}) {
        std::string bytes = get(report);
        if (bytes == "(missing)")
            continue;
        if (bytes.size() % 128 != 0 || bytes.find('\x1a') == std::string::npos)
            fault("USER-SUM was not closed");
    }
}

}  // namespace fuzzing
