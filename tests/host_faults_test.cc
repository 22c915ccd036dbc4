// Failures of the host, made to happen for real under the built programs:
// full disks, read-only drives, missing folders and files, FIFOs, devices
// and dangling links where files belong, a printer nobody reads, too many
// open files, I/O errors, closed standard streams. Each run must end through
// its own error report with the right number and place, name the failure on
// standard error, close its files and leave CALLERS and USERS as they were.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::asUnprivileged;
using testing_support::callscanReport;
using testing_support::errorStop;
using testing_support::haveCommand;
using testing_support::readBytes;
using testing_support::reopenDrives;
using testing_support::RunOptions;
using testing_support::runningAsRoot;
using testing_support::runProgram;
using testing_support::sameText;
using testing_support::boardFiles;
using testing_support::expectBoardAsLaid;
using testing_support::TempDrives;
using testing_support::writeBytes;
using testing_support::writeBoardFiles;
using testing_support::writeUsersAndCalls;

const std::string callscanKeys = "A\nB\n";
const std::string usersumKeys = "A\nB\nC\nY\nY\nY\n";
const std::string userpruneKeys = "A\n5\nB\nC\nN\nY\nN\n";

// A small tmpfs over one drive folder, for a disk that is really full.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& folder) : folder_(folder) {
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Takes every free byte, so that the next write of a file fails.
    void fill() {
        std::string chunk(4096, 'f');
        FILE* f = std::fopen((folder_ / "filler").c_str(), "wb");
        while (f != nullptr && std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
        }
        if (f != nullptr)
            std::fclose(f);
    }

private:
    fs::path folder_;
    bool mounted_ = false;
};

struct Fault {
    const char* what;
    const char* program;
    std::string keys;
    // Makes the fault; returns false when it cannot be made here.
    std::function<bool(const TempDrives&, RunOptions&)> make;
    int status;
    std::string screenEnd;
    std::string errors;
    // The scan was done, and CALR-TOS is the new one.
    bool scanDone = false;
};

// A file of its own, not a link the fault put there.
bool isPlainFile(const fs::path& path) { return fs::symlink_status(path).type() == fs::file_type::regular; }

// The run ended through its own error report and left the board as it was.
void expectCleanEnd(const Fault& f, const TempDrives& drives, const testing_support::ProgramRun& run) {
    EXPECT_EQ(run.status, f.status) << f.what;
    EXPECT_TRUE(run.screen.ends_with(f.screenEnd)) << f.what << "\n" << run.screen;
    EXPECT_EQ(run.errors, f.errors) << f.what;
    expectBoardAsLaid(drives, f.what, !f.scanDone);
    // A report written so far was closed: its end-of-file byte is there.
    fs::path report = drives.path("C/USER-SUM");
    if (isPlainFile(report) && fs::file_size(report) > 0) {
        std::string bytes = readBytes(report);
        EXPECT_NE(bytes.find('\x1a'), std::string::npos) << f.what;
        EXPECT_EQ(bytes.size() % 128, 0u) << f.what;
    }
}

void runFaults(const std::vector<Fault>& faults) {
    for (const Fault& f : faults) {
        TempDrives drives;
        writeBoardFiles(drives);
        RunOptions options;
        if (!f.make(drives, options)) {
            std::printf("[ SKIPPED  ] %s: the fault cannot be made on this machine\n", f.what);
            continue;
        }
        auto run = runProgram(f.program, f.keys, options);
        reopenDrives(drives);
        expectCleanEnd(f, drives, run);
    }
}

bool none(const TempDrives&, RunOptions&) { return true; }

// A fault that one of the run's options makes: `field` set to `value`.
template <class Field, class Value>
auto withOption(Field RunOptions::*field, Value value) {
    return [field, value](const TempDrives&, RunOptions& o) {
        o.*field = value;
        return true;
    };
}

