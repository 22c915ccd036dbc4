// The command line: --help, -h and --version answer on standard output and
// end with status 0; anything else is one usage line on standard error and
// status 64. None of them starts the dialogue, touches a file or changes
// the terminal.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pty_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::boardFiles;
using testing_support::PtyProgram;
using testing_support::readBytes;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::TempDrives;
using testing_support::writeBoardFiles;

// Runs the three programs with arguments on the command line and checks standard output, standard
// error and the exit status. The first test goes through a table of accepted and refused arguments
// and compares the scratch drives before and after the run. The second looks into the help and
// version texts themselves, and the third repeats one accepted and one refused argument on a
// pseudo-terminal, with usersum alone.
const char* const programs[] = {"callscan", "usersum", "userprune"};

std::vector<std::string> entriesOf(const TempDrives& drives) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(drives.root()))
        names.push_back(entry.path().string());
    // Directory iteration has no fixed order, so two listings of the same folder could differ
    // unless sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// An option is accepted only when it stands alone: --help followed by B ends with 64, and so do
// the near miss --versions and an empty argument.
TEST(Arguments, HelpVersionAndUsage) {
    struct {
        std::vector<std::string> arguments;
        int status;
        bool answers;  // something on standard output
        bool usage;    // one line on standard error
    } cases[] = {
        {{"--help"}, 0, true, false},   {{"-h"}, 0, true, false},         {{"--version"}, 0, true, false},
        {{"-x"}, 64, false, true},      {{"A"}, 64, false, true},         {{"--help", "B"}, 64, false, true},
        {{"--"}, 64, false, true},      {{"--versions"}, 64, false, true}, {{""}, 64, false, true},
    };
    for (const char* program : programs) {
        for (const auto& c : cases) {
            std::string what = std::string(program) + " " + (c.arguments.empty() ? "" : c.arguments[0]);
            TempDrives drives;
            writeBoardFiles(drives);
            // Taken once the board is laid, so that its own files do not count as a change made by
            // the run.
            auto before = entriesOf(drives);
            RunOptions options;
            options.arguments = c.arguments;
            // The answers a dialogue would take, so that one started by mistake shows.
            auto run = runProgram(program, "A\nB\nC\nN\nN\n", options);
            EXPECT_EQ(run.status, c.status) << what;
            EXPECT_EQ(run.screen.empty(), !c.answers) << what;
            // The help text has to contain "drive:", as the next test asks, so the question mark
            // is what marks a prompt here.
            EXPECT_EQ(run.screen.find("drive: ?"), std::string::npos) << what;
            EXPECT_EQ(run.screen.find('\f'), std::string::npos) << what;
            if (c.usage) {
                // Counted over the whole of standard error, so the complaint and the usage hint
                // have to share one line.
                EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << what << run.errors;
                EXPECT_TRUE(run.errors.starts_with(std::string(program) + ": unknown argument")) << what;
                EXPECT_NE(run.errors.find("usage: " + std::string(program) + " [-h | --help | --version]"),
                          std::string::npos)
                    << what;
            } else {
                EXPECT_EQ(run.errors, "") << what;
            }
            EXPECT_EQ(entriesOf(drives), before) << what;
            // The listings hold paths only and would miss a file rewritten in place, hence this
            // look at the bytes.
            EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), boardFiles().calls) << what;
        }
    }
}

TEST(Arguments, HelpTellsTheQuestionsFilesKeysAndStatuses) {
    for (const char* program : programs) {
        RunOptions options;
        options.arguments = {"--help"};
        TempDrives drives;
        std::string help = runProgram(program, "", options).screen;
        for (const char* part : {"Usage: ", "drive:", "Files:", "Keys:", "Esc", "Exit status:", "64", "128+N"})
            EXPECT_NE(help.find(part), std::string::npos) << program << " lacks " << part;
        std::string line;
        // Each line is measured when its newline comes, with the newline left out: 79 bytes pass,
        // 80 fail.
        for (char c : help) {
            if (c != '\n') {
                line += c;
                continue;
            }
            EXPECT_LE(line.size(), 79u) << program << ": " << line;
            line.clear();
        }
        options.arguments = {"--version"};
        std::string version = runProgram(program, "", options).screen;
        // SUITE_VERSION must be a string literal, because it is joined to the literals beside it
        // at compile time.
        EXPECT_EQ(version, std::string(program) + " (MERIDOX call summary suite) " SUITE_VERSION "\n");
    }
}

TEST(Arguments, ATerminalIsLeftAsItWas) {
    for (const char* argument : {"--help", "--bogus"}) {
        TempDrives drives;
        PtyProgram p("usersum", argument);
        int status = p.waitForEnd();
        // Asks only for an ordinary exit, not an end by a signal; the first test checks the status
        // values.
        EXPECT_TRUE(WIFEXITED(status)) << argument;
        EXPECT_EQ(p.screen().find("\x1b["), std::string::npos) << argument;
        EXPECT_TRUE(p.settingsAsBefore()) << argument;
    }
}

}  // namespace
