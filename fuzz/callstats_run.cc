// The shared part of the callstats harnesses (fuzz/callstats_run.h).
#include "fuzz/callstats_run.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <set>

#include "callstats/run_callstats.h"
#include "tests/csv_text.h"

namespace fuzzing {

namespace {

// Bridges runCaptured's plain callback form and the program's argc and argv. The context is the
// argument vector that runCallstats built, so it has to stay alive and unmoved for as long as the
// run lasts, since argv points into its strings.
int callstatsMain(void* context) {
    auto& arguments = *static_cast<std::vector<std::string>*>(context);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The closing null pointer is the one main's convention promises. It is not an argument, so
    // the count passed on is one less: {"callstats", "check"} gives argc 2 and a null argv[2].
    argv.push_back(nullptr);
    return callstats::runCallstats(static_cast<int>(argv.size() - 1), argv.data());
}

// Takes an optional "-", digits, and at most one point with digits on both sides. "-12.5" passes;
// "+3", "5.", ".5", "1e5" and "1.2.3" do not, the last because its second point lands in the part
// after the first. expectCsv uses it to let negative numbers through.
bool isNumber(std::string_view text) {
    if (!text.empty() && text[0] == '-')
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    // The test for an empty part is needed because all_of is true of an empty range; without it
    // "-" alone would count as a number.
    auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return point == std::string_view::npos ? digits(text)
                                           : digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

// Walks the text one character at a time: the lead byte gives the length, and each byte after it
// must have the form 10xxxxxx. C3 A9, for example, has a lead of length 2 and one fitting byte, so
// i moves on by 2. Empty text passes.
bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Length 0 marks a byte that can begin no character: 80 to BF are continuation bytes, C0
        // and C1 could only spell ASCII the long way, and F5 upward lies past the last code point.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        // A character cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 characters stay as
// they are.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The characters that tag and attribute names are read with in expectSafePage; the first other
// character ends the name.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_';
}

// Text or an attribute's value: no "<" or ">" of its own, and each "&" a
// character reference.
void expectEscaped(std::string_view text) {
    // std::less<> lets the set be searched with a string_view, without building a string for each
    // reference.
    static const std::set<std::string, std::less<>> named{"amp", "lt", "gt", "quot", "apos", "nbsp"};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' || text[i] == '>')
            fault("the page holds a \"<\" or \">\" that is not escaped");
        if (text[i] != '&')
            continue;
        // The ";" must come at most 10 places after the "&", which leaves up to 9 characters for
        // the name. This keeps a stray "&" from pairing with a ";" far on in the text.
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos || end - i > 10)
            fault("the page holds an \"&\" that is not escaped");
        std::string_view name = text.substr(i + 1, end - i - 1);
        // Numeric references are "#" with decimal digits or "#x" with hexadecimal ones: "#65" and
        // "#x41" pass. The size tests refuse a bare "#" or "#x", for which all_of would have
        // nothing to look at.
        const bool numeric = name.size() > 1 && name[0] == '#' &&
                             (std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                              ((name[1] == 'x' || name[1] == 'X') && name.size() > 2 &&
                               std::all_of(name.begin() + 2, name.end(), [](char c) {
                                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                               })));
        if (!numeric && named.find(name) == named.end())
            fault("the page holds an \"&\" that is not escaped");
        i = end;
    }
}

// Adds an entry for whatever is not a folder below this one, keyed by its path. Folders are
// descended into and get no entry of their own.
void collect(const std::string& folder, Files& files) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        fault("cannot read a folder of the scratch board");
    // The names are gathered and the folder closed before any descent, so nested folders do not
    // keep a directory handle open at each level.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        // Files at the top are keyed by bare name, without "./", and so the paths in mayWrite must
        // be spelled the same way.
        const std::string path = folder == "." ? name : folder + "/" + name;
        struct stat info {};
        // lstat looks at a symbolic link itself, so a link is recorded as an entry and never
        // followed, even when it leads to a folder. An entry that cannot be examined is left out.
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            collect(path, files);
        else
            // What changes with any write, without reading the bytes.
            files[path] = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                          std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                          std::to_string(info.st_mtim.tv_nsec);
    }
}

