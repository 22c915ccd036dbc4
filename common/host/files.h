// The drives as the suite sees them: files of a drive opened, read,
// written, removed and told apart. Failures arrive as suite error numbers
// (thrown as SuiteError, with the path and the system's reason), never as
// errno. Only the host's own files include system headers.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace host {

enum class OpenMode {
    readOnly,        // opened for reading only; a missing file is 53, never made up
    readWrite,       // opened for reading and writing; created when missing
    replace,         // an existing file is removed first, then created empty
    replacePrivate,  // as replace, readable and writable by the owner only
};

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// An open file of a drive, with the path the host knows it by ("A/CALLERS",
// "USERS.WRK") for naming it when it fails. Moves, never copies; closes
// itself.
class File {
public:
    File() = default;
    File(int descriptor, std::string path) : fd_(descriptor), path_(std::move(path)) {}
    File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    std::int64_t size() const;
    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    std::size_t readAt(std::int64_t offset, char* bytes, std::size_t count) const;
    // Writes all `count` bytes at `offset`, or fails with the suite's number,
    // leaving in `*landed` (when given) how many of them the file took.
    void writeAt(std::int64_t offset, const char* bytes, std::size_t count, std::size_t* landed = nullptr);
    // For the tests (a seam): false for a file opened for reading only.
    bool isWritable() const;
    FileIdentity identity() const;
    void close() noexcept;
    // For the host's own services over the same descriptor (the printer).
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Drive 0 is the default drive (the working directory); 'A' to 'Z' are the
// folders of those names inside it. `shortName` has passed the short-name
// check. Existing names are found whatever their letter case; new files get
// the upper-case name.
File openOnDrive(char drive, std::string_view shortName, OpenMode mode);

// The path of the name on the drive: the existing entry whatever its letter
// case, else the upper-case name a new file gets. 71 for a missing drive.
std::string pathOnDrive(char drive, std::string_view shortName);

// 53 when there is no such file.
void removeOnDrive(char drive, std::string_view shortName);

// The identity of an existing file, for telling whether it is open already.
bool findOnDrive(char drive, std::string_view shortName, FileIdentity& identity);

// The file at `path`, a path of the operator's (callstats' --db and its
// companions), opened for reading only, through links: false when nothing
// is there. A FIFO, a device or a folder is refused (72) before it is
// opened, as on a drive.
bool openPathToRead(const std::string& path, File& file);

// errno of a failed file operation as a suite error number.
int fileErrorNumber(int err, bool writing);
// Fails with that number, the path and the host's reason.
[[noreturn]] void failOnFile(int err, bool writing, std::string_view path);

// A file made anew beside the one of its name and put in that name's place
// in one step at the normal end of the run, so that a reader sees the whole
// old file or the whole new one and a run that ends any other way leaves
// the old file as it was. Only the name is replaced: a file that a link of
// that name pointed to is never written.
struct Rebuild {
    std::string building;  // "B/CALR-TOS.NEW", the file being written
    std::string replaces;  // "B/CALR-TOS", the name it takes at the end
};

// Creates the file `shortName` is rebuilt in, empty, as the name's stem
// with ".NEW" (a leftover of that name is removed first), with the
// permission bits of the file the name refers to now (0666 less the umask
// when there is none). An existing file of the name that is not a plain
// file, or that the run may not write, fails here as opening it would.
File openRebuild(char drive, std::string_view shortName, Rebuild& paths);
// The rebuilt file, closed, takes its name's place.
void putInPlace(const Rebuild& paths);
// The rebuilt file is removed; the file of the name stays as it was.
void abandonRebuild(const Rebuild& paths) noexcept;

// The path of the board's own file among `names` (CALLERS, USERS, ...) in
// the default drive or in any drive folder A to Z present in it, found as
// any file is found, that is the file `identity` names; "" when none is.
std::string boardFileAs(const FileIdentity& identity, std::initializer_list<std::string_view> names);

// The identity of the file at `path`, through links; false when there is none.
bool identityOfPath(const std::string& path, FileIdentity& identity);
// Whether `path` is a symbolic link to nothing: opened to write, it would
// make its file wherever it points.
bool isDanglingLink(const std::string& path);

// The board's file that a file made at `path`, where there is none, would
// be: one of `names`, in any letter case, in the default drive or a drive
// folder however the path reaches it; "" when it would be none.
std::string boardFileMadeAt(const std::string& path, std::initializer_list<std::string_view> names);

// The locks a run holds on the folders it writes in, one per folder however
// it is reached (two drive letters or links to one folder share it), each
// taken before the run looks at, removes or opens a file it writes there,
// and kept to the end of the run: so that two runs of the suite never write
// in one folder at once. An advisory lock on the folder itself, which goes
// with the process however it ends: no lock file is ever made.
class FolderLocks {
public:
    FolderLocks() = default;
    ~FolderLocks();
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

    // Holds the lock of the drive's folder: 71 for a missing drive, 70 when
    // the folder cannot be opened for it, 55 at once when another run holds
    // it ("in use by another run of the suite").
    void hold(char drive);
    // The same, but false instead of 55 while another run holds it.
    bool tryHold(char drive);

private:
    struct Held {
        FileIdentity folder;
        int fd = -1;
    };
    // The default drive and the 26 drive folders, at the most.
    std::array<Held, 27> held_{};
    std::size_t count_ = 0;
};

}  // namespace host
