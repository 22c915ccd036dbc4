/*
 * Runs the drive and file calls against real folders and checks the suite number, path and host
 * reason of each failure. A test that touches files first makes a TempDrives and sets up entries
 * through its path(); the host calls then get only a drive letter and a short name, which they
 * resolve from the working directory, so that object must outlive them. Failures are compared as a
 * bare number through errorOf, or as number, path and reason through detailOf.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/error_numbers.h"
#include "common/host/files.h"
#include "common/record_file.h"
#include "tests/test_support.h"

namespace host {
namespace {

using testing_support::readBytes;
using testing_support::errorOf;
using testing_support::TempDrives;
using testing_support::writeBytes;

// Only EIO depends on `writing`, so it is listed both ways; EISDIR has no case of its own and
// checks the default.
TEST(FilesPosix, ErrnoMapsToSuiteNumbers) {
    struct { int err; bool writing; int want; } cases[] = {
        {EACCES, false, suite::diskWriteProtect}, {EPERM, true, suite::diskWriteProtect},
        {EROFS, true, suite::diskWriteProtect},   {ENOSPC, true, suite::diskFull},
        {EDQUOT, true, suite::diskFull},          {EFBIG, true, suite::diskFull},
        {EMFILE, false, suite::tooManyFiles},     {ENFILE, false, suite::tooManyFiles},
        {ENAMETOOLONG, false, suite::tooManyFiles}, {EIO, true, suite::deviceIoError},
        {EIO, false, suite::diskMediaError},      {EISDIR, false, suite::diskMediaError},
    };
    for (auto c : cases)
        EXPECT_EQ(fileErrorNumber(c.err, c.writing), c.want) << c.err;
}

TEST(FilesPosix, DrivesAreFoldersFoundWhateverTheirCase) {
    TempDrives drives;
    // Made in lower case, so the lookup of "D" fails on the exact name and has to scan the working
    // directory.
    std::filesystem::create_directory(drives.path("d"));
    writeBytes(drives.path("d/callers"), "lower");
    File lower = openOnDrive('D', "CALLERS", OpenMode::readOnly);
    char bytes[8] = {};
    // Eight bytes are asked of a five-byte file: readAt goes on until pread gives 0, then returns
    // the 5 it has.
    EXPECT_EQ(lower.readAt(0, bytes, 8), 5u);
    EXPECT_EQ(std::string(bytes, 5), "lower");

    // The upper-case spelling wins when both exist.
    writeBytes(drives.path("d/CALLERS"), "UPPER!");
    // The sizes tell the two files apart: 6 is "UPPER!", while 5 would mean the lower-case file
    // was taken.
    EXPECT_EQ(openOnDrive('D', "callers", OpenMode::readOnly).size(), 6);
}

TEST(FilesPosix, NewFilesGetUpperCaseNames) {
    TempDrives drives;
    // The returned File is a temporary that closes at once; only the name left in the folder
    // matters here.
    openOnDrive('b', "calr-tos", OpenMode::readWrite);
    openOnDrive(0, "users.wrk", OpenMode::replacePrivate);
    EXPECT_TRUE(std::filesystem::exists(drives.path("B/CALR-TOS")));
    EXPECT_TRUE(std::filesystem::exists(drives.path("USERS.WRK")));
}

TEST(FilesPosix, AMissingDriveIsNotReady) {
    TempDrives drives;
    writeBytes(drives.path("E"), "a file, not a folder");
    EXPECT_EQ(errorOf([] { openOnDrive('Q', "CALLERS", OpenMode::readOnly); }), suite::diskNotReady);
    EXPECT_EQ(errorOf([] { openOnDrive('E', "CALLERS", OpenMode::readOnly); }), suite::diskNotReady);
    EXPECT_EQ(errorOf([] { removeOnDrive('Q', "CALLERS"); }), suite::diskNotReady);
}

TEST(FilesPosix, ADriveCanBeALinkToTheBoardsFolder) {
    TempDrives drives;
    std::filesystem::create_directory(drives.path("board"));
    // One record of 128 bytes, so a count of 1 shows the file was reached through the linked
    // folder.
    writeBytes(drives.path("board/USERS"), std::string(128, 'u'));
    std::filesystem::create_directory_symlink(drives.path("board"), drives.path("F"));
    EXPECT_EQ(suite::RecordFile("F:USERS", 128, suite::Access::readOnly).recordCount(), 1);
}

TEST(FilesPosix, AReadOnlyFileOpensForReadingAndIsNotChanged) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), "log");
    std::filesystem::permissions(drives.path("A/CALLERS"), std::filesystem::perms::owner_read);
    File file = openOnDrive('A', "CALLERS", OpenMode::readOnly);
    EXPECT_EQ(file.size(), 3);
    // Permissions do not hold back a run as root; the opening itself must.
    EXPECT_FALSE(file.isWritable());
    // A missing file is refused before any open in readOnly mode, so the next check finds nothing
    // created.
    EXPECT_EQ(errorOf([] { openOnDrive('A', "NEW", OpenMode::readOnly); }), suite::fileNotFound);
    EXPECT_FALSE(std::filesystem::exists(drives.path("A/NEW")));
    EXPECT_TRUE(openOnDrive('B', "CALR-TOS", OpenMode::readWrite).isWritable());
    EXPECT_EQ(readBytes(drives.path("A/CALLERS")), "log");
}

TEST(FilesPosix, OnlyPlainFilesOpen) {
    TempDrives drives;
    // Nothing ever opens the other end, so a plain blocking open for reading would hang the test;
    // the type is checked before opening.
    ASSERT_EQ(::mkfifo(drives.path("A/CALLERS").c_str(), 0644), 0);
    EXPECT_EQ(errorOf([] { openOnDrive('A', "CALLERS", OpenMode::readOnly); }), suite::diskMediaError);
    EXPECT_EQ(errorOf([] { openOnDrive('A', "CALLERS", OpenMode::readWrite); }), suite::diskMediaError);
}

TEST(FilesPosix, ALinkThatPointsNowhereCreatesNothing) {
    TempDrives drives;
    std::filesystem::path outside = drives.path("outside");
    // The lookup sees the link itself and counts the name as found, so readWrite opens it without
    // O_CREAT. The resulting ENOENT is then reported as a media error.
    std::filesystem::create_symlink(outside, drives.path("A/CALLERS"));
    EXPECT_EQ(errorOf([] { openOnDrive('A', "CALLERS", OpenMode::readOnly); }), suite::diskMediaError);
    EXPECT_EQ(errorOf([] { openOnDrive('A', "CALLERS", OpenMode::readWrite); }), suite::diskMediaError);
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST(FilesPosix, AFolderWhereAFileShouldBeFails) {
    TempDrives drives;
    std::filesystem::create_directory(drives.path("A/CALLERS"));
    EXPECT_EQ(errorOf([] { openOnDrive('A', "CALLERS", OpenMode::readOnly); }), suite::diskMediaError);
}

TEST(FilesPosix, RemovingAMissingFileIsFileNotFound) {
    TempDrives drives;
    EXPECT_EQ(errorOf([] { removeOnDrive(0, "USERS.WRK"); }), suite::fileNotFound);
    writeBytes(drives.path("Users.Wrk"), "x");
    // errorOf gives 0 when nothing was thrown; the mixed-case entry must be matched and removed
    // under its own spelling.
    EXPECT_EQ(errorOf([] { removeOnDrive(0, "USERS.WRK"); }), 0);
    EXPECT_FALSE(std::filesystem::exists(drives.path("Users.Wrk")));
}

// The line on standard error after an error report: the path as the host
// saw it and the host's own reason.
std::string detailOf(void (*call)()) {
    try {
        call();
    } catch (const suite::SuiteError& error) {
        return std::to_string(error.number) + " " + error.hostDetail;
    }
    // Cannot equal an expected text, since those all begin with a number.
    return "no failure";
}

// The reasons come partly from strerror, so the expected texts rest on the C library's wording.
// The 300-letter name matches no entry, and creating it then fails with ENAMETOOLONG, which maps
// to 67.
TEST(FilesPosix, EachHostFailureNamesItsPathAndReason) {
    struct {
        const char* what;
        // Plain function pointers: the lambdas capture nothing, so a case reaches its folders only
        // through this argument or the working directory.
        void (*setUp)(const TempDrives&);
        void (*call)();
        std::string want;
    } cases[] = {
        {"a missing drive folder", [](const TempDrives&) {},
         [] { openOnDrive('q', "CALLERS", OpenMode::readOnly); }, "71 ./Q: No such file or directory"},
        {"a drive that is a file", [](const TempDrives& d) { writeBytes(d.path("Q"), ""); },
         [] { openOnDrive('Q', "CALLERS", OpenMode::readOnly); }, "71 ./Q: Not a directory"},
        {"a missing file to read", [](const TempDrives&) {},
         [] { openOnDrive('A', "CALLERS", OpenMode::readOnly); }, "53 A/CALLERS: No such file or directory"},
        {"a file found under another case", [](const TempDrives& d) {
             // With only "a/callers" present, the message must show the spelling found on disk,
             // not the "A" and "CALLERS" asked for.
             std::filesystem::rename(d.path("A"), d.path("a"));
             std::filesystem::create_directory(d.path("a/callers"));
         },
         [] { openOnDrive('A', "CALLERS", OpenMode::readOnly); }, "72 a/callers: Is a directory"},
        {"a FIFO", [](const TempDrives& d) { ::mkfifo(d.path("B/CALR-TOS").c_str(), 0644); },
         [] { openOnDrive('B', "CALR-TOS", OpenMode::readWrite); }, "72 B/CALR-TOS: a FIFO, not a plain file"},
        {"a device", [](const TempDrives& d) { std::filesystem::create_symlink("/dev/null", d.path("A/USERS")); },
         [] { openOnDrive('A', "USERS", OpenMode::readOnly); }, "72 A/USERS: a device, not a plain file"},
        {"a link that points nowhere", [](const TempDrives& d) {
             std::filesystem::create_symlink(d.path("nowhere"), d.path("B/CALR-TOS"));
         },
         [] { openOnDrive('B', "CALR-TOS", OpenMode::readWrite); }, "72 B/CALR-TOS: a symbolic link to nothing"},
        {"a file on the default drive to remove", [](const TempDrives&) {},
         [] { removeOnDrive(0, "USERS.WRK"); }, "53 USERS.WRK: No such file or directory"},
        {"a name too long for the host", [](const TempDrives&) {},
         [] { openOnDrive('B', std::string(300, 'X'), OpenMode::readWrite); },
         "67 B/" + std::string(300, 'X') + ": File name too long"},
    };
    for (const auto& c : cases) {
        // Fresh folders for each case: two of them make B/CALR-TOS, once as a FIFO and once as a
        // link, and would collide in a shared one.
        TempDrives drives;
        c.setUp(drives);
        EXPECT_EQ(detailOf(c.call), c.want) << c.what;
    }
}

}  // namespace
}  // namespace host