TEST(HostFaults, MissingAndWrongFiles) {
    runFaults({
        {"callscan: CALLERS missing on a drive that exists", "callscan", "C\nB\n", none, 1,
         callscanReport("File not found", "0104"), "callscan: C/CALLERS: No such file or directory\n"},
        {"usersum: USERS missing", "usersum", usersumKeys,
         [](const TempDrives& d, RunOptions&) { return fs::remove(d.path("A/USERS")); }, 1, errorStop(53, 300),
         "usersum: A/USERS: No such file or directory\n"},
        {"userprune: USERS missing", "userprune", userpruneKeys,
         [](const TempDrives& d, RunOptions&) { return fs::remove(d.path("A/USERS")); }, 1, errorStop(53, 200),
         "userprune: A/USERS: No such file or directory\n"},
        {"usersum: CALR-TOS missing", "usersum", usersumKeys,
         [](const TempDrives& d, RunOptions&) { return fs::remove(d.path("B/CALR-TOS")); }, 1, errorStop(53, 500),
         "usersum: B/CALR-TOS: No such file or directory\n"},
        {"callscan: a drive folder missing", "callscan", "A\nQ\n", none, 1, callscanReport("Disk not Ready", "0131"),
         "callscan: ./Q: No such file or directory\n"},
        {"usersum: USER-SUM's drive is a file", "usersum", usersumKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::remove(d.path("C"));
             writeBytes(d.path("C"), "");
             return true;
         },
         1, errorStop(71, 700), "usersum: ./C: Not a directory\n"},
        {"callscan: CALLERS is a FIFO", "callscan", callscanKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::remove(d.path("A/CALLERS"));
             return ::mkfifo(d.path("A/CALLERS").c_str(), 0644) == 0;
         },
         1, callscanReport("Disk Media Error", "0104"), "callscan: A/CALLERS: a FIFO, not a plain file\n"},
        {"callscan: CALR-TOS is a device", "callscan", callscanKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::remove(d.path("B/CALR-TOS"));
             fs::create_symlink("/dev/zero", d.path("B/CALR-TOS"));
             return true;
         },
         1, callscanReport("Disk Media Error", "0131"), "callscan: B/CALR-TOS: a device, not a plain file\n"},
        {"callscan: CALR-TOS is a link to nothing", "callscan", callscanKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::remove(d.path("B/CALR-TOS"));
             fs::create_symlink(d.path("elsewhere"), d.path("B/CALR-TOS"));
             return true;
         },
         1, callscanReport("Disk Media Error", "0131"), "callscan: B/CALR-TOS: a symbolic link to nothing\n"},
        {"usersum: USERS is a folder", "usersum", usersumKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::remove(d.path("A/USERS"));
             return fs::create_directory(d.path("A/USERS"));
         },
         1, errorStop(72, 300), "usersum: A/USERS: Is a directory\n"},
        {"callscan: CALR-TOS's drive a link to itself", "callscan", callscanKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::remove_all(d.path("B"));
             fs::create_symlink("B", d.path("B"));
             return true;
         },
         1, callscanReport("Disk not Ready", "0131"), "callscan: ./B: Too many levels of symbolic links\n"},
    });
}

TEST(HostFaults, FullDisksAndSizeLimits) {
    runFaults({
        {"callscan: CALR-TOS beyond a file-size limit", "callscan", callscanKeys,
         withOption(&RunOptions::fileSizeLimit, 0),
         1, callscanReport("Disk full", "01E9"), "callscan: B/CALR-TOS.NEW: File too large\n"},
        {"usersum: USER-SUM beyond a file-size limit", "usersum", "A\nB\nC\nN\nN\n",
         withOption(&RunOptions::fileSizeLimit, 0), 1, errorStop(61, 710), "usersum: C/USER-SUM: File too large\n"},
        {"userprune: USERS.WRK beyond a file-size limit", "userprune", userpruneKeys,
         withOption(&RunOptions::fileSizeLimit, 0), 1, errorStop(61, 270), "userprune: USERS.WRK: File too large\n"},
        {"usersum: the printer on a full device", "usersum", usersumKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::create_symlink("/dev/full", d.path("LPT1.PRN"));
             return true;
         },
         1, errorStop(27, 740), "usersum: LPT1.PRN: No space left on device\n"},
    });
}

