// Drives as folders of the working directory, case-blind lookup of short
// names, files read and written in place, and errno as suite numbers.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/drive_names.h"
#include "common/error_numbers.h"
#include "common/host/files.h"
#include "common/host/terminal.h"
#include "common/host/posix_wait.h"

namespace host {

using suite::fail;
using suite::failOnHost;

int fileErrorNumber(int err, bool writing) {
    switch (err) {
    case EACCES: case EPERM: case EROFS: return suite::diskWriteProtect;
    case ENOSPC: case EDQUOT: case EFBIG: return suite::diskFull;
    case EMFILE: case ENFILE: case ENAMETOOLONG: return suite::tooManyFiles;
    case EIO: return writing ? suite::deviceIoError : suite::diskMediaError;
    default: return suite::diskMediaError;
    }
}

namespace {

[[noreturn]] void failWith(int err, bool writing, std::string_view path) {
    failOnHost(fileErrorNumber(err, writing), path, std::strerror(err));
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string inFolder(const std::string& folder, std::string_view name) {
    if (folder == ".")
        return std::string(name);
    return folder + "/" + std::string(name);
}

// The entry of `folder` whose name matches `name` ignoring letter case: the
// upper-case spelling when it exists, else the first of the others in byte
// order, so the choice does not depend on the folder's order. Empty when
// there is none.
std::string findEntry(const std::string& folder, std::string_view name, bool wantDirectory) {
    std::string exact = suite::upperName(name);
    std::string exactPath = inFolder(folder, exact);
    struct stat info {};
    // A folder is looked at through a link to it; any other entry as it is.
    if (wantDirectory ? ::stat(exactPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
                      : ::lstat(exactPath.c_str(), &info) == 0)
        return exact;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // Out of descriptors the folder cannot be searched, and a file that
        // is there must not be taken for a missing one.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM)
            failWith(errno, false, folder);
        return {};
    }
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view entryName(entry->d_name);
        if (!suite::sameNameIgnoringCase(entryName, name))
            continue;
        if (wantDirectory && !isDirectory(inFolder(folder, entryName)))
            continue;
        if (found.empty() || entryName < found)
            found = std::string(entryName);
    }
    ::closedir(dir);
    return found;
}

// The folder of a drive; a drive that is missing or not a folder is not ready.
std::string driveFolder(char drive) {
    if (drive == 0)
        return ".";
    std::string entry = findEntry(".", std::string(1, drive), true);
    if (entry.empty()) {
        std::string path = "./" + suite::upperName(std::string(1, drive));
        struct stat info {};
        int reason = ::stat(path.c_str(), &info) == 0 ? ENOTDIR : ENOENT;
        failOnHost(suite::diskNotReady, path, std::strerror(reason));
    }
    return entry;
}

// Why an entry that is there is still no file to read or write in place.
const char* notPlainFile(mode_t mode) {
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "a FIFO, not a plain file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a plain file";
    return "not a plain file";
}

bool isDanglingLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

void File::close() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::int64_t File::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        failWith(errno, false, path_);
    return info.st_size;
}

std::size_t File::readAt(std::int64_t offset, char* bytes, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd_, bytes + done, count - done, offset + static_cast<std::int64_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWith(errno, false, path_);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void File::writeAt(std::int64_t offset, const char* bytes, std::size_t count, std::size_t* landed) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::pwrite(fd_, bytes + done, count - done, offset + static_cast<std::int64_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            int err = put < 0 ? errno : ENOSPC;
            if (landed != nullptr)
                *landed = done;
            failWith(err, true, path_);
        }
        done += static_cast<std::size_t>(put);
    }
}

void File::append(std::string_view bytes, int (*errorNumber)(int err)) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        int err = n < 0 ? errno : EIO;
        if (err == EINTR) {
            throwIfInterrupted();
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) {
            posix::waitUntilReady(fd_, POLLOUT);
            continue;
        }
        failOnHost(errorNumber(err), path_, std::strerror(err));
    }
}

void File::truncate(std::int64_t length) {
    if (::ftruncate(fd_, length) != 0)
        failWith(errno, true, path_);
}

