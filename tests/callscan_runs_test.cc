// Whole runs of callscan in a scratch folder with drive folders: the
// answers and keys on standard input, CALR-TOS and the screen compared byte
// for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "callscan/scan_log.h"
#include "common/record_file.h"
#include "tests/test_support.h"

namespace {

using testing_support::BackgroundRun;
using testing_support::callscanReport;
using testing_support::join;
using testing_support::padded;
using testing_support::ProgramRun;
using testing_support::readBytes;
using testing_support::RunOptions;
using testing_support::runProgram;
using testing_support::sameText;
using testing_support::TempDrives;
using testing_support::writeBoardFiles;
using testing_support::writeBytes;

// Where the screen is not a terminal, clearing it comes out as this one form feed; the terminal
// test expects the escape sequences for home and erase instead.
const std::string clear = "\f";
// Built by count, since a literal would end at its first zero byte. CALR-TOS is laid out in pairs
// of records, so an odd count gets this one as filler: three logons make 4 x 64 = 256 bytes.
const std::string zeroRecord(64, '\0');

// A CALLERS line: the text in positions 1-55, then the 9-character tail.
std::string logLine(std::string_view text, std::string_view tail = "         ") {
    // 55 + 9 = 64 bytes, the size of one record; lines of the log follow each other with no line
    // ending, so a piece of any other length shifts all that comes after it.
    return padded(text, 55) + padded(tail, 9);
}

// A CALR-TOS record as the summaries read it.
std::string tos(std::string_view name, std::string_view date, std::string_view item, std::string_view tail) {
    // The tail to pass is that of the log line just before the logon, not the logon's own.
    return testing_support::callRecord(name, date, item, tail);
}

// What the screen holds once both questions are answered. The answers are echoed as typed, in
// their own case and with their blanks. Both questions are asked before either file is opened, so
// even a run that fails on the first drive shows the whole of this before its report.
std::string dialogue(std::string_view callers, std::string_view tosDrive) {
    return clear + "CALLERS file is on drive: ? " + std::string(callers) + "\n" +
           "CALR-TOS file will be on drive: ? " + std::string(tosDrive) + "\n";
}

// ---------------------------------------------------------------------------
// What the scan records.

TEST(CallscanRuns, RecordsEveryLogonButTheOperatorsWithThePreviousTail) {
    TempDrives drives;
    // The operator is known by the exact name SYSOP: with a second blank before "on" the name
    // becomes "SYSOP " and is recorded, as is the one in small letters. ANN LEE is on the first
    // line, has no line before it to take a tail from, and makes no record.
    writeBytes(drives.path("A/CALLERS"),
               join({
                   logLine("ANN LEE on at 03-14-87  09:00:00", " 0  10 01"),
                   logLine("JOHN DOE on at 03-15-87  12:34:56", " 1  30 15"),
                   logLine("JOHN DOE off", " 0  45 00"),
                   logLine("SYSOP on at 03-15-87  13:00:00", " 2  00 00"),
                   logLine("MARY ANN JONES on at 03-15-87  14:00:00", " 0  05 30"),
                   logLine("SYSOP  on at 03-16-87  08:00:00", " 0  00 07"),
                   logLine("sysop on at 03-16-87  08:10:00", " 0  00 08"),
                   logLine("BOB on at 03-16-87  09:00:00", " 0  00 09"),
               }));
    // A drive letter is taken in either case: "b" finds folder B, while the screen keeps the small
    // letter.
    auto run = runProgram("callscan", "A\nb\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, dialogue("A", "b") + "\n");
    // Each tail comes from the line directly above, whatever that line is. MARY ANN JONES gets " 2
    // 00 00" from the SYSOP line that made no record itself, and JOHN DOE gets ANN LEE's " 0  10
    // 01". Five records are an odd count, so the zero record follows.
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")),
              join({
                  tos("JOHN DOE", "03-15-87", "12:34:56", " 0  10 01"),
                  tos("MARY ANN JONES", "03-15-87", "14:00:00", " 2  00 00"),
                  tos("SYSOP ", "03-16-87", "08:00:00", " 0  05 30"),
                  tos("sysop", "03-16-87", "08:10:00", " 0  00 07"),
                  tos("BOB", "03-16-87", "09:00:00", " 0  00 08"),
                  zeroRecord,
              }));
}

TEST(CallscanRuns, NameLengthsAndPartialLastLine) {
    TempDrives drives;
    // 33 characters is the longest name a logon may have; the scans below that use 34 stop with an
    // error.
    std::string name33(33, 'N');
    // A last piece of the log counts as a line from half a record, 32 bytes, upwards. These 36
    // hold the name, date and time in full, so the logon is recorded; a piece of 31 bytes is
    // ignored, as a case further down shows.
    std::string partial = "BOB SMITH on at 03-15-87  12:34:56xx";  // 36 bytes: the file ends inside it
    writeBytes(drives.path("A/CALLERS"), join({
                                             logLine("header", "tail-one!"),
                                             logLine(" on at 03-15-87  10:00:00", "tail-two!"),
                                             name33 + " on at 03-15-87  10:05:00" + "!!!!!!",
                                             partial,
                                         }));
    auto run = runProgram("callscan", "a\nB\n");
    EXPECT_EQ(run.status, 0);
    // The tail is cut by position, not by meaning. The 33-letter name pushes its logon text to
    // column 58, so columns 56-64 hold the last three characters of the time and the six marks:
    // ":00!!!!!!", which BOB SMITH's record then carries. A logon with nothing before " on at" is
    // recorded with a blank name.
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), join({
                                                        tos("", "03-15-87", "10:00:00", "tail-one!"),
                                                        tos(name33, "03-15-87", "10:05:00", "tail-two!"),
                                                        tos("BOB SMITH", "03-15-87", "12:34:56", ":00!!!!!!"),
                                                        zeroRecord,
                                                    }));
}

