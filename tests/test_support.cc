// Scratch drives and byte files for the tests.
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/child_support.h"
#include "tests/csv_text.h"

namespace testing_support {

// Gives tests a scratch set of drive folders and runs programs against them as child processes.
// TempDrives makes the working directory a fresh folder, and the programs started afterwards
// inherit it. A run is built in two steps: commandOf puts the command line together before the
// fork, and execRun wires up the streams and limits in the child. runProgram then reads pipes
// until they end and reaps the child, while BackgroundRun leaves its output in files and is
// polled, continued, killed or finished later. The remaining helpers mask, compare and lay out the
// texts and board files that runs are checked against.
TempDrives::TempDrives() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "suite-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    root_ = pattern;
    for (const char* drive : {"A", "B", "C"})
        std::filesystem::create_directory(root_ / drive);
    std::filesystem::current_path(root_);
}

// The working directory is moved back first, since the scratch folder is about to go. reopenDrives
// must come before remove_all, which could not empty a folder a test had closed off. Errors go
// into `ignored` because a destructor must not throw.
TempDrives::~TempDrives() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    reopenDrives(*this);
    std::filesystem::remove_all(root_, ignored);
}

// Binary mode keeps CR LF and control bytes as they are in the file. An empty file gives an empty
// string, and one that cannot be opened throws.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string errorStop(int number, int line) {
    return "Error " + std::to_string(number) + " at line " + std::to_string(line) + " \n\nSTOP in line 1030\n\n";
}

// Only the text and the offset vary; the 1E47 before the colon is fixed. `offset` is put in as
// given, so the caller writes it with its leading zeros.
std::string callscanReport(std::string_view text, std::string_view offset) {
    std::string report = "\n";
    report.append(text).append(" at address 1E47:").append(offset).append("\n\n");
    return report;
}

namespace {

// Takes over `fd` and closes it. The end comes only when no process holds the writing end any
// more, so the caller must have closed its own copy first.
std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is not the end of the data. Any other error ends the
        // loop like end of file does, with the bytes read so far returned.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
}

}  // namespace

// The short form for runs that need no more than a size limit. The default of -1 is passed on as
// it is, and execRun takes a negative limit as none.
ProgramRun runProgram(std::string_view program, std::string_view keys, long fileSizeLimit) {
    RunOptions options;
    options.fileSizeLimit = fileSizeLimit;
    return runProgram(program, keys, options);
}

// The empty keys become an empty file, so the program finds the end of its input at its first
// read.
ProgramRun runCallstats(std::vector<std::string> arguments) {
    RunOptions options;
    options.arguments = std::move(arguments);
    return runProgram("callstats", "", options);
}

