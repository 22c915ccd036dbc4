// usersum: the user time summary, plain edition.
#include "common/host/host.h"
#include "summary/summary.h"

int main() {
    host::Session session;
    try {
        return session.finish(summary::runSummary(summary::plainEdition), summary::plainEdition.programName);
    } catch (const host::Interrupted& interrupted) {
        return interrupted.exitStatus();
    }
}
