// Waiting on a descriptor of the host layer: shared by the printer and the
// terminal, so that every wait writes out the screen first and ends when a
// signal is caught. Only the host's own files include it.
#pragma once

#include <chrono>

namespace host::posix {

// Writes out what the screen holds, then blocks until `fd` is ready for
// `events` (poll's POLLIN, POLLOUT), a signal has been caught (which throws
// Interrupted) or `limit` has passed; false in that last case. A negative
// `fd` only waits, for the limit or a signal.
bool waitUntilReady(int fd, short events, std::chrono::milliseconds limit);

}  // namespace host::posix
