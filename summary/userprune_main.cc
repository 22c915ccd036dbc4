// userprune: the user time summary, pruning edition: users below a typed security level left out.
#include "common/host/host.h"
#include "summary/summary.h"

int main() {
    host::Session session;
    try {
        return session.finish(summary::runSummary(summary::pruningEdition), summary::pruningEdition.programName);
    } catch (const host::Interrupted& interrupted) {
        return interrupted.exitStatus();
    }
}
