/*
 * Checks the three steps that turn a logon line into a call record: finding the marker, passing
 * over the operator, and laying out the 64 bytes. The lines are built by hand to the log's own
 * width, so the expected positions can be counted from the text. The first two tests run tables of
 * cases, and the others go through tosRecord, which keeps only the bytes formTosRecord reports as
 * formed.
 */
#include "callscan/scan_log.h"

#include <gtest/gtest.h>

#include "common/error_numbers.h"
#include "tests/test_support.h"

namespace callscan {
namespace {

using testing_support::errorOf;
using testing_support::padded;

// A log line: the text, blank-padded to 62, then CR LF.
std::string logLine(std::string_view text) { return padded(text, 62) + "\r\n"; }

// The record formed for the line, as a text.
std::string tosRecord(std::string_view line, int marker, std::string_view previousLine) {
    // Left unset on purpose of the length: only the bytes counted by formTosRecord reach the
    // string, which is built after both arguments are evaluated.
    TosRecordText text;
    return std::string(text.data(), formTosRecord(line, marker, previousLine, text));
}

// Positions count from 1: JOHN DOE fills 1 to 8, so its marker is at 9. In the last case the
// marker takes bytes 59 to 64, the last place the search may look.
TEST(ScanLog, FindsTheMarkerExactly) {
    struct { std::string text; int want; } cases[] = {
        {logLine("JOHN DOE on at 03-15-87  12:34:56"), 9},
        {logLine(" on at 03-15-87"), 1},
        {logLine("JOHN DOE On at 03-15-87"), 0},
        {logLine("JOHN DOE on  at 03-15-87"), 0},
        {logLine("Logoff JOHN DOE"), 0},
        {padded("", 58) + " on at", 59},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markerPosition(c.text), c.want) << c.text;
}

// The name is compared whole: with two blanks the marker is at 7, so the name is SYSOP and a
// blank, which differs from the operator's.
TEST(ScanLog, TheOperatorsOwnLogonIsNotRecorded) {
    struct { std::string text; bool want; } cases[] = {
        {logLine("SYSOP on at 03-15-87"), false},
        {logLine("SYSOP  on at 03-15-87"), true},
        {logLine("sysop on at 03-15-87"), true},
        {logLine("JOHN DOE on at 03-15-87"), true},
        {logLine("no logon here"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRecordedLogon(c.text, markerPosition(c.text)), c.want) << c.text;
}

TEST(ScanLog, TosRecordCarriesNameDateItemAndThePreviousTail) {
    // The tail is the 9 characters from position 56, here a blank and 01:00:30.
    std::string previous = padded("Logoff", 55) + " 01:00:30";
    std::string line = "JOHNDOE1 on at 03-15-87  12:34:56" + padded("", 29) + "\r\n";
    std::string want = padded("JOHNDOE1", 33) + "03-15-87" + "  " + "12:34:56" + "  " + " 01:00:30" + "\r\n";
    EXPECT_EQ(tosRecord(line, 9, previous), want);
    EXPECT_EQ(want.size(), 64u);
}

TEST(ScanLog, NameLengthLimits) {
    std::string previous(64, 'p');
    std::string atOne = logLine(" on at 03-15-87  12:34:56");
    EXPECT_EQ(tosRecord(atOne, 1, previous).substr(0, 41), std::string(33, ' ') + "03-15-87");

    // With the marker at 34 the name fills all 33 places and no blank is added; at 35 it no longer
    // fits.
    std::string name33(33, 'N');
    std::string at34 = name33 + " on at 03-15-87  12:34:56" + "\r\n";
    std::string record = tosRecord(padded(at34, 64), 34, previous);
    EXPECT_EQ(record.substr(0, 41), name33 + "03-15-87");
    EXPECT_EQ(record.substr(53), std::string(9, 'p') + "\r\n");

    std::string at35 = padded(std::string(34, 'N') + " on at 03-15-87  12:34:56", 64);
    EXPECT_EQ(errorOf([&] { tosRecord(at35, 35, previous); }), suite::illegalFunctionCall)
        << "a 34-character name, 0 when it is accepted";
}

TEST(ScanLog, BytesAreCopiedAsFound) {
    // The explicit lengths keep the zero bytes, at which a plain literal would end. The literal is
    // split after \xFF because the letters abcd would be read as more hex digits.
    std::string previous = std::string(55, 'x') + std::string("\0\r\n\x1A\xFF" "abcd", 9);
    std::string line = std::string("A\0B on at \x01\x02\x03\x04\x05\x06\x07\x08xy\t\t\t\t\t\t\t\t", 28) + std::string(36, '\0');
    std::string record = tosRecord(line, 4, previous);
    EXPECT_EQ(record, std::string("A\0B", 3) + std::string(30, ' ') + "\x01\x02\x03\x04\x05\x06\x07\x08" + "  " +
                          "\t\t\t\t\t\t\t\t" + "  " + std::string("\0\r\n\x1A\xFF" "abcd", 9) + "\r\n");
}

}  // namespace
}  // namespace callscan
