// The printer: LPT1.PRN found, created, appended to, and its failures, in
// child processes so that a FIFO or a permission can bite.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/error_numbers.h"
#include "common/host/printer.h"
#include "tests/child_support.h"
#include "tests/test_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::errorOf;
using testing_support::Child;
using testing_support::ChildEnd;
using testing_support::failedWith;
using testing_support::readBytes;
using testing_support::startChild;
using testing_support::TempFolder;
using testing_support::waitChild;
using testing_support::writeBytes;

// ENXIO alone maps to a timeout, and the three errors for lack of room map to out of paper. The
// five from EIO on have no case of their own in the switch and take its default, the device fault.
TEST(PrinterErrors, ErrnoBecomesThePrinterErrorNumber) {
    struct {
        int err;
        int want;
    } cases[] = {
        {ENXIO, suite::deviceTimeout}, {ENOSPC, suite::outOfPaper}, {EDQUOT, suite::outOfPaper},
        {EFBIG, suite::outOfPaper},    {EIO, suite::deviceFault},   {EPIPE, suite::deviceFault},
        {EACCES, suite::deviceFault},  {EROFS, suite::deviceFault}, {EISDIR, suite::deviceFault},
    };
    for (auto c : cases)
        EXPECT_EQ(host::printerErrorNumber(c.err), c.want) << c.err;
}

// Each printer test runs in a fresh working directory, the default drive.
class PrinterSpoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the change, so that TearDown can go back. TearDown runs before the members
        // are destroyed, so the process has left the folder by the time dir_ goes.
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    // A set, because the order of a directory listing is unspecified and the tests compare whole
    // sets of names.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    // How a send ends in a child process, after `prepare` has run there:
    // the suite error it fails with, with its number, or exit status 0
    // when it works.
    static ChildEnd sendInChild(const std::function<void()>& prepare, std::string_view bytes) {
        std::string copy(bytes);
        // `prepare` runs inside the child, so an ignored signal, a file size limit or a changed
        // user ends with it. Capturing it by reference is sound because the child is waited for
        // before this function returns.
        Child child = startChild(-1, -1, -1, {}, [&prepare, copy] {
            prepare();
            host::PrinterSpool printer;
            printer.send(copy);
            return 0;
        });
        return waitChild(child);
    }

    TempFolder dir_;
    fs::path previous_;
};