TEST(HostFaults, ThePrinter) {
    runFaults({
        {"a FIFO nobody reads", "usersum", usersumKeys,
         [](const TempDrives& d, RunOptions&) { return ::mkfifo(d.path("LPT1.PRN").c_str(), 0644) == 0; }, 1,
         errorStop(24, 740), "usersum: LPT1.PRN: No such device or address\n"},
        {"a link to nothing", "usersum", usersumKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::create_symlink(d.path("spool/LPT1"), d.path("LPT1.PRN"));
             return true;
         },
         1, errorStop(25, 740), "usersum: LPT1.PRN: a symbolic link to nothing\n"},
    });
    // Nothing was created where the dangling link pointed.
    TempDrives drives;
    writeBoardFiles(drives);
    fs::create_symlink(drives.path("spool"), drives.path("LPT1.PRN"));
    runProgram("usersum", usersumKeys);
    EXPECT_FALSE(fs::exists(drives.path("spool")));
}

TEST(HostFaults, ClosedStandardStreams) {
    runFaults({
        {"callscan with standard input closed", "callscan", callscanKeys,
         withOption(&RunOptions::inputClosed, true), 1, callscanReport("Bad file number", "0104"), ""},
        {"usersum with standard input closed", "usersum", usersumKeys,
         withOption(&RunOptions::inputClosed, true), 1, errorStop(52, 300), ""},
        {"callscan with standard output closed", "callscan", callscanKeys,
         withOption(&RunOptions::screenClosed, true),
         1, "", "callscan: cannot write to the screen: Bad file descriptor\n", true},
        {"userprune with standard output closed", "userprune", userpruneKeys,
         withOption(&RunOptions::screenClosed, true),
         1, "", "userprune: cannot write to the screen: Bad file descriptor\n"},
        {"usersum with the screen on a full device", "usersum", usersumKeys,
         withOption(&RunOptions::screenPath, "/dev/full"),
         1, "", "usersum: cannot write to the screen: No space left on device\n"},
        {"callscan with standard error closed", "callscan", "A\nQ\n",
         withOption(&RunOptions::errorsClosed, true), 1, callscanReport("Disk not Ready", "0131"), ""},
    });
    // The runs whose screen was closed still did their work.
    TempDrives drives;
    writeBoardFiles(drives);
    RunOptions closed;
    closed.screenClosed = true;
    runProgram("callscan", callscanKeys, closed);
    EXPECT_EQ(fs::file_size(drives.path("B/CALR-TOS")), 128u);
    runProgram("usersum", "A\nB\nC\nN\nN\n", closed);
    EXPECT_NE(readBytes(drives.path("C/USER-SUM")).find("JOHN DOE"), std::string::npos);
}

TEST(HostFaults, TooManyOpenFiles) {
#ifdef SUITE_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own, which the limit takes away";
#endif
    runFaults({
        {"callscan: no descriptor left for the lock of CALR-TOS's folder", "callscan", callscanKeys,
         withOption(&RunOptions::openFilesLimit, 6),
         1, callscanReport("Too many files", "0131"), "callscan: ./B: Too many open files\n"},
        {"usersum: no descriptor left for USERS", "usersum", usersumKeys,
         withOption(&RunOptions::openFilesLimit, 5), 1, errorStop(67, 300), "usersum: A/USERS: Too many open files\n"},
    });
}

// Permission bits do not stop root: these run as nobody when the tests run
// as root, and as the test's own user, the owner of the drives, otherwise.
// Each fault is made so that both meet it alike, and get the host's same
// reason.

const fs::perms writableByAll = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

// A drive folder (the default drive for "") that no class of user may
// write in.
auto writeProtected(std::string_view folder) {
    return [folder](const TempDrives& d, RunOptions& o) {
        o.wrapper = asUnprivileged(d);
        fs::permissions(folder.empty() ? d.root() : d.path(folder), writableByAll, fs::perm_options::remove);
        return !runningAsRoot() || haveCommand("setpriv");
    };
}

