// callstats show: a file as the screen shows it. A log of the suite's
// programs holds their screens as they wrote them, callers' names in code
// page 437 and escape sequences included; shown here, and so in a mail
// or a journal, no byte of it can act on what shows it, and every name
// reads as its glyphs do on the board.
#include "callstats/commands.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace callstats {

namespace {

// The length of the UTF-8 character that `text` begins with, when it is
// one a screen shows as itself; 0 when it begins with a byte below 0x80, a
// byte that begins no character, or a character cut short, overlong, past
// U+10FFFF, a surrogate or a C1 control (U+0080 to U+009F, which some
// terminals obey as they obey ESC).
std::size_t shownCharacter(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t code = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code <= 0x9F)
        return 0;
    return length;
}

// One line, without its line end, as the screen shows it: every byte as
// the board's names are shown, or, for a UTF-8 file, its characters as
// they are and every other byte so.
std::string shownLine(std::string_view line, bool utf8, const Style& style) {
    if (!utf8)
        return nameText(line, style);
    std::string text;
    while (!line.empty()) {
        const std::size_t length = shownCharacter(line);
        if (length == 0) {
            text += nameText(line.substr(0, 1), style);
            line.remove_prefix(1);
        } else {
            // A terminal that speaks no UTF-8 shows "?" for it, as for a name.
            text += style.terminal && !style.utf8 ? std::string_view("?") : line.substr(0, length);
            line.remove_prefix(length);
        }
    }
    return text;
}

}  // namespace

int showCommand(const Options& options, host::ReportOutput& out) {
    const host::File file = host::openToRead(options.shownFilePath, options.shownFile);
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    // The lines, each without its LF, or CR LF as the suite's text files
    // end theirs; a last line without a line end is a line too.
    std::vector<std::string_view> lines;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        if (end < rest.size() && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    std::size_t first = 0;
    if (options.lastLines && static_cast<std::size_t>(*options.lastLines) < lines.size())
        first = lines.size() - static_cast<std::size_t>(*options.lastLines);
    for (std::size_t i = first; i < lines.size(); ++i)
        out.write(shownLine(lines[i], options.shownUtf8, options.style) + "\n");
    return 0;
}

}  // namespace callstats
