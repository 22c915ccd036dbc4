// The machine as the suite sees it: drives, the screen, the keyboard, the
// printer and the clock. Failures arrive as suite error numbers (thrown as
// SuiteError), never as errno. Only the files beside this one include system
// headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace host {

// ---------------------------------------------------------------- files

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
    // Writes all `count` bytes at `offset`, or fails with the suite's number.
    void writeAt(std::int64_t offset, const char* bytes, std::size_t count);
    // Appends all of `bytes`; a device or FIFO that is not ready is waited
    // for, the screen written out first, and a signal ends the wait.
    void append(std::string_view bytes, int (*errorNumber)(int err));
    void truncate(std::int64_t length);
    // False for a file opened for reading only.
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
// Screen output is held in the programs' own buffer and goes out here, before
// every answer is read, when the buffer is large, at key polls once a few
// hundredths of a second have passed, and at Session::finish. A screen that
// cannot be written (closed pipe, full disk) drops the output and is reported
// by Session::finish; it never stops the run.
void flushScreen();

// The UTF-8 text of the code-page 437 glyph shown for a byte that must not
// reach a terminal as itself: 0 to 31 and 127 to 255 (0 and 255 look blank).
// "" for the bytes 32 to 126, which are shown as they are.
std::string_view cp437Glyph(unsigned char byte);
// `bytes` as the terminal is given them: 32 to 126 unchanged, every other
// byte its glyph (utf8Glyphs) or "?". Each byte stays one character wide.
std::string terminalSafeText(std::string_view bytes, bool utf8Glyphs);

// ---------------------------------------------------------------- keyboard

bool keyboardIsTerminal();
// One typed line: at most 255 bytes kept, the line end (and a CR before it)
// dropped; "" once input has ended.
std::string readAnswerLine();
// "" when no key is waiting; otherwise one key: one character, or two for a
// key without a character code (the first of them code 0).
std::string pollKey();

// Collects one answer line from the bytes of standard input as they arrive:
// at most maxLength bytes kept, the rest of a longer line dropped, a CR just
// before the LF dropped.
class AnswerLine {
public:
    static constexpr std::size_t maxLength = 255;

    // Takes bytes from the front of `input`, up to and including the LF that
    // ends the line; true once that LF has been taken.
    bool take(std::string_view& input);
    // The line as kept, when it is complete or input has ended.
    std::string finish();

private:
    void keep(char c);

    std::string kept_;
    bool heldCr_ = false;
};

// The key at the front of the bytes a terminal sent while the programs poll.
// `length` is the number of bytes it takes; 0 means an escape sequence may
// still be arriving. Arrow, editing and function keys become code 0 and the
// PC's scan code (Up "\0H", F1 "\0;"); an unknown sequence gets code 0 and
// unknownKeyCode, so no key but Esc itself ever reads as Esc.
struct TerminalKey {
    std::size_t length = 0;
    std::string key;
};
inline constexpr char unknownKeyCode = 0;
// `settled`: no more bytes are coming soon, so a lone ESC is the Esc key and
// an unfinished sequence is taken as an unknown key.
TerminalKey decodeTerminalKey(std::string_view pending, bool settled);

// A line typed at a terminal without the escape sequences that arrow,
// editing and function keys (and Alt with a key) put into it: such a key
// must leave nothing in an answer.
std::string withoutEscapeSequences(std::string_view line);

// Thrown out of the screen, keyboard and printer calls after SIGTERM, SIGHUP
// or SIGINT, so that the run ends through the same closing of files as any
// other end. main() catches it outside everything that holds a file; the
// run's status is then its exitStatus() (128 plus the signal's number),
// which Session::finish also gives once a signal was caught:
//     catch (const host::Interrupted& i) { return session.finish(i.exitStatus(), name); }
struct Interrupted {
    int signal;
    int exitStatus() const { return 128 + signal; }
};

// Throws Interrupted once one of those signals has been caught, for work
// that goes on for long without touching the screen or the keyboard.
void throwIfInterrupted();

// Held by main() for the whole run, one at a time: catches SIGTERM, SIGHUP
// and SIGINT (those not ignored when the run started), ignores SIGPIPE and
// SIGXFSZ, switches a terminal keyboard between answering and polling, and
// puts the terminal back as it found it on every way out. Without a Session
// the screen and keyboard calls still work, a terminal keyboard being read
// like a pipe.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The program's exit status once the screen has been flushed: a screen
    // that could not be written turns a normal end into status 1, with one
    // line on standard error; after SIGTERM, SIGHUP or SIGINT it is 128 plus
    // the signal's number, whatever `status` says. Never throws, so main()
    // may call it after catching Interrupted.
    int finish(int status, std::string_view programName);
};

// Called by main() once its Session has gone: a run ended by SIGTERM, SIGHUP
// or SIGINT dies now by that same signal, its default action raised again,
// so that the shell sees 128 plus its number and a loop around the program
// stops as it would for any other program. Otherwise gives back `status`.
int endProcess(int status);

// One line on standard error, "PROGRAM: DETAIL", naming a failure of the
// host after the error report; nothing when `detail` is empty.
void reportHostFailure(std::string_view programName, std::string_view detail);

// Text written straight to standard output or standard error, outside the
// screen (for --help and the usage line); false when it could not be.
bool writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

// ---------------------------------------------------------------- printer

// LPT1.PRN in the default drive, opened for appending when the first byte
// is sent. A link to the operator's spool file or FIFO is followed; a link
// that points nowhere is a device fault, never followed to create a file.
class PrinterSpool {
public:
    // Opens LPT1.PRN when it is not open yet; `send` does so by itself.
    void open();
    void send(std::string_view bytes);
    bool isOpen() const { return file_.isOpen(); }
    const File& file() const { return file_; }
    void close() noexcept { file_.close(); }

private:
    File file_;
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
