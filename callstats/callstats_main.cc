// callstats: the board's figures checked, exported and broken down, with no
// dialogue. It only reads the board (CALLERS, USERS, CALR-TOS through the
// suite's own record files and drive rules), takes no lock, and writes only
// to standard output or to the file -o names, which may never be a file of
// the board nor of the history, and is replaced only by a whole report.
#include "callstats/run_callstats.h"

int main(int argc, char** argv) { return callstats::runCallstats(argc, argv); }
