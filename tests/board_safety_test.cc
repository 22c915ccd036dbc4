// Runs of the suite at the same time on one board, for real: a run is
// stopped in the middle by strace (SIGSTOP once a chosen system call on a
// chosen file is done) while the test starts another, then continued. A
// second run that would write in a folder the first holds is refused at
// once and touches nothing there; the printer is waited for; readers never
// wait and see the whole old CALR-TOS or the whole new one. And a signal
// that ends a run after a held write did not fit leaves the screen where
// that write was made, as an error report would.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::BackgroundRun;
using testing_support::boardFiles;
using testing_support::callscanReport;
using testing_support::errorStop;
using testing_support::haveCommand;
using testing_support::masked;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::sameText;
using testing_support::TempDrives;
using testing_support::writeBoardFiles;
using testing_support::writeUsersAndCalls;
using testing_support::writeBytes;

// The limit of every wait here: far beyond what any of these runs takes,
// and short of the printer's own patience of 60 seconds.
constexpr auto patience = std::chrono::milliseconds(45s);

const char* const noStrace = "strace is not installed: a run cannot be stopped or signalled at a chosen system call";

const std::string usersumKeys = "A\nB\nC\nN\nY\nN\n";
const std::string usersumPrintingKeys = "A\nB\nC\nY\nY\nY\n";
const std::string userpruneKeys = "A\n5\nB\nC\nN\nY\nN\n";

std::string inUse(const char* program, const char* folder) {
    return std::string(program) + ": " + folder + ": in use by another run of the suite\n";
}

// A file of the board as a run left it, masked; "(none)" when it is not there.
std::string fileLeft(const TempDrives& drives, std::string_view relative) {
    fs::path file = drives.path(relative);
    return fs::exists(file) ? masked(readBytes(file)) : "(none)";
}

// The scratch folder as the test sees it through every link, for strace,
// which names a descriptor's file by its real path.
fs::path realPath(const TempDrives& drives, std::string_view relative = {}) {
    fs::path root = fs::canonical(drives.root());
    return relative.empty() ? root : root / relative;
}

// Everything in the scratch folder but the runs' own dot-files: each
// entry's kind, permission bits and bytes, by its path.
std::map<std::string, std::string> folderState(const TempDrives& drives) {
    std::map<std::string, std::string> state;
    for (auto entry = fs::recursive_directory_iterator(drives.root()); entry != fs::recursive_directory_iterator();
         ++entry) {
        if (entry->path().filename().string().starts_with('.')) {
            entry.disable_recursion_pending();
            continue;
        }
        fs::file_status status = fs::symlink_status(entry->path());
        std::string what = std::to_string(static_cast<unsigned>(status.permissions()));
        if (fs::is_symlink(status))
            what += " link to " + fs::read_symlink(entry->path()).string();
        else if (fs::is_directory(status))
            what += " folder";
        else if (fs::is_regular_file(status))
            what += " file " + readBytes(entry->path());
        else
            what += " other";
        state[fs::relative(entry->path(), drives.root()).string()] = what;
    }
    return state;
}

// The paths whose entries differ between two states of the folder.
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

bool fileHolds(const fs::path& file, std::string_view text) {
    std::error_code ignored;
    return fs::exists(file, ignored) && readBytes(file).find(text) != std::string::npos;
}

// A run that strace stops (SIGSTOP) once its `when`th `call` on `file` is
// done, with every lock it has taken by then held, and that stays stopped
// until resumed. strace notes the stop in the run's trace file.
class StoppedRun {
public:
    StoppedRun(const char* program, const std::string& keys, const fs::path& file, const std::string& call, int when,
               const std::string& tag)
        : trace_(fs::current_path() / (".trace-" + tag)),
          run_(program, keys, stopping(file, call, when, trace_), tag) {}

    // Waits until the run is stopped there; false when it ended first or
    // did not get there in time.
    bool reachedTheStop() {
        return run_.waitFor([this] { return fileHolds(trace_, "--- stopped by SIGSTOP ---"); }, patience);
    }
    ProgramRun resumeAndFinish() {
        run_.resume();
        return run_.finish(patience);
    }

private:
    static RunOptions stopping(const fs::path& file, const std::string& call, int when, const fs::path& trace) {
        RunOptions options;
        options.wrapper = {"strace", "-f", "-o", trace.string(), "-P", file.string(),
                           "-e", "inject=" + call + ":signal=STOP:when=" + std::to_string(when)};
        return options;
    }

