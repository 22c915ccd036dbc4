// callstats' history over two nights of one board's log: the CALR-TOS of
// the first night (its first records, as the log stood then, the last of
// them perhaps a logon still being written) and of the second (the whole
// board made from a few bytes, fuzz/made_board.h, with records of the
// input's own laid over it). Added in either order, into two histories,
// they must give the same history: the same calls at the same places with
// the same readings, the same callers. Then a view over the history must
// show, on standard output, what the same view over the second night's
// CALR-TOS shows, as docs/formats.md has it, with its exceptions: a last
// record cut short that night, which the view over CALR-TOS counts and the
// history does not yet store, is compared as the record of zeros the
// history takes it for; where a call stops the summary, the view over
// CALR-TOS stops and the one over the history names the call it leaves
// out (when the call is in its period); past 999 distinct non-members the
// history lists them all; a caller's hours past 2^24 seconds are the
// summary's drifting total over CALR-TOS and the exact seconds' over the
// history; USERS too big stops both alike. Only the history's own files
// are ever written.
//
// The input, bytes from 0:
//   0      bits 0-3 the view (users, nonmembers, days, hours, weekdays,
//          lengths, top 30 --all, the bulletin of top, html; 9 to 15 users,
//          nonmembers, days, html, top 30 --all, hours, users again);
//          bits 4-5 the format (text, csv, json, csv --raw); bit 6
//          --edition prune; bit 7 the first night's CALR-TOS ends with a
//          logon still being written
//   1      --min-security, with the pruning edition
//   2      the period: bit 0 --since the first day of 1981 + bits 2-4,
//          bit 1 --until the last day of that year + bits 5-7
//   3-4    the first night's records, low byte first (modulo the second
//          night's records plus one)
//   5      where the logon being written is cut: its CallDate and CallItem
//          from this byte (modulo 18) on are zero bytes
//   6-15   the board (fuzz/made_board.h)
//   then   records laid over its files
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/callstats_run.h"
#include "fuzz/made_board.h"

namespace {

constexpr std::size_t headerLength = 6 + fuzzing::boardDescriptionLength;
constexpr std::size_t recordLength = 64;

struct View {
    std::vector<std::string> words;
    std::vector<std::string> columns;
};

const View views[] = {
    {{"users"}, {"name", "record", "security", "calls", "seconds", "hours", "first_call", "last_call"}},
    {{"nonmembers"}, {"name", "calls", "seconds", "hours"}},
    {{"days"}, {"date", "calls", "seconds", "hours", "callers"}},
    {{"hours"}, {"hour", "calls", "seconds", "hours"}},
    {{"weekdays"}, {"weekday", "days", "calls", "seconds", "mean_calls", "mean_hours"}},
    {{"lengths"}, {"band", "from_seconds", "to_seconds", "calls", "seconds", "hours"}},
    {{"top", "30", "--all"}, {"rank", "name", "calls", "seconds", "hours"}},
    {{"top"}, {"rank", "name", "calls", "seconds", "hours"}},
    {{"html"}, {}},
};
constexpr unsigned again[] = {0, 1, 2, 8, 6, 3, 0};

// A record names a caller when its name is not all blanks and zero bytes.
bool namesCaller(std::string_view record) {
    return record.substr(0, 33).find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos;
}

// The records a record file holds, as the programs count them: its length
// over the record's, rounded half away from zero. Bytes of a last record
// short of half of one are read by none of them.
std::size_t recordsCounted(const std::string& file) { return (file.size() + recordLength / 2) / recordLength; }

// The second night as the history stores it: its last record that names a
// caller, when its date, its logon time or its duration holds a zero byte
// (a logon still being written), is not stored, and reads as a record of
// zeros would: the summary's pass ends there.
std::string asStored(std::string calls) {
    std::string record;
    for (std::size_t r = recordsCounted(calls); r-- > 0;) {
        record = calls.substr(r * recordLength, recordLength);
        record.resize(recordLength, '\0');
        if (!namesCaller(record))
            continue;
        if (record.substr(33, 29).find('\0') != std::string::npos)
            calls.replace(r * recordLength, std::min(recordLength, calls.size() - r * recordLength),
                          std::min(recordLength, calls.size() - r * recordLength), '\0');
        break;
    }
    return calls;
}

// The page's moment of making, wherever it stands, masked.
std::string masked(const std::string& page) {
    static const std::regex moment("[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}(:[0-9]{2})?");
    return std::regex_replace(page, moment, "(the moment of making)");
}

// A caller's hours past 2^24 seconds, where a single-precision total no
// longer holds every second: the summary's drift over CALR-TOS, the exact
// seconds' over the history. Each figure after a number past 2^24 (the
// seconds before the hours in every table, line and cell) is masked.
std::string withoutHoursPastExact(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool pastExact = false;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] < '0' || text[at] > '9') {
            out += text[at++];
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
            ++end;
        const std::string figure = text.substr(at, end - at);
        out += pastExact ? std::string("(hours)") : figure;
        pastExact = figure.find('.') == std::string::npos && figure.size() >= 8 && std::stoull(figure.substr(0, 18)) > (1u << 24);
        at = end;
    }
    return out;
}

