// Child processes for the host layer's tests: a body of test code run in a
// fork with chosen standard streams or on a pseudo-terminal of its own, its
// end waited for with a limit, and a scratch folder that is not the working
// directory.
//
// A child tells how its body ended through a failure channel of its own: a
// pipe to the parent, into which the child writes one record when its body
// does not return a status (a step that went wrong, a suite error with its
// number, Interrupted with its signal, another exception). The parent reads
// it when it waits, together with the wait status, which still tells a
// status the body returned and a death by a signal. No end is coded into an
// exit status, so none can be taken for another.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fresh empty folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// How a child ended.
struct ChildEnd {
    enum class How {
        exited,       // with exit status `number`: what the body returned
        stepFailed,   // failedStep named the step, `detail`
        suiteError,   // a SuiteError left the body: `number`, its host detail in `detail`
        interrupted,  // Interrupted left the body: the signal it carried, `number`
        exception,    // another exception left the body: what it said, `detail`
        signalled,    // the child died by signal `number`
        killed,       // it had not ended by the limit: the test killed it
        notStarted,   // the fork failed
    };
    How how = How::notStarted;
    int number = 0;
    std::string detail;
};
// Two ends are the same when they are of one kind with one number: the
// detail only explains, in a failure's message.
bool operator==(const ChildEnd& a, const ChildEnd& b);
// "suite error 27 (LPT1.PRN: No space left on device)", "exit status 0".
std::ostream& operator<<(std::ostream& out, const ChildEnd& end);

// The ends a test expects:
//     EXPECT_EQ(waitChild(child), failedWith(suite::outOfPaper));
ChildEnd exitedWith(int status);
ChildEnd failedWith(int errorNumber);
ChildEnd interruptedBy(int signal);
ChildEnd diedBy(int signal);

// A child started by startChild or startChildOnTerminal, with the parent's
// end of its failure channel. One still running when it goes is killed.
class Child {
public:
    Child(pid_t pid, int channel, int terminal = -1);
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    ~Child();

    // -1 when the fork failed.
    pid_t pid() const { return pid_; }
    // The master of the pseudo-terminal a child started on one has, -1 for
    // any other; closed with the Child.
    int terminal() const { return terminal_; }
    // The child's end once it has ended, read then from its wait status and
    // its failure channel; nothing while it still runs. Does not wait.
    std::optional<ChildEnd> ended();
    // Kills a child that is still running (SIGKILL) and gives its end:
    // `killed`, unless it ended first.
    ChildEnd kill();

private:
    pid_t pid_ = -1;
    int channel_ = -1;
    int terminal_ = -1;
    std::optional<ChildEnd> end_;
};

// Waits for the child's end for at most `limit`, then kills it.
ChildEnd waitChild(Child& child, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs `body` in a child with the given descriptors as its standard input,
// output and error (-1 keeps the test's own); `closeInChild` are the
// parent's ends of pipes. The child's exit status is body's result.
Child startChild(int in, int out, int err, std::vector<int> closeInChild, const std::function<int()>& body);

// Runs `body` in a child on a new pseudo-terminal, its controlling terminal
// and its standard input, output and error; the test reads and types at
// the master, terminal().
Child startChildOnTerminal(const std::function<int()>& body);

// In a child: names the step that went wrong on the failure channel, which
// the parent reads as the child's end whatever the body does next, and
// gives a status for the child to end with (of no account to the parent):
//     if (screenSize() != 8) return failedStep("the flush wrote everything held");
int failedStep(const char* step);

}  // namespace testing_support
