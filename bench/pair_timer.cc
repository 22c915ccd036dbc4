// Times two commands in turn over paired runs, each started directly (no
// shell, whose start-up would swamp the small boards), and prints the
// median wall time of each, their ratio and each one's peak resident
// memory. A word "<FILE" or ">FILE" before a command's name redirects its
// standard input or output. ">FILE" truncates a FILE that is there, inside
// the time, as a shell's ">" does; ">+FILE" sends the output to a new FILE
// each run, the old one (a plain file only) removed before the clock starts.
// A word "^SHELL-COMMAND" before them runs that shell command (`sh -c`)
// before each run, outside the time: a copy of a database that the command
// changes, laid anew for every run.
//     pair_timer RUNS [^SETUP] [<IN] [>OUT] COMMAND ARGS... -- [^SETUP] [<IN] [>OUT] COMMAND ARGS...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
    std::string setup;
    std::string in = "/dev/null", out = "/dev/null";
    bool newOut = false;
    std::vector<char*> argv;
};

struct Result {
    double microseconds;
    long maxResidentKb;
};

// The setup's shell command, run to its end; a failure ends the timing.
void prepare(const Command& c) {
    if (c.setup.empty())
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", c.setup.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pair_timer: the setup of %s ended with status %d\n", c.argv[0], status);
        std::exit(1);
    }
}

Result runOnce(const Command& c) {
    prepare(c);
    struct stat was{};
    if (c.newOut && lstat(c.out.c_str(), &was) == 0 && S_ISREG(was.st_mode))
        unlink(c.out.c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(c.in.c_str(), O_RDONLY);
        int out = open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        execvp(c.argv[0], c.argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 2) {
        std::fprintf(stderr, "pair_timer: %s ended with status %d\n", c.argv[0], status);
        std::exit(1);
    }
    return {std::chrono::duration<double, std::micro>(end - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return 64;
    int runs = std::atoi(argv[1]);
    Command commands[2];
    int which = 0;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        Command& c = commands[which];
        if (word == "--") {
            which = 1;
        } else if (c.argv.empty() && word[0] == '^') {
            c.setup = word.substr(1);
        } else if (c.argv.empty() && word[0] == '<') {
            c.in = word.substr(1);
        } else if (c.argv.empty() && word.rfind(">+", 0) == 0) {
            c.out = word.substr(2);
            c.newOut = true;
        } else if (c.argv.empty() && word[0] == '>') {
            c.out = word.substr(1);
        } else {
            c.argv.push_back(argv[i]);
        }
    }
    for (Command& c : commands) {
        if (c.argv.empty())
            return 64;
        c.argv.push_back(nullptr);
    }
    std::vector<double> times[2];
    long peak[2] = {0, 0};
    runOnce(commands[0]);  // warm the caches for both
    runOnce(commands[1]);
    for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < 2; ++k) {
            Result result = runOnce(commands[k]);
            times[k].push_back(result.microseconds);
            peak[k] = std::max(peak[k], result.maxResidentKb);
        }
    }
    double a = median(times[0]), b = median(times[1]);
    std::printf("%.0f %.0f %.2f %ld %ld\n", a, b, a / b, peak[0], peak[1]);
    return 0;
}