// Owns one SQLite handle and closes it when it goes out of scope. Copying is ruled out because two
// copies would close the same handle.
struct Connection {
    sqlite3* db = nullptr;
    explicit Connection(const std::string& path) {
        // Opened read-only, so looking at the history cannot change it, and a missing file is an
        // error instead of a new empty database.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fault("cannot open the history to look at it");
    }
    ~Connection() { sqlite3_close(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Every row of `query`, its columns as text (blobs byte for byte),
    // each row a line.
    std::vector<std::vector<std::string>> rows(const char* query) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK)
            fault("cannot read the history's tables");
        std::vector<std::vector<std::string>> result;
        int step;
        // The loop ends on the last row as well as on an error; the last value of step is kept to
        // tell the two apart after the statement is released.
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                // SQLite turns numbers into their text here. It gives a null pointer for an empty
                // value as well as for NULL, so the column's type decides between "" and "NULL".
                // The bytes are copied because the pointer does not outlast the next step.
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
                row.emplace_back(sqlite3_column_type(statement, c) == SQLITE_NULL
                                     ? "NULL"
                                     : std::string(bytes == nullptr ? "" : bytes,
                                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
            }
            result.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE)
            fault("cannot read the history's tables to their end");
        return result;
    }
};

}  // namespace

// Turns fuzzer numbers into valid options. In choice, bits 4 and 5 pick the format (0 text, 1 csv,
// 2 json, 3 csv with --raw) and bit 6 asks for pruning; the other bits are not read here. 112, for
// example, gives raw CSV with pruning.
ViewOptions viewOptions(unsigned choice, unsigned minSecurity, unsigned period) {
    ViewOptions view;
    const unsigned format = (choice >> 4) & 3;
    view.format = format == 0 ? "text" : format == 2 ? "json" : "csv";
    view.raw = format == 3;
    view.pruning = choice & 64;
    view.arguments = {"--format", view.format};
    if (view.raw)
        view.arguments.push_back("--raw");
    if (view.pruning)
        view.arguments.insert(view.arguments.end(), {"--edition", "prune", "--min-security", std::to_string(minSecurity)});
    // Bits 2 to 4 of period choose a first year from 1981 to 1988; bits 0 and 1 say whether
    // --since and --until are passed. The year is worked out even without --since, because --until
    // counts from it.
    const unsigned since = 1981 + ((period >> 2) & 7);
    if (period & 1)
        view.arguments.insert(view.arguments.end(), {"--since", std::to_string(since) + "-01-01"});
    // Bits 5 to 7 add 0 to 7 years, so the end never comes before the start. A period of 75 has
    // both low bits set, 2 in bits 2 to 4 and 2 in bits 5 to 7: 1983-01-01 to 1985-12-31.
    if (period & 2)
        view.arguments.insert(view.arguments.end(),
                              {"--until", std::to_string(since + ((period >> 5) & 7)) + "-12-31"});
    return view;
}

