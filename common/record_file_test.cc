/*
 * Checks fixed-length record files against real files on temporary drives. A test puts bytes on a
 * drive with writeBytes, or lets RecordFile create the file, then moves by record number and
 * compares the record buffer with what it expects. Written records may be held back until the file
 * closes, so the tests that look at the bytes on the drive first close the file or let it leave an
 * inner scope. Failures are compared by error number through errorOf.
 */
#include "common/record_file.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace suite {
namespace {

using testing_support::padded;
using testing_support::readBytes;
using testing_support::errorOf;
using testing_support::TempDrives;
using testing_support::writeBytes;

// One record of the given length per fill character, joined in order: records({'1', '2'}, 64) is
// 128 bytes, so a whole file can be written as a list.
std::string records(std::initializer_list<char> fills, std::size_t length) {
    std::string bytes;
    for (char c : fills)
        bytes += std::string(length, c);
    return bytes;
}

TEST(RecordFile, AMissingFileToReadIsNotFoundAndOneToWriteIsCreatedEmpty) {
    TempDrives drives;
    EXPECT_EQ(errorOf([] { RecordFile("A:CALLERS", 64, Access::readOnly); }), fileNotFound);
    // The failed open must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(drives.path("A/CALLERS")));
    RecordFile file("B:CALR-TOS", 64, Access::readWrite);
    EXPECT_TRUE(std::filesystem::exists(drives.path("B/CALR-TOS")));
    EXPECT_EQ(file.recordCount(), 0);
    // Record 1 of an empty file already lies past its end, which is no error.
    file.readRecord(1);
    EXPECT_EQ(file.record(), std::string(64, '\0'));
}

TEST(RecordFile, RecordCountRoundsHalfAwayFromZero) {
    // 95 bytes are 1.48 records of 64 and count as 1, while 96 are exactly 1.5 and count as 2. The
    // case of 32 bytes tells this rule from rounding half to even, which would turn 0.5 into 0.
    struct { std::size_t bytes; int length, want; } cases[] = {
        {100, 64, 2}, {95, 64, 1}, {96, 64, 2}, {0, 64, 0}, {31, 64, 0}, {32, 64, 1},
        {191, 128, 1}, {192, 128, 2}, {63, 128, 0}, {64, 128, 1},
    };
    for (auto c : cases) {
        TempDrives drives;
        writeBytes(drives.path("B/USERS"), std::string(c.bytes, 'x'));
        RecordFile file("B:USERS", c.length, Access::readOnly);
        EXPECT_EQ(file.recordCount(), c.want) << c.bytes << " bytes of " << c.length;
    }
}

TEST(RecordFile, ASixteenBitRecordCountOverflows) {
    TempDrives drives;
    std::filesystem::path path = drives.path("A/CALLERS");
    writeBytes(path, "");
    // 2097119 bytes are 32767.48 records, which round down to the largest 16-bit count. One byte
    // more makes 32767.5, which rounds to 32768 and no longer fits.
    std::filesystem::resize_file(path, 32767 * 64 + 31);
    EXPECT_EQ(RecordFile("A:CALLERS", 64, Access::readOnly).recordCount(), 32767);
    std::filesystem::resize_file(path, 32767 * 64 + 32);
    EXPECT_EQ(errorOf([] { RecordFile("A:CALLERS", 64, Access::readOnly).recordCount(); }), overflow);
}

TEST(RecordFile, APartialLastRecordReadsWithZeroBytes) {
    TempDrives drives;
    // 100 bytes: record 2 starts at byte 64 and finds only 36 bytes, so the last 28 of its buffer
    // must be zero.
    std::string bytes = padded("first", 64) + std::string(36, 'z');
    writeBytes(drives.path("A/CALLERS"), bytes);
    RecordFile file("A:CALLERS", 64, Access::readOnly);
    file.readRecord(2);
    EXPECT_EQ(file.record(), std::string(36, 'z') + std::string(28, '\0'));
    file.readRecord(1);
    EXPECT_EQ(file.record(), padded("first", 64));
    file.readRecord(30000);
    EXPECT_EQ(file.record(), std::string(64, '\0'));
}

TEST(RecordFile, RecordNumbersBelowOneFail) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), "");
    RecordFile file("A:CALLERS", 64, Access::readOnly);
    // Zero and negative record numbers fail with different errors, so the two cases must not be
    // merged.
    EXPECT_EQ(errorOf([&] { file.readRecord(0); }), badRecordNumber);
    EXPECT_EQ(errorOf([&] { file.readRecord(-1); }), illegalFunctionCall);
}

TEST(RecordFile, WritingGrowsTheFileInWholeBlocks) {
    TempDrives drives;
    {
        RecordFile file("B:CALR-TOS", 64, Access::readWrite);
        auto [whole] = file.declareFields({64});
        for (char c : {'1', '2', '3'}) {
            fillField(whole, std::string(64, c));
            file.writeNextRecord();
        }
        // Three records are 192 bytes, which take two blocks of 128, so the file is 256 bytes long
        // and counts 4 records. The count already includes blocks that are still held.
        EXPECT_EQ(file.recordCount(), 4);
        file.readRecord(4);
        EXPECT_EQ(file.record(), std::string(64, '\0'));
        file.close();
    }
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), records({'1', '2', '3', '\0'}, 64));
}

