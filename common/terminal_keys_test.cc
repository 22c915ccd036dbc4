// The key decoder and the answer line, by table.
#include "common/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::hexKey;

// The key as the decoder builds it: code 0, then the scan code as one byte. F11's 133 becomes the
// byte 0x85, whether or not char is signed.
std::string scanKey(int code) {
    return std::string{'\0', static_cast<char>(code)};
}

// These sequences are complete, so there is nothing to wait for and `settled` must make no
// difference.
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
            suite::TerminalKey key = suite::decodeTerminalKey(bytes, settled);
            EXPECT_EQ(key.length, bytes.size()) << hexKey(bytes);
            // Compared as hex, so that code 0 and control bytes can be read in a failure message.
            EXPECT_EQ(hexKey(key.key), hexKey(scanKey(c.code))) << hexKey(bytes);
        }
    }
}

TEST(TerminalKeys, PlainBytesLoneEscAndUnfinishedSequences) {
    // unknownKeyCode is 0, so an unknown key is two zero bytes.
    std::string unknown = scanKey(suite::unknownKeyCode);
    // The bytes are a std::string because one case is a zero byte, which a plain C string would
    // lose. A length of 0 with an empty key means the decoder wants more bytes. In the broken-off
    // case, ESC [ 1 followed by byte 3, the length is 3, so the control byte stays in the input as
    // the next key.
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
        suite::TerminalKey key = suite::decodeTerminalKey(c.bytes, c.settled);
        EXPECT_EQ(key.length, c.length) << hexKey(c.bytes) << (c.settled ? " settled" : "");
        EXPECT_EQ(hexKey(key.key), hexKey(c.key)) << hexKey(c.bytes);
    }
}

TEST(TerminalKeys, AStreamOfKeysDecodesOneKeyAtATime) {
    std::string stream = "\x1b[A\x1bOPq\x1b[3~\x03\x1b[1;5D\x1b";
    std::vector<std::string> keys;
    std::string_view rest = stream;
    while (!rest.empty()) {
        // Settled, so that the lone ESC at the end of the stream decodes as a key instead of
        // asking for more bytes.
        suite::TerminalKey key = suite::decodeTerminalKey(rest, true);
        // A length of 0 would remove nothing and the loop would never end, so the test stops here.
        ASSERT_GT(key.length, 0u);
        keys.push_back(hexKey(key.key));
        rest.remove_prefix(key.length);
    }
    // Up is 72, hex 48; F1 is 59, hex 3b; Del is 83, hex 53; Ctrl-Left is 75, hex 4b. Bytes that
    // begin no sequence stand for themselves.
    std::vector<std::string> want = {"00 48", "00 3b", "71", "00 53", "03", "00 4b", "1b"};
    EXPECT_EQ(keys, want);
}

// The operator's run must never end because a key other than Esc was
// pressed: whatever follows ESC [ or ESC O, complete or broken off, the key
// starts with code 0.
TEST(TerminalKeys, KeysTypedIntoAnAnswerLeaveNothingInIt) {
    // A sequence goes as a whole: in "A" followed by Up, the three bytes of the key are dropped
    // and only the letter stays. Alt-x takes its x along. Bytes that are not part of a sequence,
    // even 0 and 0x7f, are kept.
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
        EXPECT_EQ(suite::withoutEscapeSequences(c.typed), c.kept) << c.typed;
}

TEST(TerminalKeys, NoSequenceReadsAsEscOrCtrlC) {
    for (std::string_view intro : {"\x1b[", "\x1bO"}) {
        for (int a = 0; a < 256; ++a) {
            // The second byte takes 202 of its 256 values: 0 to 47 one by one, 48 to 126 in steps
            // of three, then 129 to 255 one by one. The thinner middle keeps the number of decodes
            // down.
            for (int b = 0; b < 256; b += (b < 0x30 || b > 0x7e) ? 1 : 3) {
                std::string bytes(intro);
                bytes.push_back(static_cast<char>(a));
                bytes.push_back(static_cast<char>(b));
                for (bool settled : {false, true}) {
                    suite::TerminalKey key = suite::decodeTerminalKey(bytes, settled);
                    if (key.length == 0) {
                        // Only an unsettled decoder may ask for more bytes; a settled one has to
                        // take something, or a caller's loop would stand still.
                        EXPECT_FALSE(settled) << hexKey(bytes);
                        continue;
                    }
                    // Asserted rather than expected, because the next check reads the first byte
                    // of the key.
                    ASSERT_EQ(key.key.size(), 2u) << hexKey(bytes);
                    EXPECT_EQ(key.key[0], '\0') << hexKey(bytes);
                    EXPECT_LE(key.length, bytes.size());
                }
            }
        }
    }
}

// The answers read from input arriving in `chunks`, as far as input goes.
std::vector<std::string> answersOf(const std::vector<std::string>& chunks) {
    std::vector<std::string> answers;
    suite::AnswerLine line;
    // Tells a last line without LF from no line at all: after "A\n" nothing has started, so no
    // empty answer is added at the end.
    bool started = false;
    for (const std::string& chunk : chunks) {
        std::string_view rest = chunk;
        while (!rest.empty()) {
            started = true;
            // take moves `rest` past what it used, so a chunk holding several lines gives its
            // answers one after another. When it returns false the chunk is used up and the line
            // goes on in the next.
            if (line.take(rest)) {
                answers.push_back(line.finish());
                // finish moves the text out, so the next answer starts from a fresh line.
                line = suite::AnswerLine{};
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
    // A CR is held until the next byte shows what it is. In "a\r\r\n" the second CR releases the
    // first, and the LF drops the second, leaving "a\r". The hold lasts across chunks. A released
    // CR counts toward the limit: after 254 bytes it becomes the 255th, and the x behind it is
    // dropped.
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

}  // namespace