// Puts the program name in front, runs the program through callstatsMain and holds it to its exit
// statuses: 0, 1 or 64, and 2 only when "check" is among the arguments.
CapturedRun runCallstats(const std::vector<std::string>& arguments, ScreenTo screen) {
    std::vector<std::string> argv{"callstats"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CapturedRun run = runCaptured(callstatsMain, &argv, screen);
    const bool checking = std::find(arguments.begin(), arguments.end(), "check") != arguments.end();
    if (run.status != 0 && run.status != 1 && run.status != 64 && !(checking && run.status == 2))
        fault("callstats ended outside its own ways out");
    return run;
}

namespace {

// The last part of a path in capitals, so that "a/users.wrk" compares equal to "USERS.WRK". A path
// without a slash is taken whole.
std::string fileName(std::string path) {
    const std::size_t slash = path.find_last_of('/');
    return upper(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Checks and parses one line at a time and hands each object to the callback once its own line has
// passed, so the callback may have seen earlier lines when a later one fails. Empty text has no
// lines and passes.
template <typename Each>
void forEachJsonLine(std::string_view text, const std::vector<std::string>& keys, bool more, Each each) {
    if (!validUtf8(text))
        fault("JSON lines that are not UTF-8");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            fault("a JSON line without its line end");
        // ordered_json keeps the keys as they were written, which the order check below depends
        // on; the plain json type would sort them. The last argument makes bad input come back as
        // a discarded value instead of an exception. An empty line is discarded too.
        nlohmann::ordered_json object = nlohmann::ordered_json::parse(text.substr(at, end - at), nullptr, false);
        if (object.is_discarded() || !object.is_object())
            fault("a line that is no JSON object");
        // With `more`, further keys may follow those of the table, but the table's own must still
        // come first and in order.
        if (object.size() < keys.size() || (!more && object.size() != keys.size()))
            fault("a JSON line without the keys of its table");
        std::size_t k = 0;
        for (const auto& item : object.items()) {
            if (k < keys.size() && item.key() != keys[k])
                fault("a JSON line whose keys are not those of its table, in their order");
            ++k;
        }
        each(object);
        at = end + 1;
    }
}

}  // namespace

void expectJsonLines(std::string_view text, const std::vector<std::string>& keys, bool more) {
    forEachJsonLine(text, keys, more, [](const nlohmann::ordered_json&) {});
}

// Sums up the findings while checking their form. `keys` has to list "severity" and "file": the
// finding is const, and reading an absent key of a const object is not allowed. "hidden_by" may be
// absent, so it is asked for with contains.
CheckSays expectFindings(std::string_view lines, const std::vector<std::string>& keys) {
    CheckSays says;
    forEachJsonLine(lines, keys, true, [&](const nlohmann::ordered_json& finding) {
        const std::string severity = finding["severity"].is_string() ? finding["severity"].get<std::string>() : "";
        // Once set, this stays set. A severity that is no string becomes "" and so counts as
        // something other than info.
        says.notInfo = says.notInfo || severity != "info";
        // Only a stop that no other finding hides goes on to the file test; a null hidden_by
        // counts as not hidden.
        if (severity != "stop" || (finding.contains("hidden_by") && !finding["hidden_by"].is_null()))
            return;
        const std::string file = fileName(finding["file"].is_string() ? finding["file"].get<std::string>() : "");
        says.stopsSummary = says.stopsSummary || file == "USERS" || file == "USERS.WRK" || file == "CALR-TOS";
    });
    return says;
}

// Checks the encoding, header, row widths and, unless raw, the first character of each field, then
// returns the records with the header as row 0.
std::vector<std::vector<std::string>> expectCsv(std::string_view text, const std::vector<std::string>& header,
                                                bool raw, bool bom, bool more) {
    if (bom) {
        // The mark is taken off before parsing, since it would otherwise become part of the first
        // column's name and the header would not match.
        if (!text.starts_with("\xEF\xBB\xBF"))
            fault("CSV asked with a byte order mark without one");
        text.remove_prefix(3);
    }
    if (!validUtf8(text))
        fault("CSV that is not UTF-8");
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    std::vector<std::string> fields;
    while (testing_support::nextCsvRecord(text, at, fields, [](const char* reason) { fault(reason); }))
        rows.push_back(fields);
    if (rows.empty())
        fault("CSV without its header");
    const std::vector<std::string>& head = rows.front();
    // The size test comes first because std::equal reads as many names from head as header has.
    // With `more`, extra columns may follow the expected ones.
    if (head.size() < header.size() || (!more && head.size() != header.size()) ||
        !std::equal(header.begin(), header.end(), head.begin()))
        fault("CSV whose header is not its table's");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() != head.size())
            fault("a CSV row of another number of fields than its header");
        // Raw output is let off the formula test only; its row widths have been checked by now.
        if (raw)
            continue;
        // A leading "-" is accepted when the whole field is a number: "-12.5" passes, while "-1+2"
        // and "=A1" do not.
        for (const std::string& field : rows[r])
            if (!field.empty() && std::string_view("=+-@\t\r").find(field[0]) != std::string_view::npos &&
                !isNumber(field))
                fault("a CSV field that a spreadsheet would take for a formula");
    }
    return rows;
}

