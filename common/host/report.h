// What a program that only reads the board and reports on it needs of the
// host: the folder it reads, the place its report goes (standard output or
// a file the operator names, never a file of the board nor of the history,
// replaced only by a whole report), whether that is a terminal, and a file
// made in memory for a copy that must not be written to any drive.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/files.h"

namespace host {

// Makes `path` the working directory, the default drive; 71 with the
// host's reason when it cannot be.
void changeDirectory(const std::string& path);

// `path` as seen from the working directory as it is now, so that it
// still names the same file once the working directory moves.
std::string fromHere(const std::string& path);

// A file made in memory with `bytes`, known by `name`, open for reading.
File memoryFile(std::string_view name, std::string_view bytes);

// The file at `path` (reached from the working directory as it is now),
// known by `shown`, opened for reading only, as a drive's file the run only
// reads is: a missing one is 53, one that is not a plain file (a folder, a
// FIFO, a device) 72 before it is opened at all.
File openToRead(const std::string& path, const std::string& shown);


// What the host knows of a file of a drive: its path as found, its length
// and when it was last written (seconds). False when it is not there; a
// drive folder that is missing fails as any opening there would.
struct FileFacts {
    std::string path;
    std::int64_t size = 0;
    std::int64_t modified = 0;
};
bool fileFacts(char drive, std::string_view shortName, FileFacts& facts);

// Fails when `path` is, through any link, a CALLERS, USERS, CALR-TOS,
// USER-SUM, USERS.WRK or LPT1.PRN of the board, or the CALR-TOS.NEW a scan
// is building (in the working directory or a drive folder of it) (55);
// and, where it names no file, when a file made there would be one (55) or
// it is a link to nothing (53).
void refuseBoardFile(const std::string& path);

// Fails (72) when `path` names, through links, anything but a plain file:
// a file a library opens by its name (the history, which SQLite opens)
// would wait for ever on a FIFO. Nothing there passes.
void refuseUnlessPlainFile(const std::string& path);

// Where a report goes: standard output, or a file the operator names.
// Bytes are gathered and written in large pieces; every failure is a suite
// error with the path and the host's reason.
//
// A plain file, or a name with none, gets the report only when it is
// whole: it is held until `putInPlace`, then written to a new hidden file
// beside the target and renamed over it, so that a run that fails or is
// ended leaves the old file as it was. A character device (/dev/null, a
// terminal) is written in place as the report is made.
class ReportOutput {
public:
    // Standard output.
    ReportOutput();
    // The file `path` (a path of the operator's, relative to the working
    // directory as it is now), looked at by `claim` once the board's
    // folder is known.
    explicit ReportOutput(const std::string& path);
    ~ReportOutput();
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // A file that is, through any link, one of the board's files (see
    // refuseBoardFile) or one of `history` (the history callstats keeps and
    // its companions) is refused and left as it was, and so is a new name
    // that would become one once made (a letter case aside); so are a
    // folder and anything neither a plain file nor a character device,
    // which is never opened, but for a FIFO that is this run's own standard
    // output already (-o /dev/stdout into a pipe), written as it is. A
    // device is opened here; nothing else is made or changed before
    // `putInPlace`. `read` are files the run reads (a log it adds), refused
    // too.
    void claim(const std::vector<std::string>& history = {}, const std::vector<std::string>& read = {});
    bool isTerminal() const;
    const std::string& path() const { return path_; }
    void write(std::string_view bytes);
    // Writes out what is gathered for standard output or a device; a file
    // being replaced keeps it for `putInPlace`.
    void flush();
    // The report is whole: written out, and a file being replaced takes
    // its target's place (through a link, the final target's: the link
    // stays), with the old file's permission bits, and its owner where the
    // run may give it. Not called, the old file stays as it was.
    void putInPlace();

private:
    enum class Kind { standardOutput, device, replaced };
    Kind kind_ = Kind::standardOutput;
    int fd_ = 1;
    std::string path_ = "standard output";
    std::string reached_;
    // For a file replaced: the path the report takes, and what it keeps
    // of the file there before.
    std::string target_;
    bool existed_ = false;
    std::uint32_t mode_ = 0;
    std::uint32_t owner_ = 0;
    std::uint32_t group_ = 0;
    std::string pending_;
};

}  // namespace host
