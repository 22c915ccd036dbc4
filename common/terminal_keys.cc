// What a terminal sends, as the programs take it: escape sequences decoded
// into the PC's two-character keys, and typed lines cut into answers. Pure:
// no system call.
#include "common/terminal_keys.h"

namespace suite {

namespace {

constexpr char noCode = '\0';

std::string twoCharKey(char code) {
    return std::string{noCode, code};
}

// The number an escape sequence carries before its first ';' ("15" in
// ESC [ 15 ; 2 ~), or -1.
int firstParameter(std::string_view params) {
    int value = -1;
    for (char c : params) {
        if (c < '0' || c > '9')
            break;
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        if (value > 1000)
            return -1;
    }
    return value;
}

// PC scan codes of the keys that send ESC [ n ~.
char tildeKeyCode(int n) {
    switch (n) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Ins
    case 3: return 83;          // Del
    case 4: case 8: return 79;  // End
    case 5: return 73;          // PgUp
    case 6: return 81;          // PgDn
    case 11: case 12: case 13: case 14: case 15: return char(59 + (n - 11));  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return char(64 + (n - 17));  // F6-F10
    case 23: return char(133);  // F11
    case 24: return char(134);  // F12
    default: return unknownKeyCode;
    }
}

// PC scan codes of the keys that send ESC [ x or ESC O x, modifiers ignored.
char letterKeyCode(char final) {
    switch (final) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'E': return 76;  // keypad 5
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;  // F2
    case 'R': return 61;  // F3
    case 'S': return 62;  // F4
    case 'Z': return 15;  // Shift-Tab
    default: return unknownKeyCode;
    }
}

// ESC [ or ESC O, then parameter bytes (0-9 : ; < = > ?), intermediate bytes
// (blank to /) and one final byte (@ to ~).
TerminalKey decodeSequence(std::string_view pending, bool settled) {
    constexpr std::size_t longestSequence = 24;
    bool csi = pending[1] == '[';
    std::size_t pos = 2;
    // The Linux console sends F1-F5 as ESC [ [ A to ESC [ [ E.
    if (csi && pending.size() > 2 && pending[2] == '[') {
        if (pending.size() < 4)
            return settled ? TerminalKey{pending.size(), twoCharKey(unknownKeyCode)} : TerminalKey{};
        char final = pending[3];
        char code = final >= 'A' && final <= 'E' ? char(59 + (final - 'A')) : unknownKeyCode;
        return {4, twoCharKey(code)};
    }
    while (pos < pending.size() && pending[pos] >= 0x30 && pending[pos] <= 0x3F)
        ++pos;
    std::size_t paramsEnd = pos;
    while (pos < pending.size() && pending[pos] >= 0x20 && pending[pos] <= 0x2F)
        ++pos;
    if (pos >= longestSequence)
        return {pos, twoCharKey(unknownKeyCode)};
    if (pos == pending.size())
        return settled ? TerminalKey{pos, twoCharKey(unknownKeyCode)} : TerminalKey{};
    char final = pending[pos];
    if (final < 0x40 || final > 0x7E)  // broken off by a key of its own
        return {pos, twoCharKey(unknownKeyCode)};
    char code = unknownKeyCode;
    if (pos == paramsEnd) {
        std::string_view params = pending.substr(2, paramsEnd - 2);
        code = final == '~' ? (csi ? tildeKeyCode(firstParameter(params)) : unknownKeyCode)
                            : letterKeyCode(final);
    }
    return {pos + 1, twoCharKey(code)};
}

}  // namespace

bool AnswerLine::take(std::string_view& input) {
    while (!input.empty()) {
        char c = input.front();
        input.remove_prefix(1);
        if (c == '\n') {
            heldCr_ = false;
            return true;
        }
        if (heldCr_) {
            heldCr_ = false;
            keep('\r');
        }
        if (c == '\r')
            heldCr_ = true;
        else
            keep(c);
    }
    return false;
}

std::string AnswerLine::finish() {
    heldCr_ = false;
    return std::move(kept_);
}

void AnswerLine::keep(char c) {
    if (kept_.size() < maxLength)
        kept_.push_back(c);
}

TerminalKey decodeTerminalKey(std::string_view pending, bool settled) {
    if (pending.empty())
        return {};
    char first = pending[0];
    // Ctrl-@ sends byte 0; the PC's keyboard gave it as code 0 and 3.
    if (first == '\0')
        return {1, twoCharKey(3)};
    if (first != '\x1b')
        return {1, std::string(1, first)};
    if (pending.size() == 1)
        return settled ? TerminalKey{1, "\x1b"} : TerminalKey{};
    char second = pending[1];
    if (second == '[' || second == 'O')
        return decodeSequence(pending, settled);
    // Esc pressed before Esc, Enter or another control key: the keys of
    // their own.
    if (static_cast<unsigned char>(second) < 32 || second == 127)
        return {1, "\x1b"};
    // Alt with a key sends ESC and that key; it must not read as Esc.
    return {2, twoCharKey(unknownKeyCode)};
}

std::string withoutEscapeSequences(std::string_view line) {
    std::string kept;
    while (!line.empty()) {
        if (line.front() != '\x1b') {
            kept.push_back(line.front());
            line.remove_prefix(1);
            continue;
        }
        line.remove_prefix(std::max<std::size_t>(decodeTerminalKey(line, true).length, 1));
    }
    return kept;
}

}  // namespace suite
