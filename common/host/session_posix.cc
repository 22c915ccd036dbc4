// The signals that end a run early, the waits they end, and the Session
// that takes them, sets the screen and the keyboard up afresh and puts the
// terminal back.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <string_view>

#include "common/host/posix_wait.h"
#include "common/host/terminal.h"
#include "common/host/terminal_posix.h"

namespace host {

using posix::Clock;

namespace {

// The process has one set of signal handlers, so their state is held once,
// here; a Session starts it afresh.
struct SignalState {
    // Written by the signal handler.
    volatile std::sig_atomic_t caughtSignal = 0;
    int wakeRead = -1;
    int wakeWrite = -1;
};

SignalState signals;

// What each signal the Session took did before it, by number: put back
// when the Session ends, and the action a fault is raised again with. An
// entry is written as its signal is taken and `taken` is emptied as they
// are given back, so each Session finds it as new without a reset, which
// would copy its ten kilobytes for nothing at every start (10,000
// instructions, a hundredth of a small board's scan).
struct TakenSignals {
    struct sigaction previous[NSIG] = {};
    bool taken[NSIG] = {};
};

TakenSignals takenSignals;

// Every signal whose default action ends the process ends the run through
// the closing of its files, as any other end does; with these go the
// real-time signals, SIGRTMIN to SIGRTMAX, whose numbers the C library
// gives only at run time.
constexpr std::array<int, 12> caughtSignals{SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                            SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,  SIGTRAP};
// A fault leaves the program in no state to close anything: the terminal
// is put back and the fault goes on as it would have.
constexpr std::array<int, 5> faultSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::array<int, 2> ignoredSignals{SIGPIPE, SIGXFSZ};

// ---------------------------------------------------------------- signals

void noteSignal(int sig) {
    int savedErrno = errno;
    signals.caughtSignal = sig;
    // The run unwinds at its next screen or keyboard call, and every wait
    // ends at the byte in the wake pipe; the terminal is put back there.
    // Not here: a poll that has just found the terminal answering at once
    // (non-canonical, VMIN 0) would then block in a read of a line that
    // never comes.
    if (signals.wakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(signals.wakeWrite, &byte, 1);
    }
    errno = savedErrno;
}

// SIGTSTP (Ctrl-Z at a question, or the shell's stop): the operator has
// the terminal as it was while the program is stopped. Stopped by SIGSTOP,
// since the default SIGTSTP is discarded in an orphaned process group (a
// program started as the leader of its own session) and would not stop it.
// Once it goes on, the run's mode is set here too: the continue handler's
// own call is lost when a stop signal follows SIGCONT at once.
void stopSignal(int) {
    int savedErrno = errno;
    posix::handlerPutsTerminalBack();
    ::raise(SIGSTOP);
    posix::handlerSetsRunMode();
    errno = savedErrno;
}

// SIGCONT (fg, bg, or after any stop): the terminal as the run's mode wants
// it again.
void continueSignal(int) {
    int savedErrno = errno;
    posix::handlerSetsRunMode();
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
    posix::handlerPutsTerminalBack();
    ::sigaction(sig, &takenSignals.previous[sig], nullptr);
    if (info == nullptr || info->si_code <= 0)  // SI_USER, SI_TKILL, SI_QUEUE: sent, not raised by a fault
        ::raise(sig);
    errno = savedErrno;
}

}  // namespace

const volatile std::sig_atomic_t& posix::caughtSignal = signals.caughtSignal;

void posix::throwInterrupted(int signal) { throw Interrupted{signal}; }

void throwIfInterrupted() { posix::throwIfSignalCaught(); }

// ---------------------------------------------------------------- waiting

posix::Polled posix::pollWithWake(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{fd, events, 0}, {signals.wakeRead, POLLIN, 0}};
    int n = ::poll(fds, signals.wakeRead >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    if (n < 0)
        return errno == EINTR || errno == EAGAIN ? Polled::cutShort : Polled::failed;
    if (n == 0)
        return Polled::timedOut;
    if (signals.wakeRead >= 0 && fds[1].revents != 0)
        return Polled::woken;
    return Polled::ready;
}

void posix::waitFor(int fd, short events) {
    for (;;) {
        throwIfSignalCaught();
        Polled polled = pollWithWake(fd, events, noLimit);
        throwIfSignalCaught();
        if (polled == Polled::ready || polled == Polled::failed)
            return;
    }
}

bool posix::waitUntilReady(int fd, short events, std::chrono::milliseconds limit) {
    if (fd != STDOUT_FILENO)
        sendHeldScreen();
    const auto deadline = Clock::now() + limit;
    for (;;) {
        throwIfSignalCaught();
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return false;
        Polled polled = pollWithWake(fd, events, left);
        throwIfSignalCaught();
        if (polled == Polled::ready || polled == Polled::failed)
            return true;  // after a failure, the read or write that follows reports it
    }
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

// Sets `action` for `sig` in one call that keeps the action before it, to
// be put back at the end. A run started with a signal ignored (nohup) keeps
// it ignored, unless `evenIfIgnored`: such a signal gets its own action back
// at once, and is not given back again at the end.
void takeSignal(int sig, const struct sigaction& action, bool evenIfIgnored = false) {
    struct sigaction& previous = takenSignals.previous[sig];
    if (::sigaction(sig, &action, &previous) != 0)
        return;
    bool ignored = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN;
    if (ignored && !evenIfIgnored) {
        ::sigaction(sig, &previous, nullptr);
        return;
    }
    takenSignals.taken[sig] = true;
}

void takeSignals() {
    struct sigaction caught {};
    caught.sa_handler = noteSignal;
    sigemptyset(&caught.sa_mask);
    for (int sig : caughtSignals)
        sigaddset(&caught.sa_mask, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&caught.sa_mask, sig);
    caught.sa_flags = 0;  // no SA_RESTART: a blocked read must come back
    for (int sig : caughtSignals)
        takeSignal(sig, caught);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        takeSignal(sig, caught);

    // On the alternate stack where there is one (a sanitizer's), so that a
    // stack that has overflowed still gets its terminal back.
    struct sigaction fault {};
    fault.sa_sigaction = faultSignal;
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : faultSignals)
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
    for (int sig : ignoredSignals)
        takeSignal(sig, ignored, true);
}

void giveBackSignals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!takenSignals.taken[sig])
            continue;
        ::sigaction(sig, &takenSignals.previous[sig], nullptr);
        takenSignals.taken[sig] = false;
    }
}

