// The suite's error numbers and their texts, and the failure that carries
// one from where it arises to the program that reports it.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "common/held_writes.h"

namespace suite {

inline constexpr int illegalFunctionCall = 5;
inline constexpr int overflow = 6;
inline constexpr int outOfMemory = 7;
inline constexpr int subscriptOutOfRange = 9;
inline constexpr int divisionByZero = 11;
inline constexpr int typeMismatch = 13;
inline constexpr int outOfStringSpace = 14;
inline constexpr int deviceTimeout = 24;
inline constexpr int deviceFault = 25;
inline constexpr int outOfPaper = 27;
inline constexpr int fieldOverflow = 50;
inline constexpr int badFileNumber = 52;
inline constexpr int fileNotFound = 53;
inline constexpr int badFileMode = 54;
inline constexpr int fileAlreadyOpen = 55;
inline constexpr int deviceIoError = 57;
inline constexpr int diskFull = 61;
inline constexpr int badRecordNumber = 63;
inline constexpr int badFileName = 64;
inline constexpr int tooManyFiles = 67;
inline constexpr int diskWriteProtect = 70;
inline constexpr int diskNotReady = 71;
inline constexpr int diskMediaError = 72;

// The text an error report shows; "Unprintable error" for a number that has
// none.
std::string_view errorText(int number);

// A failure with its error number. A record written earlier but held in a
// file's write buffer fails only when the buffer goes out; such a failure is
// marked, with the moment of the write, so the program can report it there.
// A failure of the host (a file, a drive, the printer) also carries the
// path as the host saw it and the host's own reason, "A/CALLERS: No such
// file or directory", for the line on standard error that follows the
// report.
struct SuiteError : std::exception {
    explicit SuiteError(int number) : number(number) {}
    SuiteError(int number, std::string hostDetail) : number(number), hostDetail(std::move(hostDetail)) {}
    const char* what() const noexcept override;

    // The same failure, of a write held back since `at`.
    SuiteError ofHeldWrite(const WriteMoment& at) const {
        SuiteError held = *this;
        held.fromHeldWrite = true;
        held.heldAt = at;
        return held;
    }

    int number;
    bool fromHeldWrite = false;
    WriteMoment heldAt{};
    std::string hostDetail;
};

[[noreturn]] void fail(int number);
// A failure of the host at `path`, for `reason`.
[[noreturn]] void failOnHost(int number, std::string_view path, std::string_view reason);

}  // namespace suite
