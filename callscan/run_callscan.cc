// The callscan run: title, two questions, the scan of CALLERS into
// CALR-TOS, and every way it ends.
#include "callscan/run_callscan.h"

#include <new>
#include <string>
#include <string_view>

#include "callscan/callscan_records.h"
#include "callscan/places.h"
#include "callscan/scan_log.h"
#include "common/console.h"
#include "common/error_numbers.h"
#include "common/file_table.h"
#include "common/host/terminal.h"

namespace callscan {

using namespace suite;

namespace {

struct Run {
    FileTable files;
    Screen screen{files};
    Place place = Place::openCallers;

    void scan();
    // Closing comes first on every way out.
    int endWithError(const SuiteError& error);
};

void Run::scan() {
    std::string callersAnswer = screen.ask("CALLERS file is on drive: ");
    std::string tosAnswer = screen.ask("CALR-TOS file will be on drive: ");

    place = Place::openCallers;
    RecordFile& callers = files.openRecordFile(1, callersAnswer + ":CALLERS", recordLength, Access::readOnly);
    place = Place::openTos;
    // Each run builds CALR-TOS afresh beside the old one, which stays whole
    // until the scan is done: records left from an earlier, longer run are
    // never counted again, a summary reading meanwhile sees the old file,
    // and a scan that does not finish leaves it as it was.
    RecordFile& tos = files.openRebuiltRecordFile(2, tosAnswer + ":CALR-TOS", recordLength);
    auto [callerLine] = callers.declareFields({recordLength});
    auto [tosLine] = tos.declareFields({recordLength});

    // Each step names its place before it can fail, so that the report
    // shows where the run stood.
    struct Steps {
        Place& place;
        RecordFile& callers;
        FieldView& callerLine;
        RecordFile& tos;
        FieldView& tosLine;

        int lineCount() {
            place = Place::countCallers;
            return callers.recordCount();
        }
        std::string_view line(int n) {
            place = n == 1 ? Place::readFirstLine : Place::readLine;
            callers.readRecord(n);
            return callerLine.text();
        }
        void forming(int) { place = Place::formRecord; }
        void record(std::string_view record) {
            fillField(tosLine, record);
            place = Place::writeRecord;
            tos.writeNextRecord();
        }
        void lineDone(int) {
            place = Place::pollKey;
            if (keyPressed(escKey))
                throw StopRun{};
        }
    };
    Steps steps{place, callers, callerLine, tos, tosLine};
    scanLog(steps);
    place = Place::closeFiles;
    files.closeAll();
    place = Place::putTosInPlace;
    files.putRebuiltInPlace();
}

int Run::endWithError(const SuiteError& error) {
    SuiteError reported = files.closeAllAfter(error);
    if (reported.fromHeldWrite)
        screen.backTo(reported.heldAt);
    errorReport(screen, reported.number, where(reported.fromHeldWrite ? Place::writeRecord : place));
    host::reportHostFailure("callscan", reported.hostDetail);
    return 1;
}

}  // namespace

int runCallscan() {
    Run run;
    run.screen.start();
    // A run that a signal ends leaves through the file table's own end,
    // which removes the new CALR-TOS and keeps the old.
    try {
        run.scan();
    } catch (const StopRun&) {
        try {
            run.files.closeAll();
        } catch (const SuiteError& closing) {
            return run.endWithError(closing);
        }
        stopNotice(run.screen, where(Place::pollKey));
        return 2;
    } catch (const SuiteError& error) {
        return run.endWithError(error);
    } catch (const std::bad_alloc&) {
        return run.endWithError(SuiteError(outOfMemory));
    }
    programEnd(run.screen);
    return 0;
}

}  // namespace callscan

