/*
 * Checks the exact bytes a text report leaves on disk once it is closed. Each test prints through
 * a TextOutFile on temporary drives, lets the object close, and only then reads the file back. The
 * expected sizes all follow from 128-byte blocks and the single end byte 26.
 */
#include "common/text_out_file.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace suite {
namespace {

using testing_support::readBytes;
using testing_support::TempDrives;
using testing_support::writeBytes;

// The bytes are read while the temporary drives still exist; keepOpen leaves out the CR LF, so
// only the text precedes the end byte.
std::string closedFileOf(const std::string& text) {
    TempDrives drives;
    {
        TextOutFile file("C:USER-SUM");
        file.print({std::string_view(text)}, LineEnd::keepOpen);
        file.close();
    }
    return readBytes(drives.path("C/USER-SUM"));
}

TEST(TextOutFile, ClosingAddsTheEndByteAndFillsTheBlock) {
    std::string text(200, 'x');
    std::string bytes = closedFileOf(text);
    // 200 characters leave 72 in the second block; the end byte makes 73, so 55 old bytes remain.
    ASSERT_EQ(bytes.size(), 256u);
    EXPECT_EQ(bytes.substr(0, 200), text);
    EXPECT_EQ(bytes[200], '\x1A');
    // The filler repeats what the previous block left at those positions.
    EXPECT_EQ(bytes.substr(201), std::string(55, 'x'));
}

TEST(TextOutFile, TheFirstBlockIsFilledWithZeroBytes) {
    std::string bytes = closedFileOf("AB");
    EXPECT_EQ(bytes, std::string("AB\x1A", 3) + std::string(125, '\0'));
    EXPECT_EQ(closedFileOf(""), std::string("\x1A", 1) + std::string(127, '\0'));
}

TEST(TextOutFile, LengthIsTheNextBlockAboveTheTextAndItsEndByte) {
    // 127 characters and the end byte fill one block exactly; with 128 the end byte needs a
    // second.
    struct { std::size_t chars, length; } cases[] = {{127, 128}, {128, 256}, {255, 256}, {256, 384}};
    for (auto c : cases) {
        std::string text;
        for (std::size_t i = 0; i < c.chars; ++i)
            text += static_cast<char>('a' + i % 26);
        std::string bytes = closedFileOf(text);
        EXPECT_EQ(bytes.size(), c.length) << c.chars;
        EXPECT_EQ(bytes[c.chars], '\x1A') << c.chars;
        std::size_t block = c.chars / 128 * 128;
        if (block > 0) {
            // The filler must equal the text 128 positions earlier; the first block has no
            // predecessor and is skipped.
            EXPECT_EQ(bytes.substr(c.chars + 1), text.substr(c.chars + 1 - 128, c.length - c.chars - 1)) << c.chars;
        }
    }
}

TEST(TextOutFile, LinesEndWithCarriageReturnAndLineFeed) {
    TempDrives drives;
    {
        TextOutFile file("C:USER-SUM");
        file.print({"NAME", Tab{27}, "CALLS   HOURS"});
        file.print({" "});
    }
    std::string bytes = readBytes(drives.path("C/USER-SUM"));
    // Four letters and 22 spaces put CALLS at column 27, counted from 1.
    std::string want = "NAME" + std::string(22, ' ') + "CALLS   HOURS\r\n \r\n\x1A";
    EXPECT_EQ(bytes.substr(0, want.size()), want);
}

TEST(TextOutFile, LongLinesAreNeverBroken) {
    TempDrives drives;
    {
        TextOutFile file("C:USER-SUM");
        file.print({std::string(100, 'x'), std::string(100, 'y')});
    }
    std::string bytes = readBytes(drives.path("C/USER-SUM"));
    EXPECT_EQ(bytes.substr(0, 203), std::string(100, 'x') + std::string(100, 'y') + "\r\n\x1A");
}

TEST(TextOutFile, OpeningReplacesAnEarlierFile) {
    TempDrives drives;
    writeBytes(drives.path("C/user-sum"), std::string(1000, 'o'));
    { TextOutFile file("c:USER-SUM"); }
    // The earlier file goes although its name differs in case.
    EXPECT_FALSE(std::filesystem::exists(drives.path("C/user-sum")));
    EXPECT_EQ(readBytes(drives.path("C/USER-SUM")).size(), 128u);
}

}  // namespace
}  // namespace suite
