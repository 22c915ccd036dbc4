// The printer: LPT1.PRN in the default drive, a file or a FIFO read by a
// spooler, opened for appending when the run first prints.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/drive_names.h"
#include "common/error_numbers.h"
#include "common/host/host.h"

namespace host {

namespace {

constexpr std::string_view printerName = "LPT1.PRN";

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The name LPT1.PRN has in the working directory, whatever its letter case:
// the upper-case name when that exists, else the first of the others in
// byte order (so the choice does not depend on the directory's order), else
// the upper-case name to create.
std::string printerFileName() {
    std::unique_ptr<DIR, DirCloser> dir(::opendir("."));
    if (!dir)
        suite::fail(printerErrorNumber(errno));
    std::string found;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == printerName)
            return std::string(printerName);
        if (suite::sameNameIgnoringCase(name, printerName) && (found.empty() || name < found))
            found = name;
    }
    return found.empty() ? std::string(printerName) : found;
}

int openPrinter() {
    std::string name = printerFileName();
    // Non-blocking, so that a FIFO nobody reads fails at once (ENXIO) instead
    // of hanging the run; writes then block as a printer's would.
    int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        suite::fail(printerErrorNumber(errno));
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        ::close(fd);
        suite::fail(suite::deviceFault);
    }
    return fd;
}

}  // namespace

int printerErrorNumber(int err) {
    switch (err) {
    case ENXIO: return suite::deviceTimeout;
    case ENOSPC: case EDQUOT: case EFBIG: return suite::outOfPaper;
    default: return suite::deviceFault;
    }
}

PrinterSpool::~PrinterSpool() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Each send goes out at once: a spooler reading the FIFO prints as the run
// goes, and nothing is left to fail when the run ends.
void PrinterSpool::send(std::string_view bytes) {
    if (bytes.empty())
        return;
    if (fd_ < 0)
        fd_ = openPrinter();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            // A write cut short by a signal ends the run like any other.
            throwIfInterrupted();
        } else if (n < 0 && errno == EINTR) {
            throwIfInterrupted();
        } else {
            suite::fail(printerErrorNumber(n < 0 ? errno : EIO));
        }
    }
}

}  // namespace host
