// A program of the suite started on a pseudo-terminal, as on the operator's
// console: keys typed at it, its screen read back, its run paused and
// resumed so a key or a signal lands in the middle of its work, and the
// terminal's settings compared with those it was started with.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Two terminal settings are the same: modes, control characters, speeds.
bool sameSettings(const termios& a, const termios& b);

// Reading a screen as it comes, from a pseudo-terminal's master or a pipe:
// what is read goes onto the end of `seen`.
//
// Reads until `shows(seen)` holds (true), or until the input has ended or
// `limit` has passed (false). `shows` is asked again every 10 ms or so
// even when nothing comes, so it may look at more than the screen.
bool readUntil(int fd, std::string& seen, const std::function<bool(const std::string&)>& shows,
               std::chrono::milliseconds limit);
// Reads until `marker` shows in `seen`.
bool readUntil(int fd, std::string& seen, std::string_view marker, std::chrono::milliseconds limit);
// The same from nothing: all that was read, the marker last if it came.
std::string readUntil(int fd, std::string_view marker, std::chrono::milliseconds limit);
// Reads for `wait`, or until the input has ended.
void readFor(int fd, std::string& seen, std::chrono::milliseconds wait);

// How a program is started on the pseudo-terminal, beyond its name.
struct PtyStart {
    std::string argument{};
    // More arguments after it.
    std::vector<std::string> more{};
    // Standard input a file holding these bytes (answers and keys typed
    // ahead) instead of the terminal, which stays the screen.
    std::optional<std::string> input{};
    // Set in the program's environment: {"LC_ALL", "C.UTF-8"}.
    std::vector<std::pair<std::string, std::string>> environment{};
    // The terminal as after `stty -echo` when the program starts, so that
    // answering, which turns echo on, leaves settings to be put back.
    bool echoOff = false;
};

class PtyProgram {
public:
    // Starts `program`, a name in the build's bin folder, in the working
    // directory. A run that ends by a fault or SIGQUIT leaves no core file.
    explicit PtyProgram(std::string_view program, std::string_view argument = {});
    PtyProgram(std::string_view program, const PtyStart& start);
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    pid_t pid() const { return child_; }
    void type(std::string_view keys);
    // What the terminal has shown so far.
    const std::string& screen() const { return screen_; }
    // Reads the screen until `marker` shows (at most 10 s); false if not.
    bool readUntil(std::string_view marker);
    // Reads the screen until `shows(screen())` holds (at most 10 s).
    bool readUntil(const std::function<bool(const std::string&)>& shows);
    void readFor(std::chrono::milliseconds wait);

    // The program runs for about `slice` and is stopped again: a run made
    // slow enough to be hit in the middle of its work.
    void runFor(std::chrono::microseconds slice);
    // Runs in slices until the terminal is in the programs' polling mode
    // (answers are over and the work has begun); false if it never is.
    bool runUntilPolling();
    void signal(int sig);
    void resume();
    // Resumed, read to its end; the wait status (-1 if it did not end in
    // time and had to be killed).
    int waitForEnd();
    // Waits (at most 10 s) until the program is stopped, reading the
    // screen meanwhile; the signal that stopped it, 0 if it never stopped
    // (or ended).
    int waitUntilStopped();
    // The same, the program still running in slices: work that would be
    // over in a moment stays slow enough for a key typed to land in it.
    int stepToEnd();

    // The terminal's settings now equal those the program was started with.
    bool settingsAsBefore() const;
    bool polling() const;

private:
    pid_t child_ = -1;
    int master_ = -1;
    int slave_ = -1;  // held open so the settings can be read after the end
    termios before_{};
    std::string screen_;
    bool ended_ = false;
};

}  // namespace testing_support
