// Keys and typed lines as a terminal sends them, decoded without asking the
// system anything: the key decoder of the polls and the answer line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace suite {

// Collects one answer line from the bytes of standard input as they arrive:
// at most maxLength bytes kept, the rest of a longer line dropped, a CR just
// before the LF dropped.
class AnswerLine {
public:
    static constexpr std::size_t maxLength = 255;

    // Takes bytes from the front of `input`, up to and including the LF that
    // ends the line; true once that LF has been taken.
    bool take(std::string_view& input);
    // The line as kept, when it is complete or input has ended.
    std::string finish();

private:
    void keep(char c);

    std::string kept_;
    bool heldCr_ = false;
};

// The key at the front of the bytes a terminal sent while the programs poll.
// `length` is the number of bytes it takes; 0 means an escape sequence may
// still be arriving. Arrow, editing and function keys become code 0 and the
// PC's scan code (Up "\0H", F1 "\0;"); an unknown sequence gets code 0 and
// unknownKeyCode, so no key but Esc itself ever reads as Esc.
struct TerminalKey {
    std::size_t length = 0;
    std::string key;
};
inline constexpr char unknownKeyCode = 0;
// `settled`: no more bytes are coming soon, so a lone ESC is the Esc key and
// an unfinished sequence is taken as an unknown key.
TerminalKey decodeTerminalKey(std::string_view pending, bool settled);

// A line typed at a terminal without the escape sequences that arrow,
// editing and function keys (and Alt with a key) put into it: such a key
// must leave nothing in an answer.
std::string withoutEscapeSequences(std::string_view line);

}  // namespace suite
