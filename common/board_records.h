// The board's records byte by byte, as every program of the suite reads and
// writes them: the callers log's line, the call record and the user record.
// docs/formats.md describes the same files in prose.
#pragma once

namespace suite {

// ---------------------------------------------------------------- CALLERS

// CallerLine: 64 bytes of text. A logon line holds the caller's name, then
// the marker, one character, the date (8), two characters, the logon's
// second item (8); its last 9 characters are the tail the next logon
// carries.
inline constexpr int callerLineLength = 64;
inline constexpr char logonMarker[] = " on at";
inline constexpr int callDateAfterMarker = 7;   // CallDate starts 7 after the marker
inline constexpr int callItemAfterMarker = 17;  // CallItem starts 17 after it
inline constexpr int logFieldWidth = 8;         // CallDate and CallItem
inline constexpr int tailStart = 56;            // the last 9 characters of a line, from 1
inline constexpr int tailWidth = 9;
// The most records a log may hold: the record count is 16 bits.
inline constexpr int maxLogRecords = 32767;

// ---------------------------------------------------------------- CALR-TOS

// TosRecord: CallerName (33), CallDate (8), two blanks, CallItem (8), two
// blanks, CarriedTail (9), CR, LF.
inline constexpr int tosRecordLength = 64;
inline constexpr int callerNameWidth = 33;
inline constexpr int callDateWidth = 8;
// Where each field starts, counted from 0, and the widths not named above.
inline constexpr int callerNameAt = 0;
inline constexpr int callDateAt = callerNameAt + callerNameWidth;
inline constexpr int callItemAt = callDateAt + callDateWidth + 2;
inline constexpr int callItemWidth = logFieldWidth;
inline constexpr int carriedTailAt = callItemAt + callItemWidth + 2;
inline constexpr int carriedTailWidth = tailWidth;
// The tail read as a duration: hours, minutes and seconds, in that order.
inline constexpr int tailHoursWidth = 2;
inline constexpr int tailMinutesWidth = 4;
inline constexpr int tailSecondsWidth = 3;
// What a record says: every byte before its CR LF.
inline constexpr int tosCallBytes = carriedTailAt + carriedTailWidth;
// The summaries' views of a TosRecord, from its first byte: CallerName,
// CallDate, the middle (two blanks, CallItem, two blanks; not read), and
// CarriedTail as the call's hours (2), minutes (4) and seconds (3). CR and
// LF are in no view.
inline constexpr int tosViews[] = {callerNameWidth,
                                   callDateWidth,
                                   carriedTailAt - callDateAt - callDateWidth,
                                   tailHoursWidth,
                                   tailMinutesWidth,
                                   tailSecondsWidth};
static_assert(tosCallBytes + 2 == tosRecordLength);

// ---------------------------------------------------------------- USERS

// UserRecord: UserName (31), UserPassword (15), UserSecurity (2 bytes, low
// byte first), then eight reserved areas of the board's own.
inline constexpr int userRecordLength = 128;
inline constexpr int userNameWidth = 31;
inline constexpr int userPasswordWidth = 15;
inline constexpr int userSecurityWidth = 2;
inline constexpr int userViews[] = {userNameWidth, userPasswordWidth, userSecurityWidth, 14, 24, 19, 14, 3, 2, 2, 2};
// The views of a record being pruned: name and password together, the
// security level, the rest.
inline constexpr int pruneViews[] = {userNameWidth + userPasswordWidth, userSecurityWidth,
                                     userRecordLength - userNameWidth - userPasswordWidth - userSecurityWidth};
// The views the member list reads a loaded user by again.
inline constexpr int memberViews[] = {userNameWidth, userPasswordWidth, userSecurityWidth};

}  // namespace suite