TEST(RecordFile, WritingNeverShortensAndKeepsTheOtherHalfOfABlock) {
    TempDrives drives;
    // Ten records fill five blocks. Writing three touches the first two blocks, and 'd' shares the
    // second with record 3, so it is the one a careless block write would lose.
    writeBytes(drives.path("B/CALR-TOS"), records({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}, 64));
    {
        RecordFile file("B:CALR-TOS", 64, Access::readWrite);
        auto [whole] = file.declareFields({64});
        for (char c : {'1', '2', '3'}) {
            fillField(whole, std::string(64, c));
            file.writeNextRecord();
        }
    }
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), records({'1', '2', '3', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}, 64));
}

TEST(RecordFile, WritingAfterAReadGoesToTheNextRecord) {
    TempDrives drives;
    writeBytes(drives.path("B/CALR-TOS"), records({'a', 'b', 'c'}, 64));
    {
        RecordFile file("B:CALR-TOS", 64, Access::readWrite);
        auto [whole] = file.declareFields({64});
        // Reading sets the last record number to 1, so the write that follows goes to record 2.
        file.readRecord(1);
        fillField(whole, std::string(64, '2'));
        file.writeNextRecord();
        file.readRecord(2);
        EXPECT_EQ(file.record(), std::string(64, '2'));
        // Beyond the end: the gap reads as zero bytes, the file ends with
        // the written block.
        file.readRecord(5);
        // The read past the end still moved the last record number to 5, so this write makes
        // record 6.
        fillField(whole, std::string(64, '6'));
        file.writeNextRecord();
    }
    // Record 6 is bytes 320 to 383, the second half of the block that starts at 256. Writing that
    // block makes the file 384 bytes, exactly six records.
    std::string want = records({'a', '2', 'c', '\0', '\0', '6'}, 64);
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), want);
}

TEST(RecordFile, ManyRecordsCrossTheReadWindow) {
    TempDrives drives;
    std::string bytes;
    for (int n = 1; n <= 3000; ++n)
        bytes += padded(std::to_string(n), 64);
    writeBytes(drives.path("A/CALLERS"), bytes);
    RecordFile file("A:CALLERS", 64, Access::readOnly);
    ASSERT_EQ(file.recordCount(), 3000);
    // The order runs forward to the end, back to 17 and forward again, so the window has to be
    // replaced in both directions.
    for (int n : {1, 1024, 1025, 2999, 3000, 17, 2048}) {
        file.readRecord(n);
        EXPECT_EQ(file.record(), padded(std::to_string(n), 64)) << n;
    }
    // Past the end of a window the file does not fill, the room still holds
    // the records of the window read before; they must read as zero bytes.
    file.readRecord(3001);
    EXPECT_EQ(file.record(), std::string(64, '\0'));
    file.readRecord(3072);
    EXPECT_EQ(file.record(), std::string(64, '\0'));
}

TEST(RecordFile, FieldViewsSliceTheRecordBuffer) {
    TempDrives drives;
    writeBytes(drives.path("B/USERS"), padded("JOHN DOE", 31) + padded("SECRET", 15) + std::string("\x2C\x01", 2) +
                                           std::string(80, 'r'));
    RecordFile file("B:USERS", 128, Access::readOnly);
    // The widths add up to the full 128 bytes. The views are bound before the read and point into
    // the record buffer, so they show whatever record is read later.
    auto [name, password, security, rest] = file.declareFields({31, 15, 2, 80});
    file.readRecord(1);
    EXPECT_EQ(name.text(), padded("JOHN DOE", 31));
    EXPECT_EQ(password.text(), padded("SECRET", 15));
    EXPECT_EQ(security.text(), std::string("\x2C\x01", 2));
    EXPECT_EQ(rest.text(), std::string(80, 'r'));
}

TEST(RecordFile, FillFieldPadsOrCuts) {
    TempDrives drives;
    RecordFile file("B:CALR-TOS", 64, Access::readWrite);
    auto [whole] = file.declareFields({64});
    // Filling changes only the record buffer; nothing goes to the file without writeNextRecord.
    fillField(whole, std::string(70, 'x'));
    EXPECT_EQ(whole.text(), std::string(64, 'x'));
    fillField(whole, std::string(62, 'y'));
    EXPECT_EQ(whole.text(), std::string(62, 'y') + "  ");
}

TEST(RecordFile, FieldDeclarationsWiderThanTheRecordFail) {
    TempDrives drives;
    RecordFile file("B:CALR-TOS", 64, Access::readWrite);
    // 33 + 32 is 65, one byte more than the record, while 33 + 31 fills it exactly. Each
    // declaration starts again at the first byte, so the failed ones use up no room.
    EXPECT_EQ(errorOf([&] { file.declareFields({33, 32}); }), fieldOverflow);
    EXPECT_EQ(errorOf([&] { file.declareFields({-1}); }), illegalFunctionCall);
    EXPECT_EQ(errorOf([&] { file.declareFields({33, 31}); }), 0);
}

}  // namespace
}  // namespace suite