TEST_F(PrinterSpoolTest, ARunThatPrintsNothingLeavesNoFile) {
    {
        host::PrinterSpool printer;
        // An empty send returns before open(), so the name is not even looked up.
        printer.send("");
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(PrinterSpoolTest, EachSendIsAppendedAtOnce) {
    writeBytes("LPT1.PRN", "old\r\n");
    {
        host::PrinterSpool printer;
        printer.send("ab");
        // Read while the printer is still open: the bytes must be in the file after send() itself,
        // not after a close.
        EXPECT_EQ(readBytes("LPT1.PRN"), "old\r\nab");
        printer.send("c\r\n\f");
        EXPECT_EQ(readBytes("LPT1.PRN"), "old\r\nabc\r\n\f");
    }
    host::PrinterSpool next;
    next.send("x\r\n");
    EXPECT_EQ(readBytes("LPT1.PRN"), "old\r\nabc\r\n\fx\r\n");
}

TEST_F(PrinterSpoolTest, ANewFileIsCreatedInUpperCaseWithMode0644) {
    // The mode given to open() is cut by the umask: 0644 under 022 stays 0644, while 077 would
    // leave 0600. The mask belongs to the whole process, so it is put back afterwards.
    mode_t previousMask = ::umask(022);
    {
        host::PrinterSpool printer;
        printer.send("p\r\n");
    }
    ::umask(previousMask);
    EXPECT_EQ(names(), std::set<std::string>{"LPT1.PRN"});
    EXPECT_EQ(readBytes("LPT1.PRN"), "p\r\n");
    EXPECT_EQ(fs::status("LPT1.PRN").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

// The exact upper-case name wins over other spellings; without it, Lpt1.prn is taken before
// lpt1.prn. In the last case neither name matches, so LPT1.PRN is created beside them. The cases
// with two spellings need a file system that tells letter case apart.
TEST_F(PrinterSpoolTest, TheFileIsFoundWhateverItsLetterCase) {
    struct {
        std::vector<std::string> existing;
        std::string written;
    } cases[] = {
        {{"lpt1.prn"}, "lpt1.prn"},
        {{"Lpt1.Prn"}, "Lpt1.Prn"},
        {{"lpt1.prn", "LPT1.PRN"}, "LPT1.PRN"},
        {{"lpt1.prn", "Lpt1.prn"}, "Lpt1.prn"},
        {{"LPT1.PRNX", "LPT1"}, "LPT1.PRN"},
    };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            fs::remove(entry.path());
        for (const auto& name : c.existing)
            writeBytes(name, "");
        {
            host::PrinterSpool printer;
            printer.send("page");
        }
        std::set<std::string> want(c.existing.begin(), c.existing.end());
        want.insert(c.written);
        EXPECT_EQ(names(), want) << c.written;
        for (const auto& name : want)
            EXPECT_EQ(readBytes(name), name == c.written ? "page" : "") << name;
    }
}

TEST_F(PrinterSpoolTest, AFifoNobodyReadsIsDeviceTimeout) {
    // The FIFO is an existing entry, opened for writing without blocking. With no reader that
    // fails at once with ENXIO, so the test does not sit out the printer's patience.
    ASSERT_EQ(::mkfifo("LPT1.PRN", 0644), 0);
    host::PrinterSpool printer;
    EXPECT_EQ(errorOf([&] { printer.send("page\r\n"); }), suite::deviceTimeout) << "0 when the send does not fail";
}

TEST_F(PrinterSpoolTest, ASpoolerReadingTheFifoGetsEverythingInOrder) {
    ASSERT_EQ(::mkfifo("LPT1.PRN", 0644), 0);
    // Non-blocking, since a blocking open would wait for a writer that this same thread opens only
    // later. It must come before the first send, which would otherwise fail with ENXIO.
    int reader = ::open("LPT1.PRN", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The page comes to 228,890 bytes, more than the 65,536 a Linux FIFO holds by default, so the
    // send has to wait for the reader along the way.
    std::string page;
    for (int i = 0; i < 20000; ++i)
        page += "LINE " + std::to_string(i) + "\r\n";
    std::string received;
    std::optional<host::PrinterSpool> printer;
    printer.emplace();
    // Opens the writing end before the thread starts. With no writer a read returns 0, and the
    // spooler would take that for the end.
    printer->send("\f");
    // The printer's writes wait for a slow spooler instead of failing.
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::thread spooler([&] {
        char buffer[1000];
        ssize_t n;
        while ((n = ::read(reader, buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    EXPECT_EQ(errorOf([&] { printer->send(page); }), 0) << "the send failed";
    printer.reset();  // the spooler sees the end of the FIFO
    // The join comes after the reset: while a writer is open, the spooler's read blocks instead of
    // returning 0, and the join would never end.
    spooler.join();
    ::close(reader);
    EXPECT_EQ(received.size(), page.size() + 1);
    EXPECT_TRUE(testing_support::sameText(received, "\f" + page));
}

TEST_F(PrinterSpoolTest, NoRoomLeftIsOutOfPaper) {
    struct {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"full device", [] { fs::create_symlink("/dev/full", "LPT1.PRN"); }},
        {"file size limit",
         [] {
             ::signal(SIGXFSZ, SIG_IGN);
             // Of the 5000 bytes the first write takes 1000, and the next fails with EFBIG.
             // SIGXFSZ has to be ignored, or its default action would kill the child before send()
             // sees the error.
             rlimit limit{1000, 1000};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    for (const auto& c : cases) {
        // The children work in this same folder, so what one case leaves there, such as the link
        // to /dev/full, is removed before the next.
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            fs::remove(entry.path());
        EXPECT_EQ(sendInChild(c.prepare, std::string(5000, 'p')), failedWith(suite::outOfPaper)) << c.what;
    }
}

TEST_F(PrinterSpoolTest, APrinterThatCannotBeOpenedIsDeviceFault) {
    // As an ordinary user, so that permissions count even for root.
    auto asNobody = [] {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(testing_support::failedStep("becoming nobody"));
    };
    struct {
        const char* what;
        std::function<void(const fs::path&)> setUp;
    } cases[] = {
        {"a folder of that name", [](const fs::path& d) { fs::create_directory(d / "LPT1.PRN"); }},
        {"write-protected folder", [](const fs::path& d) { fs::permissions(d, fs::perms(0555)); }},
        {"write-protected file",
         [](const fs::path& d) {
             writeBytes(d / "lpt1.prn", "");
             fs::permissions(d / "lpt1.prn", fs::perms(0444));
         }},
    };
    for (const auto& c : cases) {
        TempFolder place;
        // The child must be able to enter the folder as nobody. The second case then narrows this
        // to 0555.
        fs::permissions(place.path(), fs::perms(0755));
        c.setUp(place.path());
        fs::path where = place.path();
        ChildEnd got = sendInChild(
            [&] {
                asNobody();
                // Only the child moves here; the parent stays in the fixture's folder.
                if (::chdir(where.c_str()) != 0)
                    ::_exit(testing_support::failedStep("entering the folder as nobody"));
            },
            "page");
        EXPECT_EQ(got, failedWith(suite::deviceFault)) << c.what;
        // No printer file may appear after a failure. The folder of that name passes because it is
        // not a regular file, and the protected file is spelled in lower case, so an upper-case
        // one would be a second file made beside it.
        EXPECT_FALSE(fs::exists(where / "LPT1.PRN") && fs::is_regular_file(where / "LPT1.PRN"))
            << c.what;
    }
}

}  // namespace