    fs::path trace_;
    BackgroundRun run_;
};

// A run while another is stopped, waited for with a limit.
ProgramRun runBeside(const char* program, const std::string& keys, const std::string& tag) {
    return BackgroundRun(program, keys, RunOptions{}, tag).finish(patience);
}

// What a run alone on a fresh board leaves: its screen and the files named.
struct Left {
    ProgramRun run;
    std::map<std::string, std::string> files;
};
Left runAlone(const char* program, const std::string& keys, const std::vector<std::string>& files,
              const std::function<void(const TempDrives&)>& lay = writeBoardFiles) {
    TempDrives drives;
    lay(drives);
    Left left{runProgram(program, keys), {}};
    left.run.screen = masked(left.run.screen);
    for (const std::string& file : files)
        left.files[file] = fileLeft(drives, file);
    return left;
}

// ---------------------------------------------------------------------------
// A folder held by one run: a second run that would write there is refused
// at its own place with 55 and the folder's name, before it looks at any
// file there, so the first run's half-built CALR-TOS.NEW, its USERS.WRK,
// its USER-SUM and its printout are left as they were; the first run then
// ends as a run alone would.

TEST(BoardSafety, ASecondRunInAHeldFolderIsRefusedAtOnceAndTouchesNothing) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << noStrace;
    struct Row {
        const char* what;
        const char* first;
        std::string firstKeys;
        // The first run stops once its first `stopCall` on this file is
        // done: the file it writes in the held folder is there, not empty.
        const char* stopFile;
        const char* stopCall;
        const char* second;
        std::string secondKeys;
        std::string secondScreenEnd;
        std::string secondErrors;
        // The first run's results, compared with those of a run alone.
        std::vector<std::string> results;
    };
    const std::vector<Row> rows = {
        {"two userprune in one folder", "userprune", userpruneKeys, "USERS.WRK", "pwrite64", "userprune",
         userpruneKeys, errorStop(55, 210), inUse("userprune", "."), {"USERS.WRK", "C/USER-SUM"}},
        {"two callscan into one drive folder", "callscan", "A\nB\n", "B/CALR-TOS.NEW", "pwrite64", "callscan",
         "A\nB\n", callscanReport("File already open", "0131"), inUse("callscan", "./B"),
         {"B/CALR-TOS", "B/CALR-TOS.NEW"}},
        {"two usersum with USER-SUM on one drive", "usersum", usersumKeys, "C/USER-SUM", "pwrite64", "usersum",
         usersumKeys, errorStop(55, 700), inUse("usersum", "./C"), {"C/USER-SUM"}},
        {"a userprune while a usersum prints in its folder", "usersum", usersumPrintingKeys, "LPT1.PRN", "write",
         "userprune", userpruneKeys, errorStop(55, 210), inUse("userprune", "."), {"C/USER-SUM", "LPT1.PRN"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Left alone = runAlone(row.first, row.firstKeys, row.results);
        ASSERT_EQ(alone.run.status, 0) << alone.run.errors;

        TempDrives drives;
        writeBoardFiles(drives);
        StoppedRun first(row.first, row.firstKeys, realPath(drives, row.stopFile), row.stopCall, 1, "first");
        ASSERT_TRUE(first.reachedTheStop());
        const auto before = folderState(drives);
        ASSERT_GT(fs::file_size(drives.path(row.stopFile)), 0u) << "the first run's file is not begun";

        ProgramRun second = runBeside(row.second, row.secondKeys, "second");
        EXPECT_EQ(second.status, 1);
        EXPECT_TRUE(second.screen.ends_with(row.secondScreenEnd)) << second.screen;
        EXPECT_EQ(second.errors, row.secondErrors);
        EXPECT_EQ(changedEntries(before, folderState(drives)), "") << "the refused run changed these";

        ProgramRun firstEnd = first.resumeAndFinish();
        EXPECT_EQ(firstEnd.status, 0) << firstEnd.errors;
        EXPECT_EQ(firstEnd.errors, "");
        EXPECT_TRUE(sameText(masked(firstEnd.screen), alone.run.screen));
        for (const std::string& file : row.results)
            EXPECT_TRUE(sameText(fileLeft(drives, file), alone.files.at(file))) << file;
    }
}

// Nor is a report ever the CALR-TOS.NEW a scan is building, reached
// by its name or through a link: callstats is refused, and the scan
// finishes as a scan alone does.
TEST(BoardSafety, AReportIsNeverTheCalrTosNewOfAScanAtWork) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << noStrace;
    const Left alone = runAlone("callscan", "A\nB\n", {"B/CALR-TOS"});
    ASSERT_EQ(alone.run.status, 0) << alone.run.errors;
    for (const char* output : {"B/CALR-TOS.NEW", "C/calls.csv"}) {
        SCOPED_TRACE(output);
        TempDrives drives;
        writeBoardFiles(drives);
        fs::create_symlink("../B/CALR-TOS.NEW", drives.path("C/calls.csv"));
        StoppedRun scan("callscan", "A\nB\n", realPath(drives, "B/CALR-TOS.NEW"), "pwrite64", 1, "scan");
        ASSERT_TRUE(scan.reachedTheStop());
        const auto before = folderState(drives);

        RunOptions report;
        report.arguments = {"-o", output, "--format", "csv", "users"};
        ProgramRun refused = BackgroundRun("callstats", "", report, "report").finish(patience);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.errors,
                  std::string("callstats: ") + output + ": the same file as B/CALR-TOS.NEW, a file of the board\n");
        EXPECT_EQ(changedEntries(before, folderState(drives)), "") << "the refused run changed these";

        ProgramRun scanEnd = scan.resumeAndFinish();
        EXPECT_EQ(scanEnd.status, 0) << scanEnd.errors;
        EXPECT_TRUE(sameText(fileLeft(drives, "B/CALR-TOS"), alone.files.at("B/CALR-TOS")));
        EXPECT_FALSE(fs::exists(drives.path("B/CALR-TOS.NEW")));
    }
}

