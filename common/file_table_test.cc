/*
 * Opens, closes and deletes files through a FileTable over temporary drives, and checks the error
 * numbers, bytes and permissions that result. Each test declares its drives before the table, so
 * the table is destroyed first and closes its files while the drives object still exists. An
 * expected number of 0 means the call did not fail.
 */
#include "common/file_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/test_support.h"

namespace suite {
namespace {

using testing_support::readBytes;
using testing_support::errorOf;
using testing_support::TempDrives;
using testing_support::writeBytes;

TEST(FileTable, FileNumbersMustBeOpenTheRightWay) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), "");
    FileTable files;
    files.openRecordFile(1, "A:CALLERS", 64, Access::readOnly);
    files.openTextOut(3, "C:USER-SUM");
    // Number 2 is free, yet the two lookups differ: records gives 54 for whatever is not a record
    // file, while textOut first checks that the number is open and gives 52.
    EXPECT_EQ(errorOf([&] { files.records(2); }), badFileMode);
    EXPECT_EQ(errorOf([&] { files.textOut(2); }), badFileNumber);
    EXPECT_EQ(errorOf([&] { files.records(3); }), badFileMode);
    EXPECT_EQ(errorOf([&] { files.textOut(1); }), badFileMode);
    // The number is checked before the name, so the taken slot gives 55 and A:OTHER is never
    // looked for. The next two calls use a free number and get 55 from the identity of the file
    // already open.
    EXPECT_EQ(errorOf([&] { files.openRecordFile(1, "A:OTHER", 64, Access::readOnly); }), fileAlreadyOpen);
    EXPECT_EQ(errorOf([&] { files.openTextOut(2, "a:callers"); }), fileAlreadyOpen);
    EXPECT_EQ(errorOf([&] { files.openRecordFile(2, "a:Callers", 64, Access::readWrite); }), fileAlreadyOpen);
    EXPECT_EQ(errorOf([&] { files.records(1); }), 0);
    files.close(1);
    files.close(1);
    EXPECT_EQ(errorOf([&] { files.records(1); }), badFileMode);
}

TEST(FileTable, CloseAllClosesTextFilesWithTheirEndByte) {
    TempDrives drives;
    FileTable files;
    files.openTextOut(3, "C:USER-SUM").print({"X"});
    files.closeAll();
    EXPECT_EQ(readBytes(drives.path("C/USER-SUM")).substr(0, 4), "X\r\n\x1A");
    EXPECT_EQ(errorOf([&] { files.textOut(3); }), badFileNumber);
}

TEST(FileTable, DeleteFile) {
    TempDrives drives;
    FileTable files;
    writeBytes(drives.path("users.wrk"), "x");
    EXPECT_EQ(errorOf([&] { files.deleteFile("A:NOFILE"); }), fileNotFound);
    // Splitting this name fails with 52, which deleteFile turns into 64.
    EXPECT_EQ(errorOf([&] { files.deleteFile(":USERS"); }), badFileName);
    EXPECT_EQ(errorOf([&] { files.deleteFile("A:A:B"); }), badFileName);
    files.openRecordFile(1, "USERS.WRK", 128, Access::readOnly);
    EXPECT_EQ(errorOf([&] { files.deleteFile("USERS.WRK"); }), fileAlreadyOpen);
    files.closeAll();
    EXPECT_EQ(errorOf([&] { files.deleteFile("USERS.WRK"); }), 0);
    EXPECT_FALSE(std::filesystem::exists(drives.path("users.wrk")));
}

TEST(FileTable, APrivateRecordFileIsTheOwnersAlone) {
    TempDrives drives;
    // Four old records of 128 bytes, then mode 0644: the count of 0 and mode 0600 below show that
    // neither contents nor permissions were kept.
    writeBytes(drives.path("USERS.WRK"), std::string(512, 'o'));
    ::chmod(drives.path("USERS.WRK").c_str(), 0644);
    FileTable files;
    RecordFile& work = files.createPrivateRecordFile(2, "USERS.WRK", 128);
    EXPECT_EQ(work.recordCount(), 0);
    files.closeAll();
    struct stat info {};
    ASSERT_EQ(::stat(drives.path("USERS.WRK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
}

}  // namespace
}  // namespace suite
