// Whole runs of callstats on what -o and --db name: the history and its
// companions, and the files the suite's runs make, are never the report,
// through any link, nor made as it; a report takes its file's place only
// when it is whole, through a link over the link's target with its mode,
// so a failed or ended run leaves the old file as it was and no file of
// its own beside it; a device is written in place; a FIFO is refused at
// once, never waited on.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/board.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::BackgroundRun;
using testing_support::callRecord;
using testing_support::haveCommand;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::RunOptions;
using testing_support::runCallstats;
using testing_support::runningAsRoot;
using testing_support::TempDrives;
using testing_support::writeBoardFiles;
using testing_support::writeBytes;

// Far beyond what any of these runs takes: a run still going then waits
// on a FIFO.
constexpr auto patience = std::chrono::milliseconds(20s);

// callstats in the background, waited for with a limit: status -1 when it
// had to be killed.
ProgramRun runWithin(const std::vector<std::string>& arguments, RunOptions options = {}) {
    options.arguments = arguments;
    return BackgroundRun("callstats", "", options, "callstats").finish(patience);
}

bool isRunsOwn(const std::string& name) {
    for (const char* own : {".keys", ".screen-", ".errors-", ".trace-"})
        if (name.starts_with(own))
            return true;
    return false;
}

// Everything in the scratch folder but the test's own files of a run,
// hidden files included: each entry's kind, permission bits and bytes.
std::map<std::string, std::string> folderState(const TempDrives& drives) {
    std::map<std::string, std::string> state;
    for (auto entry = fs::recursive_directory_iterator(drives.root()); entry != fs::recursive_directory_iterator();
         ++entry) {
        if (isRunsOwn(entry->path().filename().string()))
            continue;
        fs::file_status status = fs::symlink_status(entry->path());
        std::string what = std::to_string(static_cast<unsigned>(status.permissions()));
        if (fs::is_symlink(status)) {
            what += " link to " + fs::read_symlink(entry->path()).string();
            entry.disable_recursion_pending();
        } else if (fs::is_directory(status)) {
            what += " folder";
        } else if (fs::is_regular_file(status)) {
            what += " file " + readBytes(entry->path());
        } else {
            what += " other";
        }
        state[fs::relative(entry->path(), drives.root()).string()] = what;
    }
    return state;
}

std::string changedEntries(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
    std::string changed;
    for (const auto& [path, what] : before)
        if (!after.contains(path) || after.at(path) != what)
            changed += " " + path;
    for (const auto& [path, what] : after)
        if (!before.contains(path))
            changed += " " + path + " (new)";
    return changed;
}

// The names in a folder, hidden ones too.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

fs::perms permissionsOf(const fs::path& file) { return fs::status(file).permissions(); }

// A socket's entry at `path` (relative, to fit an address), left behind
// when its descriptor closes.
void makeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);
}