// The printer is shared: a second usersum printing in the folder waits for
// the first to end (its USER-SUM on a drive of its own, so the printer's
// folder is all they share), and the printer gets the two printouts one
// after the other, each as a run alone prints it.
TEST(BoardSafety, APrinterInUseIsWaitedForAndThePrintoutsFollowOneAnother) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << noStrace;
    const std::string secondKeys = "A\nB\nD\nY\nY\nY\n";
    auto lay = [](const TempDrives& drives) {
        writeBoardFiles(drives);
        fs::create_directory(drives.path("D"));
    };
    const Left firstAlone = runAlone("usersum", usersumPrintingKeys, {"C/USER-SUM", "LPT1.PRN"}, lay);
    const Left secondAlone = runAlone("usersum", secondKeys, {"D/USER-SUM", "LPT1.PRN"}, lay);
    ASSERT_EQ(firstAlone.run.status, 0) << firstAlone.run.errors;
    ASSERT_EQ(secondAlone.run.status, 0) << secondAlone.run.errors;

    TempDrives drives;
    lay(drives);
    StoppedRun first("usersum", usersumPrintingKeys, realPath(drives, "LPT1.PRN"), "write", 1, "first");
    ASSERT_TRUE(first.reachedTheStop());
    // The second run's tries for the default drive's lock, traced: one
    // refused shows it waiting.
    const fs::path trace = drives.path(".trace-second");
    RunOptions traced;
    traced.wrapper = {"strace", "-f", "-o", trace.string(), "-P", realPath(drives).string(), "-e", "trace=flock"};
    BackgroundRun second("usersum", secondKeys, traced, "second");
    ASSERT_TRUE(second.waitFor([&] { return fileHolds(trace, "EAGAIN"); }, patience))
        << "the second run never tried for the printer's folder while the first held it";

    ProgramRun firstEnd = first.resumeAndFinish();
    ProgramRun secondEnd = second.finish(patience);
    EXPECT_EQ(firstEnd.status, 0) << firstEnd.errors;
    EXPECT_EQ(secondEnd.status, 0) << secondEnd.errors;
    EXPECT_EQ(firstEnd.errors + secondEnd.errors, "");
    EXPECT_TRUE(sameText(masked(firstEnd.screen), firstAlone.run.screen));
    EXPECT_TRUE(sameText(masked(secondEnd.screen), secondAlone.run.screen));
    EXPECT_TRUE(sameText(fileLeft(drives, "LPT1.PRN"),
                         firstAlone.files.at("LPT1.PRN") + secondAlone.files.at("LPT1.PRN")));
    EXPECT_TRUE(sameText(fileLeft(drives, "C/USER-SUM"), firstAlone.files.at("C/USER-SUM")));
    EXPECT_TRUE(sameText(fileLeft(drives, "D/USER-SUM"), secondAlone.files.at("D/USER-SUM")));
}

