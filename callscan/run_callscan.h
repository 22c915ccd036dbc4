// The callscan run, for its main() and for the fuzzing harness that drives
// it in the same process.
#pragma once

#include "common/program_arguments.h"

namespace callscan {

// --help and --version.
extern const suite::ProgramText programText;

// Screen start, the two questions, the scan and its end; the exit status
// (0, 1 after the error report, 2 after Esc). Throws host::Interrupted once
// a signal has ended the run, with the files closed.
int runCallscan();

}  // namespace callscan
