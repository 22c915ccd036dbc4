// What every harness shares: a scratch board in memory as the working
// directory, a whole run of a program in this process with its keys on
// standard input, and the checks that a run ended through one of its own
// ways out and left the board's files as they were. A failed check aborts,
// which the fuzzer reports with the input that did it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

// The tests' small board (four users, five calls, a five-line log), for the
// harnesses that vary the other files.
extern const std::string boardUsers;
extern const std::string boardCalls;
extern const std::string boardCallers;

// Makes a fresh scratch folder with drive folders A, B and C (in /dev/shm
// when there is one) the working directory; once per process.
void enterScratchBoard();

// The board for one run: CALLERS and USERS on A, CALR-TOS on B, and nothing
// a previous run left (CALR-TOS and USER-SUM written on any drive, USERS.WRK,
// LPT1.PRN).
void layBoard(std::string_view callers, std::string_view users, std::string_view calls);

// A file of the scratch board laid with `bytes`, or removed when `present`
// is false; and a file's bytes, "(missing)" when there is none.
void put(const char* path, std::string_view bytes, bool present = true);
std::string get(const char* path);

// The programs' runs, as their main() calls them.
int runCallscan();
int runUsersum();
int runUserprune();

enum class Program { callscan, usersum, userprune };

// Where a run's screen goes: nowhere (/dev/null, a device), a terminal
// whose locale is C (its glyphs shown as "?") or UTF-8 (shown as the
// code-page 437 glyphs), or a plain file (the transcript).
enum class ScreenTo { nowhere, terminal, utf8Terminal, plainFile };

// Runs `run` under a Session with `keys` as the whole of standard input
// (a memory file, never a terminal) and the screen going to `screen`; its
// exit status. A screen on a terminal must not have been sent one byte
// that acts on the terminal, other than its line ends and its clearing.
int runWithKeys(std::string_view keys, int (*run)(), ScreenTo screen = ScreenTo::nowhere);

// What a run of a program that asks nothing left: its exit status, its
// standard output (what a terminal received, when it went to one) and its
// standard error.
struct CapturedRun {
    int status = 0;
    std::string out;
    std::string errors;
};

// Runs `run` with standard input empty, standard output going to `screen`
// (a memory file for nowhere and a plain file) and standard error to a
// memory file, the fuzzer's signals waiting meanwhile. A terminal must not
// have been sent one byte that acts on it, as in runWithKeys, but for the
// CR of a CR LF.
CapturedRun runCaptured(int (*run)(void*), void* context, ScreenTo screen);

// Aborts unless the run ended through its own ways out (status 0, 1 or 2)
// with the board's files as they were, every report closed, no
// CALR-TOS.NEW left on any drive, and USERS.WRK, when there is one, readable
// by its owner only, and gone after a normal end of userprune.
void expectCleanEnd(int status, Program program);

// Aborts with the reason on standard error.
[[noreturn]] void fault(const char* what);

// The records a scan of `callers` that reaches its end writes to CALR-TOS,
// worked out here on their own: each logon line after the first record,
// but the operator's, with the tail of the record before it, padded to
// whole blocks. False when a name too long stops the scan or the log holds
// more records than its 16-bit count.
bool scanOf(std::string_view callers, std::string& records);

// The answers a summary harness types, and the keys that type them: the
// drives A, B and C, the minimum security (userprune), the reports.
struct SummaryAnswers {
    bool pruning = false;
    int minSecurity = 0;
    bool memberHardCopy = false;
    bool nonMemberSummary = false;
    bool nonMemberHardCopy = false;
};
std::string summaryKeys(const SummaryAnswers& answers);

// A summary run of `answers` over `users` (A:USERS) and `calls` (B:CALR-TOS)
// checked against the summary worked out here on its own: the exit status,
// USER-SUM byte for byte (but today's date) and its end byte in whole
// blocks, USERS.WRK as the run left it, and the printer's pages.
void expectSummaryOf(std::string_view users, std::string_view calls, const SummaryAnswers& answers, int status);

// The exit status of that summary worked out on its own (0, 1 after an
// error stop, 2 after "USERS file too big"); nothing where the board goes
// past what the summary worked out follows.
std::optional<int> summaryStatusOf(std::string_view users, std::string_view calls, const SummaryAnswers& answers);

}  // namespace fuzzing
