// What a terminal sends, decoded into keys as the polls take them, and
// typed lines cut into answers: every byte is taken by some key, no key is
// empty, and no sequence but a lone Esc reads as Esc.
#include <cstdlib>
#include <string>

#include "common/console.h"
#include "common/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool settled : {false, true}) {
        std::string_view pending = bytes;
        while (!pending.empty()) {
            suite::TerminalKey key = suite::decodeTerminalKey(pending, settled);
            if (key.length == 0) {
                // Only an unfinished sequence may wait, and only for more bytes.
                if (settled || pending.front() != '\x1b')
                    std::abort();
                break;
            }
            if (key.length > pending.size() || key.key.empty() || key.key.size() > 2)
                std::abort();
            if (key.key == "\x1b" && pending.substr(0, key.length) != "\x1b")
                std::abort();
            pending.remove_prefix(key.length);
        }
    }
    // The same bytes as a line typed at a terminal: no escape byte is left.
    if (suite::withoutEscapeSequences(bytes).find('\x1b') != std::string::npos)
        std::abort();
    // The same bytes as typed lines.
    std::string_view input = bytes;
    while (!input.empty()) {
        suite::AnswerLine line;
        line.take(input);
        std::string kept = line.finish();
        if (kept.size() > suite::AnswerLine::maxLength || kept.find('\n') != std::string::npos)
            std::abort();
        suite::ParsedAnswer parsed = suite::parseAnswer(kept);
        if (parsed.redo && !parsed.answer.empty())
            std::abort();
        if (parsed.answer.size() > kept.size())
            std::abort();
    }
    return 0;
}
