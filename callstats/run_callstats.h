// The callstats run, for its main() and for the fuzzing harnesses that
// drive it in the same process.
#pragma once

namespace callstats {

// The command line parsed and its command run; the exit status (0 done, 1 a
// failure named on standard error, 2 check unable to read a file, 64 a
// usage error). Writes only standard output and error, the file -o names
// and, for add, the history; keeps nothing from one call to the next.
int runCallstats(int argc, char** argv);

}  // namespace callstats
