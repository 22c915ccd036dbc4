// The printer: LPT1.PRN in the default drive, a file, a FIFO read by a
// spooler or a printer's device, opened for appending when the run first
// prints.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "common/error_numbers.h"
#include "common/host/posix_wait.h"
#include "common/host/printer.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view printerName = "LPT1.PRN";
constexpr std::string_view timedOut = "no byte taken for 60 seconds";
constexpr std::string_view inUse = "in use by another run of the suite";
// How often a printer in use by another run is asked again.
constexpr milliseconds lockRetry{50};

static_assert(printerPatience == std::chrono::seconds(60), "the reasons name the printer's patience");

[[noreturn]] void failPrinter(int err, std::string_view path) {
    suite::failOnHost(printerErrorNumber(err), path, std::strerror(err));
}

// The name LPT1.PRN has in the working directory, found as any file is.
std::string printerPath() {
    try {
        return pathOnDrive(0, printerName);
    } catch (const suite::SuiteError& error) {
        // The default drive could not be searched: the printer is not there.
        throw suite::SuiteError(suite::deviceFault, error.hostDetail);
    }
}

// Whether the name has an entry, a link to nothing included.
bool entryThere(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Non-blocking, so that a FIFO nobody reads fails at once (ENXIO) instead
// of hanging the run, and so that a full FIFO is waited for with the screen
// written out and a signal able to end the wait; never the run's terminal.
constexpr int printerFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// What is under the name may take the printout: not a file of the board
// (through any link, the run would append its printout to the board's own
// data), and not a terminal (the names in a printout are raw bytes).
void checkPrinter(const File& printer) {
    std::string board = boardFileAs(printer.identity(), {"CALLERS", "USERS"});
    if (!board.empty())
        suite::failOnHost(suite::fileAlreadyOpen, printer.path(), "the same file as " + board);
    if (::isatty(printer.descriptor()) == 1)
        suite::failOnHost(suite::deviceFault, printer.path(), "a terminal, not a printer");
}

File openExisting(const std::string& path) {
    int fd = ::open(path.c_str(), printerFlags);
    if (fd < 0) {
        int err = errno;
        // An entry there that open() does not find is a link to nothing.
        if (err == ENOENT)
            suite::failOnHost(suite::deviceFault, path, "a symbolic link to nothing");
        failPrinter(err, path);
    }
    File file(fd, path);
    checkPrinter(file);
    return file;
}

// A printer is shared: while another run of the suite prints in this
// folder, the run waits its turn, reading no key.
void holdPrinterFolder(FolderLocks& locks, const std::string& path) {
    const auto deadline = Clock::now() + printerPatience;
    while (!locks.tryHold(0)) {
        if (Clock::now() >= deadline)
            suite::failOnHost(suite::deviceTimeout, path, inUse);
        posix::waitUntilReady(-1, 0, lockRetry);
    }
}

}  // namespace

int printerErrorNumber(int err) {
    switch (err) {
    case ENXIO: return suite::deviceTimeout;
    case ENOSPC: case EDQUOT: case EFBIG: return suite::outOfPaper;
    default: return suite::deviceFault;
    }
}

void PrinterSpool::open(FolderLocks* locks) {
    if (file_.isOpen())
        return;
    std::string path = printerPath();
    // The checks of what is there come before the wait for the folder; a
    // new file is made only once the folder is the run's, and only where no
    // entry is, so a link that points nowhere never creates one outside the
    // board's folders.
    File file;
    if (entryThere(path))
        file = openExisting(path);
    if (locks != nullptr)
        holdPrinterFolder(*locks, path);
    if (!file.isOpen()) {
        int fd = ::open(path.c_str(), printerFlags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0)
            file = File(fd, path);
        else if (errno == EEXIST)
            file = openExisting(path);
        else
            failPrinter(errno, path);
    }
    file_ = std::move(file);
}

// Each send goes out at once: a spooler reading the FIFO prints as the run
// goes, and nothing is left to fail when the run ends. A printer that takes
// nothing for the printer's patience is given up.
void PrinterSpool::send(std::string_view bytes) {
    if (bytes.empty())
        return;
    open();
    while (!bytes.empty()) {
        ssize_t n = ::write(file_.descriptor(), bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        int err = n < 0 ? errno : EIO;
        if (err == EINTR) {
            posix::throwIfSignalCaught();
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) {
            if (!posix::waitUntilReady(file_.descriptor(), POLLOUT, printerPatience))
                suite::failOnHost(suite::deviceTimeout, file_.path(), timedOut);
            continue;
        }
        failPrinter(err, file_.path());
    }
    // A write cut short by a signal ends the run like any other.
    posix::throwIfSignalCaught();
}

}  // namespace host
