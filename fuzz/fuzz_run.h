// What every harness shares: a scratch board in memory as the working
// directory, a whole run of a program in this process with its keys on
// standard input, and the checks that a run ended through one of its own
// ways out and left the board's files as they were. A failed check aborts,
// which the fuzzer reports with the input that did it.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Runs `run` under a Session with `keys` as the whole of standard input
// and the screen going nowhere; its exit status.
int runWithKeys(std::string_view keys, int (*run)());

// Aborts unless the run ended through its own ways out (status 0, 1 or 2)
// with the board's files as they were and every report closed.
void expectCleanEnd(int status, bool summaryRun);

}  // namespace fuzzing
