// The places of a callscan run that its error report and stop notice
// name: a code location for each, always the same, " at address 1E47:0104".
#pragma once

#include <string>

#include "common/console.h"

namespace callscan {

// Code locations shown by the error report and the stop notice: one for
// each place of the run that can fail or stop, always the same.
constexpr unsigned codeSegment = 0x1E47;
enum class Place : unsigned {
    openCallers = 0x0104,
    openTos = 0x0131,
    countCallers = 0x0158,
    readFirstLine = 0x016C,
    readLine = 0x0187,
    formRecord = 0x01B2,
    writeRecord = 0x01E9,
    pollKey = 0x0203,
    closeFiles = 0x0226,
    putTosInPlace = 0x023B,
};

inline std::string where(Place place) { return suite::addressText(codeSegment, static_cast<unsigned>(place)); }

}  // namespace callscan
