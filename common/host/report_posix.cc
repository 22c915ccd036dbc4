// The host's side of a program that only reads the board and reports on it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "common/drive_names.h"
#include "common/error_numbers.h"
#include "common/host/report.h"

namespace host {

namespace {

// A report's bytes go out in pieces of this size.
constexpr std::size_t reportPiece = 64 * 1024;

// What a report, or a history and its companions, must never be nor
// become: the board's own files, what the summaries make, and the
// CALR-TOS.NEW a scan builds before it takes its name.
const std::initializer_list<std::string_view> boardFiles = {"CALLERS",  "USERS",     "CALR-TOS", "CALR-TOS.NEW",
                                                            "USER-SUM", "USERS.WRK", "LPT1.PRN"};

// A path's folder and its last name: "." for a bare name.
struct FolderAndName {
    std::string folder;
    std::string name;
};
FolderAndName split(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Why an entry is no file a report or a history is written to.
std::string notAFile(mode_t mode) {
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "a FIFO, not a plain file";
    if (S_ISSOCK(mode))
        return "a socket, not a plain file";
    if (S_ISBLK(mode))
        return "a block device, not a plain file";
    return "not a plain file";
}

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

void refuseIfHistoryFile(const FileIdentity& identity, const std::vector<std::string>& history,
                         std::string_view shown) {
    for (const std::string& file : history) {
        FileIdentity there;
        if (identityOfPath(file, there) && there == identity)
            suite::failOnHost(suite::fileAlreadyOpen, shown, "the same file as " + file + ", a file of the history");
    }
}

// A new file of a history file's name in its folder, however the path
// reaches that folder, would be that file once SQLite looks for it. The
// letter case is not told apart: the default history is found whatever
// its case.
void refuseIfMadeAsHistoryFile(const std::string& path, const std::vector<std::string>& history,
                               std::string_view shown) {
    const FolderAndName made = split(path);
    FileIdentity folder;
    if (!identityOfPath(made.folder, folder))
        return;
    for (const std::string& file : history) {
        const FolderAndName kept = split(file);
        FileIdentity there;
        if (suite::sameNameIgnoringCase(made.name, kept.name) && identityOfPath(kept.folder, there) && there == folder)
            suite::failOnHost(suite::fileAlreadyOpen, shown, "would be " + file + ", a file of the history");
    }
}

// The report is made in its target's folder and renamed over the target:
// the folder must take a new file, which is known now rather than after
// the run's work.
void refuseUnwritableFolder(const std::string& folder, std::string_view shown) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return;
    const int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS)
        suite::failOnHost(fileErrorNumber(err, true), shown,
                          std::string("its folder takes no new file, and the report is made there first: ") +
                              std::strerror(err));
    failOnFile(err, true, shown);
}

void writeAll(int fd, std::string_view bytes, std::string_view shown) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        failOnFile(n < 0 ? errno : EIO, true, shown);
    }
}

// The signals that end a run from outside (an operator's ^C, a hang-up, a
// kill without -9) wait while the report's new file is there under its
// hidden name, so that when they end the run it is in place or gone. The
// faults a run makes itself are left to come at once.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigfillset(&held);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
            sigdelset(&held, fault);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_{};
};

// The report's new file beside its target, under a hidden name made for
// it alone ("." + the target's name + "." + six letters), removed again
// unless it has taken the target's name.
class NewFileBeside {
public:
    NewFileBeside(const std::string& target, mode_t permissions, std::string_view shown) {
        const FolderAndName at = split(target);
        // Short of the longest name a folder takes.
        const std::string stem = at.folder + "/." + at.name.substr(0, 240) + ".";
        // Unlikely to be another's; O_EXCL makes sure, and a name taken is
        // passed over.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::minstd_rand letters(static_cast<std::uint32_t>(now.tv_nsec) ^ static_cast<std::uint32_t>(::getpid()));
        for (int tries = 0; fd_ < 0 && tries < 100; ++tries) {
            std::string candidate = stem;
            for (int i = 0; i < 6; ++i)
                candidate += "0123456789abcdefghijklmnopqrstuvwxyz"[letters() % 36];
            fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, permissions);
            if (fd_ >= 0)
                path_ = std::move(candidate);
            else if (errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            failOnFile(errno, true, shown);
    }
    ~NewFileBeside() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!placed_)
            ::unlink(path_.c_str());
    }
    NewFileBeside(const NewFileBeside&) = delete;
    NewFileBeside& operator=(const NewFileBeside&) = delete;

    int descriptor() const { return fd_; }
    // Written to the disk and closed, a failure of either named.
    void finish(std::string_view shown) {
        if (::fsync(fd_) != 0)
            failOnFile(errno, true, shown);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            failOnFile(errno, true, shown);
    }
    void takeName(const std::string& target, std::string_view shown) {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            failOnFile(errno, true, shown);
        placed_ = true;
    }

private:
    int fd_ = -1;
    std::string path_;
    bool placed_ = false;
};

