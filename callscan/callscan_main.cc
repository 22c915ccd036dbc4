// callscan: turns the board's callers log CALLERS into the call records
// CALR-TOS, one record for each logon that is not the operator's own.
#include "callscan/run_callscan.h"
#include "common/host/terminal.h"

int main(int argc, char** argv) {
    if (auto done = suite::answerArguments(argc, argv, callscan::programText))
        return *done;
    return host::runUnderSession("callscan", callscan::runCallscan);
}
