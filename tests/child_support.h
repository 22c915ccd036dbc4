// Child processes for the host layer's tests: a body of test code run in a
// fork with chosen standard streams, its end waited for with a limit, and
// a scratch folder that is not the working directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

// Exit status of a child, a signal as 1000 plus its number, -1 when it had
// to be killed after `limit`.
int waitChild(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs `body` in a child with the given descriptors as its standard input,
// output and error (-1 keeps the test's own); `closeInChild` are the
// parent's ends of pipes. The child's exit status is body's result, the
// status an interrupted run ends with, 200 plus a suite error's number
// modulo 50, or 98 for any other exception.
pid_t startChild(int in, int out, int err, std::vector<int> closeInChild, const std::function<int()>& body);

// The status of a child whose step went wrong.
inline constexpr int stepFailed = 90;

// In a child: names the step that went wrong on the test's own standard
// error, whatever the child's standard error has become, and gives
// stepFailed for the child to end with:
//     if (screenSize() != 8) return failedStep("the flush wrote everything held");
int failedStep(const char* step);

// Keeps a copy of the test's standard error for failedStep; called before
// a child is started some other way (forkpty).
void keepTestErrors();

}  // namespace testing_support