namespace {

// The command line of a run: its wrapper, the program, its arguments.
// `own` is where the run's own files go.
std::vector<std::string> commandOf(std::string_view program, const RunOptions& options,
                                   const std::filesystem::path& own) {
    // The wrapper comes first because execRun starts the first word; the program and its arguments
    // are then the wrapper's own arguments. With no wrapper the program's path is the first word.
    std::vector<std::string> command = options.wrapper;
    std::string path = std::string(SUITE_BIN_DIR) + "/" + std::string(program);
    // Matches the first word that asUnprivileged returns. Any other wrapper runs the program
    // straight from the build's folder.
    if (!command.empty() && command.front() == "setpriv") {
        // nobody may not reach the build's folder (a clone under /root):
        // the program runs from a copy in `own`, opened up to nobody.
        std::filesystem::permissions(own, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
        std::filesystem::path copy = own / (".program-" + std::string(program));
        // Overwriting lets a second run of the same program share the folder, as BackgroundRuns
        // do: they pass the working directory as `own`.
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        path = copy.string();
    }
    command.push_back(path);
    command.insert(command.end(), options.arguments.begin(), options.arguments.end());
    return command;
}

// In the child: `in`, `out` and `err` become the standard streams, the
// options' limits are set, and the command takes the child's place.
[[noreturn]] void execRun(std::vector<std::string> command, int in, int out, int err, const RunOptions& options) {
    // The pointers lead into the strings of `command`, which this function holds by value, so they
    // stay good until execvp. The list must end in a null pointer.
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A file that could not be opened shows up as exit status 126, and a command that could not be
    // started as 127 below. _exit is used so that the child does not run the test process's exit
    // handlers or flush its copied buffers.
    if (in < 0 || out < 0 || err < 0)
        _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Drops the pipe ends inherited from the test. Were the program to keep the writing end of its
    // own held-open keys pipe, it would never see the end of its input, even after the test closed
    // its side.
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    // The closing comes after the dup2 calls, which would otherwise open these descriptors again.
    if (options.inputClosed)
        close(0);
    if (options.screenClosed)
        close(1);
    if (options.errorsClosed)
        close(2);
    if (options.fileSizeLimit >= 0) {
        // The soft and hard limits are set alike, so an unprivileged program cannot raise its own
        // limit again.
        rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // An ignored signal stays ignored across exec, so the program gets a failed write instead
        // of being ended by SIGXFSZ.
        signal(SIGXFSZ, SIG_IGN);
    }
    if (options.openFilesLimit >= 0) {
        rlimit limit{static_cast<rlim_t>(options.openFilesLimit), static_cast<rlim_t>(options.openFilesLimit)};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (!options.wrapper.empty() && options.wrapper.front() == "strace") {
        // LeakSanitizer cannot work under ptrace; the other checks can.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The option is added after a colon so that settings already in the environment stay:
        // "abort_on_error=1" becomes "abort_on_error=1:detect_leaks=0".
        std::string settings = asan != nullptr ? std::string(asan) + ":detect_leaks=0" : "detect_leaks=0";
        setenv("ASAN_OPTIONS", settings.c_str(), 1);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

// A wait status as the runs report it: the exit status, or 128 plus the
// number of the signal that ended the run, as a shell shows it, and that
// signal.
void setEnd(ProgramRun& run, int wstatus) {
    // An exit with 3 gives status 3 and signal 0; an end by SIGKILL, number 9, gives status 137
    // and signal 9. The separate signal field tells that apart from a program that itself exits
    // with 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
}

// The writing end of a pipe nobody will read, for a screen that cannot be
// written; -1 when the options do not ask for one.
int unreadScreen(const RunOptions& options) {
    if (!options.screenUnread)
        return -1;
    int ends[2];
    if (pipe(ends) != 0)
        throw std::runtime_error("cannot make a pipe");
    // Closed before the fork, so that neither the test nor the child holds a reading end. The
    // caller owns the writing end that is returned.
    close(ends[0]);
    return ends[1];
}

}  // namespace

ProgramRun runProgram(std::string_view program, std::string_view keys, const RunOptions& options) {
    // The keys here come from a file that ends, and the wait below has no time limit, so this
    // option is refused before anything is started.
    if (options.keysHeldOpen)
        throw std::invalid_argument("a run whose keys never end cannot be waited for: it is a BackgroundRun's");
    // The run's own files (its keys, the copy of the program a run as
    // nobody starts from) are in a folder of their own, away from the
    // drives: no answer can reach them, and a test that makes the drives'
    // folders unwritable, the default drive's included, does not keep them
    // from being written.
    const TempFolder own;
    const std::filesystem::path keysFile = own.path() / ".keys";
    writeBytes(keysFile, keys);
    std::vector<std::string> command = commandOf(program, options, own.path());
    // The screen and standard error are pipes the test reads, so that a
    // file-size limit on the run's files does not limit them too.
    int screenPipe[2], errorPipe[2];
    if (pipe(screenPipe) != 0 || pipe(errorPipe) != 0)
        throw std::runtime_error("cannot make a pipe");
    const int unread = unreadScreen(options);
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        int in = open(keysFile.c_str(), O_RDONLY);
        // An unread pipe goes before a screen path, and either one goes before the pipe the test
        // reads. In those two cases nothing is written to screenPipe, and run.screen comes back
        // empty.
        int out = unread >= 0                  ? unread
                  : options.screenPath.empty() ? screenPipe[1]
                                               : open(options.screenPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        execRun(std::move(command), in, out, errorPipe[1], options);
    }
    if (unread >= 0)
        close(unread);
    // The test's copies of the writing ends must go before readToEnd, or the reads would wait for
    // ever on a pipe the test itself holds open.
    close(screenPipe[1]);
    close(errorPipe[1]);
    ProgramRun run;
    run.screen = readToEnd(screenPipe[0]);
    run.errors = readToEnd(errorPipe[0]);
    int wstatus = 0;
    // Waited for only after both pipes have ended: a child blocked on a full screen pipe could
    // never exit if the wait came first.
    waitpid(child, &wstatus, 0);
    setEnd(run, wstatus);
    return run;
}

BackgroundRun::BackgroundRun(std::string_view program, std::string_view keys, const RunOptions& options,
                             const std::string& tag)
    : keysFile_(std::filesystem::current_path() / (".keys-" + tag)),
      screenFile_(std::filesystem::current_path() / (".screen-" + tag)),
      errorsFile_(std::filesystem::current_path() / (".errors-" + tag)) {
    // Written even when the keys are held open, though the child then reads the pipe and not this
    // file.
    writeBytes(keysFile_, keys);
    std::vector<std::string> command = commandOf(program, options, std::filesystem::current_path());
    int heldKeys[2] = {-1, -1};
    if (options.keysHeldOpen) {
        // Written at once, before the run starts: they must fit in the pipe.
        if (keys.size() > 4096)
            throw std::invalid_argument("too many keys for a pipe held open");
        if (pipe(heldKeys) != 0 ||
            (!keys.empty() && write(heldKeys[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())))
            throw std::runtime_error("cannot lay the keys in a pipe");
    }
    const int unread = unreadScreen(options);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork");
    if (pid_ == 0) {
        // A group of its own: the wrapper and the program under it are
        // continued and, at the worst, killed together.
        setpgid(0, 0);
        // The files are opened in the child, so they may not exist yet when the constructor
        // returns; screen() allows for that.
        int in = heldKeys[0] >= 0 ? heldKeys[0] : open(keysFile_.c_str(), O_RDONLY);
        int out = unread >= 0 ? unread : open(screenFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errorsFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        execRun(std::move(command), in, out, err, options);
    }
    // Set here too, so that the group is there before the test signals it.
    setpgid(pid_, pid_);
    if (unread >= 0)
        close(unread);
    if (heldKeys[0] >= 0) {
        // The reading end belongs to the child alone from here on. The writing end is kept in
        // keysHeld_, and closing it is what gives the run the end of its input.
        close(heldKeys[0]);
        keysHeld_ = heldKeys[1];
    }
}

BackgroundRun::~BackgroundRun() {
    // A child not yet reaped keeps its process number, so -pid_ still names this run's group. Once
    // ended_ is set the number may belong to another process and must not be signalled.
    if (!ended_) {
        kill(-pid_, SIGKILL);
        int wstatus = 0;
        waitpid(pid_, &wstatus, 0);
    }
    if (keysHeld_ >= 0)
        close(keysHeld_);
}

// Polls without blocking and reaps the child once at most. The result is remembered, because a
// second waitpid for a reaped child would fail, and wstatus_ is kept for finish().
bool BackgroundRun::ended() {
    if (!ended_) {
        int wstatus = 0;
        if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            ended_ = true;
            wstatus_ = wstatus;
        }
    }
    return ended_;
}

std::string BackgroundRun::screen() const {
    std::error_code notYet;
    // Before the child has created the file, or when the screen is an unread pipe, there is
    // nothing to read and the screen counts as empty.
    return std::filesystem::exists(screenFile_, notYet) ? readBytes(screenFile_) : "";
}

bool BackgroundRun::waitFor(const std::function<bool()>& sign, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // `sign` is asked before the end and the deadline are looked at, so it is tried at least
        // once, even with a limit of zero or a run already over.
        if (sign())
            return true;
        if (ended() || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BackgroundRun::resume() {
    // ended() reaps a run that is over, so SIGCONT goes out only while pid_ is still this child's.
    if (!ended())
        kill(-pid_, SIGCONT);
}

ProgramRun BackgroundRun::finish(std::chrono::milliseconds limit) {
    // A sign that never holds turns waitFor into a plain wait for the end of the run or the limit.
    waitFor([] { return false; }, limit);
    ProgramRun run;
    if (!ended()) {
        kill(-pid_, SIGKILL);
        int wstatus = 0;
        waitpid(pid_, &wstatus, 0);
        ended_ = true;
        killed_ = true;
    }
    // A run killed here reports status -1 and signal 0, not 137 and 9, so running out of time is
    // not taken for a crash. killed_ keeps that answer for a later call too.
    if (killed_)
        run.status = -1;
    else
        setEnd(run, wstatus_);
    // Closed only now that the run is over: earlier, the program would have met the end of its
    // input instead of waiting for an answer. The -1 keeps the destructor from closing it twice.
    if (keysHeld_ >= 0) {
        close(keysHeld_);
        keysHeld_ = -1;
    }
    run.screen = screen();
    run.errors = readBytes(errorsFile_);
    return run;
}

bool runningAsRoot() { return geteuid() == 0; }

void reopenDrives(const TempDrives& drives) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // The scratch folder itself comes first, since it cannot be listed without read and search
    // permission. Bits are only added, so what group and others have stays the same.
    fs::permissions(drives.root(), fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::directory_iterator(drives.root(), ignored)) {
        // A link is left alone: what it reaches is not the test's to change.
        if (entry.symlink_status(ignored).type() == fs::file_type::directory)
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

bool haveCommand(std::string_view command) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The `<=` lets an empty last entry be tried. In "/usr/bin:" the second round starts at 9, the
    // length, and takes an empty folder, which makes the candidate a name in the working
    // directory, as an empty PATH entry means.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / command;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> asUnprivileged(const TempDrives& drives) {
    if (!runningAsRoot())
        return {};
    namespace fs = std::filesystem;
    // nobody must reach the drives and read the board's files.
    fs::permissions(drives.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    // Opens up only what is there at the time of the call, so the test must lay its files first.
    // No write permission is added for group or others.
    for (const auto& entry : fs::recursive_directory_iterator(drives.root())) {
        // Changing permissions follows a link, which would alter its target, perhaps outside the
        // scratch folder.
        if (entry.is_symlink())
            continue;
        fs::perms more = fs::perms::group_read | fs::perms::others_read;
        // A folder needs the execute bit as well, for without it the files in it cannot be reached
        // even when they are readable.
        if (entry.is_directory())
            more |= fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions(entry.path(), more, fs::perm_options::add);
    }
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}



namespace {

std::string shownLine(std::string_view line) {
    std::string shown;
    for (char c : line) {
        // Where char is signed, a byte such as 0xE9 would be negative, count as a control byte by
        // accident and print as \xFFFFFFE9.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127) {
            shown += c;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            shown += code;
        }
    }
    return shown;
}

}  // namespace

namespace {

// `text` holds at `at` a text of `shape`, in which each 9 is any digit.
bool fitsShape(const std::string& text, std::size_t at, std::string_view shape) {
    // Too little text left is no fit, and this check also keeps the index below within the text.
    if (at + shape.size() > text.size())
        return false;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        auto c = static_cast<unsigned char>(text[at + k]);
        if (shape[k] == '9' ? c < '0' || c > '9' : c != static_cast<unsigned char>(shape[k]))
            return false;
    }
    return true;
}

}  // namespace

std::string masked(std::string text) {
    // Each replacement has the length of what it replaces, so offsets and line lengths stay the
    // same. The masks hold no digit, so no shape can match again starting inside one. "03-15-87"
    // is too short for the date shape and stays.
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (fitsShape(text, at, "99-99-9999"))
            text.replace(at, maskedDate.size(), maskedDate);
        else if (fitsShape(text, at, "99:99:99"))
            text.replace(at, maskedTime.size(), maskedTime);
    }
    return text;
}

::testing::AssertionResult sameText(std::string_view got, std::string_view want) {
    if (got == want)
        return ::testing::AssertionSuccess();
    // Ends at the first differing byte, or at the length of the shorter text when that one is the
    // start of the other.
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    // For "ab\ncd" against "ab\ncx", `at` is 4, the last line end before it is at 2, the line
    // starts at 3 and its number is 2.
    std::size_t lineStart = got.substr(0, at).rfind('\n');
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    std::size_t lineNumber = 1;
    for (std::size_t k = 0; k < lineStart; ++k)
        lineNumber += got[k] == '\n';
    // The texts agree up to `at`, so one lineStart serves both. For "ab\n" against "ab\ncd" the
    // line starts at 3, where the first text is already over, and the message says so.
    auto lineOf = [lineStart](std::string_view text) {
        if (lineStart >= text.size())
            return std::string("(the text ends before it)");
        std::size_t end = text.find('\n', lineStart);
        return shownLine(text.substr(lineStart, end == std::string_view::npos ? end : end - lineStart));
    };
    return ::testing::AssertionFailure() << "the texts (" << got.size() << " and " << want.size()
                                         << " bytes) first differ at byte " << at << ", in line " << lineNumber
                                         << ":\n  got:  " << lineOf(got) << "\n  want: " << lineOf(want);
}

std::string hexKey(std::string_view key) {
    std::string text;
    for (char c : key) {
        char digits[4];
        // Without the cast a negative char would be widened to eight digits and cut off to fit the
        // buffer.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        if (!text.empty())
            text += ' ';
        text += digits;
    }
    return text;
}

std::vector<std::vector<std::string>> csvRecords(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::size_t at = 0;
    // `at` is captured by reference, so the message gives the position at the moment of the
    // report. ADD_FAILURE does not stop the test, and the records gathered are still returned.
    while (nextCsvRecord(text, at, record, [&at](const char* reason) { ADD_FAILURE() << reason << ", at " << at; }))
        records.push_back(record);
    return records;
}

void expectBoardAsLaid(const TempDrives& drives, const std::string& what, bool calrTosKept) {
    // A drive a test made a link loop or closed off holds no file to look at.
    auto plain = [](const std::filesystem::path& path) {
        // The status is that of the path itself, so a link is not regular even when it leads to a
        // regular file. With an error code, a path that cannot be reached gives false instead of
        // throwing.
        std::error_code unreachable;
        return std::filesystem::symlink_status(path, unreachable).type() == std::filesystem::file_type::regular;
    };
    if (plain(drives.path("A/CALLERS"))) {
        EXPECT_EQ(readBytes(drives.path("A/CALLERS")), boardFiles().callers) << what;
    }
    if (plain(drives.path("A/USERS"))) {
        EXPECT_EQ(readBytes(drives.path("A/USERS")), boardFiles().users) << what;
    }
    if (calrTosKept && plain(drives.path("B/CALR-TOS"))) {
        EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), boardFiles().calls) << what;
    }
    std::error_code unreachable;
    // A B folder that cannot be searched counts as holding no such file, so this check passes
    // there.
    EXPECT_FALSE(std::filesystem::exists(drives.path("B/CALR-TOS.NEW"), unreachable))
        << what << ": a half-built CALR-TOS was left";
}

void writeBoardFiles(const TempDrives& drives) {
    // The same boardFiles() contents are what expectBoardAsLaid compares against, so a test that
    // lays another board cannot use that check on the files it changed.
    writeBytes(drives.path("A/CALLERS"), boardFiles().callers);
    writeUsersAndCalls(drives, boardFiles());
}

void writeUsersAndCalls(const TempDrives& drives, const BoardFiles& board) {
    writeBytes(drives.path("A/USERS"), board.users);
    writeBytes(drives.path("B/CALR-TOS"), board.calls);
}

}  // namespace testing_support
