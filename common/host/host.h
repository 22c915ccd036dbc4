// The machine as the suite sees it: drives, the screen, the keyboard, the
// printer and the clock. Failures arrive as suite error numbers (thrown as
// SuiteError), never as errno. Only the files beside this one include system
// headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// ---------------------------------------------------------------- files

enum class OpenMode {
    readOnly,        // opened for reading only; a missing file is created empty
    readWrite,       // opened for reading and writing; created when missing
    replace,         // an existing file is removed first, then created empty
    replacePrivate,  // as replace, readable and writable by the owner only
};

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// An open file of a drive. Moves, never copies; closes itself.
class File {
public:
    File() = default;
    explicit File(int descriptor) : fd_(descriptor) {}
    File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    bool isOpen() const { return fd_ >= 0; }
    std::int64_t size() const;
    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    std::size_t readAt(std::int64_t offset, char* bytes, std::size_t count) const;
    // Writes all `count` bytes at `offset`, or fails with the suite's number.
    void writeAt(std::int64_t offset, const char* bytes, std::size_t count);
    void truncate(std::int64_t length);
    FileIdentity identity() const;
    void close() noexcept;

private:
    int fd_ = -1;
};

// Drive 0 is the default drive (the working directory); 'A' to 'Z' are the
// folders of those names inside it. `shortName` has passed the short-name
// check. Existing names are found whatever their letter case; new files get
// the upper-case name.
File openOnDrive(char drive, std::string_view shortName, OpenMode mode);

// 53 when there is no such file.
void removeOnDrive(char drive, std::string_view shortName);

// The identity of an existing file, for telling whether it is open already.
bool findOnDrive(char drive, std::string_view shortName, FileIdentity& identity);

// errno of a failed file operation as a suite error number.
int fileErrorNumber(int err, bool writing);

// ---------------------------------------------------------------- screen

bool screenIsTerminal();
// Bytes the programs print as text. On a terminal, bytes 0-31 and 127-255
// are shown as code-page 437 glyphs (UTF-8 locale) or "?", so that no byte
// of the data acts on the terminal.
void writeScreenText(std::string_view bytes);
// Bytes written exactly as given (the echo of an answer typed ahead).
void writeScreenRaw(std::string_view bytes);
void writeScreenLineEnd();
// ESC [ H ESC [ 2 J on a terminal, a form feed in a transcript.
void clearScreen();
void flushScreen();

// ---------------------------------------------------------------- keyboard

bool keyboardIsTerminal();
// One typed line: at most 255 bytes kept, the line end (and a CR before it)
// dropped; "" once input has ended.
std::string readAnswerLine();
// "" when no key is waiting; otherwise one key: one character, or two for a
// key without a character code (the first of them code 0).
std::string pollKey();

// Thrown out of the screen and keyboard calls after SIGTERM, SIGHUP or
// SIGINT, so that the run ends through the same closing of files as any
// other end.
struct Interrupted {
    int signal;
};

// Held by main() for the whole run: sets up signals and the terminal, and
// puts the terminal back as it found it on every way out.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The program's exit status once the screen has been flushed: a screen
    // that could not be written turns a normal end into status 1, with one
    // line on standard error.
    int finish(int status, std::string_view programName);
};

// ---------------------------------------------------------------- printer

// LPT1.PRN in the default drive, opened for appending when the first byte
// is sent.
class PrinterSpool {
public:
    PrinterSpool() = default;
    ~PrinterSpool();
    PrinterSpool(const PrinterSpool&) = delete;
    PrinterSpool& operator=(const PrinterSpool&) = delete;

    void send(std::string_view bytes);

private:
    int fd_ = -1;
};

// errno of a failed printer operation as a suite error number.
int printerErrorNumber(int err);

// ---------------------------------------------------------------- clock

struct LocalTime {
    int year, month, day;
    int hour, minute, second, hundredths;
};

LocalTime localTimeNow();

}  // namespace host
