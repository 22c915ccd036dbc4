// callstats show: a file as the screen shows it. A log of the suite's
// programs holds their screens as they wrote them, callers' names in code
// page 437 and escape sequences included; shown here, and so in a mail
// or a journal, no byte of it can act on what shows it, and every name
// reads as its glyphs do on the board.
#include "callstats/commands.h"

#include <algorithm>
#include <vector>

namespace callstats {

namespace {

// One line, without its line end, as the screen shows it: every byte as
// the board's names are shown, or, for a UTF-8 file, its characters as
// they are and every other byte so.
std::string shownLine(std::string_view line, bool utf8, const Style& style) {
    return utf8 ? shownUtf8(line, style) : nameText(line, style);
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
