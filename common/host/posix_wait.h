// Waiting on a descriptor of the host layer: shared by the files, the
// printer and the terminal, so that every wait writes out the screen first
// and ends when a signal is caught. Only the host's own files include it.
#pragma once

namespace host::posix {

// Writes out what the screen holds, then blocks until `fd` is ready for
// `events` (poll's POLLIN, POLLOUT) or a signal has been caught, which
// throws Interrupted.
void waitUntilReady(int fd, short events);

}  // namespace host::posix