// The process's file mode mask for a while.
class Umask {
public:
    explicit Umask(mode_t mask) : before_(umask(mask)) {}
    ~Umask() { umask(before_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t before_;
};

// The board's files and a history of its CALR-TOS, made by an add.
void layBoardWithHistory(const TempDrives& drives) {
    writeBoardFiles(drives);
    ProgramRun add = runCallstats({"add"});
    ASSERT_EQ(add.status, 0) << add.errors;
    ASSERT_TRUE(fs::exists(drives.path("CALLS.DB")));
}

// A message with the scratch folder, as callstats names it from its
// working directory, in the place of HERE.
std::string inScratch(std::string text) {
    const std::size_t at = text.find("HERE");
    return at == std::string::npos ? text : text.replace(at, 4, fs::current_path().string());
}

// ---------------------------------------------------------------------------
// What -o must never be: each refused at once with the failure status and
// the reason, and nothing anywhere changed or made, the file -o names
// included.

// The board, its history, and beside them what -o must never name.
void layBoardWithHistoryAndTraps(const TempDrives& drives) {
    layBoardWithHistory(drives);
    // As an add killed after its commit leaves it, and a scan at work.
    writeBytes(drives.path("CALLS.DB-wal"), "a committed add not yet in CALLS.DB");
    writeBytes(drives.path("B/CALR-TOS.NEW"), testing_support::boardFiles().calls.substr(0, 128));
    fs::create_symlink("../CALLS.DB", drives.path("C/link.db"));
    fs::create_hard_link(drives.path("CALLS.DB"), drives.path("C/hard.db"));
    ASSERT_EQ(mkfifo("C/pipe", 0644), 0);
    fs::create_symlink("pipe", drives.path("C/to-pipe"));
    makeSocket("C/socket");
    writeBytes(drives.path("C/old.log"), readBytes(drives.path("A/CALLERS")));
}

TEST(OutputSafety, TheReportIsNeverTheHistoryNorAFileARunMakes) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string refusal;  // after "callstats: "; HERE the scratch folder
        int status = 1;
    };
    const std::vector<Case> cases = {
        {"the history named, for its page", {"--db", "CALLS.DB", "html", "-o", "CALLS.DB"},
         "CALLS.DB: the same file as HERE/CALLS.DB, a file of the history"},
        {"the board's history, for the add that writes it", {"add", "-o", "CALLS.DB"},
         "CALLS.DB: the same file as CALLS.DB, a file of the history"},
        {"the history, for check, which does not read it", {"check", "-o", "calls.db"},
         "calls.db: would be CALLS.DB, a file of the history", 2},
        {"a symbolic link to the history", {"users", "-o", "C/link.db"},
         "C/link.db: the same file as CALLS.DB, a file of the history"},
        {"a hard link to the history", {"--db", "CALLS.DB", "days", "-o", "C/hard.db"},
         "C/hard.db: the same file as HERE/CALLS.DB, a file of the history"},
        {"the board's history, for a view of another", {"--db", "X.DB", "users", "-o", "CALLS.DB"},
         "CALLS.DB: the same file as CALLS.DB, a file of the history"},
        {"its -wal", {"users", "-o", "CALLS.DB-wal"},
         "CALLS.DB-wal: the same file as CALLS.DB-wal, a file of the history"},
        {"its -shm, not yet there, in another letter case", {"users", "-o", "calls.db-SHM"},
         "calls.db-SHM: would be CALLS.DB-shm, a file of the history"},
        {"the -journal of the history named, none there yet", {"--db", "X.DB", "users", "-o", "X.DB-journal"},
         "X.DB-journal: would be HERE/X.DB-journal, a file of the history"},
        {"the -journal reached through a drive", {"--db", "X.DB", "users", "-o", "C/../X.DB-journal"},
         "C/../X.DB-journal: would be HERE/X.DB-journal, a file of the history"},
        // -o is named from where callstats starts, the history in the board
        // -C names.
        {"the history of the board -C names", {"-C", "C", "users", "-o", "C/calls.db"},
         "C/calls.db: would be CALLS.DB, a file of the history"},
        {"the CALR-TOS.NEW of a scan at work", {"users", "-o", "B/CALR-TOS.NEW"},
         "B/CALR-TOS.NEW: the same file as B/CALR-TOS.NEW, a file of the board"},
        {"a CALR-TOS.NEW not yet begun", {"users", "-o", "C/calr-tos.new"},
         "C/calr-tos.new: would be C/CALR-TOS.NEW, a file of the board"},
        {"a FIFO, which would wait for a reader", {"users", "-o", "C/pipe"}, "C/pipe: a FIFO, not a plain file"},
        {"a link to a FIFO, for check", {"check", "-o", "C/to-pipe"}, "C/to-pipe: a FIFO, not a plain file", 2},
        {"a socket", {"users", "-o", "C/socket"}, "C/socket: a socket, not a plain file"},
        {"a folder", {"users", "-o", "C"}, "C: Is a directory"},
        {"the log the add reads", {"add", "--callers", "C/old.log", "-o", "C/old.log"},
         "C/old.log: the same file as HERE/C/old.log, which this run reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        layBoardWithHistoryAndTraps(drives);
        const auto before = folderState(drives);
        ProgramRun run = runWithin(c.arguments);
        ASSERT_NE(run.status, -1) << "still running after " << patience.count() << " ms";
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.screen, "");
        EXPECT_EQ(run.errors, "callstats: " + inScratch(c.refusal) + "\n");
        EXPECT_EQ(changedEntries(before, folderState(drives)), "");
    }
}