TEST(HostFaults, ReadOnlyDrives) {
    // Drive folders with exactly these permission bits for every class of
    // user, so that the owner and nobody are stopped alike.
    auto folderModes = [](std::vector<std::pair<const char*, fs::perms>> modes) {
        return [=](const TempDrives& d, RunOptions& o) {
            o.wrapper = asUnprivileged(d);
            for (const auto& [folder, mode] : modes)
                fs::permissions(d.path(folder), mode);
            return !runningAsRoot() || haveCommand("setpriv");
        };
    };
    // Read and write but no search: no name in the folder can be looked up.
    const fs::perms unsearchable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    // Write and search but no read: a file is reached by its name, but the
    // folder cannot be opened for its lock.
    const fs::perms unreadable = fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                 fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec;
    runFaults({
        // An old CALR-TOS the run may write, as its owner may: the new one
        // cannot be made beside it.
        {"callscan: CALR-TOS on a write-protected drive", "callscan", callscanKeys,
         [](const TempDrives& d, RunOptions& o) {
             const bool canRun = writeProtected("B")(d, o);
             fs::permissions(d.path("B/CALR-TOS"), writableByAll, fs::perm_options::add);
             return canRun;
         },
         1, callscanReport("Disk Write Protect", "0131"), "callscan: B/CALR-TOS.NEW: Permission denied\n"},
        // An old CALR-TOS the run may not write is not replaced, though the
        // folder would let the run put a new one in its place.
        {"callscan: a CALR-TOS it may not write, in a folder it may write", "callscan", callscanKeys,
         [](const TempDrives& d, RunOptions& o) {
             o.wrapper = asUnprivileged(d);
             fs::permissions(d.path("B"), writableByAll, fs::perm_options::add);
             fs::permissions(d.path("B/CALR-TOS"), writableByAll, fs::perm_options::remove);
             return !runningAsRoot() || haveCommand("setpriv");
         },
         1, callscanReport("Disk Write Protect", "0131"), "callscan: B/CALR-TOS: Permission denied\n"},
        {"usersum: USER-SUM on a write-protected drive", "usersum", usersumKeys,
         writeProtected("C"), 1, errorStop(70, 700), "usersum: C/USER-SUM: Permission denied\n"},
        {"userprune: USERS.WRK on a write-protected default drive", "userprune", userpruneKeys,
         writeProtected(""), 1, errorStop(70, 210), "userprune: USERS.WRK: Permission denied\n"},
        {"usersum: the printer on a write-protected default drive", "usersum", usersumKeys,
         [](const TempDrives& d, RunOptions& o) {
             o.wrapper = asUnprivileged(d);
             // USER-SUM's drive stays writable: only the printer's is not.
             fs::permissions(d.path("C"), fs::perms::all);
             fs::permissions(d.root(), writableByAll, fs::perm_options::remove);
             return !runningAsRoot() || haveCommand("setpriv");
         },
         1, errorStop(25, 740), "usersum: LPT1.PRN: Permission denied\n"},
        {"callscan: CALLERS's drive may not be searched", "callscan", callscanKeys,
         folderModes({{"A", unsearchable}}), 1, callscanReport("Disk Write Protect", "0104"),
         "callscan: ./A: Permission denied\n"},
        {"usersum: USER-SUM's drive may not be searched", "usersum", usersumKeys,
         folderModes({{"C", unsearchable}}), 1, errorStop(70, 700), "usersum: ./C: Permission denied\n"},
        {"callscan: CALR-TOS's drive may not be read, so not locked", "callscan", callscanKeys,
         folderModes({{"B", unreadable}}), 1, callscanReport("Disk Write Protect", "0131"),
         "callscan: ./B: Permission denied\n"},
        {"usersum: USER-SUM's drive may not be read, so not locked", "usersum", usersumKeys,
         folderModes({{"C", unreadable}}), 1, errorStop(70, 700), "usersum: ./C: Permission denied\n"},
        // Reading takes no lock: USERS and CALR-TOS are found by name, and
        // the totals are those of the whole board.
        {"usersum: USERS and CALR-TOS on drives it may not read", "usersum", "A\nB\nC\nN\nN\n",
         folderModes({{"A", unreadable}, {"B", unreadable}, {"C", fs::perms::all}}), 0,
         "\nMember Totals                3      0.6    36 \nNon-member Totals            2      0.4\n\n", ""},
    });
}

