// The printer: LPT1.PRN in the default drive, a file or a FIFO read by a
// spooler, opened for appending when the run first prints.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "common/error_numbers.h"
#include "common/host/printer.h"
#include "common/host/terminal.h"

namespace host {

namespace {

constexpr std::string_view printerName = "LPT1.PRN";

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

}  // namespace

int printerErrorNumber(int err) {
    switch (err) {
    case ENXIO: return suite::deviceTimeout;
    case ENOSPC: case EDQUOT: case EFBIG: return suite::outOfPaper;
    default: return suite::deviceFault;
    }
}

void PrinterSpool::open() {
    if (file_.isOpen())
        return;
    std::string path = printerPath();
    // Non-blocking, so that a FIFO nobody reads fails at once (ENXIO) instead
    // of hanging the run, and so that a full FIFO is waited for with the
    // screen written out and a signal able to end the wait. A new file is
    // created only where no entry is, so a link that points nowhere never
    // creates one outside the board's folders.
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    bool found = entryThere(path);
    int fd = -1;
    if (!found)
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && (found || errno == EEXIST))
        fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        int err = errno;
        // An entry there that open() does not find is a link to nothing.
        if (err == ENOENT && found)
            suite::failOnHost(suite::deviceFault, path, "a symbolic link to nothing");
        failPrinter(err, path);
    }
    file_ = File(fd, path);
}

// Each send goes out at once: a spooler reading the FIFO prints as the run
// goes, and nothing is left to fail when the run ends.
void PrinterSpool::send(std::string_view bytes) {
    if (bytes.empty())
        return;
    open();
    file_.append(bytes, printerErrorNumber);
    // A write cut short by a signal ends the run like any other.
    throwIfInterrupted();
}

}  // namespace host