// The history itself is a plain file or none: a FIFO would hold SQLite's
// open for ever, and is refused before SQLite is asked, whether or not the
// command reads the history.
TEST(OutputSafety, TheHistoryIsAPlainFileOrNone) {
    TempDrives drives;
    writeBoardFiles(drives);
    ASSERT_EQ(mkfifo("CALLS.DB", 0644), 0);
    fs::create_symlink("../CALLS.DB", drives.path("C/to-pipe.db"));
    const std::string here = fs::current_path().string();
    struct Case {
        std::vector<std::string> arguments;
        std::string refusal;
        int status = 1;
    };
    const std::vector<Case> cases = {
        {{"add"}, "CALLS.DB: a FIFO, not a plain file"},
        {{"--db", "CALLS.DB", "users"}, here + "/CALLS.DB: a FIFO, not a plain file"},
        {{"--db", "C/to-pipe.db", "html", "-o", "C/report.html"}, here + "/C/to-pipe.db: a FIFO, not a plain file"},
        {{"--db", "C", "days"}, here + "/C: Is a directory"},
        {{"--db", "CALLS.DB", "check"}, here + "/CALLS.DB: a FIFO, not a plain file", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto before = folderState(drives);
        ProgramRun run = runWithin(c.arguments);
        ASSERT_NE(run.status, -1) << "still running after " << patience.count() << " ms";
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.screen, "");
        EXPECT_EQ(run.errors, "callstats: " + c.refusal + "\n");
        EXPECT_EQ(changedEntries(before, folderState(drives)), "");
    }
}

// ---------------------------------------------------------------------------
// The report takes its file's place only when it is whole.

const std::string yesterdays = "yesterday's report, kept\r\n";

// A run that makes no report, whatever ends it, leaves yesterday's report
// byte for byte with its mode, and nothing of its own beside it.
TEST(OutputSafety, ARunThatMakesNoReportLeavesTheOldOneAsItWas) {
    struct Case {
        const char* what;
        std::function<void(const TempDrives&)> lay;
        std::vector<std::string> arguments;
        RunOptions options;
        int status;
        std::string errors;
        bool needsStrace = false;
        // Under strace: this fault injected (by default a SIGTERM as the
        // run reads USERS).
        std::string injected = {};
    };
    auto terminatedAt = [](const std::string& file) {
        RunOptions options;
        options.wrapper = {"strace", "-f", "-o", "/dev/null", "-P", fs::canonical(file).string(),
                           "-e", "inject=pread64:signal=TERM:when=1"};
        return options;
    };
    RunOptions noRoom;
    noRoom.fileSizeLimit = 100;
    const std::vector<Case> cases = {
        {"a table whose USERS is missing", [](const TempDrives& d) { fs::remove(d.path("A/USERS")); },
         {"--format", "csv", "users", "-o", "C/report.csv"}, {}, 1,
         "callstats: A/USERS: No such file or directory\n"},
        {"a page of a history not there", [](const TempDrives&) {}, {"--db", "NOT.DB", "html", "-o", "C/report.csv"},
         {}, 1, ""},
        {"a check that cannot read USERS",
         [](const TempDrives& d) {
             fs::remove(d.path("A/USERS"));
             fs::create_directory(d.path("A/USERS"));
         },
         {"check", "-o", "C/report.csv"}, {}, 2, "callstats: A/USERS: Is a directory\n"},
        {"a report that finds no room", [](const TempDrives&) {}, {"--format", "csv", "users", "-o", "C/report.csv"},
         noRoom, 1, "callstats: C/report.csv: File too large\n"},
        {"a run ended by a signal as it reads USERS", [](const TempDrives&) {},
         {"--format", "csv", "users", "-o", "C/report.csv"}, {}, 128 + SIGTERM, "", true},
        // The report's write is the run's first: a disk found full there.
        {"a table that finds the disk full", [](const TempDrives&) {},
         {"--format", "csv", "users", "-o", "C/report.csv"}, {}, 1,
         "callstats: C/report.csv: No space left on device\n", true, "inject=write:error=ENOSPC:when=1"},
        {"a page that finds the disk full", [](const TempDrives&) {}, {"html", "-o", "C/report.csv"}, {}, 1,
         "callstats: C/report.csv: No space left on device\n", true, "inject=write:error=ENOSPC:when=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsStrace && !haveCommand("strace")) {
            std::cout << "skipped, strace is not installed: " << c.what << "\n";
            continue;
        }
#ifdef SUITE_SANITIZED
        // The sanitizer's runtime makes writes of its own, which the fault
        // meets first and which it takes for its own failure.
        if (!c.injected.empty() && c.injected.starts_with("inject=write")) {
            std::cout << "skipped in the sanitizer build, whose own writes the fault would meet: " << c.what << "\n";
            continue;
        }
#endif
        TempDrives drives;
        writeBoardFiles(drives);
        c.lay(drives);
        writeBytes(drives.path("C/report.csv"), yesterdays);
        fs::permissions(drives.path("C/report.csv"), fs::perms(0604));
        RunOptions options = c.options;
        if (c.needsStrace)
            options = terminatedAt("A/USERS");
        if (!c.injected.empty())
            options.wrapper = {"strace", "-f", "-o", "/dev/null", "-e", c.injected};
        ProgramRun run = runWithin(c.arguments, options);
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(run.screen, "");
        if (!c.errors.empty()) {
            EXPECT_EQ(run.errors, c.errors);
        } else if (run.signal == 0) {
            EXPECT_TRUE(run.errors.starts_with("callstats: ")) << run.errors;
        }
        EXPECT_EQ(readBytes(drives.path("C/report.csv")), yesterdays);
        EXPECT_EQ(permissionsOf(drives.path("C/report.csv")), fs::perms(0604));
        EXPECT_EQ(namesIn(drives.path("C")), std::set<std::string>{"report.csv"});
    }
}