TEST(CallscanRuns, EachRunStartsCalrTosAfresh) {
    // The zero record evens out an odd count and nothing else: a log that yields no records leaves
    // a file of no bytes. The one-line log is such a case, as its logon has no line before it.
    struct {
        const char* what;
        std::string callers;
        bool hadRecords;
        std::string want;
    } cases[] = {
        {"three logons over ten old records",
         join({logLine("x"), logLine("A B on at 01-01-87  00:00:01"), logLine("C D on at 01-01-87  00:00:02"),
               logLine("E F on at 01-01-87  00:00:03")}),
         true,
         join({tos("A B", "01-01-87", "00:00:01", "         "), tos("C D", "01-01-87", "00:00:02", "         "),
               tos("E F", "01-01-87", "00:00:03", "         "), zeroRecord})},
        {"an empty log over old records", "", true, ""},
        {"a one-line log over old records", logLine("A B on at 01-01-87  00:00:01"), true, ""},
        {"an empty log and no CALR-TOS", "", false, ""},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeBytes(drives.path("A/CALLERS"), c.callers);
        if (c.hadRecords)
            writeBytes(drives.path("B/CALR-TOS"), std::string(640, 'z'));
        auto run = runProgram("callscan", "A\nB\n");
        EXPECT_EQ(run.status, 0) << c.what;
        // The old file is 640 bytes and the longest new one 256, so writing over the old bytes
        // without dropping the rest would leave "z" at the end and fail here.
        EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), c.want) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The drives and the answers.

TEST(CallscanRuns, AMistypedDriveWithNoLogIsNotFoundAndLeavesCalrTosAlone) {
    // Drive C is a folder of its own, but the log is on A.
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), logLine("x") + logLine("A B on at 01-01-87  00:00:01"));
    writeBytes(drives.path("B/CALR-TOS"), std::string(640, 'z'));
    auto run = runProgram("callscan", "C\nB\n");
    EXPECT_EQ(run.status, 1);
    // The address in a report tells which file was being opened: 0104 for CALLERS, 0131 for
    // CALR-TOS.
    EXPECT_EQ(run.screen, dialogue("C", "B") + callscanReport("File not found", "0104"));
    EXPECT_EQ(run.errors, "callscan: C/CALLERS: No such file or directory\n");
    // Opening the log must not create it: an empty CALLERS left on the wrong drive would make the
    // next run with the same answer succeed with no records.
    EXPECT_FALSE(std::filesystem::exists(drives.path("C/CALLERS")));
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), std::string(640, 'z'));
}

