// The drives as the suite sees them: files of a drive opened, read,
// written, removed and told apart. Failures arrive as suite error numbers
// (thrown as SuiteError, with the path and the system's reason), never as
// errno. Only the host's own files include system headers.
#pragma once

#include <cstddef>
#include <cstdint>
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
    // Appends all of `bytes`; a device or FIFO that is not ready is waited
    // for, the screen written out first, and a signal ends the wait.
    void append(std::string_view bytes, int (*errorNumber)(int err));
    void truncate(std::int64_t length);
    // For the tests (a seam): false for a file opened for reading only.
    bool isWritable() const;
    FileIdentity identity() const;
    void close() noexcept;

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

// errno of a failed file operation as a suite error number.
int fileErrorNumber(int err, bool writing);

}  // namespace host
