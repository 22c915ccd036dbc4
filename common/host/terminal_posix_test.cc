// The screen, keyboard, signal and printer layers: the pure pieces by table,
// the rest in child processes whose standard input and output are real
// files, pipes and pseudo-terminals.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/error_numbers.h"
#include "common/host/host.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- helpers

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "suite-host-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Exit status of a child, a signal as 1000 plus its number, -1 when it had
// to be killed after `limit`.
int waitChild(pid_t pid, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(2ms);
    }
}

// Runs `body` in a child with the given descriptors as its standard input,
// output and error (-1 keeps the test's own); `closeInChild` are the
// parent's ends of pipes. The child's exit status is body's result, or the
// status an interrupted run ends with.
pid_t startChild(int in, int out, int err, std::vector<int> closeInChild,
                 const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    for (int fd : closeInChild)
        ::close(fd);
    if (in >= 0)
        ::dup2(in, STDIN_FILENO);
    if (out >= 0)
        ::dup2(out, STDOUT_FILENO);
    if (err >= 0)
        ::dup2(err, STDERR_FILENO);
    int status = 99;
    try {
        status = body();
    } catch (const host::Interrupted& interrupted) {
        status = interrupted.exitStatus();
    } catch (const suite::SuiteError& error) {
        status = 200 + error.number % 50;
    } catch (...) {
        status = 98;
    }
    ::_exit(status);
}

struct ChildRun {
    int status = -1;
    std::string screen;
    std::string errors;
};

