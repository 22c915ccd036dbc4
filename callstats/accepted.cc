// The accept file check --accept reads.
#include "callstats/accepted.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

#include "callstats/output.h"
#include "common/host/report.h"

namespace callstats {

namespace {

// What is wrong with one line, or nothing when `out` holds its finding.
std::string readLine(std::string_view line, AcceptedFinding& out) {
    // The false turns parse exceptions off: bad JSON comes back as a discarded value, so the
    // caller can report it with its line number.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return "not a JSON object (a line of callstats check --format json)";
    for (auto [key, text] :
         {std::pair{"file", &out.file}, std::pair{"kind", &out.kind}, std::pair{"field", &out.field}}) {
        const auto value = object.find(key);
        if (value == object.end() || !value->is_string())
            return std::string("no \"") + key + "\" text (a line of callstats check --format json)";
        *text = value->get<std::string>();
    }
    const auto seen = object.find("seen");
    // Left out and null both leave `seen` unset, which matches only a finding without bytes; an
    // empty text is set, and matches one whose bytes are all blanks.
    if (seen != object.end() && !seen->is_null()) {
        if (!seen->is_string())
            return "\"seen\" is neither a text nor null";
        out.seen = trimmed(seen->get<std::string>());
    }
    return {};
}

}  // namespace

std::vector<AcceptedFinding> readAccepted(const std::string& path, const std::string& shown, std::string& problem) {
    const host::File file = host::openToRead(path, shown);
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    // Cut to what was really read, so that a short read leaves no zero bytes to be taken for a
    // line.
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    std::vector<AcceptedFinding> accepted;
    std::string_view rest = bytes;
    for (int number = 1; !rest.empty(); ++number) {
        // Without a final line feed, find gives npos and the line runs to the end: for "ab", end
        // is 2 and the min below removes 2, not 3.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        // An editor may end its lines with CR LF, or leave blank ones.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Blank lines still advance `number`, so messages match what an editor shows.
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        AcceptedFinding finding;
        finding.line = number;
        if (std::string why = readLine(line, finding); !why.empty()) {
            problem = shown + " line " + std::to_string(number) + ": " + why;
            // One bad line drops the findings already read, so no partial list is applied.
            return {};
        }
        accepted.push_back(std::move(finding));
    }
    return accepted;
}

}  // namespace callstats