// check's findings are its report: it ends 1 and the file is replaced.
TEST(OutputSafety, ChecksFindingsReplaceTheOldReport) {
    TempDrives drives;
    writeBoardFiles(drives);
    // A date that is no MM-DD-YY: a finding.
    writeBytes(drives.path("B/CALR-TOS"),
               readBytes(drives.path("B/CALR-TOS")) + callRecord("ANN BELL", "3/22/87 ", "12:00:00", " 0   5  0"));
    ProgramRun shown = runCallstats({"check"});
    ASSERT_EQ(shown.status, 1) << shown.errors;
    writeBytes(drives.path("C/check.txt"), yesterdays);
    ProgramRun run = runCallstats({"check", "-o", "C/check.txt"});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(run.screen, "");
    EXPECT_EQ(readBytes(drives.path("C/check.txt")), shown.screen);
    EXPECT_EQ(namesIn(drives.path("C")), std::set<std::string>{"check.txt"});
}

// A signal as the whole report is being put in place (at its fsync) waits
// until it is there: the run ends by the signal, the new report is whole
// in the file's place, and no hidden file is left.
TEST(OutputSafety, ASignalAsTheReportIsPutInPlaceLeavesItWhole) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << "strace is not installed: a run cannot be signalled at a chosen system call";
    TempDrives drives;
    writeBoardFiles(drives);
    ProgramRun shown = runCallstats({"--format", "csv", "users"});
    ASSERT_EQ(shown.status, 0) << shown.errors;
    writeBytes(drives.path("C/report.csv"), yesterdays);
    RunOptions options;
    options.wrapper = {"strace", "-f", "-o", "/dev/null", "-e", "inject=fsync:signal=TERM:when=1"};
    ProgramRun run = runWithin({"--format", "csv", "users", "-o", "C/report.csv"}, options);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.errors;
    EXPECT_EQ(readBytes(drives.path("C/report.csv")), shown.screen);
    EXPECT_EQ(namesIn(drives.path("C")), std::set<std::string>{"report.csv"});
}

