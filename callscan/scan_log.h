// Telling a logon line in the callers log, and the call record made of it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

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
using TosRecordText = std::array<char, 64>;
std::size_t formTosRecord(std::string_view line, int marker, std::string_view previousLine, TosRecordText& out);

}  // namespace callscan
