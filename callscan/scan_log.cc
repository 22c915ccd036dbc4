// Logon lines and their call records.
#include "callscan/scan_log.h"

#include "callscan/callscan_records.h"
#include "common/error_numbers.h"
#include "common/text_ops.h"

namespace callscan {

using suite::midText;

int markerPosition(std::string_view line) {
    return suite::findText(line, logonMarker);
}

bool isRecordedLogon(std::string_view line, int marker) {
    return marker > 0 && suite::leftText(line, marker - 1) != "SYSOP";
}

std::string tosRecord(std::string_view line, int marker, std::string_view previousLine) {
    if (marker > lastMarkerPosition)
        suite::fail(suite::illegalFunctionCall);
    std::string record;
    record.reserve(recordLength);
    record += suite::leftText(line, marker - 1);
    record += suite::blanks(lastMarkerPosition - marker);
    record += midText(line, marker + callDateAfterMarker, fieldWidth);
    record += "  ";
    record += midText(line, marker + callItemAfterMarker, fieldWidth);
    record += "  ";
    record += midText(previousLine, tailStart, tailWidth);
    record += "\r\n";
    return record;
}

}  // namespace callscan