// ---------------------------------------------------------------------------
// Readers take no lock and never wait: CALR-TOS is replaced in one step, so
// a summary reads the whole previous file or the whole new one.

// The summaries over the board's CALR-TOS and over the one callscan makes
// of the board's log, each run alone, and that new CALR-TOS.
struct OldAndNew {
    Left oldSummary;
    Left newSummary;
    std::string newCalls;
};
OldAndNew summariesAlone(const std::string& keys) {
    OldAndNew both{runAlone("usersum", keys, {"C/USER-SUM"}), {}, {}};
    {
        TempDrives drives;
        writeBoardFiles(drives);
        EXPECT_EQ(runProgram("callscan", "A\nB\n").status, 0);
        both.newCalls = readBytes(drives.path("B/CALR-TOS"));
    }
    both.newSummary = runAlone("usersum", keys, {"C/USER-SUM"}, [&](const TempDrives& drives) {
        writeBoardFiles(drives);
        writeBytes(drives.path("B/CALR-TOS"), both.newCalls);
    });
    EXPECT_EQ(both.oldSummary.run.status, 0);
    EXPECT_EQ(both.newSummary.run.status, 0);
    EXPECT_NE(both.newCalls, boardFiles().calls);
    EXPECT_NE(both.oldSummary.files.at("C/USER-SUM"), both.newSummary.files.at("C/USER-SUM"));
    return both;
}

void expectSummary(const ProgramRun& run, const TempDrives& drives, const Left& alone, const char* what) {
    EXPECT_EQ(run.status, 0) << what << ": " << run.errors;
    EXPECT_EQ(run.errors, "") << what;
    EXPECT_TRUE(sameText(masked(run.screen), alone.run.screen)) << what;
    EXPECT_TRUE(sameText(fileLeft(drives, "C/USER-SUM"), alone.files.at("C/USER-SUM"))) << what;
}

TEST(BoardSafety, ASummaryDuringARebuildReadsThePreviousCalrTosAndTheNextOneTheNew) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << noStrace;
    const OldAndNew alone = summariesAlone(usersumKeys);
    TempDrives drives;
    writeBoardFiles(drives);
    // Stopped at its first read of the log: B held, CALR-TOS.NEW begun.
    StoppedRun scan("callscan", "A\nB\n", realPath(drives, "A/CALLERS"), "pread64", 1, "scan");
    ASSERT_TRUE(scan.reachedTheStop());
    ASSERT_TRUE(fs::exists(drives.path("B/CALR-TOS.NEW")));

    expectSummary(runBeside("usersum", usersumKeys, "during"), drives, alone.oldSummary, "the summary during the scan");
    ProgramRun scanEnd = scan.resumeAndFinish();
    EXPECT_EQ(scanEnd.status, 0) << scanEnd.errors;
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), alone.newCalls);
    EXPECT_FALSE(fs::exists(drives.path("B/CALR-TOS.NEW")));
    expectSummary(runBeside("usersum", usersumKeys, "after"), drives, alone.newSummary, "the summary after the scan");
}

// The other way round: a scan into the drive a summary is reading from is
// not held up, and the summary goes on with the file it opened.
TEST(BoardSafety, AScanIntoTheDriveASummaryReadsEndsAndTheSummaryKeepsItsFile) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << noStrace;
    // Members only: CALR-TOS is opened once.
    const std::string membersOnly = "A\nB\nC\nN\nN\n";
    const OldAndNew alone = summariesAlone(membersOnly);
    TempDrives drives;
    writeBoardFiles(drives);
    StoppedRun summary("usersum", membersOnly, realPath(drives, "B/CALR-TOS"), "pread64", 1, "summary");
    ASSERT_TRUE(summary.reachedTheStop());

    ProgramRun scan = runBeside("callscan", "A\nB\n", "scan");
    EXPECT_EQ(scan.status, 0) << scan.errors;
    EXPECT_EQ(scan.errors, "");
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), alone.newCalls);
    expectSummary(summary.resumeAndFinish(), drives, alone.oldSummary, "the summary the scan ran beside");
}

// ---------------------------------------------------------------------------
// A signal that ends a run after a held write did not fit: the file keeps
// what fitted, and the screen goes back to the moment that write was made,
// showing nothing after it, just as the run's own error report would have
// left it had the signal not come.

