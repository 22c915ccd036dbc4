// The host's side of a program that only reads the board and reports on it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/error_numbers.h"
#include "common/host/report.h"

namespace host {

namespace {

// A report's bytes go out in pieces of this size.
constexpr std::size_t reportPiece = 64 * 1024;

// What a report, or a history and its companions, must never be nor become.
const std::initializer_list<std::string_view> boardFiles = {"CALLERS",  "USERS",     "CALR-TOS",
                                                            "USER-SUM", "USERS.WRK", "LPT1.PRN"};

void refuseIfBoardFile(const FileIdentity& identity, std::string_view shown) {
    std::string board = boardFileAs(identity, boardFiles);
    if (!board.empty())
        suite::failOnHost(suite::fileAlreadyOpen, shown, "the same file as " + board + ", a file of the board");
}

// For a name with no file: a link to nothing would make its file wherever
// it points, and a new file of a board's name in a board's folder would be
// a file of the board.
void refuseIfMadeAsBoardFile(const std::string& path, std::string_view shown) {
    if (isDanglingLink(path))
        suite::failOnHost(suite::fileNotFound, shown, "a symbolic link to nothing");
    std::string board = boardFileMadeAt(path, boardFiles);
    if (!board.empty())
        suite::failOnHost(suite::fileAlreadyOpen, shown, "would be " + board + ", a file of the board");
}

}  // namespace

void refuseBoardFile(const std::string& path) {
    FileIdentity identity;
    if (identityOfPath(path, identity))
        refuseIfBoardFile(identity, path);
    else
        refuseIfMadeAsBoardFile(path, path);
}

void changeDirectory(const std::string& path) {
    if (::chdir(path.c_str()) != 0)
        suite::failOnHost(suite::diskNotReady, path, std::strerror(errno));
}

std::string fromHere(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr)
        failOnFile(errno, false, ".");
    return std::string(here) + "/" + path;
}

File memoryFile(std::string_view name, std::string_view bytes) {
    std::string shown(name);
    int fd = ::memfd_create(shown.c_str(), MFD_CLOEXEC);
    if (fd < 0)
        failOnFile(errno, true, shown);
    File file(fd, shown);
    file.writeAt(0, bytes.data(), bytes.size());
    return file;
}


File openToRead(const std::string& path, const std::string& shown) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int err = errno;
        if (err != ENOENT)
            failOnFile(err, false, shown);
        suite::failOnHost(suite::fileNotFound, shown,
                          isDanglingLink(path) ? "a symbolic link to nothing" : std::strerror(ENOENT));
    }
    if (!S_ISREG(info.st_mode))
        suite::failOnHost(suite::diskMediaError, shown,
                          S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a plain file");
    // Not blocking, so that a FIFO put there since the look is never waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        failOnFile(errno, false, shown);
    File file(fd, shown);
    if (::fstat(fd, &info) != 0)
        failOnFile(errno, false, shown);
    if (!S_ISREG(info.st_mode))
        suite::failOnHost(suite::diskMediaError, shown, "not a plain file");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

bool fileFacts(char drive, std::string_view shortName, FileFacts& facts) {
    facts.path = pathOnDrive(drive, shortName);
    struct stat info {};
    if (::stat(facts.path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return false;
        failOnFile(errno, false, facts.path);
    }
    facts.size = info.st_size;
    facts.modified = info.st_mtim.tv_sec;
    return true;
}

ReportOutput::ReportOutput() = default;

ReportOutput::ReportOutput(const std::string& path) : fd_(-1), owned_(true), path_(path), reached_(fromHere(path)) {}

ReportOutput::~ReportOutput() {
    if (owned_ && fd_ >= 0)
        ::close(fd_);
}

void ReportOutput::claim() {
    if (!owned_)
        return;
    // A file that is there is opened but not yet emptied, so that a file of
    // the board is refused as it is; where none is, one is made only where
    // no entry is either.
    for (;;) {
        fd_ = ::open(reached_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ >= 0 || errno != ENOENT)
            break;
        refuseIfMadeAsBoardFile(reached_, path_);
        fd_ = ::open(reached_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0 || errno != EEXIST)
            break;
        // Made by another between the two looks: look again.
    }
    if (fd_ < 0)
        failOnFile(errno, true, path_);
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        failOnFile(errno, false, path_);
    refuseIfBoardFile({static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}, path_);
    if (S_ISREG(info.st_mode) && ::ftruncate(fd_, 0) != 0)
        failOnFile(errno, true, path_);
}

bool ReportOutput::isTerminal() const { return ::isatty(fd_) == 1; }

void ReportOutput::write(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= reportPiece)
        flush();
}

void ReportOutput::flush() {
    std::string_view rest = pending_;
    while (!rest.empty()) {
        ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n > 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        int err = n < 0 ? errno : EIO;
        pending_.clear();
        failOnFile(err, true, path_);
    }
    pending_.clear();
}

}  // namespace host
