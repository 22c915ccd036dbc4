// Whole boards made from a few bytes, for the harnesses that fuzz what
// the programs make of a board of years: how many users, callers who are
// not users, and calls or log lines, a seed, the shape of the names and
// calls, made into full USERS, CALR-TOS and CALLERS files, and records of
// the input's own laid over them.
//
// The description, ten bytes from 0:
//   0-1    users (USERS records), low byte first: below 0x8000 up to 159,
//          below 0xF000 up to 2099, from 0xF000 32760 to 32775
//   2-3    callers who are not users, up to 1200
//   4-5    CALR-TOS records, or CALLERS lines, counted as the users
//   6      the longest call in minutes (durations are spread from one
//          second up to it; 0: every call takes no time)
//   7      the board's shape, one bit each: every call by the first user;
//          some users sharing a key with the user before; code-page 437
//          letters in names; NEWUSER, one-word, blank-first and zero-first
//          names; one call of 32767 seconds; one of 32768; years before 81;
//          calls of no time; for a log, a logon name too long
//   8-9    the seed
// The records laid over the files, each: a byte whose bits 0-1 choose
// USERS, CALR-TOS or CALLERS (3: CALR-TOS) and bits 2-3 what is laid (a
// record filled with one byte, the record's bytes, the file cut there, a
// copy of another record); two bytes, the record's number (from 0, low
// byte first, taken modulo the records plus one); then the fill byte, the
// record's bytes (as many as the input still holds), the cut's length
// within the record, or the two bytes of the record copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzing {

inline constexpr std::size_t boardDescriptionLength = 10;

struct MadeFiles {
    std::string users, calls, callers;
};

// The board of a description: USERS and CALR-TOS with the tests' small
// log, or with `log` a CALLERS of that many lines with the tests' small
// USERS and no CALR-TOS. The same description makes the same files; the
// last one made is kept, so that a fuzzer changing only what is laid over
// it makes none again.
const MadeFiles& madeBoard(const std::uint8_t* description, bool log);

// Lays the records `patches` describes over the files.
void layRecords(std::string_view patches, std::string& users, std::string& calls, std::string& callers);

// The board of a description with the records `patches` describes laid
// over its files, laid on the scratch board's drives (layBoard): the files
// as laid.
MadeFiles layMadeBoard(const std::uint8_t* description, bool log, std::string_view patches);

}  // namespace fuzzing
