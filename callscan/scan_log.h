// Telling a logon line in the callers log, the call record made of it, and
// the scan of a whole log that callscan makes CALR-TOS of and callstats
// adds to the history.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callscan/callscan_records.h"

namespace suite {
class RecordFile;
}

namespace callscan {

// Position (from 1) of the first " on at" in the line; 0 when there is none.
int markerPosition(std::string_view line);

// True for a logon line whose call is to be recorded: it has the marker,
// and the name before it is not the operator's own "SYSOP".
bool isRecordedLogon(std::string_view line, int marker);

// The 64 bytes of the TosRecord for a logon line with its marker at
// `marker`, carrying the last 9 characters of the line before it, formed in
// `out`. Returns how many were formed (64, or fewer when the line ends
// inside a field). A name longer than CallerName fails with 5.
using TosRecordText = std::array<char, recordLength>;
std::size_t formTosRecord(std::string_view line, int marker, std::string_view previousLine, TosRecordText& out);

// The scan of a callers log as callscan makes it: the log's lines counted
// (6 past 32,767), line 1 read for its tail alone, then each line from 2
// on looked at, and each logon that is not the operator's own made a
// TosRecord that carries the tail of the line before it. A name over 33
// characters fails with 5 as its record is formed. `steps` is the run
// around the scan, asked at each step so that it can name where it stands
// when one fails:
//     int lineCount()                       the log's records
//     std::string_view line(int n)          line n, whole
//     void forming(int n)                   line n is a logon: its record comes next
//     void record(std::string_view record)  the 64 bytes of the next record, blank-padded
//                                           as a field takes them
//     void lineDone(int n)                  line n is done with (callscan's key poll)
// The zero record that ends a CALR-TOS of an odd count is the record file's
// last block, not the scan's.
template <typename Steps>
void scanLog(Steps& steps) {
    const int lineCount = steps.lineCount();
    // The line before the current one, kept in a buffer of its own: the
    // next read may reuse the room the line was read in.
    TosRecordText carried;
    auto carry = [&carried](std::string_view line) {
        // A record file's line is always whole: a copy of a known length
        // is a few moves, not a call.
        if (line.size() == carried.size()) {
            std::memcpy(carried.data(), line.data(), carried.size());
            return carried.size();
        }
        const std::size_t kept = std::min(line.size(), carried.size());
        std::memcpy(carried.data(), line.data(), kept);
        return kept;
    };
    std::size_t carriedLength = carry(steps.line(1));
    TosRecordText formed;
    for (int lineNo = 2; lineNo <= lineCount; ++lineNo) {
        const std::string_view line = steps.line(lineNo);
        const int marker = markerPosition(line);
        if (isRecordedLogon(line, marker)) {
            steps.forming(lineNo);
            const std::size_t length =
                formTosRecord(line, marker, std::string_view(carried.data(), carriedLength), formed);
            if (length < formed.size())
                std::memset(formed.data() + length, ' ', formed.size() - length);
            steps.record(std::string_view(formed.data(), formed.size()));
        }
        carriedLength = carry(line);
        steps.lineDone(lineNo);
    }
}

// Where a scan stops, as callscan stops there: the record of the log (from
// 1) and the suite's error number, 5 for a logon name over 33 characters
// (`nameLength` then tells how long), 6 for a log past 32,767 records (at
// the first record past them, before any line is read).
struct ScanStop {
    int record = 0;
    int error = 0;
    int nameLength = 0;
};

// The records callscan would write of the log in `callers` (a file of
// 64-byte records), in memory, in log order; or, with none, where the scan
// stops. Any other failure (the file cannot be read) is thrown.
struct ScannedLog {
    std::vector<std::string> records;
    std::vector<int> logonLines;  // by record: the line of its logon
    std::optional<ScanStop> stop;
};
ScannedLog scanIntoMemory(suite::RecordFile& callers);

}  // namespace callscan