// `screen` up to the error report that ends it.
std::string beforeTheReport(const std::string& screen) {
    std::size_t at = screen.rfind("Error ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no error report on the screen:\n" << screen;
        return screen;
    }
    return screen.substr(0, at);
}

// strace sends SIGTERM to the run as its `when`th read of `file` begins.
RunOptions terminatedAt(const fs::path& file, int when, long fileSizeLimit) {
    RunOptions options;
    options.fileSizeLimit = fileSizeLimit;
    options.wrapper = {"strace", "-f", "-o", "/dev/null", "-P", file.string(),
                       "-e", "inject=pread64:signal=TERM:when=" + std::to_string(when)};
    return options;
}

TEST(BoardSafety, ASignalAfterAHeldWriteDidNotFitShowsNothingPastIt) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << noStrace;
    const testing_support::BoardFiles board = testing_support::manyUsersBoard(999, 0);
    auto lay = [&board](const TempDrives& drives) { writeUsersAndCalls(drives, board); };

    // USERS.WRK with room for 480 records. The pruning reads USERS 512
    // records at a time and polls no key; SIGTERM comes as the second read
    // begins, when the 481st record, which does not fit, is still held. The
    // screen has shown every user of the first 512 by then; it must keep
    // only those up to the 481st, whose line came before its record.
    const std::string pruneKeys = "A\n5\nB\nC\nN\nN\n";
    const long room = 480 * 128;
    {
        TempDrives drives;
        lay(drives);
        ProgramRun alone = runProgram("userprune", pruneKeys, room);
        ASSERT_EQ(alone.status, 1) << alone.errors;
        ASSERT_TRUE(alone.screen.ends_with(errorStop(61, 270))) << alone.screen;
        ASSERT_NE(alone.screen.find("CALLER480 MEMBER"), std::string::npos);
        ASSERT_EQ(alone.screen.find("CALLER481 MEMBER"), std::string::npos);
        fs::remove(drives.path("USERS.WRK"));

        ProgramRun ended = runProgram("userprune", pruneKeys, terminatedAt(realPath(drives, "A/USERS"), 2, room));
        EXPECT_EQ(ended.status, 128 + SIGTERM) << ended.errors;
        EXPECT_EQ(ended.errors, "");
        EXPECT_TRUE(sameText(ended.screen, beforeTheReport(alone.screen)));
        EXPECT_TRUE(readBytes(drives.path("USERS.WRK")) == board.users.substr(0, room))
            << "USERS.WRK holds " << fs::file_size(drives.path("USERS.WRK")) / 128 << " records";
    }

    // The same for USER-SUM, with room for 144 blocks. USERS is read twice
    // as the users are loaded and again, in name order, for the member
    // list; its fourth read comes after the block that does not fit. The
    // key polls of the list write held blocks out once the screen has waited
    // long enough, so on a slow run that block may fail before the signal
    // comes: the run then ends through its own error report, as with no
    // signal, and is tried again.
    const long blocks = 144 * 128;
    ProgramRun alone;
    std::string fitted;
    {
        TempDrives drives;
        lay(drives);
        alone = runProgram("usersum", usersumKeys, blocks);
        ASSERT_EQ(alone.status, 1) << alone.errors;
        ASSERT_TRUE(alone.screen.ends_with(errorStop(61, 760))) << alone.screen;
        ASSERT_EQ(fs::file_size(drives.path("C/USER-SUM")), static_cast<std::uintmax_t>(blocks));
        fitted = fileLeft(drives, "C/USER-SUM");
    }
    bool signalled = false;
    for (int attempt = 1; attempt <= 5 && !signalled; ++attempt) {
        TempDrives drives;
        lay(drives);
        ProgramRun ended = runProgram("usersum", usersumKeys, terminatedAt(realPath(drives, "A/USERS"), 4, blocks));
        signalled = ended.status == 128 + SIGTERM;
        std::string what = "attempt " + std::to_string(attempt) + ", status " + std::to_string(ended.status);
        EXPECT_TRUE(sameText(masked(ended.screen), masked(signalled ? beforeTheReport(alone.screen) : alone.screen)))
            << what;
        EXPECT_TRUE(fileLeft(drives, "C/USER-SUM") == fitted) << what;
        if (signalled)
            EXPECT_EQ(ended.errors, "") << what;
        else
            EXPECT_EQ(ended.status, 1) << what;
    }
    EXPECT_TRUE(signalled) << "no run was ended by the signal";
}

}  // namespace
