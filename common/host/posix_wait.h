// Waiting on a descriptor of the host layer, and the check for a signal
// that ends the run: shared by the printer and the terminal, so that every
// wait writes out the screen first and ends when a signal is caught. Only
// the host's own files include it.
#pragma once

#include <chrono>
#include <csignal>

namespace host::posix {

// The signal a handler has caught since the Session started, 0 for none:
// the Session's own, read-only here.
extern const volatile std::sig_atomic_t& caughtSignal;

// Throws Interrupted for `signal`.
[[noreturn]] void throwInterrupted(int signal);

// Throws Interrupted once a signal that ends the run has been caught: the
// check every call of the screen, the keyboard and the printer makes first,
// here in place rather than through a call of host::throwIfInterrupted.
// Through the call, a run of the largest board makes 580,000 more
// instructions (usersum; 226,000 for callscan).
inline void throwIfSignalCaught() {
    if (int signal = caughtSignal; signal != 0)
        throwInterrupted(signal);
}

// What one poll of a descriptor together with the wake pipe found.
enum class Polled {
    ready,      // the descriptor has an event, an error or a hang-up included
    woken,      // a signal was caught: its handler's byte is in the wake pipe
    timedOut,
    cutShort,   // EINTR (or EAGAIN): nothing happened, ask again
    failed,     // poll itself failed, errno says why
};

// A poll with no time limit.
inline constexpr std::chrono::milliseconds noLimit{-1};

// One poll of `fd` for `events` (POLLIN, POLLOUT) and of the wake pipe, for
// at most `timeout`. The signal handlers write a byte to the pipe, so a
// signal caught just before the poll still ends it, and when both are ready
// the signal comes first. A negative `fd` only waits on the pipe. It throws
// nothing: each wait decides what a signal and a failure mean to it.
Polled pollWithWake(int fd, short events, std::chrono::milliseconds timeout);

// Blocks until `fd` is ready for `events` or poll fails (the read or write
// that follows reports the failure); a signal caught throws Interrupted.
void waitFor(int fd, short events);

// Writes out what the screen holds, then blocks until `fd` is ready for
// `events`, a signal has been caught (which throws Interrupted) or `limit`
// has passed; false in that last case. A negative `fd` only waits, for the
// limit or a signal.
bool waitUntilReady(int fd, short events, std::chrono::milliseconds limit);

}  // namespace host::posix