TEST(CallscanRuns, AReadOnlyLogIsReadAndLeftAsItWas) {
    TempDrives drives;
    std::string callers = join({logLine("x", "123456789"), logLine("A B on at 01-01-87  00:00:01")});
    writeBytes(drives.path("A/CALLERS"), callers);
    std::filesystem::permissions(drives.path("A/CALLERS"), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
    // The folder loses its write permission as well, so a run that needed to create, rename or
    // remove anything beside the log would be refused, not just one that opened the log for
    // writing.
    std::filesystem::permissions(drives.path("A"), std::filesystem::perms::owner_write |
                                                       std::filesystem::perms::group_write |
                                                       std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    auto run = runProgram("callscan", "A\nB\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readBytes(drives.path("A/CALLERS")), callers);
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), tos("A B", "01-01-87", "00:00:01", "123456789") + zeroRecord);
    // Nothing can be deleted from a folder without write permission, so it is given back before
    // the scratch folder goes out of use. The checks above are EXPECTs, which carry on after a
    // failure, so that this line is still reached.
    std::filesystem::permissions(drives.path("A"), std::filesystem::perms::owner_all);
}

TEST(CallscanRuns, DriveAnswersThatCannotBeUsed) {
    // Only a failure of the host is named on standard error; an answer
    // that cannot form a name is the operator's to see on the screen.
    struct {
        // Typed input for both questions. Input that ends early counts as an empty answer to each
        // question left, which is why no keys at all gives the same report as an empty first
        // answer.
        std::string keys;
        std::string screen;
        // Empty where the answer itself is at fault. Q is a proper drive letter with no folder
        // behind it, so the host's own refusal is passed on with the path that was tried.
        std::string errors;
    } cases[] = {
        {"\nB\n", dialogue("", "B") + callscanReport("Bad file number", "0104"), ""},
        {"AB\nB\n", dialogue("AB", "B") + callscanReport("Bad file number", "0104"), ""},
        {"A:\nB\n", dialogue("A:", "B") + callscanReport("Bad file name", "0104"), ""},
        {"../A\nB\n", dialogue("../A", "B") + callscanReport("Bad file number", "0104"), ""},
        {"Q\nB\n", dialogue("Q", "B") + callscanReport("Disk not Ready", "0104"),
         "callscan: ./Q: No such file or directory\n"},
        {"A\n\n", dialogue("A", "") + callscanReport("Bad file number", "0131"), ""},
        {"A\nq\n", dialogue("A", "q") + callscanReport("Disk not Ready", "0131"),
         "callscan: ./Q: No such file or directory\n"},
        {"A\nB:X\n", dialogue("A", "B:X") + callscanReport("Bad file name", "0131"), ""},
        {"", dialogue("", "") + callscanReport("Bad file number", "0104"), ""},
    };
    for (const auto& c : cases) {
        TempDrives drives;
        writeBytes(drives.path("A/CALLERS"), logLine("x"));
        auto run = runProgram("callscan", c.keys);
        EXPECT_EQ(run.status, 1) << c.keys;
        EXPECT_EQ(run.screen, c.screen) << c.keys;
        EXPECT_EQ(run.errors, c.errors) << c.keys;
        EXPECT_EQ(readBytes(drives.path("A/CALLERS")), logLine("x")) << c.keys;
        // Holds for the cases with a good second answer too: CALLERS is opened first, and when
        // that fails nothing is made on B.
        EXPECT_FALSE(std::filesystem::exists(drives.path("B/CALR-TOS"))) << c.keys;
    }
}

TEST(CallscanRuns, AMalformedAnswerIsAskedAgain) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), "");
    // An unquoted comma splits the answer in two where one is wanted, so the question is put
    // again. Blanks around an answer and quotes around it are dropped before it is used as a
    // drive, though the echo keeps them.
    auto run = runProgram("callscan", "a,b\n  a  \n\"B\"\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, clear + "CALLERS file is on drive: ? a,b\n?Redo from start\n" +
                              "CALLERS file is on drive: ?   a  \nCALR-TOS file will be on drive: ? \"B\"\n\n");
    EXPECT_TRUE(std::filesystem::exists(drives.path("A/CALLERS")));
    // A log with no lines still gives a CALR-TOS, so its existence, not its size, shows that the
    // run reached its end.
    EXPECT_TRUE(std::filesystem::exists(drives.path("B/CALR-TOS")));
}

