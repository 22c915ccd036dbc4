// Drives as folders of the working directory, case-blind lookup of short
// names, files read and written in place, and errno as suite numbers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/drive_names.h"
#include "common/error_numbers.h"
#include "common/host/host.h"

namespace host {

using suite::fail;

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

[[noreturn]] void failWith(int err, bool writing) {
    fail(fileErrorNumber(err, writing));
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `folder` whose name matches `name` ignoring letter case: the
// upper-case spelling when it exists, else the first of the others in byte
// order, so the choice does not depend on the folder's order. Empty when
// there is none.
std::string findEntry(const std::string& folder, std::string_view name, bool wantDirectory) {
    std::string exact = suite::upperName(name);
    std::string exactPath = folder + "/" + exact;
    struct stat info {};
    if (::lstat(exactPath.c_str(), &info) == 0 && (!wantDirectory || isDirectory(exactPath)))
        return exact;
    std::string found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string_view entryName(entry->d_name);
            if (!suite::sameNameIgnoringCase(entryName, name))
                continue;
            if (wantDirectory && !isDirectory(folder + "/" + std::string(entryName)))
                continue;
            if (found.empty() || entryName < found)
                found = std::string(entryName);
        }
        ::closedir(dir);
    }
    return found;
}

// The folder of a drive; a drive that is missing or not a folder is not ready.
std::string driveFolder(char drive) {
    if (drive == 0)
        return ".";
    std::string entry = findEntry(".", std::string(1, drive), true);
    if (entry.empty())
        fail(suite::diskNotReady);
    return "./" + entry;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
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
        failWith(errno, false);
    return info.st_size;
}

std::size_t File::readAt(std::int64_t offset, char* bytes, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd_, bytes + done, count - done, offset + static_cast<std::int64_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWith(errno, false);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void File::writeAt(std::int64_t offset, const char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::pwrite(fd_, bytes + done, count - done, offset + static_cast<std::int64_t>(done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            failWith(errno, true);
        }
        if (put == 0)
            fail(suite::diskFull);
        done += static_cast<std::size_t>(put);
    }
}

void File::truncate(std::int64_t length) {
    if (::ftruncate(fd_, length) != 0)
        failWith(errno, true);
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

File openOnDrive(char drive, std::string_view shortName, OpenMode mode) {
    std::string folder = driveFolder(drive);
    std::string existing = findEntry(folder, shortName, false);
    std::string path = folder + "/" + (existing.empty() ? suite::upperName(shortName) : existing);

    // Not blocking, so that a FIFO or a device under the file's name is
    // refused below instead of waiting for a writer.
    const int flags = O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    switch (mode) {
    case OpenMode::readOnly:
    case OpenMode::readWrite: {
        // A file the run only reads opens even when it is read-only. A
        // missing one is created empty, as the suite has always done, but
        // never through an entry that is there already: a link that points
        // nowhere must not create a file outside the drive.
        int access = mode == OpenMode::readOnly ? O_RDONLY : O_RDWR;
        if (existing.empty())
            fd = ::open(path.c_str(), access | flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && (!existing.empty() || errno == EEXIST))
            fd = ::open(path.c_str(), access | flags);
        break;
    }
    case OpenMode::replace:
    case OpenMode::replacePrivate: {
        if (!existing.empty() && ::unlink(path.c_str()) != 0 && errno != ENOENT)
            failWith(errno, true);
        path = folder + "/" + suite::upperName(shortName);
        // USERS.WRK holds copies of passwords: only its owner may read it.
        mode_t permissions = mode == OpenMode::replacePrivate ? 0600 : 0666;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, permissions);
        break;
    }
    }
    if (fd < 0)
        failWith(errno, mode != OpenMode::readOnly);

    File file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        fail(suite::diskMediaError);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

void removeOnDrive(char drive, std::string_view shortName) {
    std::string folder = driveFolder(drive);
    std::string existing = findEntry(folder, shortName, false);
    if (existing.empty())
        fail(suite::fileNotFound);
    if (::unlink((folder + "/" + existing).c_str()) != 0)
        failWith(errno, true);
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
    if (existing.empty() || ::stat((folder + "/" + existing).c_str(), &info) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

}  // namespace host