TEST(HostFaults, RealDisksMountedForTheTest) {
    if (!runningAsRoot())
        GTEST_SKIP() << "mounting a small tmpfs or a read-only drive needs root";
    struct Row {
        const char* what;
        const char* program;
        std::string keys;
        const char* drive;
        bool readOnly;
        std::string screenEnd;
        std::string errors;
        // LPT1.PRN a link to a spool file on the mounted drive.
        bool printerThere = false;
    } rows[] = {
        {"callscan: CALR-TOS on a full disk", "callscan", callscanKeys, "B", false,
         callscanReport("Disk full", "01E9"), "callscan: B/CALR-TOS.NEW: No space left on device\n"},
        {"usersum: USER-SUM on a full disk", "usersum", usersumKeys, "C", false, errorStop(61, 710),
         "usersum: C/USER-SUM: No space left on device\n"},
        {"callscan: CALR-TOS on a read-only mount", "callscan", callscanKeys, "B", true,
         callscanReport("Disk Write Protect", "0131"), "callscan: B/CALR-TOS.NEW: Read-only file system\n"},
        {"usersum: USER-SUM on a read-only mount", "usersum", usersumKeys, "C", true, errorStop(70, 700),
         "usersum: C/USER-SUM: Read-only file system\n"},
        {"usersum: the printer's spool file on a full disk", "usersum", "A\nB\nB\nY\nY\nY\n", "C", false,
         errorStop(27, 740), "usersum: LPT1.PRN: No space left on device\n", true},
    };
    for (const Row& r : rows) {
        TempDrives drives;
        writeBoardFiles(drives);
        fs::path folder = drives.path(r.drive);
        SmallDisk disk(folder);
        if (!disk.mounted()) {
            std::printf("[ SKIPPED  ] %s: mount refused: %s\n", r.what, std::strerror(errno));
            continue;
        }
        if (r.printerThere) {
            writeBytes(folder / "SPOOL", "");
            fs::create_symlink(folder / "SPOOL", drives.path("LPT1.PRN"));
        }
        if (r.readOnly)
            ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << r.what;
        else
            disk.fill();
        Fault f{r.what, r.program, r.keys, none, 1, r.screenEnd, r.errors};
        expectCleanEnd(f, drives, runProgram(r.program, r.keys));
    }
}

// strace makes one system call on one file fail as the host would.
std::vector<std::string> injecting(const fs::path& file, const std::string& call, const std::string& error) {
    return {"strace", "-f", "-o", "/dev/null", "-P", file.string(), "-e", "inject=" + call + ":error=" + error + ":when=1"};
}

TEST(HostFaults, InputOutputErrors) {
    if (!haveCommand("strace"))
        GTEST_SKIP() << "strace is not installed: I/O errors cannot be injected";
    auto eio = [](const char* file, const char* call, bool createFirst) {
        return [=](const TempDrives& d, RunOptions& o) {
            if (createFirst)
                writeBytes(d.path(file), "");
            o.wrapper = injecting(d.path(file), call, "EIO");
            return true;
        };
    };
    runFaults({
        {"callscan: reading CALLERS", "callscan", callscanKeys, eio("A/CALLERS", "pread64", false), 1,
         callscanReport("Disk Media Error", "016C"), "callscan: A/CALLERS: Input/output error\n"},
        {"callscan: writing CALR-TOS", "callscan", callscanKeys, eio("B/CALR-TOS.NEW", "pwrite64", false), 1,
         callscanReport("Device I/O Error", "01E9"), "callscan: B/CALR-TOS.NEW: Input/output error\n"},
        {"usersum: reading USERS", "usersum", usersumKeys, eio("A/USERS", "pread64", false), 1, errorStop(72, 340),
         "usersum: A/USERS: Input/output error\n"},
        {"usersum: reading CALR-TOS", "usersum", usersumKeys, eio("B/CALR-TOS", "pread64", false), 1,
         errorStop(72, 530), "usersum: B/CALR-TOS: Input/output error\n"},
        {"usersum: writing USER-SUM", "usersum", usersumKeys, eio("C/USER-SUM", "pwrite64", true), 1,
         errorStop(57, 710), "usersum: C/USER-SUM: Input/output error\n"},
        {"usersum: writing the printer", "usersum", usersumKeys, eio("LPT1.PRN", "write", true), 1,
         errorStop(25, 740), "usersum: LPT1.PRN: Input/output error\n"},
        {"userprune: writing USERS.WRK", "userprune", userpruneKeys, eio("USERS.WRK", "pwrite64", true), 1,
         errorStop(57, 270), "userprune: USERS.WRK: Input/output error\n"},
    });
}