// Reads the page as a strict subset of HTML, moving `at` forward over text, comments and tags and
// keeping a stack of open elements. It asks for more than a browser would: end tags that match
// exactly, and attribute values in double quotes. The steps after each check count on fault not
// returning, as many go on to use a position that was just found missing.
void expectSafePage(std::string_view page) {
    static const std::set<std::string, std::less<>> voidElements{
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
    // Names are lowercased before the lookup, so the entries here must be in lower case,
    // "foreignobject" included. "base" and "embed" are also void elements, but this set is asked
    // first and refuses them.
    static const std::set<std::string, std::less<>> active{"script", "iframe", "object", "embed", "frame", "frameset",
                                                           "applet", "base", "form", "foreignobject"};
    if (!validUtf8(page))
        fault("a page that is not UTF-8");
    if (lower(page.substr(0, 15)) != "<!doctype html>")
        fault("a page that does not begin with its doctype");
    std::vector<std::string> open;
    std::size_t at = 15;
    while (at < page.size()) {
        const std::size_t tag = page.find('<', at);
        // The text before the next tag, or the whole rest of the page when no tag follows.
        expectEscaped(page.substr(at, tag == std::string_view::npos ? std::string_view::npos : tag - at));
        if (tag == std::string_view::npos)
            break;
        at = tag + 1;
        if (page.compare(at, 3, "!--") == 0) {
            // The search starts after the opening "<!--", so its own dashes cannot serve as the
            // end: "<!-->" is not a closed comment.
            const std::size_t end = page.find("-->", at + 3);
            if (end == std::string_view::npos)
                fault("a comment of the page that is not closed");
            at = end + 3;
            continue;
        }
        const bool closing = at < page.size() && page[at] == '/';
        if (closing)
            ++at;
        const std::size_t nameAt = at;
        while (at < page.size() && isNameChar(page[at]))
            ++at;
        const std::string name = lower(page.substr(nameAt, at - nameAt));
        if (name.empty())
            fault("a \"<\" of the page that begins no tag");
        if (active.count(name) > 0)
            fault("the page holds an element that runs or fetches something");
        if (closing) {
            if (at >= page.size() || page[at] != '>')
                fault("an end tag of the page that is not closed");
            ++at;
            // End tags must close the innermost open element. Void and self-closed elements are
            // never on the stack, so "</br>" fails here.
            if (open.empty() || open.back() != name)
                fault("an end tag of the page that closes no element open");
            open.pop_back();
            continue;
        }
        // The attributes: a name, and a value in double quotes.
        bool selfClosed = false;
        std::set<std::string> attributes;
        for (;;) {
            // Only blanks and line feeds separate attributes; a tab or CR gives an empty attribute
            // name below and is refused.
            while (at < page.size() && (page[at] == ' ' || page[at] == '\n'))
                ++at;
            if (at >= page.size())
                fault("a tag of the page that is not closed");
            if (page[at] == '>') {
                ++at;
                break;
            }
            if (page.compare(at, 2, "/>") == 0) {
                selfClosed = true;
                at += 2;
                break;
            }
            const std::size_t attributeAt = at;
            while (at < page.size() && isNameChar(page[at]))
                ++at;
            const std::string attribute = lower(page.substr(attributeAt, at - attributeAt));
            if (attribute.empty())
                fault("a tag of the page with something that is no attribute");
            // Any name beginning with "on" is refused, so no list of event names has to be kept.
            if (attribute.starts_with("on"))
                fault("the page holds an event attribute");
            if (!attributes.insert(attribute).second)
                fault("a tag of the page that names an attribute twice");
            // An attribute without "=" is accepted as it stands and has no value to check.
            if (at < page.size() && page[at] == '=') {
                if (at + 1 >= page.size() || page[at + 1] != '"')
                    fault("an attribute of the page whose value is not in double quotes");
                const std::size_t end = page.find('"', at + 2);
                if (end == std::string_view::npos)
                    fault("an attribute of the page whose value is not closed");
                std::string_view value = page.substr(at + 2, end - at - 2);
                expectEscaped(value);
                if (lower(value).find("javascript:") != std::string::npos)
                    fault("the page holds a script link");
                at = end + 1;
            }
        }
        if (name == "style") {
            // Its text is the style sheet's: nothing in it may end it early.
            const std::size_t end = page.find("</", at);
            // The first "</" after the tag has to be that of "</style>", in either case of
            // letters. The sheet is not read as tags or escaped text, so this is what fixes its
            // end.
            if (end == std::string_view::npos || lower(page.substr(end, 8)) != "</style>")
                fault("a style sheet of the page that holds markup");
            if (lower(page.substr(at, end - at)).find("expression(") != std::string::npos ||
                page.substr(at, end - at).find('<') != std::string_view::npos)
                fault("a style sheet of the page that holds markup");
            // The end tag is consumed here, so the style element is never pushed on the stack;
            // pushing it would leave it open to the end.
            at = end + 8;
            continue;
        }
        if (!selfClosed && voidElements.count(name) == 0)
            open.push_back(name);
    }
    if (!open.empty())
        fault("an element of the page that is never closed");
}

// A snapshot of the current folder, which must be the scratch board. Taken before and after a run,
// the two go to expectOnlyWritten.
Files boardFiles() {
    Files files;
    collect(".", files);
    return files;
}

// The first pass finds new and changed files, the second removed ones. The values compared are the
// file status texts from collect, so a file replaced by an identical one still counts as written,
// its inode being different.
void expectOnlyWritten(const Files& before, const Files& after, const std::vector<std::string>& mayWrite) {
    auto allowed = [&](const std::string& path) {
        return std::find(mayWrite.begin(), mayWrite.end(), path) != mayWrite.end();
    };
    for (const auto& [path, bytes] : after) {
        auto was = before.find(path);
        if ((was == before.end() || was->second != bytes) && !allowed(path))
            fault(("callstats wrote a file it may not write: " + path).c_str());
    }
    for (const auto& [path, bytes] : before)
        if (after.find(path) == after.end() && !allowed(path))
            fault(("callstats removed a file: " + path).c_str());
}

std::string firstDifference(const std::string& one, const std::string& other) {
    std::size_t at = 0;
    while (at < one.size() && at < other.size() && one[at] == other[at])
        ++at;
    // The search begins one before the difference, so a difference at a line end is reported with
    // the line it ends. The test for 0 keeps at - 1 from wrapping around.
    at = at == 0 || one.rfind('\n', at - 1) == std::string::npos ? 0 : one.rfind('\n', at - 1) + 1;
    auto line = [at](const std::string& text) {
        // Shows at most 400 bytes. When no line end follows, find gives npos, which is still far
        // above 400 after the subtraction, so the limit applies.
        return text.substr(at, std::min<std::size_t>(text.find('\n', at) - at, 400));
    };
    return "line " + std::to_string(std::count(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1) +
           ":\n" + line(one) + "\nand:\n" + line(other);
}

// Writes a history as text for comparison, with row ids replaced by running numbers or by the
// names and keys they stand for. Logs with no places and no calls counted or not counted are left
// out, so they do not shift the numbering.
std::string historyContents(const std::string& path) {
    Connection history(path);
    std::string text;
    std::map<std::string, std::string> logOf;  // by id, its number among the logs that hold a call
    for (const auto& row : history.rows("SELECT id, places, counted, not_counted FROM logs WHERE places > 0 OR "
                                        "counted + not_counted > 0 ORDER BY id")) {
        // The right side of an assignment is evaluated first since C++17, so the size is taken
        // before the new entry is added and the first log gets 1.
        logOf[row[0]] = std::to_string(logOf.size() + 1);
        text += "log " + logOf[row[0]] + ": places " + row[1] + ", counted " + row[2] + ", not " + row[3] + "\n";
    }
    // The LEFT JOIN keeps calls whose name has no caller; their caller key then shows as "NULL".
    // The sorting makes the text independent of the order in which rows happen to be stored.
    for (const auto& row : history.rows("SELECT calls.log, calls.record, names.name_field, calls.logged, calls.day, "
                                        "calls.hour, calls.seconds, calls.reading, callers.caller_key FROM calls "
                                        "JOIN names ON names.id = calls.name LEFT JOIN callers ON callers.id = "
                                        "names.caller ORDER BY calls.log, calls.record")) {
        // A call whose log was left out above is still listed, under the log's raw id, so that it
        // shows up in a comparison.
        auto log = logOf.find(row[0]);
        text += "call " + (log == logOf.end() ? "in a log of no call " + row[0] : log->second) + ":" + row[1];
        // Columns 0 and 1 are already in the label as log and record, so the bracketed fields
        // start at 2.
        for (std::size_t c = 2; c < row.size(); ++c)
            text += " [" + row[c] + "]";
        text += "\n";
    }
    for (const auto& row : history.rows("SELECT caller_key, name, counted FROM callers ORDER BY caller_key"))
        text += "caller [" + row[0] + "] [" + row[1] + "] " + row[2] + "\n";
    return text;
}

}  // namespace fuzzing
