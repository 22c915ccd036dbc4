// Drives as folders of the working directory, case-blind lookup of short
// names, files read and written in place, and errno as suite numbers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/drive_names.h"
#include "common/error_numbers.h"
#include "common/host/files.h"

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

void failOnFile(int err, bool writing, std::string_view path) {
    failOnHost(fileErrorNumber(err, writing), path, std::strerror(err));
}

namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileIdentity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::string inFolder(const std::string& folder, std::string_view name) {
    if (folder == ".")
        return std::string(name);
    return folder + "/" + std::string(name);
}

// A folder as the run reaches it, for naming it: "./A", or "." for the
// default drive.
std::string reached(const std::string& folder) {
    return folder == "." ? folder : "./" + folder;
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
    // A folder the run may not search hides whether the file is there: it
    // is the folder that fails, not a missing file.
    if (!wantDirectory && errno == EACCES)
        failOnHost(suite::diskWriteProtect, reached(folder), std::strerror(EACCES));
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // Out of descriptors the folder cannot be searched, and a file that
        // is there must not be taken for a missing one.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM)
            failOnFile(errno, false, reached(folder));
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
        // Missing, not a folder, or a link that never reaches one (a loop):
        // the host's own reason says which.
        std::string path = "./" + suite::upperName(std::string(1, drive));
        struct stat info {};
        int reason = ::stat(path.c_str(), &info) == 0 ? ENOTDIR : errno;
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

}  // namespace

bool identityOfPath(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    identity = identityOf(info);
    return true;
}

bool isDanglingLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0 &&
           errno == ENOENT;
}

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
        failOnFile(errno, false, path_);
    return info.st_size;
}

std::size_t File::readAt(std::int64_t offset, char* bytes, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(fd_, bytes + done, count - done, offset + static_cast<std::int64_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failOnFile(errno, false, path_);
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
            failOnFile(err, true, path_);
        }
        done += static_cast<std::size_t>(put);
    }
}

bool File::isWritable() const {
    int flags = ::fcntl(fd_, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

FileIdentity File::identity() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return {};
    return identityOf(info);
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
        failOnFile(errno, true, existingPath);
    // USERS.WRK holds copies of passwords: only its owner may read it.
    mode_t permissions = mode == OpenMode::replacePrivate ? 0600 : 0666;
    return ::open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | openFlags, permissions);
}

}  // namespace


namespace {

// A file just opened, kept only when it is a plain file (a FIFO, opened
// without waiting, or a device is refused), and read or written with
// waits from here on.
void keepIfPlain(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        failOnFile(errno, false, path);
    if (!S_ISREG(info.st_mode))
        failOnHost(suite::diskMediaError, path, notPlainFile(info.st_mode));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
        failOnFile(err, mode != OpenMode::readOnly, path);
    }

    File file(fd, path);
    keepIfPlain(fd, path);
    return file;
}

bool openPathToRead(const std::string& path, File& file) {
    refuseIfNotPlain(path);
    int fd = ::open(path.c_str(), O_RDONLY | openFlags);
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        failOnFile(errno, false, path);
    }
    file = File(fd, path);
    keepIfPlain(fd, path);
    return true;
}

void removeOnDrive(char drive, std::string_view shortName) {
    std::string folder = driveFolder(drive);
    std::string existing = findEntry(folder, shortName, false);
    if (existing.empty())
        failOnHost(suite::fileNotFound, inFolder(folder, suite::upperName(shortName)), std::strerror(ENOENT));
    std::string path = inFolder(folder, existing);
    if (::unlink(path.c_str()) != 0)
        failOnFile(errno, true, path);
}

bool findOnDrive(char drive, std::string_view shortName, FileIdentity& identity) {
    std::string folder;
    try {
        folder = driveFolder(drive);
    } catch (const suite::SuiteError&) {
        return false;
    }
    std::string existing = findEntry(folder, shortName, false);
    return !existing.empty() && identityOfPath(inFolder(folder, existing), identity);
}

// ---------------------------------------------------------------- rebuilt files

namespace {

// "CALR-TOS" is rebuilt as "CALR-TOS.NEW": the stem, whatever extension the
// name has, and ".NEW".
std::string buildingName(std::string_view shortName) {
    return suite::upperName(shortName.substr(0, shortName.find('.'))) + ".NEW";
}

}  // namespace