// ---------------------------------------------------------------------------
// Every way a scan ends early: Esc, a name too long, a log past the record
// limit, a full disk, an I/O error, a screen that cannot be written, a
// signal. The new CALR-TOS is built beside the old one, so whatever ends a
// scan early leaves the old file as it was, or no file where there was
// none, and never the half-built one.

// A log of one header line and `logons` logon lines, and their records.
struct LongLog {
    std::string callers;
    std::string records;
};
LongLog longLog(int logons) {
    LongLog log{logLine("header"), ""};
    for (int n = 1; n <= logons; ++n) {
        std::string name = "CALLER " + std::to_string(n);
        // Each line's tail is its own number, so record n must carry n - 1. For two logons the
        // records are CALLER 1 with the header's blank tail and CALLER 2 with "1"; a record lost,
        // doubled or given the wrong tail shows at once.
        log.callers += logLine(name + " on at 01-01-87  00:00:00", std::to_string(n));
        log.records += tos(name, "01-01-87", "00:00:00", padded(n == 1 ? "" : std::to_string(n - 1), 9));
    }
    if (logons % 2 != 0)
        log.records += zeroRecord;
    return log;
}

TEST(CallscanRuns, AScanThatEndsEarlyLeavesThePreviousCalrTosWhole) {
    const std::string stop = callscanReport("STOP", "0203");
    const std::string tooLong = logLine(std::string(34, 'L') + " on at 01-01-87  00:00:02");
    // Records an earlier run left, longer than any this one writes.
    const std::string previous = longLog(4000).records;
    struct {
        const char* what;
        std::string callers;
        // Typed after the two answers. Each poll takes one key and anything but Esc is passed
        // over, so five "x" put Esc at the sixth poll and 2499 put it at the 2500th. Keys after
        // Esc make no difference.
        std::string keys;
        // In bytes, with -1 where the case needs no limit. 512 is exactly eight records, so the
        // ninth does not fit; 70016 is 1094 records, far into the scan. With 1500 logons and then
        // a name too long, the disk fills first in log order, and that is the error to be
        // reported.
        long sizeLimit;
        // strace makes a call on the new file fail: "pwrite64:error=EIO:when=2".
        std::string failingCall;
        int status;
        std::string screenEnd;
    } cases[] = {
        {"Esc at the first poll", longLog(10).callers, "\x1b", -1, "", 2, stop},
        {"Esc at the sixth poll", longLog(10).callers, "xxxxx\x1b" "yyyy", -1, "", 2, stop},
        {"Esc at the 2500th poll", longLog(3001).callers, std::string(2499, 'x') + "\x1b", -1, "", 2, stop},
        {"a name too long after a logon", longLog(1).callers + tooLong, "", -1, "", 1,
         callscanReport("Illegal function call", "01B2")},
        {"a log past the record limit", std::string(32768 * 64, 'x'), "", -1, "", 1,
         callscanReport("Overflow", "0158")},
        {"a disk full after eight records", longLog(20).callers, "", 512, "", 1,
         callscanReport("Disk full", "01E9")},
        {"a disk full in the middle of a long scan", longLog(3001).callers, "", 70016, "", 1,
         callscanReport("Disk full", "01E9")},
        {"a disk full, then a name too long", longLog(1500).callers + tooLong, "", 70016, "", 1,
         callscanReport("Disk full", "01E9")},
        {"an I/O error at the first write", longLog(3001).callers, "", -1, "pwrite64:error=EIO:when=1", 1,
         callscanReport("Device I/O Error", "01E9")},
        {"an I/O error at the second write", longLog(3001).callers, "", -1, "pwrite64:error=EIO:when=2", 1,
         callscanReport("Device I/O Error", "01E9")},
        {"the renaming at the end refused", longLog(10).callers, "", -1, "rename:error=EACCES", 1,
         callscanReport("Disk Write Protect", "023B")},
    };
    for (const auto& c : cases) {
        // Only the cases that need a failing system call are passed over without strace.
        // GTEST_SKIP would leave the whole test and lose the remaining ones.
        if (!c.failingCall.empty() && !testing_support::haveCommand("strace")) {
            std::printf("[ SKIPPED  ] %s: strace is not installed\n", c.what);
            continue;
        }
        for (bool hadFile : {true, false}) {
            std::string what = std::string(c.what) + (hadFile ? ", over an earlier CALR-TOS" : ", with no CALR-TOS");
            TempDrives drives;
            writeBytes(drives.path("A/CALLERS"), c.callers);
            if (hadFile)
                writeBytes(drives.path("B/CALR-TOS"), previous);
            RunOptions options;
            options.fileSizeLimit = c.sizeLimit;
            // The trace goes to /dev/null because strace otherwise writes it to standard error,
            // among the program's own messages. "when=2" fails the second matching call alone, so
            // the first write has already reached the new file.
            if (!c.failingCall.empty())
                // The path as the run names it, for the renaming; in full, for
                // the writes on its descriptor.
                options.wrapper = {"strace", "-f", "-o", "/dev/null", "-P", drives.path("B/CALR-TOS.NEW").string(),
                                   "-P", "B/CALR-TOS.NEW", "-e", "inject=" + c.failingCall};
            auto run = runProgram("callscan", "A\nB\n" + c.keys, options);
            EXPECT_EQ(run.status, c.status) << what;
            EXPECT_EQ(run.screen, dialogue("A", "B") + c.screenEnd) << what;
            // Compared with == inside EXPECT_TRUE so that a mismatch does not print the 256,000
            // bytes of the old file.
            if (hadFile)
                EXPECT_TRUE(readBytes(drives.path("B/CALR-TOS")) == previous) << what << ": CALR-TOS changed";
            else
                EXPECT_FALSE(std::filesystem::exists(drives.path("B/CALR-TOS"))) << what;
            EXPECT_FALSE(std::filesystem::exists(drives.path("B/CALR-TOS.NEW"))) << what;
        }
    }
}