// The report replaces the file the name leads to: through links, their
// final target, the links staying links; the old file's permission bits
// (and, as root, its owner) kept; a second hard link to it keeps the old
// report, as only the name is replaced; a new file gets what the umask
// leaves of 0666.
TEST(OutputSafety, TheReportTakesItsTargetsPlaceWithItsMode) {
    TempDrives drives;
    writeBoardFiles(drives);
    ProgramRun shown = runCallstats({"--format", "csv", "users"});
    ASSERT_EQ(shown.status, 0) << shown.errors;
    const std::vector<std::string> report = {"--format", "csv", "users", "-o"};
    auto withOutput = [&](const std::string& path) {
        std::vector<std::string> arguments = report;
        arguments.push_back(path);
        return arguments;
    };

    {
        SCOPED_TRACE("through two links, one into another folder");
        fs::create_directory(drives.path("D"));
        writeBytes(drives.path("D/day.csv"), yesterdays);
        fs::permissions(drives.path("D/day.csv"), fs::perms(0604));
        fs::create_symlink("day.csv", drives.path("D/latest.csv"));
        fs::create_symlink("../D/latest.csv", drives.path("C/report.csv"));
        const bool root = runningAsRoot();
        if (root) {
            ASSERT_EQ(chown(drives.path("D/day.csv").c_str(), 65534, 65534), 0);
        }
        ProgramRun run = runCallstats(withOutput("C/report.csv"));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(fs::read_symlink(drives.path("C/report.csv")), "../D/latest.csv");
        EXPECT_EQ(fs::read_symlink(drives.path("D/latest.csv")), "day.csv");
        EXPECT_EQ(readBytes(drives.path("D/day.csv")), shown.screen);
        EXPECT_EQ(permissionsOf(drives.path("D/day.csv")), fs::perms(0604));
        EXPECT_EQ(namesIn(drives.path("C")), std::set<std::string>{"report.csv"});
        EXPECT_EQ(namesIn(drives.path("D")), (std::set<std::string>{"day.csv", "latest.csv"}));
        struct stat info {};
        ASSERT_EQ(stat(drives.path("D/day.csv").c_str(), &info), 0);
        if (root) {
            EXPECT_EQ(std::pair(info.st_uid, info.st_gid), std::pair(65534u, 65534u));
        }
    }
    {
        SCOPED_TRACE("a file with a second hard link");
        writeBytes(drives.path("C/today.csv"), yesterdays);
        fs::create_hard_link(drives.path("C/today.csv"), drives.path("C/kept.csv"));
        ProgramRun run = runCallstats(withOutput("C/today.csv"));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(readBytes(drives.path("C/today.csv")), shown.screen);
        EXPECT_EQ(readBytes(drives.path("C/kept.csv")), yesterdays);
    }
    {
        SCOPED_TRACE("a new file");
        const Umask mask(027);
        ProgramRun run = runCallstats(withOutput("C/new.csv"));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(readBytes(drives.path("C/new.csv")), shown.screen);
        EXPECT_EQ(permissionsOf(drives.path("C/new.csv")), fs::perms(0640));
    }
}

// A pipe that is the run's own standard output already has its reader:
// -o /dev/stdout into it is written as standard output is.
TEST(OutputSafety, ThePipeOfTheRunsOwnStandardOutputIsWritten) {
    TempDrives drives;
    writeBoardFiles(drives);
    const std::string shown = runCallstats({"--format", "csv", "users"}).screen;
    ASSERT_NE(shown, "");
    const std::string command = "'" SUITE_BIN_DIR "/callstats' --format csv users -o /dev/stdout | cat";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string piped;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        piped.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(piped, shown);
}

// A character device is written in place, and stays the device, a link to
// it a link.
TEST(OutputSafety, ADeviceIsWrittenInPlace) {
    TempDrives drives;
    writeBoardFiles(drives);
    fs::create_symlink("/dev/null", drives.path("C/null"));
    struct Case {
        const char* output;
        int status;
        std::string errors;
    };
    const Case cases[] = {
        {"/dev/null", 0, ""},
        {"C/null", 0, ""},
        {"/dev/full", 1, "callstats: /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ProgramRun run = runWithin({"--format", "csv", "users", "-o", c.output});
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(run.screen, "");
        EXPECT_EQ(run.errors, c.errors);
    }
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(drives.path("C/null"))));
    EXPECT_EQ(namesIn(drives.path("C")), std::set<std::string>{"null"});
}

}  // namespace
