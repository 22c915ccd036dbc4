// Makes a history as an operator's nights make one: one growing callers
// log after another, the same for a seed. CALLS calls in all, by the 999
// users of make_board's USERS and 3,000 strangers, their dates spread
// evenly over thirty years, 1991-01-01 to 2020-12-31. Each night the
// board's log grows by one day's calls (or, with --night MIN-MAX, by MIN to
// MAX calls, whatever their days), and the tool writes FOLDER/B/CALR-TOS
// as callscan writes it for the log so far, then runs COMMAND in FOLDER
// (its output discarded), as the morning's `callstats add` would run. A
// log is rotated, a new one begun, when the night's lines would take it
// past 32,767. A logon is its line, every other time a line of what the
// caller did, and the logoff line whose tail holds the time on, which
// callscan carries into the next call's record; now and then the operator
// logs on between two calls.
//     make_nights FOLDER CALLS SEED [--nights N] [--night MIN-MAX] [--callers] -- COMMAND ARGS...
// --callers writes FOLDER/A/CALLERS too, the log as it stands that night,
// so that COMMAND can scan it and compare; --nights N stops after N nights.
// It ends with the first night whose COMMAND fails, with that status.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace chrono = std::chrono;

constexpr int lineLength = 64;
constexpr int maxLogLines = 32767;
constexpr int users = 999;       // make_board's USERS of the largest board
constexpr int strangers = 3000;  // callers who are no user
const chrono::sys_days firstDay = chrono::year{1991} / 1 / 1;
const chrono::sys_days afterLastDay = chrono::year{2021} / 1 / 1;

const char* const firsts[] = {"ANN", "BOB", "CAROL", "DAN", "EVE", "FRANK", "GRACE", "HANK", "IDA", "JACK",
                              "KATE", "LEO", "MARY", "NED", "OLGA", "PAUL", "QUINN", "RITA", "SAM", "TED"};

// make_board's names: a user's match a name of its USERS.
std::string nameOf(const char* kind, int n) {
    return std::string(firsts[n % 20]) + " " + kind + std::to_string(n);
}

std::string padded(std::string text, std::size_t length) {
    text.resize(length, ' ');
    return text;
}

std::string twoDigits(int a, int b, int c, char between) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a, between, b, between, c);
    return text;
}

// A logon, or the operator's own (which callscan leaves out), as the night
// meets them, before they are laid out in lines.
struct Logon {
    std::string name;
    std::string date;   // MM-DD-YY
    std::string time;   // HH:MM:SS
    int seconds = 0;    // the time on, which the logoff line's tail holds
    bool didThings = false;
};

class Nights {
public:
    Nights(long calls, unsigned seed) : calls_(calls), random_(seed) {}

    // The logons of the next night: `count` calls and the operator's own
    // among them.
    std::vector<Logon> night(long count) {
        std::vector<Logon> logons;
        for (long c = 0; c < count; ++c, ++next_) {
            if (random_() % 150 == 0) {
                Logon own = logonAt(next_, "SYSOP");
                logons.push_back(own);
            }
            logons.push_back(logonAt(next_, callerName()));
        }
        return logons;
    }

    long left() const { return calls_ - next_; }

    // How many calls the next day holds.
    long nextDaysCalls() const { return firstOfDay(dayOf(next_) + 1) - next_; }

    // The day of call i, 0 the first: the calls spread evenly over the span.
    long dayOf(long i) const { return i * spanDays() / calls_; }

private:
    static long spanDays() { return (afterLastDay - firstDay).count(); }

    // The first call of day d.
    long firstOfDay(long d) const { return (d * calls_ + spanDays() - 1) / spanDays(); }

    std::string callerName() {
        // A few callers call most: the square of an even draw leans to
        // the low numbers.
        const bool user = random_() % 100 < 60;
        const int of = user ? users : strangers;
        const double draw = static_cast<double>(random_()) / 4294967296.0;
        const int n = static_cast<int>(draw * draw * of);
        return user ? nameOf("USER", n) : nameOf("GUEST", n);
    }

    Logon logonAt(long i, std::string name) {
        const long day = dayOf(i);
        const long first = firstOfDay(day), count = firstOfDay(day + 1) - first;
        const long slot = 86400 / count;
        const long at = (i - first) * slot + static_cast<long>(random_() % static_cast<unsigned>(slot));
        const chrono::year_month_day date{firstDay + chrono::days{day}};
        Logon logon;
        logon.name = std::move(name);
        logon.date = twoDigits(static_cast<int>(static_cast<unsigned>(date.month())),
                               static_cast<int>(static_cast<unsigned>(date.day())),
                               static_cast<int>(date.year()) % 100, '-');
        logon.time = twoDigits(static_cast<int>(at / 3600), static_cast<int>(at / 60 % 60), static_cast<int>(at % 60), ':');
        // A carrier lost at once now and then: a time on of 0.
        logon.seconds = random_() % 400 == 0 ? 0 : static_cast<int>(30 + random_() % 5371);
        logon.didThings = random_() % 2 == 0;
        return logon;
    }

