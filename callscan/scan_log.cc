// Logon lines and their call records.
#include "callscan/scan_log.h"

#include <algorithm>
#include <cstring>

#include "common/error_numbers.h"
#include "common/text_ops.h"

namespace callscan {

using suite::midText;

// Every position where the marker could start is looked at once, its
// second byte first: a blank, common in a log line, is a poor first test.
int markerPosition(std::string_view line) {
    constexpr std::string_view marker = logonMarker;
    for (std::size_t i = 0; i + marker.size() <= line.size(); ++i)
        if (line[i + 1] == marker[1] && line.compare(i, marker.size(), marker) == 0)
            return static_cast<int>(i) + 1;
    return 0;
}

bool isRecordedLogon(std::string_view line, int marker) {
    return marker > 0 && suite::leftText(line, marker - 1) != "SYSOP";
}

namespace {

// Pieces put one after another into a record, cut at its end.
class RecordText {
public:
    explicit RecordText(TosRecordText& out) : out_(out) {}
    void put(std::string_view piece) {
        std::size_t n = std::min(piece.size(), out_.size() - length_);
        std::memcpy(out_.data() + length_, piece.data(), n);
        length_ += n;
    }
    void putBlanks(std::size_t count) {
        std::size_t n = std::min(count, out_.size() - length_);
        std::memset(out_.data() + length_, ' ', n);
        length_ += n;
    }
    std::size_t length() const { return length_; }

private:
    TosRecordText& out_;
    std::size_t length_ = 0;
};

}  // namespace

std::size_t formTosRecord(std::string_view line, int marker, std::string_view previousLine, TosRecordText& out) {
    if (marker > lastMarkerPosition)
        suite::fail(suite::illegalFunctionCall);
    RecordText record(out);
    record.put(suite::leftText(line, marker - 1));
    record.putBlanks(static_cast<std::size_t>(lastMarkerPosition - marker));
    record.put(midText(line, marker + callDateAfterMarker, fieldWidth));
    record.put("  ");
    record.put(midText(line, marker + callItemAfterMarker, fieldWidth));
    record.put("  ");
    record.put(midText(previousLine, tailStart, tailWidth));
    record.put("\r\n");
    return record.length();
}

}  // namespace callscan