// A run whose standard input is a file holding `input` and whose screen and
// error output are files.
ChildRun runWithInputFile(std::string_view input, const std::function<int()>& body) {
    TempDir dir;
    writeFile(dir.path() / "in", input);
    int in = ::open((dir.path() / "in").c_str(), O_RDONLY);
    int out = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open((dir.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = startChild(in, out, err, {}, body);
    ::close(in);
    ::close(out);
    ::close(err);
    ChildRun run;
    run.status = waitChild(pid);
    run.screen = readFile(dir.path() / "out");
    run.errors = readFile(dir.path() / "err");
    return run;
}

// Reads from `fd` until `marker` has come or `limit` has passed; all that
// was read.
std::string readUntil(int fd, std::string_view marker, std::chrono::milliseconds limit = 5s) {
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(marker) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string hexKey(std::string_view key) {
    std::string text;
    for (char c : key) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
        if (!text.empty())
            text += ' ';
        text += digits;
    }
    return text;
}

// Polls until a key comes or `limit` passes.
std::string waitForKey(std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string key = host::pollKey();
        if (!key.empty())
            return key;
        std::this_thread::sleep_for(1ms);
    }
    return "";
}

// Code points of a UTF-8 text; empty when it is not well formed.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
        if (length == 0 || i + length > text.size())
            return {};
        char32_t point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                return {};
            point = (point << 6) | (next & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// ---------------------------------------------------------------- glyphs

TEST(TerminalGlyphs, ControlAndHighBytesShowTheirCodePage437Pictures) {
    struct {
        unsigned char byte;
        const char* glyph;
    } cases[] = {
        {0, " "},         {1, "\u263A"},    {7, "\u2022"},    {8, "\u25D8"},
        {10, "\u25D9"},   {12, "\u2640"},   {13, "\u266A"},   {27, "\u2190"},
        {31, "\u25BC"},   {127, "\u2302"},  {128, "\u00C7"},  {155, "\u00A2"},
        {158, "\u20A7"},  {159, "\u0192"},  {169, "\u2310"},  {176, "\u2591"},
        {179, "\u2502"},  {196, "\u2500"},  {201, "\u2554"},  {219, "\u2588"},
        {224, "\u03B1"},  {225, "\u00DF"},  {227, "\u03C0"},  {236, "\u221E"},
        {249, "\u2219"},  {250, "\u00B7"},  {253, "\u00B2"},  {254, "\u25A0"},
        {255, "\u00A0"},
    };
    for (auto c : cases)
        EXPECT_EQ(host::cp437Glyph(c.byte), c.glyph) << int(c.byte);
}

TEST(TerminalGlyphs, EveryUnsafeByteHasOneDistinctVisibleCharacter) {
    std::set<std::string> seen;
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<unsigned char>(b);
        std::string_view glyph = host::cp437Glyph(byte);
        if (b >= 32 && b < 127) {
            EXPECT_EQ(glyph, "") << b;
            continue;
        }
        std::vector<char32_t> points = codePoints(glyph);
        ASSERT_EQ(points.size(), 1u) << b;
        char32_t point = points[0];
        EXPECT_TRUE(point >= 0x20 && point != 0x7F && !(point >= 0x80 && point < 0xA0))
            << b << " shows as a control code";
        if (b != 0) {
            EXPECT_GE(point, 0xA0u) << b << " shows as plain ASCII";
        }
        EXPECT_TRUE(seen.insert(std::string(glyph)).second) << b << " repeats a glyph";
    }
}

TEST(TerminalGlyphs, SafeTextShowsControlBytesInsteadOfObeyingThem) {
    std::string_view name = "JOE\x1b[2J\x07\r\xff\x80";
    EXPECT_EQ(host::terminalSafeText(name, true),
              "JOE\u2190[2J\u2022\u266A\u00A0\u00C7");
    EXPECT_EQ(host::terminalSafeText(name, false), "JOE?[2J????");

    // One character on the screen per byte, whatever the byte.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.push_back(static_cast<char>(b));
    EXPECT_EQ(codePoints(host::terminalSafeText(everyByte, true)).size(), 256u);
    EXPECT_EQ(host::terminalSafeText(everyByte, false).size(), 256u);
}

// ---------------------------------------------------------------- key decoding

std::string scanKey(int code) {
    return std::string{'\0', static_cast<char>(code)};
}

TEST(TerminalKeys, EscapeSequencesBecomePcScanCodes) {
    struct {
        const char* bytes;
        int code;
    } cases[] = {
        {"\x1b[A", 72},     {"\x1b[B", 80},    {"\x1b[C", 77},    {"\x1b[D", 75},
        {"\x1bOA", 72},     {"\x1bOD", 75},    {"\x1b[H", 71},    {"\x1b[F", 79},
        {"\x1bOH", 71},     {"\x1bOF", 79},    {"\x1b[1~", 71},   {"\x1b[7~", 71},
        {"\x1b[4~", 79},    {"\x1b[8~", 79},   {"\x1b[2~", 82},   {"\x1b[3~", 83},
        {"\x1b[5~", 73},    {"\x1b[6~", 81},   {"\x1bOP", 59},    {"\x1bOQ", 60},
        {"\x1bOR", 61},     {"\x1bOS", 62},    {"\x1b[11~", 59},  {"\x1b[15~", 63},
        {"\x1b[17~", 64},   {"\x1b[21~", 68},  {"\x1b[23~", 133}, {"\x1b[24~", 134},
        {"\x1b[[A", 59},    {"\x1b[[E", 63},   {"\x1b[Z", 15},
        // Shift, Ctrl and Alt add a parameter; the key stays the same.
        {"\x1b[1;5C", 77},  {"\x1b[1;2A", 72}, {"\x1b[3;2~", 83}, {"\x1b[1;2P", 59},
        {"\x1b[24;5~", 134},
    };
    for (auto c : cases) {
        std::string_view bytes = c.bytes;
        for (bool settled : {false, true}) {
            host::TerminalKey key = host::decodeTerminalKey(bytes, settled);
            EXPECT_EQ(key.length, bytes.size()) << hexKey(bytes);
            EXPECT_EQ(hexKey(key.key), hexKey(scanKey(c.code))) << hexKey(bytes);
        }
    }
}

TEST(TerminalKeys, PlainBytesLoneEscAndUnfinishedSequences) {
    std::string unknown = scanKey(host::unknownKeyCode);
    struct {
        std::string bytes;
        bool settled;
        std::size_t length;
        std::string key;
    } cases[] = {
        {"a", false, 1, "a"},
        {"\x03", false, 1, "\x03"},
        {"\r", false, 1, "\r"},
        {std::string("\0", 1), false, 1, scanKey(3)},
        // A lone ESC is Esc only once nothing more can be part of it.
        {"\x1b", false, 0, ""},
        {"\x1b", true, 1, "\x1b"},
        {"\x1b\x1b", false, 1, "\x1b"},
        {"\x1b\x1b[A", false, 1, "\x1b"},
        {"\x1b\r", false, 1, "\x1b"},
        // The rest of a sequence may still be on its way.
        {"\x1b[", false, 0, ""},
        {"\x1bO", false, 0, ""},
        {"\x1b[1;5", false, 0, ""},
        {"\x1b[[", false, 0, ""},
        {"\x1b[", true, 2, unknown},
        {"\x1bO", true, 2, unknown},
        {"\x1b[1;5", true, 5, unknown},
        {"\x1b[[", true, 3, unknown},
        // Unknown keys are keys, never Esc.
        {"\x1b[99~", false, 5, unknown},
        {"\x1b[M", false, 3, unknown},
        {"\x1bO~", false, 3, unknown},
        {"\x1b[[Z", false, 4, unknown},
        {"\x1bx", false, 2, unknown},
        {"\x1b[1\x03", false, 3, unknown},
        // Only the first key is taken.
        {"\x1b[Axyz", false, 3, scanKey(72)},
        {"qx", false, 1, "q"},
    };
    for (const auto& c : cases) {
        host::TerminalKey key = host::decodeTerminalKey(c.bytes, c.settled);
        EXPECT_EQ(key.length, c.length) << hexKey(c.bytes) << (c.settled ? " settled" : "");
        EXPECT_EQ(hexKey(key.key), hexKey(c.key)) << hexKey(c.bytes);
    }
}

TEST(TerminalKeys, AStreamOfKeysDecodesOneKeyAtATime) {
    std::string stream = "\x1b[A\x1bOPq\x1b[3~\x03\x1b[1;5D\x1b";
    std::vector<std::string> keys;
    std::string_view rest = stream;
    while (!rest.empty()) {
        host::TerminalKey key = host::decodeTerminalKey(rest, true);
        ASSERT_GT(key.length, 0u);
        keys.push_back(hexKey(key.key));
        rest.remove_prefix(key.length);
    }
    std::vector<std::string> want = {"00 48", "00 3b", "71", "00 53", "03", "00 4b", "1b"};
    EXPECT_EQ(keys, want);
}

// The operator's run must never end because a key other than Esc was
// pressed: whatever follows ESC [ or ESC O, complete or broken off, the key
// starts with code 0.
TEST(TerminalKeys, KeysTypedIntoAnAnswerLeaveNothingInIt) {
    struct {
        std::string typed;
        std::string kept;
    } cases[] = {
        {"A\x1b[A", "A"},                 // Up
        {"\x1b[15~B\x1b[D", "B"},         // F5, then Left
        {"\x1bOPC", "C"},                 // F1 as SS3
        {"\x1b[[AD", "D"},                // F1 on the Linux console
        {"E\x1bx", "E"},                  // Alt-x
        {"F\x1b", "F"},                   // a lone Esc
        {"\x1b[1;5Cyes", "yes"},          // Ctrl-Right, then a word
        {"plain, \"text\"", "plain, \"text\""},
        {std::string("\0a\x7f", 3), std::string("\0a\x7f", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::withoutEscapeSequences(c.typed), c.kept) << c.typed;
}

TEST(TerminalKeys, NoSequenceReadsAsEscOrCtrlC) {
    for (std::string_view intro : {"\x1b[", "\x1bO"}) {
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; b += (b < 0x30 || b > 0x7e) ? 1 : 3) {
                std::string bytes(intro);
                bytes.push_back(static_cast<char>(a));
                bytes.push_back(static_cast<char>(b));
                for (bool settled : {false, true}) {
                    host::TerminalKey key = host::decodeTerminalKey(bytes, settled);
                    if (key.length == 0) {
                        EXPECT_FALSE(settled) << hexKey(bytes);
                        continue;
                    }
                    ASSERT_EQ(key.key.size(), 2u) << hexKey(bytes);
                    EXPECT_EQ(key.key[0], '\0') << hexKey(bytes);
                    EXPECT_LE(key.length, bytes.size());
                }
            }
        }
    }
}

// ---------------------------------------------------------------- answer lines

// The answers read from input arriving in `chunks`, as far as input goes.
std::vector<std::string> answersOf(const std::vector<std::string>& chunks) {
    std::vector<std::string> answers;
    host::AnswerLine line;
    bool started = false;
    for (const std::string& chunk : chunks) {
        std::string_view rest = chunk;
        while (!rest.empty()) {
            started = true;
            if (line.take(rest)) {
                answers.push_back(line.finish());
                line = host::AnswerLine{};
                started = false;
            }
        }
    }
    if (started)
        answers.push_back(line.finish());
    return answers;
}

TEST(TerminalAnswerLine, KeepsAtMost255BytesAndDropsTheLineEnd) {
    std::string y255(255, 'y');
    struct {
        std::vector<std::string> chunks;
        std::vector<std::string> answers;
    } cases[] = {
        {{"A\r\n"}, {"A"}},
        {{"A\n", "B\r\n"}, {"A", "B"}},
        {{"A\r", "\nB\n"}, {"A", "B"}},
        {{"a\rb\n"}, {"a\rb"}},
        {{"a\r\r\n"}, {"a\r"}},
        {{"\n\r\n"}, {"", ""}},
        {{"  x  \n"}, {"  x  "}},
        {{std::string(300, 'y') + "\nz\n"}, {y255, "z"}},
        {{std::string(200, 'y'), std::string(200, 'y') + "\r\n"}, {y255}},
        {{y255 + "\r\n"}, {y255}},
        {{std::string(254, 'y') + "\r", "x\n"}, {std::string(254, 'y') + "\r"}},
        {{"last"}, {"last"}},
        {{"last\r"}, {"last"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got = answersOf(c.chunks);
        EXPECT_EQ(got, c.answers) << hexKey(c.chunks[0].substr(0, 8));
    }
}

// ---------------------------------------------------------------- pipe mode

TEST(TerminalPipe, KeysTypedAheadAreTakenOnePerPoll) {
    ChildRun run = runWithInputFile("A\r\nB\nxxxxx\x1b", [] {
        host::Session session;
        std::string first = host::readAnswerLine();
        std::string second = host::readAnswerLine();
        std::string keys;
        int polls = 0;
        for (;;) {
            std::string key = host::pollKey();
            ++polls;
            keys += hexKey(key) + ",";
            if (key == "\x1b" || polls == 100)
                break;
        }
        host::writeScreenRaw(first + "|" + second + "|" + keys + "|" + std::to_string(polls));
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "A|B|78,78,78,78,78,1b,|6");
    EXPECT_EQ(run.errors, "");
}

TEST(TerminalPipe, ZeroByteTakesTheNextAlongAndEndedInputGivesNothing) {
    std::string input("go\n\0;k\0", 7);
    ChildRun run = runWithInputFile(input, [] {
        host::Session session;
        std::string text = host::readAnswerLine() + "|";
        for (int i = 0; i < 6; ++i)
            text += hexKey(waitForKey(50ms)) + ",";
        for (int i = 0; i < 2; ++i)
            text.append("|").append(host::readAnswerLine());
        host::writeScreenRaw(text);
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "go|00 3b,6b,00,,,,||");
}

TEST(TerminalPipe, EachSessionStartsWithNothingLeftFromTheLast) {
    // Two runs in one process, as the fuzzing harnesses make them: the
    // second sees its own input from the start, not the first one's rest or
    // its end.
    ChildRun run = runWithInputFile("first\nrest", [] {
        std::string text;
        {
            host::Session session;
            text += host::readAnswerLine() + "|";
            session.finish(0, "callscan");
        }
        ::lseek(STDIN_FILENO, 0, SEEK_SET);
        host::Session session;
        for (int i = 0; i < 3; ++i)
            text += host::readAnswerLine() + (i < 2 ? "|" : "");
        host::writeScreenRaw(text);
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "first|first|rest|");
}

TEST(TerminalPipe, LongLinesAreCutAcrossReadsAndALastLineNeedsNoLineEnd) {
    // Longer than one read of the programs' input buffer.
    std::string input = std::string(100000, 'y') + "\r\nshort\n" + "last";
    ChildRun run = runWithInputFile(input, [] {
        host::Session session;
        std::string text;
        for (int i = 0; i < 5; ++i) {
            std::string answer = host::readAnswerLine();
            text += std::to_string(answer.size()) + ":" + answer.substr(0, 5) + ",";
        }
        text.append("|").append(hexKey(host::pollKey()));
        host::writeScreenRaw(text);
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "255:yyyyy,5:short,4:last,0:,0:,|");
}

TEST(TerminalPipe, PollingNeverWaitsForKeysStillToCome) {
    int keys[2], screen[2];
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::pipe(screen), 0);
    pid_t pid = startChild(keys[0], screen[1], -1, {keys[1], screen[0]}, [] {
        host::Session session;
        for (int i = 0; i < 1000; ++i)
            if (!host::pollKey().empty())
                return 3;
        host::writeScreenRaw("ready\n");
        host::flushScreen();
        std::string key = waitForKey();
        // Input ends while an answer is awaited: the answer is empty.
        std::string answer = host::readAnswerLine();
        host::writeScreenRaw("key " + key + " answer [" + answer + "] then [" + host::pollKey() + "]\n");
        return session.finish(0, "callscan");
    });
    ::close(keys[0]);
    ::close(screen[1]);
    std::string seen = readUntil(screen[0], "ready\n");
    EXPECT_EQ(seen, "ready\n");
    writeAll(keys[1], "q");
    std::this_thread::sleep_for(50ms);
    ::close(keys[1]);
    seen = readUntil(screen[0], "]\n");
    EXPECT_EQ(seen, "key q answer [] then []\n");
    EXPECT_EQ(waitChild(pid), 0);
    ::close(screen[0]);
}

// ---------------------------------------------------------------- screen

off_t screenSize() {
    struct stat st {};
    ::fstat(STDOUT_FILENO, &st);
    return st.st_size;
}

TEST(TerminalScreen, TranscriptGetsBytesAsPrintedWhenFlushed) {
    ChildRun run = runWithInputFile("", [] {
        host::Session session;
        if (host::screenIsTerminal())
            return 3;
        host::clearScreen();
        host::writeScreenText(std::string_view("ab\x01\xff\0", 5));
        host::writeScreenLineEnd();
        host::writeScreenRaw("r");
        // Held in the programs' own buffer until a flush.
        if (screenSize() != 0)
            return 4;
        host::flushScreen();
        if (screenSize() != 8)
            return 5;
        // A key poll sends what is held once a while has passed.
        host::writeScreenText("p");
        std::this_thread::sleep_for(80ms);
        host::pollKey();
        if (screenSize() != 9)
            return 6;
        // Much output goes out without waiting for a flush.
        host::writeScreenText(std::string(100000, '-'));
        if (screenSize() < 9 + 50000)
            return 7;
        host::writeScreenText("end");
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, std::string("\fab\x01\xff\0\nrp", 9) + std::string(100000, '-') + "end");
    EXPECT_EQ(run.errors, "");
}

TEST(TerminalScreen, AnswerReadFlushesTheScreenFirst) {
    int keys[2], screen[2];
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::pipe(screen), 0);
    pid_t pid = startChild(keys[0], screen[1], -1, {keys[1], screen[0]}, [] {
        host::Session session;
        host::writeScreenText("CALLERS file is on drive: ? ");
        std::string answer = host::readAnswerLine();
        host::writeScreenRaw(answer + "\n");
        return session.finish(0, "callscan");
    });
    ::close(keys[0]);
    ::close(screen[1]);
    EXPECT_EQ(readUntil(screen[0], "? "), "CALLERS file is on drive: ? ");
    writeAll(keys[1], "A\n");
    EXPECT_EQ(readUntil(screen[0], "\n"), "A\n");
    ::close(keys[1]);
    EXPECT_EQ(waitChild(pid), 0);
    ::close(screen[0]);
}

TEST(TerminalScreen, AFailedScreenWriteIsReportedOnceAndEndsWithStatusOne) {
    struct {
        const char* screen;  // "pipe": a pipe nobody reads any more
        int status;
        int want;
        const char* report;
    } cases[] = {
        {"pipe", 0, 1, "callscan: cannot write to the screen: Broken pipe\n"},
        {"pipe", 2, 2, "callscan: cannot write to the screen: Broken pipe\n"},
        {"/dev/full", 0, 1, "usersum: cannot write to the screen: No space left on device\n"},
    };
    for (auto c : cases) {
        TempDir dir;
        int out = -1;
        if (std::string_view(c.screen) == "pipe") {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            ::close(ends[0]);
            out = ends[1];
        } else {
            out = ::open(c.screen, O_WRONLY);
            ASSERT_GE(out, 0);
        }
        int err = ::open((dir.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        int status = c.status;
        std::string program = c.report;
        program = program.substr(0, program.find(':'));
        pid_t pid = startChild(in, out, err, {}, [status, program] {
            host::Session session;
            host::writeScreenText("first");
            host::flushScreen();
            // The run goes on: its result is its files.
            host::writeScreenText(std::string(100000, 'x'));
            host::pollKey();
            host::flushScreen();
            return session.finish(status, program);
        });
        ::close(out);
        ::close(err);
        ::close(in);
        EXPECT_EQ(waitChild(pid), c.want) << c.screen;
        EXPECT_EQ(readFile(dir.path() / "err"), c.report) << c.screen;
    }
}

// ---------------------------------------------------------------- signals

TEST(TerminalSignals, ASignalEndsAWaitForAnAnswerWithItsStatus) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        int keys[2], screen[2];
        ASSERT_EQ(::pipe(keys), 0);
        ASSERT_EQ(::pipe(screen), 0);
        pid_t pid = startChild(keys[0], screen[1], -1, {keys[1], screen[0]}, [] {
            host::Session session;
            host::writeScreenText("waiting");
            host::readAnswerLine();
            return 0;
        });
        ::close(keys[0]);
        ::close(screen[1]);
        EXPECT_EQ(readUntil(screen[0], "waiting"), "waiting");
        std::this_thread::sleep_for(30ms);
        ::kill(pid, sig);
        EXPECT_EQ(waitChild(pid, 5s), 128 + sig) << sig;
        ::close(keys[1]);
        ::close(screen[0]);
    }
}

TEST(TerminalSignals, ASignalEndsPollingAndAStuckScreen) {
    struct {
        const char* what;
        std::function<int()> body;
    } cases[] = {
        {"polling",
         []() -> int {
             host::Session session;
             host::writeScreenText("polling");
             for (;;)
                 host::pollKey();
         }},
        {"stuck screen",
         []() -> int {
             host::Session session;
             host::writeScreenText("polling");
             host::flushScreen();
             // Nobody reads the screen: this blocks until the signal.
             for (int i = 0; i < 100; ++i)
                 host::writeScreenText(std::string(100000, 's'));
             host::flushScreen();
             return 0;
         }},
    };
    for (const auto& c : cases) {
        int keys[2], screen[2];
        ASSERT_EQ(::pipe(keys), 0);
        ASSERT_EQ(::pipe(screen), 0);
        pid_t pid = startChild(keys[0], screen[1], -1, {keys[1], screen[0]}, c.body);
        ::close(keys[0]);
        ::close(screen[1]);
        // The stuck screen's own output may come along in the same read.
        EXPECT_EQ(readUntil(screen[0], "polling").substr(0, 7), "polling");
        std::this_thread::sleep_for(50ms);
        ::kill(pid, SIGTERM);
        EXPECT_EQ(waitChild(pid, 5s), 128 + SIGTERM) << c.what;
        ::close(keys[1]);
        ::close(screen[0]);
    }
}

TEST(TerminalSignals, ASignalCaughtBeforeAnyWaitIsNotMissed) {
    int keys[2];
    ASSERT_EQ(::pipe(keys), 0);
    pid_t pid = startChild(keys[0], -1, -1, {keys[1]}, [] {
        host::Session session;
        ::raise(SIGHUP);
        try {
            host::writeScreenText("x");
            return 3;
        } catch (const host::Interrupted& i) {
            if (i.signal != SIGHUP)
                return 4;
        }
        try {
            host::throwIfInterrupted();
            return 5;
        } catch (const host::Interrupted&) {
        }
        host::readAnswerLine();  // nothing will come: must not wait
        return 6;
    });
    ::close(keys[0]);
    EXPECT_EQ(waitChild(pid, 5s), 128 + SIGHUP);
    ::close(keys[1]);
}

TEST(TerminalSignals, FinishAfterASignalGivesItsStatusWithoutThrowing) {
    struct {
        int sig;
        int status;
    } cases[] = {{SIGINT, 0}, {SIGTERM, 1}, {SIGHUP, 130}};
    for (auto c : cases) {
        int sig = c.sig;
        int status = c.status;
        ChildRun run = runWithInputFile("", [sig, status] {
            host::Session session;
            host::writeScreenText("left over");
            ::raise(sig);
            try {
                host::writeScreenText("more");
                return 3;
            } catch (const host::Interrupted& i) {
                if (session.finish(status, "callscan") != 128 + sig)
                    return 4;
                return session.finish(i.exitStatus(), "callscan");
            }
        });
        EXPECT_EQ(run.status, 128 + c.sig) << c.sig;
        EXPECT_EQ(run.errors, "");
    }
}

TEST(TerminalSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    ChildRun run = runWithInputFile("ok\n", [] {
        ::signal(SIGHUP, SIG_IGN);
        host::Session session;
        ::raise(SIGHUP);
        host::writeScreenRaw(host::readAnswerLine());
        return session.finish(0, "callscan");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "ok");
}

// ---------------------------------------------------------------- terminal mode

struct PtyChild {
    pid_t pid = -1;
    int master = -1;
};

PtyChild startOnTerminal(const std::function<int()>& body) {
    PtyChild child;
    child.pid = ::forkpty(&child.master, nullptr, nullptr, nullptr);
    if (child.pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (const host::Interrupted& interrupted) {
            status = interrupted.exitStatus();
        } catch (...) {
            status = 98;
        }
        ::_exit(status);
    }
    return child;
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Waits until the terminal is in the programs' polling mode.
bool waitForPollingMode(int master, termios& now) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0)
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST(TerminalPty, AnswersAreEditedLinesAndPollsTakeKeysAsTheyCome) {
    PtyChild child = startOnTerminal([] {
        {
            host::Session session;
            if (!host::keyboardIsTerminal() || !host::screenIsTerminal())
                return 3;
            host::writeScreenText("Q? ");
            std::string answer = host::readAnswerLine();
            host::writeScreenText("[" + answer + "]");
            host::writeScreenLineEnd();
            host::writeScreenText("POLL");
            host::flushScreen();
            std::string keys;
            for (int i = 0; i < 7; ++i)
                keys += hexKey(waitForKey()) + ",";
            host::writeScreenText("KEYS " + keys + "/");
            int status = session.finish(0, "callscan");
            if (status != 0)
                return status;
        }
        // The settings are back: wait here so the test can look at them.
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, "AFTER\n", 6);
        for (char byte; ::read(STDIN_FILENO, &byte, 1) == 1;)
            if (byte == 'z')
                return 0;
        return 4;
    });
    ASSERT_GT(child.pid, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(child.master, &before), 0);

    EXPECT_NE(readUntil(child.master, "Q? ").find("Q? "), std::string::npos);
    termios answering{};
    ASSERT_EQ(::tcgetattr(child.master, &answering), 0);
    EXPECT_NE(answering.c_lflag & ICANON, 0u);
    EXPECT_NE(answering.c_lflag & ECHO, 0u);
    // The terminal's own line editing: the erase key takes back the 'x'.
    writeAll(child.master, "helx\x7fp\n");
    std::string seen = readUntil(child.master, "POLL");
    EXPECT_NE(seen.find("[help]"), std::string::npos) << seen;

    termios polling{};
    ASSERT_TRUE(waitForPollingMode(child.master, polling));
    EXPECT_EQ(polling.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(polling.c_cc[VMIN], 0);
    EXPECT_EQ(polling.c_cc[VTIME], 0);
    EXPECT_EQ(polling.c_oflag, before.c_oflag);

    // An arrow key's sequence in one piece, Ctrl-C as a key, a lone Esc, a
    // function key, an arrow key whose sequence comes in two pieces (as over
    // a slow line), and an Esc followed at once by an arrow key.
    writeAll(child.master, "\x1b[A");
    std::this_thread::sleep_for(20ms);
    writeAll(child.master, "\x03");
    std::this_thread::sleep_for(20ms);
    writeAll(child.master, "\x1b");
    std::this_thread::sleep_for(100ms);
    writeAll(child.master, "\x1bOP");
    std::this_thread::sleep_for(20ms);
    writeAll(child.master, "\x1b");
    std::this_thread::sleep_for(10ms);
    writeAll(child.master, "[B");
    std::this_thread::sleep_for(20ms);
    writeAll(child.master, "\x1b\x1b[B");
    seen = readUntil(child.master, "AFTER");
    EXPECT_NE(seen.find("KEYS 00 48,03,1b,00 3b,00 50,1b,00 50,/"), std::string::npos) << seen;
    // Poll mode does not echo: no caret notation of the keys.
    EXPECT_EQ(seen.find("^["), std::string::npos) << seen;

    termios after{};
    ASSERT_EQ(::tcgetattr(child.master, &after), 0);
    EXPECT_TRUE(sameSettings(after, before));
    writeAll(child.master, "z\n");
    EXPECT_EQ(waitChild(child.pid), 0);
    ::close(child.master);
}

// The run may poll only once more after Esc arrives (its last record): that
// one poll must tell the Esc from an arrow key and take it.
TEST(TerminalPty, OnePollTakesAnEscThatHasArrived) {
    PtyChild child = startOnTerminal([] {
        host::Session session;
        if (!host::pollKey().empty())
            return 3;
        // Polling mode is on; the Esc comes while the run is busy.
        host::writeScreenText("READY");
        host::flushScreen();
        std::this_thread::sleep_for(300ms);
        host::writeScreenText("KEY " + hexKey(host::pollKey()) + "/");
        return session.finish(0, "callscan");
    });
    ASSERT_GT(child.pid, 0);
    readUntil(child.master, "READY");
    writeAll(child.master, "\x1b");
    std::string seen = readUntil(child.master, "/");
    EXPECT_NE(seen.find("KEY 1b/"), std::string::npos) << seen;
    EXPECT_EQ(waitChild(child.pid), 0);
    ::close(child.master);
}

TEST(TerminalPty, ASignalWhilePollingPutsTheTerminalBack) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        PtyChild child = startOnTerminal([] {
            // Started only once the test has seen the settings as they were.
            for (char byte; ::read(STDIN_FILENO, &byte, 1) == 1 && byte != 'g';) {
            }
            int status = 0;
            try {
                host::Session session;
                host::writeScreenText("POLL");
                for (;;)
                    host::pollKey();
            } catch (const host::Interrupted& i) {
                status = i.exitStatus();
            }
            [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, "AFTER\n", 6);
            for (char byte; ::read(STDIN_FILENO, &byte, 1) == 1 && byte != 'z';) {
            }
            return status;
        });
        ASSERT_GT(child.pid, 0);
        termios before{}, polling{}, after{};
        ASSERT_EQ(::tcgetattr(child.master, &before), 0);
        writeAll(child.master, "g\n");
        readUntil(child.master, "POLL");
        ASSERT_TRUE(waitForPollingMode(child.master, polling));
        ::kill(child.pid, sig);
        std::string seen = readUntil(child.master, "AFTER");
        EXPECT_NE(seen.find("AFTER"), std::string::npos) << sig;
        ASSERT_EQ(::tcgetattr(child.master, &after), 0);
        EXPECT_TRUE(sameSettings(after, before)) << sig;
        writeAll(child.master, "z\n");
        EXPECT_EQ(waitChild(child.pid), 128 + sig);
        ::close(child.master);
    }
}

// ---------------------------------------------------------------- printer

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
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    // The error number a send fails with in a child process (0 when it
    // works), after `prepare` has run there.
    static int sendInChild(const std::function<void()>& prepare, std::string_view bytes) {
        std::string copy(bytes);
        pid_t pid = startChild(-1, -1, -1, {}, [&prepare, copy] {
            prepare();
            try {
                host::PrinterSpool printer;
                printer.send(copy);
                return 0;
            } catch (const suite::SuiteError& error) {
                return error.number;
            }
        });
        return waitChild(pid);
    }

    TempDir dir_;
    fs::path previous_;
};

TEST_F(PrinterSpoolTest, ARunThatPrintsNothingLeavesNoFile) {
    {
        host::PrinterSpool printer;
        printer.send("");
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(PrinterSpoolTest, EachSendIsAppendedAtOnce) {
    writeFile("LPT1.PRN", "old\r\n");
    {
        host::PrinterSpool printer;
        printer.send("ab");
        EXPECT_EQ(readFile("LPT1.PRN"), "old\r\nab");
        printer.send("c\r\n\f");
        EXPECT_EQ(readFile("LPT1.PRN"), "old\r\nabc\r\n\f");
    }
    host::PrinterSpool next;
    next.send("x\r\n");
    EXPECT_EQ(readFile("LPT1.PRN"), "old\r\nabc\r\n\fx\r\n");
}

TEST_F(PrinterSpoolTest, ANewFileIsCreatedInUpperCaseWithMode0644) {
    mode_t previousMask = ::umask(022);
    {
        host::PrinterSpool printer;
        printer.send("p\r\n");
    }
    ::umask(previousMask);
    EXPECT_EQ(names(), std::set<std::string>{"LPT1.PRN"});
    EXPECT_EQ(readFile("LPT1.PRN"), "p\r\n");
    EXPECT_EQ(fs::status("LPT1.PRN").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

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
            writeFile(name, "");
        {
            host::PrinterSpool printer;
            printer.send("page");
        }
        std::set<std::string> want(c.existing.begin(), c.existing.end());
        want.insert(c.written);
        EXPECT_EQ(names(), want) << c.written;
        for (const auto& name : want)
            EXPECT_EQ(readFile(name), name == c.written ? "page" : "") << name;
    }
}

TEST_F(PrinterSpoolTest, AFifoNobodyReadsIsDeviceTimeout) {
    ASSERT_EQ(::mkfifo("LPT1.PRN", 0644), 0);
    host::PrinterSpool printer;
    try {
        printer.send("page\r\n");
        ADD_FAILURE() << "the send did not fail";
    } catch (const suite::SuiteError& error) {
        EXPECT_EQ(error.number, suite::deviceTimeout);
    }
}

TEST_F(PrinterSpoolTest, ASpoolerReadingTheFifoGetsEverythingInOrder) {
    ASSERT_EQ(::mkfifo("LPT1.PRN", 0644), 0);
    int reader = ::open("LPT1.PRN", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string page;
    for (int i = 0; i < 20000; ++i)
        page += "LINE " + std::to_string(i) + "\r\n";
    std::string received;
    std::optional<host::PrinterSpool> printer;
    printer.emplace();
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
    try {
        printer->send(page);
    } catch (const suite::SuiteError& error) {
        ADD_FAILURE() << "send failed with " << error.number;
    }
    printer.reset();  // the spooler sees the end of the FIFO
    spooler.join();
    ::close(reader);
    EXPECT_EQ(received.size(), page.size() + 1);
    EXPECT_TRUE(received == "\f" + page);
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
             rlimit limit{1000, 1000};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(dir_.path()))
            fs::remove(entry.path());
        EXPECT_EQ(sendInChild(c.prepare, std::string(5000, 'p')), suite::outOfPaper) << c.what;
    }
}

TEST_F(PrinterSpoolTest, APrinterThatCannotBeOpenedIsDeviceFault) {
    // As an ordinary user, so that permissions count even for root.
    auto asNobody = [] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(97);
    };
    struct {
        const char* what;
        std::function<void(const fs::path&)> setUp;
    } cases[] = {
        {"a folder of that name", [](const fs::path& d) { fs::create_directory(d / "LPT1.PRN"); }},
        {"write-protected folder", [](const fs::path& d) { fs::permissions(d, fs::perms(0555)); }},
        {"write-protected file",
         [](const fs::path& d) {
             writeFile(d / "lpt1.prn", "");
             fs::permissions(d / "lpt1.prn", fs::perms(0444));
         }},
    };
    for (const auto& c : cases) {
        TempDir place;
        fs::permissions(place.path(), fs::perms(0755));
        c.setUp(place.path());
        fs::path where = place.path();
        int got = sendInChild(
            [&] {
                asNobody();
                if (::chdir(where.c_str()) != 0)
                    ::_exit(96);
            },
            "page");
        EXPECT_EQ(got, suite::deviceFault) << c.what;
        EXPECT_FALSE(fs::exists(where / "LPT1.PRN") && fs::is_regular_file(where / "LPT1.PRN"))
            << c.what;
    }
}

}  // namespace
