/*
 * Runs tables of names through splitFileName and checks either the drive and short name it gives
 * or the error number it fails with. A new case is one more row. The letter-case helpers are
 * checked directly at the end.
 */
#include "common/drive_names.h"

#include <gtest/gtest.h>

#include "common/error_numbers.h"
#include "tests/test_support.h"

namespace suite {
namespace {

using testing_support::errorOf;

TEST(DriveNames, SplitsDriveAndShortName) {
    // Drive 0 stands for a name without a drive prefix. The drive letter is raised to upper case
    // but the short name keeps its own, so z:calr-tos gives 'Z' and calr-tos.
    struct { std::string_view in; char drive; std::string_view name; } cases[] = {
        {"A:CALLERS", 'A', "CALLERS"}, {"a:CALLERS", 'A', "CALLERS"},   {"USERS.WRK", 0, "USERS.WRK"},
        {"z:calr-tos", 'Z', "calr-tos"}, {"B:X.Y", 'B', "X.Y"},          {"C:12345678.123", 'C', "12345678.123"},
        {"B:\xC7T\xE9", 'B', "\xC7T\xE9"},
    };
    for (auto c : cases) {
        DriveFileName got = splitFileName(c.in);
        EXPECT_EQ(got.drive, c.drive) << c.in;
        EXPECT_EQ(got.shortName, c.name) << c.in;
    }
}

TEST(DriveNames, RefusesNamesThatCannotBeFormed) {
    // A part before the first colon that is not one letter gives 52, as does a control character
    // on either side; the other faults here give 64. The stem may have eight characters and the
    // extension three: 12345678.123 passes above, while 123456789 and X.1234 do not.
    struct { std::string_view in; int want; } cases[] = {
        {":CALLERS", badFileNumber},        {"AB:CALLERS", badFileNumber},    {"1:CALLERS", badFileNumber},
        {"../x:CALLERS", badFileNumber},    {"A\x01:CALLERS", badFileNumber}, {"A:CALL\x7F", badFileNumber},
        {"A::CALLERS", badFileName},        {"a:foo:CALLERS", badFileName},   {"A:", badFileName},
        {"A:123456789", badFileName},       {"A:X.1234", badFileName},        {"A:X.", badFileName},
        {"A:.X", badFileName},              {"A:..", badFileName},            {"A:X.Y.Z", badFileName},
        {"A:A B", badFileName},             {"A:A/B", badFileName},           {"A:A\\B", badFileName},
        {"A:A*", badFileName},              {"A:A?", badFileName},            {"A:A\"", badFileName},
        {"A:A<", badFileName},              {"A:A>", badFileName},            {"A:A|", badFileName},
        {"A:A+", badFileName},              {"A:A,", badFileName},            {"A:A;", badFileName},
        {"A:A=", badFileName},              {"A:A[", badFileName},            {"A:A]", badFileName},
        {"", badFileName},                  {"/etc/passwd", badFileName},
    };
    for (auto c : cases)
        EXPECT_EQ(errorOf([&] { splitFileName(c.in); }), c.want) << '"' << c.in << '"';
}

TEST(DriveNames, LetterCase) {
    EXPECT_EQ(upperName("calr-tos"), "CALR-TOS");
    EXPECT_TRUE(sameNameIgnoringCase("Callers", "CALLERS"));
    EXPECT_FALSE(sameNameIgnoringCase("CALLER", "CALLERS"));
    // The two bytes differ by 0x20, as ASCII letter pairs do, yet must not match.
    EXPECT_FALSE(sameNameIgnoringCase("\xE9", "\xC9"));
}

}  // namespace
}  // namespace suite