// A link `name` to `target` (a path in the scratch folder).
auto linked(const char* name, const char* target) {
    return [=](const TempDrives& d, RunOptions&) {
        fs::remove(d.path(name));
        fs::create_symlink(d.path(target), d.path(name));
        return true;
    };
}

std::string sameFile(const char* program, const char* path, const char* open) {
    return std::string(program) + ": " + path + ": the same file as " + open + ", which the run has open\n";
}

TEST(HostFaults, AFileTheRunHasOpenIsNeverOpenedAgain) {
    runFaults({
        {"callscan: CALR-TOS a link to CALLERS", "callscan", callscanKeys, linked("B/CALR-TOS", "A/CALLERS"), 1,
         callscanReport("File already open", "0131"), sameFile("callscan", "B/CALR-TOS", "A/CALLERS")},
        {"callscan: CALR-TOS a hard link of CALLERS", "callscan", callscanKeys,
         [](const TempDrives& d, RunOptions&) {
             fs::remove(d.path("B/CALR-TOS"));
             fs::create_hard_link(d.path("A/CALLERS"), d.path("B/calr-tos"));
             return true;
         },
         1, callscanReport("File already open", "0131"), sameFile("callscan", "B/calr-tos", "A/CALLERS")},
        {"usersum: CALR-TOS a link to USERS", "usersum", usersumKeys, linked("B/CALR-TOS", "A/USERS"), 1,
         errorStop(55, 500), sameFile("usersum", "B/CALR-TOS", "A/USERS")},
        {"usersum: USER-SUM a link to USERS", "usersum", usersumKeys, linked("C/USER-SUM", "A/USERS"), 1,
         errorStop(55, 700), sameFile("usersum", "C/USER-SUM", "A/USERS")},
        {"usersum: USER-SUM a link to CALR-TOS", "usersum", usersumKeys, linked("C/USER-SUM", "B/CALR-TOS"), 1,
         errorStop(55, 700), sameFile("usersum", "C/USER-SUM", "B/CALR-TOS")},
        {"usersum: the printer a link to USERS", "usersum", usersumKeys, linked("LPT1.PRN", "A/USERS"), 1,
         errorStop(55, 740), "usersum: LPT1.PRN: the same file as A/USERS\n"},
        {"usersum: the printer a link to CALR-TOS", "usersum", usersumKeys, linked("LPT1.PRN", "B/CALR-TOS"), 1,
         errorStop(55, 740), sameFile("usersum", "LPT1.PRN", "B/CALR-TOS")},
        {"usersum: the printer a link to USER-SUM", "usersum", usersumKeys, linked("LPT1.PRN", "C/USER-SUM"), 1,
         errorStop(55, 740), sameFile("usersum", "LPT1.PRN", "C/USER-SUM")},
        {"userprune: USERS.WRK a link to USERS", "userprune", userpruneKeys, linked("USERS.WRK", "A/USERS"), 1,
         errorStop(55, 210), sameFile("userprune", "USERS.WRK", "A/USERS")},
        {"userprune: CALR-TOS a link to USERS.WRK", "userprune", userpruneKeys, linked("B/CALR-TOS", "USERS.WRK"), 1,
         errorStop(55, 500), sameFile("userprune", "B/CALR-TOS", "USERS.WRK")},
        {"userprune: USER-SUM a link to USERS.WRK", "userprune", userpruneKeys, linked("C/USER-SUM", "USERS.WRK"), 1,
         errorStop(55, 700), sameFile("userprune", "C/USER-SUM", "USERS.WRK")},
        {"userprune: the printer a link to USERS.WRK", "userprune", "A\n5\nB\nC\nY\nN\n",
         linked("LPT1.PRN", "USERS.WRK"), 1, errorStop(55, 740), sameFile("userprune", "LPT1.PRN", "USERS.WRK")},
    });
}

