// The findings the operator accepts, as check --accept reads them: the
// JSON lines check wrote, kept or edited. Each is told by its file, kind,
// field and the bytes seen, never by its record number, so that a finding
// stays accepted as the log grows and its records move.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace callstats {

struct AcceptedFinding {
    int line = 0;  // of the accept file, from 1
    std::string file;
    std::string kind;
    std::string field;
    // As check writes it (UTF-8, a byte below 32 as its glyph), blanks at
    // both ends trimmed; none for a finding without bytes (a file, a count).
    std::optional<std::string> seen;
};

// The accepted findings of the file at `path` (known as `shown`), blank
// lines left out. A file that cannot be read fails as a board's file does
// (a SuiteError); a line that is not a JSON object with "file", "kind"
// and "field" texts (and "seen" a text, null or left out) gives the reason,
// "CHECK.ACCEPT line 3: ...", in `problem` and no findings.
std::vector<AcceptedFinding> readAccepted(const std::string& path, const std::string& shown, std::string& problem);

}  // namespace callstats