    long calls_;
    long next_ = 0;
    std::mt19937 random_;
};

// One callers log as it grows, and the CALR-TOS callscan makes of it.
class Log {
public:
    Log() { addLine(padded("MERIDOX callers log, node 1", lineLength)); }

    static int linesOf(const std::vector<Logon>& logons) {
        int lines = 0;
        for (const Logon& l : logons)
            lines += l.didThings ? 3 : 2;
        return lines;
    }

    int lines() const { return static_cast<int>(log_.size() / lineLength); }

    void add(const std::vector<Logon>& logons) {
        for (const Logon& l : logons) {
            const std::string logon = l.name + " on at " + l.date + "  " + l.time;
            if (l.name != "SYSOP") {
                std::string record = padded(l.name, 33) + l.date + "  " + l.time + "  " + lastTail() + "\r\n";
                tos_ += record;
            }
            addLine(padded(logon, lineLength));
            if (l.didThings)
                addLine(padded("  read mail, downloaded " + std::to_string(l.seconds % 20) + " files", lineLength));
            char tail[16];
            std::snprintf(tail, sizeof tail, "%2d%4d%3d", l.seconds / 3600, l.seconds / 60 % 60, l.seconds % 60);
            addLine(padded(l.name + " off at " + l.time + "  time on", 55) + tail);
        }
    }

    const std::string& callers() const { return log_; }

    // Whole 128-byte blocks: after an odd count, a record of zero bytes.
    std::string calrTos() const {
        std::string file = tos_;
        if (file.size() % 128 != 0)
            file.append(64, '\0');
        return file;
    }

    long calls() const { return static_cast<long>(tos_.size() / 64); }

private:
    void addLine(const std::string& line) { log_ += line; }
    std::string lastTail() const { return log_.substr(log_.size() - 9); }

    std::string log_;
    std::string tos_;
};

std::string isoDate(long day) {
    const chrono::year_month_day date{firstDay + chrono::days{day}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

void write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "make_nights: cannot write %s\n", file.c_str());
        std::exit(1);
    }
}

int run(const std::filesystem::path& folder, const std::vector<char*>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout))
            _exit(126);
        execvp(command[0], command.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void usage() {
    std::fprintf(stderr,
                 "usage: make_nights FOLDER CALLS SEED [--nights N] [--night MIN-MAX] [--callers] -- COMMAND ARGS...\n");
    std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        usage();
    const std::filesystem::path folder = argv[1];
    const long calls = std::atol(argv[2]);
    const auto seed = static_cast<unsigned>(std::atol(argv[3]));
    long nightsWanted = -1, least = 1000, most = 3000;
    bool writeCallers = false, byDay = true;
    int i = 4;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--nights") == 0 && i + 1 < argc)
            nightsWanted = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--night") == 0 && i + 1 < argc &&
                 std::sscanf(argv[++i], "%ld-%ld", &least, &most) == 2 && least > 0 && least <= most)
            byDay = false;
        else if (std::strcmp(argv[i], "--callers") == 0)
            writeCallers = true;
        else
            usage();
    }
    if (calls <= 0 || i + 1 >= argc)
        usage();
    std::vector<char*> command(argv + i + 1, argv + argc);
    command.push_back(nullptr);
    std::filesystem::create_directories(folder / "A");
    std::filesystem::create_directories(folder / "B");
    std::filesystem::create_directories(folder / "C");

    Nights nights(calls, seed);
    std::mt19937 sizes(seed + 1);
    Log log;
    long night = 0, logs = 1, largest = 0;
    while (nights.left() > 0 && night != nightsWanted) {
        const long count = byDay ? nights.nextDaysCalls()
                                 : std::min(nights.left(), least + static_cast<long>(sizes() % static_cast<unsigned>(most - least + 1)));
        const std::vector<Logon> logons = nights.night(count);
        if (1 + Log::linesOf(logons) > maxLogLines) {
            std::fprintf(stderr, "make_nights: a night of %ld calls does not fit a log\n", count);
            return 64;
        }
        // The night would overfill the log: the operator rotated it after
        // the last add.
        if (log.lines() + Log::linesOf(logons) > maxLogLines) {
            log = Log();
            ++logs;
        }
        log.add(logons);
        largest = std::max(largest, log.calls());
        ++night;
        if (writeCallers)
            write(folder / "A/CALLERS", log.callers());
        write(folder / "B/CALR-TOS", log.calrTos());
        if (const int status = run(folder, command); status != 0) {
            std::fprintf(stderr, "make_nights: night %ld (log %ld, %ld calls): %s ended with status %d\n", night, logs,
                         log.calls(), command[0], status);
            return status;
        }
    }
    const long made = calls - nights.left();
    std::printf("%ld nights, %ld log%s of up to %ld calls, %ld calls from %s to %s\n", night, logs,
                logs == 1 ? "" : "s", largest, made,
                isoDate(nights.dayOf(0)).c_str(), isoDate(nights.dayOf(made - 1)).c_str());
    return 0;
}