// The scan callstats adds a log by is callscan's own: of each log, the
// records it keeps in memory are CALR-TOS's bytes but for the zero record
// of an odd count, which is the file's last block; where callscan stops,
// it stops at the same line for the same reason.
TEST(CallscanRuns, TheScanInMemoryIsCallscansOwn) {
    const std::string tooLong = logLine(std::string(34, 'L') + " on at 01-01-87  00:00:02");
    struct {
        const char* what;
        std::string callers;
        std::string screenEnd;  // of callscan's run
        callscan::ScanStop stop;
    } cases[] = {
        {"every kind of logon line, the first line one, and a last line cut short",
         join({logLine("ANN LEE on at 03-14-87  09:00:00", " 0  10 01"),
               logLine("JOHN DOE on at 03-15-87  12:34:56", " 1  30 15"),
               logLine("SYSOP on at 03-15-87  13:00:00", " 2  00 00"),
               logLine(" on at 03-15-87  13:30:00", " 0  00 01"),
               std::string(33, 'N') + " on at 03-15-87  14:00:00" + "!!!!!!",
               logLine("SYSOP  on at 03-16-87  08:00:00", " 0  00 07"),
               std::string("A\0B on at \x01\x02\x03\x04\x05\x06\x07\x08xy\xff\xff\xff\xff\xff\xff\xff\xff", 28) +
                   std::string(36, '\0'),
               "BOB SMITH on at 03-15-87  12:34:56xx"}),
         "\n", {}},
        {"an even count of records", longLog(2000).callers, "\n", {}},
        {"an empty log", "", "\n", {}},
        {"less than half a line", std::string(31, 'x'), "\n", {}},
        {"a logon on the only line", logLine("A B on at 01-01-87  00:00:01"), "\n", {}},
        {"the longest log, and less than half a line after it", longLog(32766).callers + std::string(31, 'x'), "\n",
         {}},
        {"a name too long at line 7", longLog(5).callers + tooLong + longLog(3).callers,
         callscanReport("Illegal function call", "01B2"), {7, suite::illegalFunctionCall, 34}},
        {"a name too long in a last line cut short", longLog(1).callers + std::string(34, 'L') + " on at",
         callscanReport("Illegal function call", "01B2"), {3, suite::illegalFunctionCall, 34}},
        {"a log past the record limit by half a line", longLog(32766).callers + std::string(32, 'x'),
         callscanReport("Overflow", "0158"), {32768, suite::overflow, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrives drives;
        writeBytes(drives.path("A/CALLERS"), c.callers);
        auto run = runProgram("callscan", "A\nB\n");
        // An ASSERT, since CALR-TOS is worth comparing only if the program itself ended as the
        // case says.
        ASSERT_EQ(run.screen, dialogue("A", "B") + c.screenEnd);
        suite::RecordFile callers("A:CALLERS", 64, suite::Access::readOnly);
        callscan::ScannedLog scanned = callscan::scanIntoMemory(callers);
        if (c.stop.error == 0) {
            ASSERT_FALSE(scanned.stop.has_value()) << "stopped at " << scanned.stop->record;
            std::string records = join(scanned.records);
            // The scan in memory returns logons only; the filler belongs to the file and is added
            // here before the two are compared.
            if (scanned.records.size() % 2 != 0)
                records += zeroRecord;
            EXPECT_TRUE(sameText(records, readBytes(drives.path("B/CALR-TOS"))));
        } else {
            ASSERT_TRUE(scanned.stop.has_value());
            EXPECT_EQ(scanned.stop->record, c.stop.record);
            EXPECT_EQ(scanned.stop->error, c.stop.error);
            EXPECT_EQ(scanned.stop->nameLength, c.stop.nameLength);
            EXPECT_TRUE(scanned.records.empty());
        }
    }
}

TEST(CallscanRuns, ALongScanPutsEveryRecordInPlace) {
    TempDrives drives;
    LongLog log = longLog(3001);
    writeBytes(drives.path("A/CALLERS"), log.callers);
    writeBytes(drives.path("B/CALR-TOS"), longLog(4000).records);
    auto run = runProgram("callscan", "A\nB\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, dialogue("A", "B") + "\n");
    // 3001 records and the filler are 192,128 bytes, replacing 256,000 of an earlier run, so both
    // a missing block and a leftover end would be noticed.
    EXPECT_TRUE(sameText(readBytes(drives.path("B/CALR-TOS")), log.records));
    EXPECT_FALSE(std::filesystem::exists(drives.path("B/CALR-TOS.NEW")));
}

// Only the name CALR-TOS is replaced: the file a link of that name pointed
// to, even one of the board's, is never written, and a name in other
// letters is replaced under its own spelling.
TEST(CallscanRuns, TheNewCalrTosReplacesOnlyTheName) {
    const std::string logons = join({logLine("x"), logLine("A B on at 01-01-87  00:00:01")});
    const std::string want = tos("A B", "01-01-87", "00:00:01", "         ") + zeroRecord;
    {
        TempDrives drives;
        writeBoardFiles(drives);
        writeBytes(drives.path("A/CALLERS"), logons);
        const std::string users = readBytes(drives.path("A/USERS"));
        // The name has to be free, as create_symlink fails on one that exists. The link's target
        // is read from the folder the link is in, hence "../A/USERS".
        std::filesystem::remove(drives.path("B/CALR-TOS"));
        std::filesystem::create_symlink("../A/USERS", drives.path("B/CALR-TOS"));
        auto run = runProgram("callscan", "A\nB\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(readBytes(drives.path("A/USERS")), users) << "the board's USERS was written";
        EXPECT_FALSE(std::filesystem::is_symlink(drives.path("B/CALR-TOS")));
        // Renaming the finished file over the name replaces the link itself; opening the name for
        // writing would have followed it into USERS.
        EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), want);
    }
    {
        TempDrives drives;
        writeBytes(drives.path("A/CALLERS"), logons);
        writeBytes(drives.path("B/calr-tos"), std::string(640, 'z'));
        auto run = runProgram("callscan", "A\nB\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(readBytes(drives.path("B/calr-tos")), want);
        // Without the match on other letters, B would end up with two files, the old one untouched
        // and still the one a reader might pick.
        EXPECT_FALSE(std::filesystem::exists(drives.path("B/CALR-TOS")));
    }
}

// A CALR-TOS.NEW left by a run that was killed is removed, and the next
// run builds its own; the new CALR-TOS keeps the old one's permission bits.
TEST(CallscanRuns, ALeftoverOfAKilledRunIsRemovedAndThePermissionsKept) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), join({logLine("x"), logLine("A B on at 01-01-87  00:00:01")}));
    writeBytes(drives.path("B/CALR-TOS"), std::string(640, 'z'));
    ::chmod(drives.path("B/CALR-TOS").c_str(), 0640);
    // 6400 bytes against the 128 the run writes: building on top of the leftover instead of
    // starting again would carry its "q" bytes into CALR-TOS.
    writeBytes(drives.path("B/CALR-TOS.NEW"), std::string(6400, 'q'));
    auto run = runProgram("callscan", "A\nB\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), tos("A B", "01-01-87", "00:00:01", "         ") + zeroRecord);
    EXPECT_FALSE(std::filesystem::exists(drives.path("B/CALR-TOS.NEW")));
    struct stat info {};
    ASSERT_EQ(::stat(drives.path("B/CALR-TOS").c_str(), &info), 0);
    // The mask drops the file type that st_mode also holds, leaving the permission bits to
    // compare.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // With no CALR-TOS before, the new one has the mode any new file gets.
    std::filesystem::remove(drives.path("B/CALR-TOS"));
    // A new file asks for 0666 and the mask takes 027 away: 0666 & ~027 = 0640. The program
    // inherits the mask from this process, and it is put back straight after the run so that later
    // tests create files as before.
    mode_t mask = ::umask(027);
    run = runProgram("callscan", "A\nB\n");
    ::umask(mask);
    ASSERT_EQ(::stat(drives.path("B/CALR-TOS").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(CallscanRuns, AScreenThatCannotBeWrittenDoesNotStopTheScan) {
    TempDrives drives;
    writeBytes(drives.path("A/CALLERS"), join({logLine("x"), logLine("A B on at 01-01-87  00:00:01")}));
    RunOptions unread;
    unread.screenUnread = true;
    auto run = runProgram("callscan", "A\nB\n", unread);
    // Checked first because a program that writes to a pipe nobody reads is killed by SIGPIPE
    // unless it arranges otherwise, and then the status means nothing.
    ASSERT_EQ(run.signal, 0) << "the run died by a signal";
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("screen"), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    // The failure costs the run its exit status and one line on standard error, but the records
    // are complete and under their final name.
    EXPECT_EQ(readBytes(drives.path("B/CALR-TOS")), tos("A B", "01-01-87", "00:00:01", "         ") + zeroRecord);
}

TEST(CallscanRuns, TerminationWhileWaitingForAnAnswerDiesByTheSignal) {
    using namespace std::chrono_literals;
    TempDrives drives;
    RunOptions waiting;
    // Standard input stays open with nothing in it, so the program really waits. If it were
    // closed, the end of input would count as an empty answer and the run would end by itself with
    // status 1.
    waiting.keysHeldOpen = true;
    BackgroundRun run("callscan", "", waiting, "waiting");
    // The prompt reaches the screen just before the program waits.
    const std::string prompt = clear + "CALLERS file is on drive: ? ";
    // The signal must not be sent before the prompt is out, or it could arrive while the program
    // is still starting and the screen check at the end would fail.
    run.waitFor([&] { return run.screen() == prompt; }, 5s);
    kill(run.pid(), SIGTERM);
    ProgramRun end = run.finish(30s);
    // Dead by the signal itself, so that a loop around the program stops.
    ASSERT_NE(end.signal, 0) << "status " << end.status;
    EXPECT_EQ(end.signal, SIGTERM);
    // Nothing follows the prompt: a termination signal gets no STOP report, unlike Esc during the
    // scan.
    EXPECT_EQ(end.screen, prompt);
}

}  // namespace