File openRebuild(char drive, std::string_view shortName, Rebuild& paths) {
    std::string folder = driveFolder(drive);
    std::string existing = findEntry(folder, shortName, false);
    // Only the name is replaced at the end, whatever its letter case.
    paths.replaces = inFolder(folder, existing.empty() ? suite::upperName(shortName) : existing);
    mode_t permissions = 0666;
    bool keepPermissions = false;
    if (!existing.empty()) {
        // The file the name refers to now, through a link too, is what the
        // run would have written: it must be a plain file the run may write.
        struct stat info {};
        if (::stat(paths.replaces.c_str(), &info) != 0) {
            if (errno == ENOENT)
                failOnHost(suite::diskMediaError, paths.replaces, "a symbolic link to nothing");
            failOnFile(errno, true, paths.replaces);
        }
        if (!S_ISREG(info.st_mode))
            failOnHost(suite::diskMediaError, paths.replaces, notPlainFile(info.st_mode));
        if (::faccessat(AT_FDCWD, paths.replaces.c_str(), W_OK, AT_EACCESS) != 0)
            failOnFile(errno, true, paths.replaces);
        permissions = info.st_mode & 07777;
        keepPermissions = true;
    }
    // A leftover of a run that was killed is removed, never followed; the
    // runs make it under this one spelling, so no other is looked for.
    paths.building = inFolder(folder, buildingName(shortName));
    if (::unlink(paths.building.c_str()) != 0 && errno != ENOENT)
        failOnFile(errno, true, paths.building);
    int fd = ::open(paths.building.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        failOnFile(errno, true, paths.building);
    File file(fd, paths.building);
    if (keepPermissions && ::fchmod(fd, permissions) != 0) {
        int err = errno;
        file.close();
        abandonRebuild(paths);
        failOnFile(err, true, paths.building);
    }
    return file;
}

void putInPlace(const Rebuild& paths) {
    if (::rename(paths.building.c_str(), paths.replaces.c_str()) != 0)
        failOnFile(errno, true, paths.replaces);
}

void abandonRebuild(const Rebuild& paths) noexcept {
    if (!paths.building.empty())
        ::unlink(paths.building.c_str());
}

// ---------------------------------------------------------------- the board's files

namespace {

// The drive folders present in the default drive, found as each drive's
// folder is: the upper-case letter when it is a folder, else the lower-case
// one.
std::vector<std::string> driveFolders() {
    std::array<std::string, 26> byLetter;
    DIR* dir = ::opendir(".");
    if (dir == nullptr)
        return {};
    while (dirent* entry = ::readdir(dir)) {
        char letter = entry->d_name[0];
        bool upper = letter >= 'A' && letter <= 'Z';
        bool lower = letter >= 'a' && letter <= 'z';
        if (entry->d_name[1] != '\0' || !(upper || lower) || !isDirectory(entry->d_name))
            continue;
        std::string& chosen = byLetter[static_cast<std::size_t>((upper ? letter : letter - 'a' + 'A') - 'A')];
        if (upper || chosen.empty())
            chosen = entry->d_name;
    }
    ::closedir(dir);
    std::vector<std::string> folders{"."};
    for (std::string& folder : byLetter)
        if (!folder.empty())
            folders.push_back(std::move(folder));
    return folders;
}

}  // namespace

std::string boardFileAs(const FileIdentity& identity, std::initializer_list<std::string_view> names) {
    for (const std::string& folder : driveFolders()) {
        for (std::string_view name : names) {
            std::string existing;
            try {
                existing = findEntry(folder, name, false);
            } catch (const suite::SuiteError&) {
                continue;  // a folder the run may not search holds nothing it could write
            }
            FileIdentity found;
            if (!existing.empty() && identityOfPath(inFolder(folder, existing), found) && found == identity)
                return inFolder(folder, existing);
        }
    }
    return {};
}

std::string boardFileMadeAt(const std::string& path, std::initializer_list<std::string_view> names) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string_view base = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    FileIdentity identity;
    if (!identityOfPath(folder, identity))
        return {};
    for (const std::string& drive : driveFolders()) {
        FileIdentity there;
        if (!identityOfPath(drive, there) || there != identity)
            continue;
        for (std::string_view name : names)
            if (suite::sameNameIgnoringCase(base, name))
                return inFolder(drive, suite::upperName(name));
    }
    return {};
}

// ---------------------------------------------------------------- folder locks

FolderLocks::~FolderLocks() {
    for (std::size_t i = 0; i < count_; ++i)
        ::close(held_[i].fd);
}

void FolderLocks::hold(char drive) {
    if (!tryHold(drive)) {
        std::string folder = driveFolder(drive);
        failOnHost(suite::fileAlreadyOpen, reached(folder), "in use by another run of the suite");
    }
}

bool FolderLocks::tryHold(char drive) {
    std::string folder = driveFolder(drive);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failOnFile(errno, true, reached(folder));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int err = errno;
        ::close(fd);
        failOnFile(err, false, reached(folder));
    }
    FileIdentity identity = identityOf(info);
    for (std::size_t i = 0; i < count_; ++i) {
        if (held_[i].folder == identity) {
            // A second lock of its own would wait on the run itself.
            ::close(fd);
            return true;
        }
    }
    if (count_ == held_.size()) {
        ::close(fd);
        failOnHost(suite::tooManyFiles, reached(folder), std::strerror(EMFILE));
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EINTR)
            continue;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return false;
        failOnFile(err, true, reached(folder));
    }
    held_[count_++] = {identity, fd};
    return true;
}

}  // namespace host
