// callscan: turns the board's callers log CALLERS into the call records
// CALR-TOS, one record for each logon that is not the operator's own.
#include "callscan/run_callscan.h"
#include "common/host/terminal.h"

int main(int argc, char** argv) {
    if (auto done = suite::answerArguments(argc, argv, callscan::programText))
        return *done;
    int status = 0;
    {
        host::Session session;
        try {
            status = callscan::runCallscan();
        } catch (const host::Interrupted&) {
            // The files are closed; the screen still goes out below.
        }
        status = session.finish(status, "callscan");
    }
    return host::endProcess(status);
}