// The new name is on the disk too, where the folder can be synced.
void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void refuseBoardFile(const std::string& path) {
    FileIdentity identity;
    if (identityOfPath(path, identity))
        refuseIfBoardFile(identity, path);
    else
        refuseIfMadeAsBoardFile(path, path);
}

void refuseUnlessPlainFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        suite::failOnHost(suite::diskMediaError, path, notAFile(info.st_mode));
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

ReportOutput::ReportOutput(const std::string& path)
    : kind_(Kind::replaced), fd_(-1), path_(path), reached_(fromHere(path)) {}

ReportOutput::~ReportOutput() {
    if (kind_ == Kind::device && fd_ >= 0)
        ::close(fd_);
}

void ReportOutput::claim(const std::vector<std::string>& history, const std::vector<std::string>& read) {
    if (kind_ == Kind::standardOutput)
        return;
    struct stat entry {};
    if (::lstat(reached_.c_str(), &entry) != 0) {
        if (errno != ENOENT)
            failOnFile(errno, true, path_);
        // A new name: its folder is looked at as the file would be made there.
        refuseIfMadeAsBoardFile(reached_, path_);
        refuseIfMadeAsHistoryFile(reached_, history, path_);
        target_ = reached_;
        refuseUnwritableFolder(split(target_).folder, path_);
        return;
    }
    struct stat info {};
    if (::stat(reached_.c_str(), &info) != 0) {
        if (errno == ENOENT)
            suite::failOnHost(suite::fileNotFound, path_, "a symbolic link to nothing");
        failOnFile(errno, true, path_);
    }
    const FileIdentity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    refuseIfBoardFile(identity, path_);
    refuseIfHistoryFile(identity, history, path_);
    for (const std::string& file : read) {
        FileIdentity there;
        if (identityOfPath(file, there) && there == identity)
            suite::failOnHost(suite::fileAlreadyOpen, path_, "the same file as " + file + ", which this run reads");
    }
    struct stat standardOutput {};
    if (S_ISFIFO(info.st_mode) && ::fstat(1, &standardOutput) == 0 && S_ISFIFO(standardOutput.st_mode) &&
        standardOutput.st_dev == info.st_dev && standardOutput.st_ino == info.st_ino) {
        // A pipe this run writes to already has its reader: nothing waits.
        fd_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0)
            failOnFile(errno, true, path_);
        kind_ = Kind::device;
        return;
    }
    if (S_ISCHR(info.st_mode)) {
        // Opened without waiting, so that a FIFO put in its place since is
        // refused rather than waited on.
        fd_ = ::open(reached_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            failOnFile(errno, true, path_);
        kind_ = Kind::device;
        if (::fstat(fd_, &info) != 0)
            failOnFile(errno, false, path_);
        if (!S_ISCHR(info.st_mode))
            suite::failOnHost(suite::diskMediaError, path_, notAFile(info.st_mode));
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        return;
    }
    // A FIFO would wait for a reader, and neither it nor a socket or a
    // folder holds a report: refused before anything opens it.
    if (!S_ISREG(info.st_mode))
        suite::failOnHost(suite::diskMediaError, path_, notAFile(info.st_mode));
    // The report takes the name the path leads to through every link, so a
    // link stays a link to the new file.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(reached_.c_str(), nullptr), &std::free);
    if (!real)
        failOnFile(errno, true, path_);
    target_ = real.get();
    // A file the run may not write is not replaced either.
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
        failOnFile(errno, true, path_);
    refuseUnwritableFolder(split(target_).folder, path_);
    existed_ = true;
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
}

bool ReportOutput::isTerminal() const { return fd_ >= 0 && ::isatty(fd_) == 1; }

void ReportOutput::write(std::string_view bytes) {
    pending_.append(bytes);
    if (kind_ != Kind::replaced && pending_.size() >= reportPiece)
        flush();
}

void ReportOutput::flush() {
    if (kind_ == Kind::replaced)
        return;
    std::string bytes;
    bytes.swap(pending_);
    writeAll(fd_, bytes, path_);
}

void ReportOutput::putInPlace() {
    if (kind_ != Kind::replaced) {
        flush();
        return;
    }
    const SignalsHeld held;
    // Private until its owner and permission bits are those of the file it
    // replaces; a new one gets what any new file of the run's gets.
    NewFileBeside made(target_, existed_ ? 0600 : 0666, path_);
    const int fd = made.descriptor();
    if (existed_) {
        // Only root may give a file away, and another user only to a group
        // of the run's: failing both, it stays the run's own.
        const bool given = ::fchown(fd, owner_, group_) == 0 || ::fchown(fd, static_cast<uid_t>(-1), group_) == 0;
        static_cast<void>(given);
        if (::fchmod(fd, static_cast<mode_t>(mode_)) != 0)
            failOnFile(errno, true, path_);
    }
    writeAll(fd, pending_, path_);
    made.finish(path_);
    made.takeName(target_, path_);
    syncFolder(split(target_).folder);
    pending_.clear();
}

}  // namespace host
