// The records of the callers log CALLERS and of the call records CALR-TOS,
// both 64 bytes.
#pragma once

namespace callscan {

inline constexpr int recordLength = 64;

// CallerLine: a logon line holds the caller's name, then the marker, a
// character, the date (8), two characters, the second item (8).
inline constexpr char logonMarker[] = " on at";
inline constexpr int callDateAfterMarker = 7;   // CallDate starts 7 after the marker
inline constexpr int callItemAfterMarker = 17;  // CallItem starts 17 after it
inline constexpr int fieldWidth = 8;
inline constexpr int tailStart = 56;            // the last 9 characters of a line
inline constexpr int tailWidth = 9;

// TosRecord: CallerName (33), CallDate (8), two blanks, CallItem (8), two
// blanks, CarriedTail (9), CR, LF.
inline constexpr int callerNameWidth = 33;
// The latest marker position whose name still fits CallerName.
inline constexpr int lastMarkerPosition = callerNameWidth + 1;

}  // namespace callscan