// Every plain file in the scratch folder and its bytes.
std::map<fs::path, std::string> plainFiles(const TempDrives& drives) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(drives.root()))
        if (entry.symlink_status().type() == fs::file_type::regular)
            files[entry.path()] = readBytes(entry.path());
    return files;
}

// A printout appended to CALLERS or USERS would spoil the board's own data:
// LPT1.PRN is never one of them, through a symbolic or a hard link, whether
// the run has that file open (USERS) or never opens it (a CALLERS, another
// board's USERS), on the board's drive, another drive folder or the default
// drive. Nothing is written anywhere, the printer's file included.
TEST(HostFaults, ThePrinterIsNeverAFileOfTheBoard) {
    struct HardCopy {
        const char* what;
        const char* program;
        std::string keys;
        int printerLine;
    } hardCopies[] = {
        {"usersum's member list", "usersum", "A\nB\nC\nY\nN\n", 740},
        {"usersum's non-member list alone", "usersum", "A\nB\nC\nN\nY\nY\n", 880},
        {"userprune's member list", "userprune", "A\n5\nB\nC\nY\nN\n", 740},
    };
    // Another board's drive is found in lower case, as any drive is.
    const char* boardFiles[] = {"A/USERS", "A/CALLERS", "d/Users", "CALLERS"};
    for (const HardCopy& copy : hardCopies) {
        for (const char* board : boardFiles) {
            for (bool hardLink : {false, true}) {
                std::string what = std::string(copy.what) + ", the printer a " + (hardLink ? "hard" : "symbolic") +
                                   " link to " + board;
                TempDrives drives;
                writeBoardFiles(drives);
                fs::create_directory(drives.path("d"));
                writeBytes(drives.path("d/Users"), testing_support::userRecord("OTHER BOARD", 10));
                writeBytes(drives.path("CALLERS"), testing_support::boardFiles().callers);
                if (hardLink)
                    fs::create_hard_link(drives.path(board), drives.path("LPT1.PRN"));
                else
                    fs::create_symlink(drives.path(board), drives.path("LPT1.PRN"));
                const auto before = plainFiles(drives);

                auto run = runProgram(copy.program, copy.keys);
                Fault f{what.c_str(), copy.program, copy.keys, none, 1, errorStop(55, copy.printerLine),
                        std::string(copy.program) + ": LPT1.PRN: the same file as " + board + "\n"};
                expectCleanEnd(f, drives, run);
                for (const auto& [path, bytes] : before)
                    EXPECT_EQ(readBytes(path), bytes) << what << ": " << path.lexically_relative(drives.root());
            }
        }
    }
}

TEST(HostFaults, RecordsHeldBackNeverOutliveTheScreen) {
    // Four users kept, room for one record: the screen shows two of them,
    // the second being the one that did not fit, as when every record is
    // written the moment it is put.
    TempDrives drives;
    writeBoardFiles(drives);
    std::string users;
    for (int n = 0; n < 4; ++n)
        users += boardFiles().users.substr(0, 128);
    writeBytes(drives.path("A/USERS"), users);
    RunOptions limited;
    limited.fileSizeLimit = 128;
    auto run = runProgram("userprune", "A\n5\nB\nC\nN\nN\n", limited);
    std::string name = testing_support::padded("JOHN DOE", 31) + " 10 \n";
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.screen.ends_with("No hard copy\nCreating USERS.WRK on default drive\n" + name + name +
                                     errorStop(61, 270)))
        << run.screen;
    EXPECT_EQ(run.errors, "userprune: USERS.WRK: File too large\n");
    EXPECT_EQ(readBytes(drives.path("USERS.WRK")), users.substr(0, 128));
    EXPECT_EQ(readBytes(drives.path("A/USERS")), users);
}