struct Add {
    int status;
    std::string errors;
};

// CALR-TOS laid on B, then added to `history`; only the history's files
// written.
Add addNight(const std::string& history, const std::string& calls) {
    fuzzing::put("B/CALR-TOS", calls);
    const fuzzing::Files before = fuzzing::boardFiles();
    const fuzzing::CapturedRun run = fuzzing::runCallstats({"--db", history, "add"});
    fuzzing::expectOnlyWritten(before, fuzzing::boardFiles(),
                               {history, history + "-wal", history + "-shm", history + "-journal"});
    if (run.status != 0 && run.status != 1)
        fuzzing::fault("an add ended outside its own ways out");
    return {run.status, run.errors};
}

std::string contentsOf(const std::string& history) {
    return fuzzing::get(history.c_str()) == "(missing)" ? "(no history)" : fuzzing::historyContents(history);
}

void expectFormat(const fuzzing::CapturedRun& run, const View& view, const std::string& format, bool raw) {
    if (run.status != 0)
        return;
    if (view.words.front() == "html")
        fuzzing::expectSafePage(run.out);
    else if (format == "json")
        fuzzing::expectJsonLines(run.out, view.columns);
    else if (format == "csv")
        fuzzing::expectCsv(run.out, view.columns, raw, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < headerLength)
        return 0;
    fuzzing::enterScratchBoard();
    const unsigned choice = data[0] & 15;
    const View& view = views[choice < 9 ? choice : again[choice - 9]];
    const fuzzing::ViewOptions options = fuzzing::viewOptions(data[0], data[1], data[2]);
    const bool beingWritten = data[0] & 128;
    const unsigned period = data[2];

    const auto [users, calls, callers] = fuzzing::layMadeBoard(
        data + 6, false, std::string_view(reinterpret_cast<const char*>(data) + headerLength, size - headerLength));
    for (const char* left : {"CALLS.DB", "CALLS.DB-wal", "CALLS.DB-shm", "CALLS.DB-journal", "H2.DB", "H2.DB-wal",
                             "H2.DB-shm", "H2.DB-journal"})
        ::unlink(left);

    // The first night: the log's first records as they stood, the next
    // perhaps a logon being written, padded as callscan pads an odd count.
    const std::size_t records = recordsCounted(calls);
    const std::size_t firstRecords = (data[3] | data[4] << 8) % (records + 1);
    std::string night1 = calls.substr(0, firstRecords * recordLength);
    if (beingWritten && firstRecords < records) {
        std::string record = calls.substr(firstRecords * recordLength, recordLength);
        record.resize(recordLength, '\0');
        // The log's line read up to the cut, the rest zero bytes: of the
        // date from there, of the logon time from there or from its start.
        // The blanks between are callscan's own, and the duration the line
        // before's.
        std::size_t cut = 33 + data[5] % 18;
        if (cut == 41 || cut == 42)
            cut = 43;
        for (std::size_t at = cut; at < 51; ++at)
            if (at < 41 || at >= 43)
                record[at] = '\0';
        night1 += record;
    }
    if (night1.size() / recordLength % 2 == 1)
        night1.append(recordLength, '\0');

    // Either order, each into a history of its own.
    const Add first1 = addNight("CALLS.DB", night1);
    const Add first2 = addNight("CALLS.DB", calls);
    const Add second2 = addNight("H2.DB", calls);
    const Add second1 = addNight("H2.DB", night1);
    if (first1.status != second1.status || first2.status != second2.status)
        fuzzing::fault("an add of a night ended otherwise in the other order");
    if (const std::string inOrder = contentsOf("CALLS.DB"), reversed = contentsOf("H2.DB"); inOrder != reversed)
        fuzzing::fault(("two nights added in either order give two histories, in order and the other way, at " +
                        fuzzing::firstDifference(inOrder, reversed))
                           .c_str());

    // The view over the history and over the second night's CALR-TOS.
    std::vector<std::string> arguments = options.arguments;
    arguments.insert(arguments.end(), view.words.begin(), view.words.end());
    std::vector<std::string> fromHistory{"--db", "CALLS.DB"};
    fromHistory.insert(fromHistory.end(), arguments.begin(), arguments.end());

    fuzzing::put("B/CALR-TOS", asStored(calls));
    fuzzing::Files before = fuzzing::boardFiles();
    const fuzzing::CapturedRun overCalls = fuzzing::runCallstats(arguments);
    fuzzing::expectOnlyWritten(before, fuzzing::boardFiles(), {});
    if (first2.status != 0)
        return 0;  // no history of that night to compare with
    before = fuzzing::boardFiles();
    const fuzzing::CapturedRun overHistory = fuzzing::runCallstats(fromHistory);
    fuzzing::expectOnlyWritten(before, fuzzing::boardFiles(), {"CALLS.DB-wal", "CALLS.DB-shm"});
    expectFormat(overCalls, view, options.format, options.raw);
    expectFormat(overHistory, view, options.format, options.raw);

    if (overCalls.status != 0) {
        // USERS that stop the summary stop both alike; a call that stops it
        // the view over CALR-TOS only, the history's leaving the call out.
        if (overHistory.status != 0 && overHistory.errors != overCalls.errors)
            fuzzing::fault(("a view over the history stopped otherwise than over CALR-TOS: " + overHistory.errors +
                            "\nand over CALR-TOS: " + overCalls.errors)
                               .c_str());
        // It names the calls it leaves out of its period: without one, every
        // such call.
        if (overHistory.status == 0 && (period & 3) == 0 &&
            overHistory.errors.find("left out: the call of") == std::string::npos)
            fuzzing::fault(("a view over the history that names no call left out where the summary stops: " +
                            overCalls.errors)
                               .c_str());
        return 0;
    }
    if (overHistory.status != 0)
        fuzzing::fault(("a view over the history failed: " + overHistory.errors).c_str());
    if (view.words.front() == "nonmembers" && overCalls.errors.find("more than 999") != std::string::npos)
        return 0;
    if (!overHistory.errors.empty())
        fuzzing::fault(("a view over the history said something on standard error: " + overHistory.errors).c_str());
    const bool page = view.words.front() == "html";
    const std::string shownFromHistory = withoutHoursPastExact(page ? masked(overHistory.out) : overHistory.out);
    const std::string shownFromCalls = withoutHoursPastExact(page ? masked(overCalls.out) : overCalls.out);
    if (shownFromHistory != shownFromCalls)
        fuzzing::fault(("a view over the history differs from the view over the last night's CALR-TOS, at " +
                        fuzzing::firstDifference(shownFromHistory, shownFromCalls))
                           .c_str());
    return 0;
}