// Writes out the screen and names a failed screen write once. The wake
// pipe is emptied first: only a signal that comes during this last output
// ends it early.
void endScreen(std::string_view programName) {
    bool afterSignal = signals.caughtSignal != 0;
    if (signals.wakeRead >= 0) {
        char drained[16];
        while (::read(signals.wakeRead, drained, sizeof drained) > 0) {
        }
    }
    posix::writeOutScreenAtEnd(programName, afterSignal);
}

}  // namespace

Session::Session() {
    holdStandardStreams();
    signals = {};
    posix::startScreen();
    posix::startKeyboard();

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        signals.wakeRead = wake[0];
        signals.wakeWrite = wake[1];
    }
    takeSignals();
}

Session::~Session() {
    endScreen(program_invocation_short_name);

    posix::releaseTerminal();

    giveBackSignals();

    if (signals.wakeRead >= 0) {
        int wakeRead = signals.wakeRead;
        int wakeWrite = signals.wakeWrite;
        signals.wakeRead = signals.wakeWrite = -1;
        ::close(wakeRead);
        ::close(wakeWrite);
    }
}

int Session::finish(int status, std::string_view programName) {
    // The operator gets the terminal back before the last of the screen,
    // which may have to wait for a slow reader.
    posix::restoreTerminal();
    endScreen(programName);
    if (int sig = signals.caughtSignal; sig != 0)
        return Interrupted{sig}.exitStatus();
    if (posix::screenFailed() && status == 0)
        return 1;
    return status;
}

int endProcess(int status) {
    int sig = signals.caughtSignal;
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
