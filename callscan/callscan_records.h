// What the scan needs of the records of CALLERS and CALR-TOS, both 64
// bytes: their layout is the board's own (common/board_records.h).
#pragma once

#include "common/board_records.h"

namespace callscan {

inline constexpr int recordLength = suite::callerLineLength;
static_assert(suite::callerLineLength == suite::tosRecordLength, "one field view covers either record");

using suite::callDateAfterMarker;
using suite::callerNameWidth;
using suite::callItemAfterMarker;
using suite::logonMarker;
using suite::tailStart;
using suite::tailWidth;
inline constexpr int fieldWidth = suite::logFieldWidth;
// The latest marker position whose name still fits CallerName.
inline constexpr int lastMarkerPosition = callerNameWidth + 1;

}  // namespace callscan