bool File::isWritable() const {
    int flags = ::fcntl(fd_, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

FileIdentity File::identity() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return {};
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::string pathOnDrive(char drive, std::string_view shortName) {
    std::string folder = driveFolder(drive);
    std::string existing = findEntry(folder, shortName, false);
    return inFolder(folder, existing.empty() ? suite::upperName(shortName) : existing);
}

namespace {

// Not blocking, so that a FIFO or a device under the file's name is refused
// instead of waiting for a writer, and never taken as the run's terminal.
constexpr int openFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// A FIFO or a device is refused before it is opened at all, so that opening
// it has no effect of its own.
void refuseIfNotPlain(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        failOnHost(suite::diskMediaError, path, notPlainFile(info.st_mode));
}

// A file the run reads or writes in place; -1 with errno on failure.
int openInPlace(const std::string& path, bool found, OpenMode mode) {
    if (found)
        refuseIfNotPlain(path);
    if (mode == OpenMode::readOnly) {
        // A file the run only reads opens even when it is read-only. It
        // must be there: a mistyped drive that names another folder would
        // otherwise make up an empty log or users file and report success.
        if (!found)
            failOnHost(suite::fileNotFound, path, std::strerror(ENOENT));
        return ::open(path.c_str(), O_RDONLY | openFlags);
    }
    // Created when missing, but never through an entry that is there
    // already: a link that points nowhere must not create a file outside
    // the drive.
    int fd = -1;
    if (!found)
        fd = ::open(path.c_str(), O_RDWR | openFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && (found || errno == EEXIST))
        fd = ::open(path.c_str(), O_RDWR | openFlags);
    return fd;
}

// A file the run makes anew: whatever had the name is removed, never
// followed; -1 with errno on failure.
int openReplaced(const std::string& existingPath, const std::string& newPath, bool found, OpenMode mode) {
    if (found && ::unlink(existingPath.c_str()) != 0 && errno != ENOENT)
        failWith(errno, true, existingPath);
    // USERS.WRK holds copies of passwords: only its owner may read it.
    mode_t permissions = mode == OpenMode::replacePrivate ? 0600 : 0666;
    return ::open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | openFlags, permissions);
}

}  // namespace

File openOnDrive(char drive, std::string_view shortName, OpenMode mode) {
    std::string folder = driveFolder(drive);
    std::string existing = findEntry(folder, shortName, false);
    bool found = !existing.empty();
    std::string path = inFolder(folder, found ? existing : suite::upperName(shortName));
    bool replacing = mode == OpenMode::replace || mode == OpenMode::replacePrivate;
    int fd = -1;
    if (replacing) {
        std::string newPath = inFolder(folder, suite::upperName(shortName));
        fd = openReplaced(path, newPath, found, mode);
        path = newPath;
    } else {
        fd = openInPlace(path, found, mode);
    }
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT && isDanglingLink(path))
            failOnHost(suite::diskMediaError, path, "a symbolic link to nothing");
        failWith(err, mode != OpenMode::readOnly, path);
    }

    File file(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        failWith(errno, false, path);
    if (!S_ISREG(info.st_mode))
        failOnHost(suite::diskMediaError, path, notPlainFile(info.st_mode));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

void removeOnDrive(char drive, std::string_view shortName) {
    std::string folder = driveFolder(drive);
    std::string existing = findEntry(folder, shortName, false);
    if (existing.empty())
        failOnHost(suite::fileNotFound, inFolder(folder, suite::upperName(shortName)), std::strerror(ENOENT));
    std::string path = inFolder(folder, existing);
    if (::unlink(path.c_str()) != 0)
        failWith(errno, true, path);
}

bool findOnDrive(char drive, std::string_view shortName, FileIdentity& identity) {
    std::string folder;
    try {
        folder = driveFolder(drive);
    } catch (const suite::SuiteError&) {
        return false;
    }
    std::string existing = findEntry(folder, shortName, false);
    struct stat info {};
    if (existing.empty() || ::stat(inFolder(folder, existing).c_str(), &info) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

}  // namespace host