// The first `count` lines of a screen.
std::string firstLines(const std::string& screen, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end != std::string::npos; ++n)
        end = screen.find('\n', end) + 1;
    return screen.substr(0, end);
}

// A board large enough that a run writes its screen, USERS.WRK and USER-SUM
// in many pieces: wherever the disk fills, the screen stops where it would if
// every record and block went to the drive the moment it was made, and the
// error stop names the line that made it.
TEST(HostFaults, WritesHeldBackFailWhereTheyWereMade) {
    using testing_support::manyUsersBoard;
    const testing_support::BoardFiles board = manyUsersBoard(700, 150);
    const std::string pruneKeys = "A\n5\nB\nC\nN\nN\n";
    std::string cleanPrune;
    {
        TempDrives drives;
        writeUsersAndCalls(drives, board);
        auto run = runProgram("userprune", pruneKeys);
        ASSERT_EQ(run.status, 0) << run.errors;
        cleanPrune = run.screen;
    }
    // USERS.WRK with room for `kept` records: the screen shows the users up to
    // the one whose record did not fit, across the screen's pieces, the end
    // of a read window and the last record, written as the file closes.
    const std::size_t linesBeforeUsers = 11;
    for (std::size_t kept : {1, 130, 300, 511, 512, 513, 699}) {
        TempDrives drives;
        writeUsersAndCalls(drives, board);
        auto run = runProgram("userprune", pruneKeys, static_cast<long>(kept) * 128);
        std::string what = "USERS.WRK with room for " + std::to_string(kept) + " records";
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_TRUE(sameText(run.screen, firstLines(cleanPrune, linesBeforeUsers + kept + 1) + errorStop(61, 270)))
            << what;
        EXPECT_EQ(readBytes(drives.path("USERS.WRK")), board.users.substr(0, kept * 128)) << what;
        EXPECT_EQ(run.errors, "userprune: USERS.WRK: File too large\n") << what;
    }

    const std::string sumKeys = "A\nB\nC\nN\nY\nN\n";
    std::string cleanSum;
    std::string cleanReport;
    {
        TempDrives drives;
        writeUsersAndCalls(drives, board);
        auto run = runProgram("usersum", sumKeys);
        ASSERT_EQ(run.status, 0) << run.errors;
        cleanSum = run.screen;
        cleanReport = readBytes(drives.path("C/USER-SUM"));
    }
    // USER-SUM with room for `blocks` blocks: the heading, member lines in
    // several of the screen's pieces, the totals, the non-member list and
    // the last block, which goes out as the file closes. The lines shown and
    // the line stopped at are those of a run that writes every block the
    // moment it is filled.
    struct Case {
        std::size_t blocks;
        std::size_t linesShown;
        int line;
    };
    const std::vector<Case> cases = {
        {0, 1641, 710},   {1, 1646, 760},   {2, 1650, 760},   {100, 1948, 760}, {130, 2040, 760}, {180, 2192, 760},
        {219, 2311, 760}, {220, 2314, 760}, {228, 2338, 760}, {229, 2341, 760}, {230, 2344, 780}, {240, 2608, 890},
        {250, 2639, 890}, {270, 2700, 890}, {280, 2730, 890}, {281, 2733, 950},
    };
    ASSERT_EQ(cleanReport.size(), 282u * 128);
    for (const Case& c : cases) {
        TempDrives drives;
        writeUsersAndCalls(drives, board);
        auto run = runProgram("usersum", sumKeys, static_cast<long>(c.blocks) * 128);
        std::string what = "USER-SUM with room for " + std::to_string(c.blocks) + " blocks";
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_TRUE(sameText(run.screen, firstLines(cleanSum, c.linesShown) + errorStop(61, c.line))) << what;
        EXPECT_EQ(readBytes(drives.path("C/USER-SUM")), cleanReport.substr(0, c.blocks * 128)) << what;
        EXPECT_EQ(run.errors, "usersum: C/USER-SUM: File too large\n") << what;
    }
}

}  // namespace
