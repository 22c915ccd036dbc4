// A log scanned into memory, for callstats: a file of its own, so that
// callscan, which writes every record as it is made, links none of it.
#include <algorithm>

#include "callscan/scan_log.h"
#include "common/error_numbers.h"
#include "common/record_file.h"

namespace callscan {

ScannedLog scanIntoMemory(suite::RecordFile& callers) {
    // The scan's steps, each noting where it stands, so that the failure
    // callscan would stop with is told from a file that cannot be read.
    struct Memory {
        suite::RecordFile& callers;
        std::vector<std::string>& records;
        std::vector<int>& logonLines;
        bool counting = false;
        int formingLine = 0;  // the logon line whose record is being formed

        int lineCount() {
            counting = true;
            const int count = callers.recordCount();
            counting = false;
            records.reserve(static_cast<std::size_t>(std::max(count - 1, 0)));
            logonLines.reserve(records.capacity());
            return count;
        }
        std::string_view line(int n) {
            callers.readRecord(n);
            return callers.record();
        }
        void forming(int n) { formingLine = n; }
        void record(std::string_view record) {
            records.emplace_back(record);
            logonLines.push_back(formingLine);
            formingLine = 0;
        }
        void lineDone(int) {}
    };
    ScannedLog scanned;
    Memory memory{callers, scanned.records, scanned.logonLines};
    try {
        scanLog(memory);
    } catch (const suite::SuiteError& error) {
        if (memory.counting && error.number == suite::overflow) {
            scanned.stop = ScanStop{suite::maxLogRecords + 1, suite::overflow, 0};
        } else if (memory.formingLine != 0 && error.number == suite::illegalFunctionCall) {
            // The record buffer still holds the line: nothing was read since.
            scanned.stop =
                ScanStop{memory.formingLine, suite::illegalFunctionCall, markerPosition(callers.record()) - 1};
        } else {
            throw;
        }
        scanned.records.clear();
        scanned.logonLines.clear();
    }
    return scanned;
}

}  // namespace callscan
